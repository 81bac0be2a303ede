#!/bin/sh
# Time and peak memory of reaching the nesting limit through texts built at run time:
# 100,000 nested brackets and 40,000 nested while bodies, with and without text glued
# after the outermost body. All should end with the nesting error in a small fraction of
# a second and a few MB.
# usage: bench/ludex/nesting.sh [path/to/ludex]
ludex=${1:-build/ludex/ludex}
[ -x "$ludex" ] || { echo "no ludex at $ludex (run make build first)"; exit 1; }
dir=$(dirname "$0")
for w in nest_brackets nest_while nest_glued; do
    /usr/bin/time -v "$ludex" "$dir/$w.lx" 2>&1 >/dev/null |
        awk -v w=$w '/Elapsed \(wall/ { t = $NF } /Maximum resident/ { m = $NF }
                     END { printf "%-14s %10s wall %8d KB peak\n", w, t, m }'
done
