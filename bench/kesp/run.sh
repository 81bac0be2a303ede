#!/bin/sh
# Runs kesp, gcc -E and tcc -E side by side on each generated input and prints
# medians, throughput, peak memory and time ratios. Not a test.
# usage: bench/kesp/run.sh [path/to/kesp]   (env: RUNS=5, BENCH_MB=40)
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
kesp=${1:-$root/build/kesp/kesp}
runs=${RUNS:-5}
out=$root/bench/out/kesp

[ -x "$kesp" ] || { echo "build kesp first (make build)"; exit 1; }
if ! command -v tcc >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        apt-get install -y -q tcc >/dev/null || true
    else
        echo "tcc not found: install Debian's tcc (apt-get install tcc) to compare with it"
    fi
fi

for gen in "$here"/gen_*.py; do
    name=$(basename "$gen" .py)
    dir=$out/${name#gen_}
    python3 "$gen" "$dir"
    size=$(wc -c < "$dir/main.c")
    echo "== ${name#gen_}: $(($size / 1048576)) MiB of C"
    set -- "kesp=$kesp $dir/main.c"
    command -v tcc >/dev/null 2>&1 && set -- "$@" "tcc-E=tcc -E -I$dir $dir/main.c"
    command -v gcc >/dev/null 2>&1 && set -- "$@" "gcc-E=gcc -E -I$dir $dir/main.c"
    python3 "$here/compare.py" "$size" "$runs" "$@"
    echo
done
