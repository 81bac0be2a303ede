#!/bin/sh
# Coverage-guided fuzzing of kesp and ludex with AFL++ (Debian package afl++),
# built with ASan and UBSan. Not a test and not part of CI.
#
# usage: fuzz/run.sh [MINUTES]       (MINUTES per program and option set, default 1)
# env:   FUZZ_BUILD (default build-fuzz), FUZZ_OUT (default $FUZZ_BUILD/findings)
#
# Targets: kesp in its default dialect, with -A, -K, -d and -T -P; ludex running
# a script file. Crashes and hangs are left in $FUZZ_OUT/<target>/crashes and
# hangs. kesp must end on every input, so each of its hangs is a fault; ludex
# runs scripts that may loop for ever as written, so its hangs are moved aside
# to $FUZZ_OUT/ludex/loops and not reported.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
minutes=${1:-1}
build=${FUZZ_BUILD:-$root/build-fuzz}
out=${FUZZ_OUT:-$build/findings}

command -v afl-fuzz >/dev/null 2>&1 || {
    echo "afl-fuzz not found: install Debian's afl++ (apt-get install afl++)"; exit 1; }

# Instrumented build with the sanitizers, in a folder of its own.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON \
    -DCMAKE_CXX_COMPILER=afl-clang-fast++ >/dev/null
cmake --build "$build" -j "${JOBS:-3}" --target kesp ludex >/dev/null

rm -rf "$build/seeds"
python3 "$here/seeds.py" "$root/tests" "$build/seeds"
mkdir -p "$out"

export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export AFL_TRY_AFFINITY=1 AFL_FAST_CAL=1 AFL_QUIET=1
# abort_on_error makes a sanitizer report a crash AFL++ can see.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1

# fuzz NAME SEEDS TIMEOUT_MS PROGRAM [OPTIONS...]: one target for $minutes minutes.
fuzz() {
    name=$1 seeds=$2 timeout=$3
    shift 3
    rm -rf "$out/$name.afl"
    echo "== $name: $minutes min, timeout $timeout ms: $*"
    afl-fuzz -i "$seeds" -o "$out/$name.afl" -m none -t "$timeout" -V $((minutes * 60)) \
        -- "$@" @@ >"$out/$name.log" 2>&1 || echo "   afl-fuzz failed: see $out/$name.log"
    rm -rf "$out/$name"
    mkdir -p "$out/$name/crashes" "$out/$name/hangs"
    for kind in crashes hangs; do
        for f in "$out/$name.afl/default/$kind"/id:*; do
            [ -e "$f" ] && cp "$f" "$out/$name/$kind/"
        done
    done
    execs=$(sed -n 's/^execs_done *: *//p' "$out/$name.afl/default/fuzzer_stats" 2>/dev/null || echo 0)
    echo "   $execs runs"
}

# Under ASan the expansion budget takes up to about a second; hangs are runs
# well past that.
kt=3000
fuzz kesp "$build/seeds/kesp" $kt "$build/kesp/kesp"
fuzz kesp-A "$build/seeds/kesp" $kt "$build/kesp/kesp" -A
fuzz kesp-K "$build/seeds/kesp" $kt "$build/kesp/kesp" -K
fuzz kesp-d "$build/seeds/kesp" $kt "$build/kesp/kesp" -d
fuzz kesp-TP "$build/seeds/kesp" $kt "$build/kesp/kesp" -T -P
# A script that loops for ever is no fault: a short timeout keeps it from
# slowing the run, and its hang is set aside below.
fuzz ludex "$build/seeds/ludex" 1000 "$build/ludex/ludex"
mkdir -p "$out/ludex/loops"
for f in "$out/ludex/hangs"/id:*; do
    [ -e "$f" ] && mv "$f" "$out/ludex/loops/"
done

echo "== findings in $out"
status=0
for d in "$out"/*/; do
    name=$(basename "$d")
    [ -d "$d/crashes" ] || continue
    c=$(find "$d/crashes" -type f | wc -l)
    h=$(find "$d/hangs" -type f | wc -l)
    echo "   $name: $c crashes, $h hangs"
    [ "$c" = 0 ] && [ "$h" = 0 ] || status=1
done
exit $status
