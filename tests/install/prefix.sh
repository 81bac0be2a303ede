#!/bin/sh
# Installs the build into a fresh prefix, checks the layout, then builds the
# embedding example, its C++ and its C twin, against the installed library
# (pkg-config, CMake's find_package, and find_package from a C-only project)
# and runs each.
# usage: prefix.sh CMAKE BUILD_DIR SOURCE_DIR CXX CC
cmake=$1 build=$2 src=$3 cxx=$4 cc=$5
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ludex-prefix.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "FAIL: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install"; }

libdir=$(sed -n 's/^libdir=\${prefix}\///p' "$prefix"/lib*/pkgconfig/ludex.pc 2>/dev/null | head -n 1)
[ -n "$libdir" ] || fail "no ludex.pc under $prefix/lib*/pkgconfig"
for f in bin/kesp bin/ludex share/man/man1/kesp.1 share/man/man1/ludex.1 \
         share/man/man3/ludex.3 include/ludex.h include/ludex_version.h "$libdir/libludex.a" "$libdir/pkgconfig/ludex.pc" \
         "$libdir/cmake/ludex/ludexConfig.cmake" "$libdir/cmake/ludex/ludexConfigVersion.cmake"; do
    [ -e "$prefix/$f" ] || fail "$f was not installed"
done
# kesp is a program only.
found=$(find "$prefix" -name '*kesp*' ! -path "$prefix/bin/kesp" ! -path "$prefix/share/man/man1/kesp.1")
[ -z "$found" ] || fail "kesp files beyond the program and its page: $found"
sh "$here/needed.sh" "$prefix/bin/kesp" "$prefix/bin/ludex" || fail "installed binaries need more than libc"
# The library is the interpreter only: the shell stays with the program.
syms=$(nm "$prefix/$libdir/libludex.a") || fail "nm libludex.a"
printf '%s\n' "$syms" | grep -q ' T ludexEval$' || fail "nm shows no ludexEval in libludex.a"
if printf '%s\n' "$syms" | grep -q 'ludexMain'; then fail "libludex.a holds the shell (ludexMain)"; fi

expect="hello, tester
1 + ... + 10 = 55
the script left total = 55 after 10 sums
sum 1 2 x: status 1, sum: x is not a number
sandbox| 1
sandbox| 4
sandbox| 9
squares: 4
runaway: Step limit exceeded (more than 10000 commands)
    at script, line 2
greedy: Text too long (more than 1048576 bytes)
    at script, line 2
forever: Evaluation interrupted
    at procedure 'spin', line 1
    at script, line 2
count: cleaned up after 4 calls"
# Each run has 20 seconds and 512 KB of output at most.
check_run() {
    (ulimit -f 1024; USER=tester exec timeout 20 "$1") >"$tmp/out" 2>"$tmp/err"
    rc=$?
    [ $rc = 0 ] || { cat "$tmp/err"; fail "$1 exited with status $rc"; }
    got=$(cat "$tmp/out")
    [ "$got" = "$expect" ] || { printf 'expected:\n%s\ngot:\n%s\n' "$expect" "$got"; fail "$1 output"; }
}

# pkg-config: the flags it gives are all the example needs; the C compiler's
# driver, which does not add the C++ runtime, links the C twin with the flags
# of a static link.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs ludex) || fail "pkg-config --cflags --libs ludex"
"$cxx" -o "$tmp/embed-pc" "$src/examples/embed/embed.cpp" $flags || fail "build through pkg-config"
check_run "$tmp/embed-pc"
flags=$(pkg-config --cflags --libs --static ludex) || fail "pkg-config --cflags --libs --static ludex"
"$cc" -std=c11 -Wall -Wextra -Werror -pedantic -o "$tmp/embed-c-pc" "$src/examples/embed/embed.c" $flags ||
    fail "build of the C example through pkg-config"
check_run "$tmp/embed-c-pc"

# CMake: find_package(ludex) in the example's own project (C and C++), then
# in a project that enables C alone.
"$cmake" -S "$src/examples/embed" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=Release >"$tmp/cmake.log" 2>&1 ||
    { cat "$tmp/cmake.log"; fail "configure through find_package"; }
"$cmake" --build "$tmp/cmake" >"$tmp/build.log" 2>&1 ||
    { cat "$tmp/build.log"; fail "build through find_package"; }
check_run "$tmp/cmake/embed"
check_run "$tmp/cmake/embed_c"
mkdir "$tmp/c-only"
cat >"$tmp/c-only/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(host LANGUAGES C)
find_package(ludex 2 REQUIRED)
add_executable(host "$src/examples/embed/embed.c")
target_link_libraries(host ludex::ludex)
EOF
"$cmake" -S "$tmp/c-only" -B "$tmp/c-only/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=Release >"$tmp/c-only.log" 2>&1 ||
    { cat "$tmp/c-only.log"; fail "configure a C-only project through find_package"; }
"$cmake" --build "$tmp/c-only/build" >"$tmp/c-only-build.log" 2>&1 ||
    { cat "$tmp/c-only-build.log"; fail "build a C-only project through find_package"; }
check_run "$tmp/c-only/build/host"
echo "installed layout, pkg-config and CMake builds of both examples: all good"
