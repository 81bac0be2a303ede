#!/bin/sh
# Wall times of every workload under ludex, lua5.4, tclsh and jimsh, interleaved (one run
# of each in turn, so that a change of the machine's load hits all alike), with medians
# and ludex's ratio to each peer. Checks the twins' outputs first (check.sh).
# usage: bench/ludex/run.sh [path/to/ludex] [runs]
ludex=${1:-build/ludex/ludex}
runs=${2:-5}
[ -x "$ludex" ] || { echo "no ludex at $ludex (run make build first)"; exit 1; }
ludex=$(cd "$(dirname "$ludex")" && pwd)/$(basename "$ludex")
cd "$(dirname "$0")" || exit 1
. ./workloads.sh

# The peers come from the Debian packages lua5.4, tcl and jimsh.
need=""
command -v lua5.4 >/dev/null 2>&1 || need="$need lua5.4"
command -v tclsh >/dev/null 2>&1 || need="$need tcl"
command -v jimsh >/dev/null 2>&1 || need="$need jimsh"
if [ -n "$need" ]; then
    if [ "$(id -u)" = 0 ]; then
        apt-get install -y $need >/dev/null || echo "could not install$need"
    else
        echo "missing peers; please run: sudo apt-get install$need"
    fi
fi
sh ./check.sh "$ludex" || exit 1

# milliseconds of one run
once() {
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
}
median() { sort -n | awk '{ t[NR] = $1 } END { if (NR) print t[int((NR + 1) / 2)]; else print "-" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

tmp=$(mktemp -d)
printf "%-10s %9s %9s %9s %9s %10s %10s %10s\n" workload "ludex ms" "lua ms" "tclsh ms" "jimsh ms" ludex/lua ludex/tclsh ludex/jimsh
for w in $WORKLOADS; do
    i=0
    while [ $i -lt "$runs" ]; do
        once "$ludex" $w.lx >>"$tmp/ludex"
        command -v lua5.4 >/dev/null 2>&1 && once lua5.4 $w.lua >>"$tmp/lua"
        command -v tclsh >/dev/null 2>&1 && once tclsh $w.tcl >>"$tmp/tclsh"
        command -v jimsh >/dev/null 2>&1 && once jimsh $w.tcl >>"$tmp/jimsh"
        i=$((i + 1))
    done
    l=$(median <"$tmp/ludex"); u=$(median <"$tmp/lua" 2>/dev/null || echo -)
    t=$(median <"$tmp/tclsh" 2>/dev/null || echo -); j=$(median <"$tmp/jimsh" 2>/dev/null || echo -)
    printf "%-10s %9s %9s %9s %9s %10s %10s %10s\n" $w "$l" "$u" "$t" "$j" \
        "$(ratio "$l" "$u")" "$(ratio "$l" "$t")" "$(ratio "$l" "$j")"
    rm -f "$tmp"/*
done
rmdir "$tmp"
echo "(ratios below 1 mean ludex is faster; $runs interleaved runs each, median wall time)"
