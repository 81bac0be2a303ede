#!/bin/sh
# Start-up cost: kesp and ludex on an empty input against tcc -E and jimsh,
# as wall time (hyperfine, when present) and as instructions executed
# (valgrind, when present), with the shared libraries each one loads.
# Not a test.
# usage: bench/startup.sh [path/to/kesp [path/to/ludex]]   (env: RUNS=500)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
kesp=$(realpath "${1:-$root/build/kesp/kesp}")
ludex=$(realpath "${2:-$root/build/ludex/ludex}")
runs=${RUNS:-500}
for p in "$kesp" "$ludex"; do
    [ -x "$p" ] || { echo "build first (make build): $p not found"; exit 1; }
done

missing=
command -v tcc >/dev/null 2>&1 || missing="$missing tcc"
command -v jimsh >/dev/null 2>&1 || missing="$missing jimsh"
if [ -n "$missing" ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        apt-get install -y -q $missing >/dev/null || true
    else
        echo "not found:$missing (apt-get install$missing, as root, to compare with them)"
    fi
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/startup.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
: > empty.c
: > empty.lx
: > empty.tcl

# One line per contender: NAME PROGRAM ARGUMENT
{
    echo "kesp $kesp empty.c"
    echo "ludex $ludex empty.lx"
    command -v tcc >/dev/null 2>&1 && echo "tcc-E $(command -v tcc) -E empty.c"
    command -v jimsh >/dev/null 2>&1 && echo "jimsh $(command -v jimsh) empty.tcl"
} > list

echo "== shared libraries loaded"
while read -r name prog args; do
    printf '%-6s %s\n' "$name" "$(ldd "$prog" 2>/dev/null | awk '$1 !~ /vdso/ {printf "%s ", $1}')"
done < list

echo
echo "== wall time per run, empty input"
if command -v hyperfine >/dev/null 2>&1; then
    set --
    while read -r name prog args; do set -- "$@" -n "$name" "$prog $args"; done < list
    hyperfine -N --style basic --warmup 20 --runs "$runs" "$@" 2>/dev/null |
        grep -E '^(Benchmark|  Time|Summary|  .* ran| +[0-9.]+ ± )' || true
else
    echo "hyperfine not found (apt-get install hyperfine): $runs runs in a shell loop"
    while read -r name prog args; do
        start=$(date +%s%N)
        i=0
        while [ $i -lt "$runs" ]; do "$prog" $args >/dev/null; i=$((i + 1)); done
        end=$(date +%s%N)
        printf '%-6s %8d us\n' "$name" $(( (end - start) / runs / 1000 ))
    done < list
fi

echo
echo "== instructions executed (valgrind), empty input"
if command -v valgrind >/dev/null 2>&1; then
    while read -r name prog args; do
        n=$(valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
                "$prog" $args 2>&1 >/dev/null | sed -n 's/.*I *refs: *//p')
        printf '%-6s %12s\n' "$name" "$n"
    done < list
else
    echo "valgrind not found (apt-get install valgrind)"
fi
