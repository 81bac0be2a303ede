#!/bin/sh
# Runs each workload under ludex, tclsh and jimsh and prints medians and ratios.
# usage: bench/ludex/run.sh [path/to/ludex] [runs]
ludex=${1:-build/ludex/ludex}
runs=${2:-7}
[ -x "$ludex" ] || { echo "no ludex at $ludex (run make build first)"; exit 1; }
ludex=$(cd "$(dirname "$ludex")" && pwd)/$(basename "$ludex")
cd "$(dirname "$0")" || exit 1

# The peers come from the Debian packages tcl and jimsh.
need=""
command -v tclsh >/dev/null 2>&1 || need="$need tcl"
command -v jimsh >/dev/null 2>&1 || need="$need jimsh"
if [ -n "$need" ]; then
    if [ "$(id -u)" = 0 ]; then
        apt-get install -y $need >/dev/null || echo "could not install$need"
    else
        echo "missing peers; please run: sudo apt-get install$need"
    fi
fi

# median wall time in milliseconds of $runs runs of the command
median_ms() {
    i=0
    while [ $i -lt "$runs" ]; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        echo $(( (end - start) / 1000 ))
        i=$((i + 1))
    done | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

# median in milliseconds of one command, through hyperfine when it is there
measure() {
    if command -v hyperfine >/dev/null 2>&1; then
        hyperfine -N -w 1 -r "$runs" --export-json /tmp/ludex-bench.$$.json "$*" >/dev/null 2>&1 &&
            awk -F: '/"median"/ { gsub(/[ ,]/, "", $2); printf "%.1f", $2 * 1000; exit }' /tmp/ludex-bench.$$.json
        rm -f /tmp/ludex-bench.$$.json
    else
        median_ms "$@"
    fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

printf "%-8s %10s %10s %10s %12s %12s\n" workload "ludex ms" "tclsh ms" "jimsh ms" "ludex/tclsh" "ludex/jimsh"
for w in count fib words procs; do
    l=$(measure "$ludex" $w.lx)
    t=-; j=-
    command -v tclsh >/dev/null 2>&1 && t=$(measure tclsh $w.tcl)
    command -v jimsh >/dev/null 2>&1 && j=$(measure jimsh $w.tcl)
    printf "%-8s %10s %10s %10s %12s %12s\n" $w "$l" "$t" "$j" "$(ratio "$l" "$t")" "$(ratio "$l" "$j")"
done
echo "(ratios below 1 mean ludex is faster; $runs runs each, median wall time)"
