#!/bin/sh
# Where a workload's instructions go: a callgrind profile of ludex on it, the functions
# that cost most (inclusive and self), and its peak memory beside Lua's.
# usage: bench/ludex/profile.sh path/to/ludex workload [lines]
[ $# -ge 2 ] || { echo "usage: $0 ludex workload [lines]"; exit 1; }
command -v valgrind >/dev/null 2>&1 || { echo "needs valgrind (Debian package valgrind)"; exit 1; }
ludex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
w=$2
lines=${3:-25}
cd "$(dirname "$0")" || exit 1
out=$(mktemp)
valgrind --tool=callgrind --callgrind-out-file="$out" "$ludex" $w.lx >/dev/null 2>&1
echo "== $w: self cost"
callgrind_annotate "$out" 2>/dev/null | sed -n '/file:function/,$p' | sed -n "3,$((lines + 2))p"
echo "== $w: inclusive cost"
callgrind_annotate --inclusive=yes "$out" 2>/dev/null | sed -n '/file:function/,$p' | sed -n "3,$((lines + 2))p"
rm -f "$out"
for cmd in "$ludex $w.lx" "lua5.4 $w.lua"; do
    /usr/bin/time -f "peak %M KB  $cmd" $cmd 2>&1 >/dev/null | tail -1
done
