#!/bin/sh
# Instruction counts (valgrind's cachegrind) of the four workloads, for one or more
# ludex binaries side by side: steadier than times for holding a change to "no slower".
# usage: bench/ludex/icount.sh path/to/ludex [path/to/other/ludex ...]
[ $# -ge 1 ] || { echo "usage: $0 ludex [ludex ...]"; exit 1; }
command -v valgrind >/dev/null 2>&1 || { echo "needs valgrind (Debian package valgrind)"; exit 1; }
dir=$(cd "$(dirname "$0")" && pwd)
printf "%-8s" workload
for b in "$@"; do printf " %16s" "$(basename "$b")"; done
echo
for w in count fib words procs; do
    printf "%-8s" $w
    for b in "$@"; do
        n=$(cd "$dir" && valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
            "$b" $w.lx 2>&1 >/dev/null | awk '/I *refs/ { gsub(/,/, "", $NF); print $NF }')
        printf " %16s" "$n"
    done
    echo
done
