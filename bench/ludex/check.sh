#!/bin/sh
# Checks that every workload's twins print the same output under ludex, lua5.4, tclsh
# and jimsh (the peers that are installed). Exit status 1 on a difference.
# usage: bench/ludex/check.sh [path/to/ludex]
ludex=${1:-build/ludex/ludex}
[ -x "$ludex" ] || { echo "no ludex at $ludex (run make build first)"; exit 1; }
ludex=$(cd "$(dirname "$ludex")" && pwd)/$(basename "$ludex")
cd "$(dirname "$0")" || exit 1
. ./workloads.sh
status=0
for w in ${2:-$WORKLOADS}; do
    want=$("$ludex" $w.lx)
    for peer in "lua5.4 $w.lua" "tclsh $w.tcl" "jimsh $w.tcl"; do
        command -v ${peer%% *} >/dev/null 2>&1 || continue
        got=$($peer)
        if [ "$got" != "$want" ]; then
            echo "$w: ${peer%% *} prints $(echo "$got" | tail -c 60), ludex $(echo "$want" | tail -c 60)"
            status=1
        fi
    done
done
[ $status = 0 ] && echo "all twins agree"
exit $status
