"""How each code base of the corpus is to be run, as its README says: the
options every program gets for it, and the kesp dialects it is meant for.
A code base not named here takes no options and every dialect."""

ALL_DIALECTS = ["default", "-A", "-K"]
DIALECT_ARGS = {"default": [], "-A": ["-A"], "-K": ["-K"]}

# lua: luaconf.h stops with #error on a target without long long (the stub
# limits.h is a 16-bit one), and in K&R ## does not paste.
BASES = {
    "lua": {"flags": ["-DLUA_32BITS"], "dialects": ["default", "-A"]},
}


def flags(base):
    return list(BASES.get(base, {}).get("flags", []))


def dialects(base):
    return list(BASES.get(base, {}).get("dialects", ALL_DIALECTS))
