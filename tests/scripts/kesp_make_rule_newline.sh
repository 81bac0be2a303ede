#!/bin/sh
# kesp -M and a file name that make cannot read: a folder whose name holds a
# newline, which no golden case can create. The name is left out of the rule,
# with an error and status 1; the rest of the rule is written.
# usage: kesp_make_rule_newline.sh KESP
set -u
kesp=$1
dir=$(mktemp -d) || exit 2
trap 'rm -rf "$dir"' EXIT
nl='
'
mkdir "$dir/in${nl}c" || exit 2
: > "$dir/in${nl}c/h.h"
: > "$dir/g.h"
printf '#include <h.h>\n#include "g.h"\n' > "$dir/x.c"
cd "$dir" || exit 2
out=$("$kesp" -M -I "in${nl}c" x.c 2> err)
status=$?
fail=0
[ "$out" = "x.o: x.c g.h" ] || { echo "rule: $out"; fail=1; }
[ "$(cat err)" = "x.c:3: error: File name with a newline left out of the make rule" ] ||
    { echo "stderr: $(cat err)"; fail=1; }
[ "$status" = 1 ] || { echo "status: $status"; fail=1; }
exit $fail
