#!/bin/sh
# Installs the build into a fresh prefix, checks the layout, then builds the
# embedding example against the installed library twice (pkg-config and
# CMake's find_package) and runs both.
# usage: prefix.sh CMAKE BUILD_DIR SOURCE_DIR CXX
cmake=$1 build=$2 src=$3 cxx=$4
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
         share/man/man3/ludex.3 include/ludex.h "$libdir/libludex.a" "$libdir/pkgconfig/ludex.pc" \
         "$libdir/cmake/ludex/ludexConfig.cmake" "$libdir/cmake/ludex/ludexConfigVersion.cmake"; do
    [ -e "$prefix/$f" ] || fail "$f was not installed"
done
# kesp is a program only.
found=$(find "$prefix" -name '*kesp*' ! -path "$prefix/bin/kesp" ! -path "$prefix/share/man/man1/kesp.1")
[ -z "$found" ] || fail "kesp files beyond the program and its page: $found"
sh "$here/needed.sh" "$prefix/bin/kesp" "$prefix/bin/ludex" || fail "installed binaries need more than libc"

expect="hello, tester
1 + ... + 10 = 55
the script left total = 55 after 10 sums
sum 1 2 x: status 1, sum: x is not a number"
check_run() {
    got=$(USER=tester "$1") || fail "$1 exited with status $?"
    [ "$got" = "$expect" ] || { printf 'expected:\n%s\ngot:\n%s\n' "$expect" "$got"; fail "$1 output"; }
}

# pkg-config: the flags it gives are all the example needs.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs ludex) || fail "pkg-config --cflags --libs ludex"
"$cxx" -o "$tmp/embed-pc" "$src/examples/embed/embed.cpp" $flags || fail "build through pkg-config"
check_run "$tmp/embed-pc"

# CMake: find_package(ludex) in the example's own project.
"$cmake" -S "$src/examples/embed" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release >"$tmp/cmake.log" 2>&1 ||
    { cat "$tmp/cmake.log"; fail "configure through find_package"; }
"$cmake" --build "$tmp/cmake" >"$tmp/build.log" 2>&1 ||
    { cat "$tmp/build.log"; fail "build through find_package"; }
check_run "$tmp/cmake/embed"
echo "installed layout, pkg-config and CMake builds of the example: all good"
