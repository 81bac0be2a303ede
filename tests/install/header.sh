#!/bin/sh
# ludex.h is one header for C and C++: a C file that includes it compiles as
# strict C11 and as C++11, each links the library (the C one with the C
# compiler and the flags the .pc file gives a static link) and runs clean.
# usage: header.sh CC CXX VERSION SOURCE_INCLUDE BUILD_INCLUDE LIBRARY
cc=$1 cxx=$2 version=$3 srcinc=$4 buildinc=$5 lib=$6
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ludex-header.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
status=0
# The programs built have ten seconds and 512 KB of output at most.
run() { (ulimit -f 1024; exec timeout 10 "$1") >"$tmp/out" 2>&1; rc=$?; cat "$tmp/out"; return $rc; }
flags="-Wall -Wextra -Werror -pedantic -I$srcinc -I$buildinc -DEXPECTED=\"$version\""
# shellcheck disable=SC2086
if "$cc" -std=c11 $flags -o "$tmp/c" "$here/header.c" "$lib" -lstdc++; then
    run "$tmp/c" || { echo "the C program failed"; status=1; }
else
    echo "ludex.h does not compile (or link) as C11"; status=1
fi
# shellcheck disable=SC2086
if "$cxx" -x c++ -std=c++11 $flags -o "$tmp/cxx" "$here/header.c" -x none "$lib"; then
    run "$tmp/cxx" || { echo "the C++ program failed"; status=1; }
else
    echo "ludex.h does not compile (or link) as C++11"; status=1
fi
exit $status
