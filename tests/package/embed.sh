#!/bin/sh
# libludex-dev, extracted into the scratch root: its pkg-config file names the
# Debian layout (/usr, the library in /usr/lib/<triplet>), and the embedding
# examples build against it through that file (with the scratch root as the
# sysroot) and through its CMake package (with the scratch root as a prefix),
# and print what the example built here prints.
# usage: embed.sh DIR SOURCE_DIR CMAKE CXX CC BUILT_EMBED_C
dir=$1 src=$2 cmake=$3 cxx=$4 cc=$5 built=$6
root=$dir/root
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null) || { echo "FAIL: dpkg-architecture"; exit 1; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/package-embed.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
ulimit -f 8192

USER=tester timeout 20 "$built" >"$tmp/want" 2>&1 || { echo "FAIL: $built exited with status $?"; exit 1; }
check_run() {
    USER=tester timeout 20 "$1" >"$tmp/got" 2>&1 || fail "$1 exited with status $?"
    cmp -s "$tmp/want" "$tmp/got" || fail "$1 printed:
$(cat "$tmp/got")
the example built here:
$(cat "$tmp/want")"
}

# Only the package's .pc file, none of the machine's.
export PKG_CONFIG_LIBDIR="$root/usr/lib/$triplet/pkgconfig"
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
for v in prefix=/usr libdir=/usr/lib/$triplet includedir=/usr/include; do
    got=$(pkg-config --variable="${v%%=*}" ludex) || { fail "pkg-config finds no ludex.pc in $PKG_CONFIG_LIBDIR"; break; }
    [ "$got" = "${v#*=}" ] || fail "ludex.pc: ${v%%=*} is '$got', expected ${v#*=}"
done
export PKG_CONFIG_SYSROOT_DIR="$root"
flags=$(pkg-config --cflags --libs --static ludex)
case " $flags " in
*" -I$root/usr/include "*"-L$root/usr/lib/$triplet "*) ;;
*) fail "pkg-config --cflags --libs --static ludex with the sysroot $root gave: $flags" ;;
esac
# shellcheck disable=SC2086
if "$cc" -std=c11 -Wall -Wextra -Werror -pedantic -o "$tmp/embed-c-pc" "$src/examples/embed/embed.c" $flags; then
    check_run "$tmp/embed-c-pc"
else
    fail "build of embed.c through pkg-config"
fi

"$cmake" -S "$src/examples/embed" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=Release >"$tmp/cmake.log" 2>&1 ||
    { cat "$tmp/cmake.log"; fail "configure through find_package"; exit 1; }
found=$(sed -n 's/^ludex_DIR:PATH=//p' "$tmp/cmake/CMakeCache.txt")
[ "$found" = "$root/usr/lib/$triplet/cmake/ludex" ] || fail "find_package(ludex) took $found"
"$cmake" --build "$tmp/cmake" --verbose >"$tmp/build.log" 2>&1 ||
    { cat "$tmp/build.log"; fail "build through find_package"; exit 1; }
grep -q -- "-o embed_c .*$root/usr/lib/$triplet/libludex.a" "$tmp/build.log" ||
    fail "embed_c was not linked with $root/usr/lib/$triplet/libludex.a:
$(grep -- '-o embed_c ' "$tmp/build.log")"
check_run "$tmp/cmake/embed_c"
check_run "$tmp/cmake/embed"
[ $status = 0 ] && echo "embed.c and embed.cpp build against the packaged library, through pkg-config and CMake"
exit $status
