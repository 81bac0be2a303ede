#!/bin/sh
# Instruction counts (valgrind, which does not depend on the machine's load) of every
# workload under one or more ludex binaries and under lua5.4, with each binary's ratio
# to Lua: steadier than times for holding a change to "no slower".
# usage: bench/ludex/icount.sh path/to/ludex [path/to/other/ludex ...]
#        WORKLOADS="count fib" bench/ludex/icount.sh ...   for a few of them
#        PEERS=1 ... also counts tclsh and jimsh
[ $# -ge 1 ] || { echo "usage: $0 ludex [ludex ...]"; exit 1; }
command -v valgrind >/dev/null 2>&1 || { echo "needs valgrind (Debian package valgrind)"; exit 1; }
dir=$(cd "$(dirname "$0")" && pwd)
only=$WORKLOADS
. "$dir/workloads.sh"
[ -n "$only" ] && WORKLOADS=$only
bins=""
for b in "$@"; do bins="$bins $(cd "$(dirname "$b")" && pwd)/$(basename "$b")"; done

# instructions of one run of the command, in the workloads' directory
count() {
    (cd "$dir" && valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" 2>&1 >/dev/null) |
        awk '/I *refs/ { gsub(/,/, "", $NF); print $NF }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

printf "%-10s" workload
for b in $bins; do printf " %14s %6s" "$(basename "$(dirname "$(dirname "$b")")")/$(basename "$b")" "/lua"; done
printf " %14s" lua5.4
[ -n "$PEERS" ] && printf " %14s %14s" tclsh jimsh
echo
for w in $WORKLOADS; do
    lua=$(count lua5.4 $w.lua)
    printf "%-10s" $w
    for b in $bins; do
        n=$(count "$b" $w.lx)
        printf " %14s %6s" "$n" "$(ratio "$n" "$lua")"
    done
    printf " %14s" "$lua"
    [ -n "$PEERS" ] && printf " %14s %14s" "$(count tclsh $w.tcl)" "$(count jimsh $w.tcl)"
    echo
done
