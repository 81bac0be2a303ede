#!/bin/sh
# ludex(3) shows the interface that ludex.h declares, all of it and as
# declared: the SYNOPSIS holds every declaration of the header (functions,
# types, records with their fields, constants), each the same once comments
# and blanks are set aside, and nothing the header does not declare; NAME
# names every function; VERSION shows the version macros as the build writes
# them. A function added to the header, or changed, fails here until the page
# shows it.
# usage: manual_interface.sh CC SOURCE_INCLUDE BUILD_INCLUDE PAGE
cc=$1 srcinc=$2 buildinc=$3 page=$4
here=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C  # one collation for sort and comm
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ludex-interface.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
status=0

# The header as C sees it, without the standard headers' declarations: they
# are replaced by empty ones.
mkdir "$tmp/std" && : >"$tmp/std/stddef.h" && : >"$tmp/std/stdint.h" || exit 1
"$cc" -E -P -std=c11 -nostdinc -I"$tmp/std" -I"$srcinc" -I"$buildinc" -x c "$srcinc/ludex.h" >"$tmp/header.i" ||
    { echo "FAIL: cannot preprocess $srcinc/ludex.h"; exit 1; }
awk -f "$here/decls.awk" "$tmp/header.i" | sort >"$tmp/header" || exit 1
awk -v section=SYNOPSIS -v block=all -f "$here/mantext.awk" "$page" >"$tmp/synopsis.c" || status=1
awk -f "$here/decls.awk" "$tmp/synopsis.c" | sort >"$tmp/synopsis" || exit 1
missing=$(comm -23 "$tmp/header" "$tmp/synopsis")
extra=$(comm -13 "$tmp/header" "$tmp/synopsis")
if [ -n "$missing$extra" ]; then
    echo "FAIL: the SYNOPSIS of $page and ludex.h declare different things"
    [ -z "$missing" ] || printf 'declared by ludex.h, not shown by the page:\n%s\n' "$missing"
    [ -z "$extra" ] || printf 'shown by the page, not declared by ludex.h:\n%s\n' "$extra"
    status=1
fi

# A function is a declaration that is no typedef and whose name stands
# before its parameters.
sed -n '/^typedef /d; s/^[^(]*[^A-Za-z0-9_(]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$tmp/header" | sort -u >"$tmp/functions"
[ -s "$tmp/functions" ] || { echo "FAIL: no function found in ludex.h"; status=1; }
awk -v section=NAME -f "$here/mantext.awk" "$page" | tr '\n' ' ' | sed 's/ - .*//' | tr ', ' '\n\n' | sed '/^$/d' |
    sort >"$tmp/name" || status=1
missing=$(comm -23 "$tmp/functions" "$tmp/name")
extra=$(comm -13 "$tmp/functions" "$tmp/name")
[ -z "$missing" ] || { printf 'FAIL: functions of ludex.h that the NAME of %s leaves out:\n%s\n' "$page" "$missing"; status=1; }
[ -z "$extra" ] || { printf 'FAIL: names in the NAME of %s that ludex.h does not declare:\n%s\n' "$page" "$extra"; status=1; }
[ -z "$(sort "$tmp/name" | uniq -d)" ] || { echo "FAIL: NAME of $page names a function twice"; status=1; }

grep -E '^#define LUDEX_VERSION(_MAJOR|_MINOR|_PATCH)? ' "$buildinc/ludex_version.h" | tr -s ' ' | sort >"$tmp/version" ||
    status=1
awk -v section=VERSION -v block=all -f "$here/mantext.awk" "$page" | grep '^#define' | tr -s ' ' |
    sort >"$tmp/page-version" || status=1
cmp -s "$tmp/version" "$tmp/page-version" ||
    { echo "FAIL: the VERSION of $page is not what ludex_version.h defines:"; diff "$tmp/version" "$tmp/page-version"; status=1; }

[ $status = 0 ] && echo "ludex(3) shows every declaration of ludex.h, as declared, and names every function"
exit $status
