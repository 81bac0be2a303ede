#!/bin/sh
# The example of ludex(3) is a C11 program that builds, runs and prints what
# the page says it prints: its first no-fill block is taken as the program,
# its second as the output, and the page's "exits with status N" as the exit
# status. The program is compiled as strict C11 against the header and the
# library as built, and linked by the C compiler as the page tells a C host.
# usage: manual_example.sh CC SOURCE_INCLUDE BUILD_INCLUDE LIBRARY PAGE
cc=$1 srcinc=$2 buildinc=$3 lib=$4 page=$5
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ludex-manual.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

awk -v section=EXAMPLE -v block=1 -f "$here/mantext.awk" "$page" >"$tmp/example.c" ||
    fail "the example's text in $page"
awk -v section=EXAMPLE -v block=2 -f "$here/mantext.awk" "$page" >"$tmp/want" ||
    fail "the example's output in $page"
[ -s "$tmp/example.c" ] || fail "$page: no program in EXAMPLE (its first .nf block)"
[ -s "$tmp/want" ] || fail "$page: no output in EXAMPLE (its second .nf block)"
rc_want=$(awk -v section=EXAMPLE -f "$here/mantext.awk" "$page" |
          sed -n 's/.*exits with status \([0-9][0-9]*\).*/\1/p' | head -n 1)
[ -n "$rc_want" ] || fail "$page: EXAMPLE does not say \"exits with status N\""

"$cc" -std=c11 -Wall -Wextra -Werror -pedantic -I"$srcinc" -I"$buildinc" -o "$tmp/example" \
    "$tmp/example.c" "$lib" -lstdc++ >"$tmp/cc.log" 2>&1 ||
    { cat -n "$tmp/example.c"; cat "$tmp/cc.log"; fail "the example of $page does not compile as C11"; }

# Ten seconds and 512 KB of output at most, whatever the program does.
(ulimit -f 1024; exec timeout 10 "$tmp/example") >"$tmp/got" 2>&1
rc=$?
[ "$rc" = "$rc_want" ] || { cat "$tmp/got"; fail "the example exited with status $rc, the page says $rc_want"; }
cmp -s "$tmp/want" "$tmp/got" ||
    { diff "$tmp/want" "$tmp/got"; fail "the example's output is not the one $page shows"; }
echo "the example of $page compiles as C11 and prints what the page shows"
