#!/bin/sh
# Straight-line scripts of N `set` lines, each of a name of its own: instructions
# (valgrind) for 5,000, 10,000 and 20,000 lines, where a cost linear in the length doubles
# with it, and peak memory (GNU time) beside the script's size, under ludex and lua5.4.
# usage: bench/ludex/lines.sh path/to/ludex [lines ...]
#        bench/ludex/lines.sh --write N DIR   writes DIR/lines.lx, .lua and .tcl of N lines
write() {  # lines, directory
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "set v%d %d\n", i, i; printf "puts $v%d\n", n - 1 }' >"$2/lines.lx"
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "v%d = %d\n", i, i; printf "print(v%d)\n", n - 1 }' >"$2/lines.lua"
    cp "$2/lines.lx" "$2/lines.tcl"
}
if [ "$1" = --write ]; then
    write "$2" "$3"
    exit
fi
[ $# -ge 1 ] || { echo "usage: $0 ludex [lines ...]"; exit 1; }
command -v valgrind >/dev/null 2>&1 || { echo "needs valgrind (Debian package valgrind)"; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (Debian package time)"; exit 1; }
ludex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
sizes=${*:-5000 10000 20000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count() {
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        awk '/I *refs/ { gsub(/,/, "", $NF); print $NF }'
}
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

printf "%7s %9s %14s %7s %14s %7s %10s %10s %10s\n" lines "bytes" "ludex instr" growth "lua instr" /lua \
    "ludex KB" "lua KB" "bound KB"
prev=""
for n in $sizes; do
    write "$n" "$tmp"
    bytes=$(wc -c <"$tmp/lines.lx")
    l=$(count "$ludex" "$tmp/lines.lx")
    u=$(count lua5.4 "$tmp/lines.lua")
    growth=$( [ -n "$prev" ] && awk -v a="$l" -v b="$prev" 'BEGIN { printf "%.2f", a / b }' || echo -)
    # the bound on ludex's peak: three times the script's size and 2 MB
    printf "%7s %9s %14s %7s %14s %7s %10s %10s %10s\n" "$n" "$bytes" "$l" "$growth" "$u" \
        "$(awk -v a="$l" -v b="$u" 'BEGIN { printf "%.2f", a / b }')" \
        "$(peak "$ludex" "$tmp/lines.lx")" "$(peak lua5.4 "$tmp/lines.lua")" $(( (3 * bytes + 2097152) / 1024 ))
    prev=$l
done
echo "(growth: instructions over those of the size before; 2.00 for each doubling is linear)"
