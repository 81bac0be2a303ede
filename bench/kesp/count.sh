#!/bin/sh
# Instruction counts (callgrind) of the generated workloads of run.sh at a small
# size, for one or more kesp builds and tcc -E: steady where wall times are not.
# usage: bench/kesp/count.sh KESP [KESP2 ...]   (env: BENCH_MB=2)
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/bench/out/kesp-count
[ $# -ge 1 ] || { echo "usage: $0 KESP [KESP2 ...]"; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed"; exit 1; }

count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : //p'
}

printf "%-8s" workload
for k in "$@"; do printf " %14s" "$(basename "$(dirname "$k")")/$(basename "$k")"; done
command -v tcc >/dev/null && printf " %14s" "tcc -E"
echo
for gen in "$here"/gen_*.py; do
    name=$(basename "$gen" .py)
    dir=$out/${name#gen_}
    BENCH_MB=${BENCH_MB:-2} python3 "$gen" "$dir"
    printf "%-8s" "${name#gen_}"
    for k in "$@"; do printf " %14s" "$(count "$k" "$dir/main.c")"; done
    command -v tcc >/dev/null && printf " %14s" "$(count tcc -E -I"$dir" "$dir/main.c")"
    echo
done
