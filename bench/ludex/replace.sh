#!/bin/sh
# Instructions (valgrind) of N replacements of a command inside one evaluation, for
# doubling N: the count must double with it, not grow four times.
# usage: bench/ludex/replace.sh [build folder, default build]
set -e
build=${1:-build}
command -v valgrind >/dev/null 2>&1 || { echo "needs valgrind (Debian package valgrind)"; exit 1; }
dir=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
${CXX:-g++} -O2 -std=c++20 -I"$dir/../../ludex" -I"$build/ludex" "$dir/replace.cpp" "$build/ludex/libludex.a" -o "$out/replace"
for n in 10000 20000 40000 80000; do
    count=$(valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$out/replace" $n 2>&1 |
        awk '/I *refs/ { gsub(/,/, "", $NF); print $NF }')
    printf "%6d replacements: %12d instructions\n" $n "$count"
done
