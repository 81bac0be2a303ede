#!/bin/sh
# Both programs, run from the scratch root the packages were extracted into:
# their version, kesp on a small C file (the same output as the kesp of this
# build), ludex on a small script.
# usage: run.sh DIR VERSION BUILT_KESP
dir=$1 version=$2 built_kesp=$3
bin=$dir/root/usr/bin
tmp=$(mktemp -d "${TMPDIR:-/tmp}/package-run.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
ulimit -f 1024
run() { timeout 10 "$@"; }

for p in kesp ludex; do
    got=$(run "$bin/$p" --version) || fail "$bin/$p --version: exit status $?"
    [ "$got" = "$p $version" ] || fail "$bin/$p --version printed '$got'"
done

cat >"$tmp/in.c" <<'EOF'
#define SQ(x) ((x)*(x))
int a = SQ(N);
EOF
(cd "$tmp" && run "$bin/kesp" -P -DN=3 in.c) >"$tmp/kesp.out" 2>&1 || fail "packaged kesp: exit status $?"
(cd "$tmp" && run "$built_kesp" -P -DN=3 in.c) >"$tmp/built.out" 2>&1
grep -q '((3)\*(3))' "$tmp/kesp.out" || fail "packaged kesp did not expand SQ(N)"
cmp -s "$tmp/kesp.out" "$tmp/built.out" || fail "packaged kesp printed:
$(cat "$tmp/kesp.out")
the kesp of this build:
$(cat "$tmp/built.out")"

cat >"$tmp/squares.lx" <<'EOF'
proc sq {x} {return [* $x $x]}
set n 0
while {< $n 3} {set n [+ $n 1]; puts "$n squared is [sq $n]"}
EOF
got=$(run "$bin/ludex" "$tmp/squares.lx" 2>&1) || fail "packaged ludex: exit status $?"
want="1 squared is 1
2 squared is 4
3 squared is 9"
[ "$got" = "$want" ] || fail "packaged ludex printed:
$got
expected:
$want"
[ $status = 0 ] && echo "the packaged kesp and ludex run"
exit $status
