#!/bin/sh
# Runs two kesp builds over every .c file of the shared C corpus in the
# default, -A and -K dialects and reports the files whose output or status
# differ. Not a test: a check to run before and after a change of logic.
# usage: fuzz/corpus_diff.sh OLD_KESP NEW_KESP [CORPUS_DIR]
set -u
old=$(realpath "$1")
new=$(realpath "$2")
corpus=${3:-/work/shared/corpus}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
files=0
diffs=0
for dir in "$corpus"/*/; do
    [ "$(basename "$dir")" = stubs ] && continue
    for c in "$dir"*.c; do
        [ -e "$c" ] || continue
        for opt in "" -A -K; do
            files=$((files + 1))
            (cd "$dir" && "$old" $opt -I ../stubs "$(basename "$c")" >"$tmp/old" 2>"$tmp/old.err"; echo "status $?" >>"$tmp/old.err")
            (cd "$dir" && "$new" $opt -I ../stubs "$(basename "$c")" >"$tmp/new" 2>"$tmp/new.err"; echo "status $?" >>"$tmp/new.err")
            if ! cmp -s "$tmp/old" "$tmp/new" || ! cmp -s "$tmp/old.err" "$tmp/new.err"; then
                diffs=$((diffs + 1))
                echo "== $c ${opt:-default}"
                diff "$tmp/old" "$tmp/new" | head -${DIFF_LINES:-6}
                diff "$tmp/old.err" "$tmp/new.err" | head -4
            fi
        done
    done
done
echo "$files runs, $diffs differ"
[ "$diffs" = 0 ]
