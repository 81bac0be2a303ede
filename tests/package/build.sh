#!/bin/sh
# Makes the Debian packages as a user does (make package), from SOURCE_DIR
# with the compilers given, into DIR/debs, and extracts each into the scratch
# root DIR/root. The build (DIR/build) starts afresh: what a cache left from
# an earlier run set is not what make package sets.
# usage: build.sh MAKE SOURCE_DIR DIR CXX CC
make=$1 src=$2 dir=$3 cxx=$4 cc=$5
rm -rf "$dir/build" "$dir/debs" "$dir/root"
mkdir -p "$dir/debs" "$dir/root" || exit 1
# Not a sub-make of the make that runs the tests: it lends no job slots.
unset MAKEFLAGS MFLAGS MAKELEVEL
if ! CC=$cc "$make" -C "$src" package CXX="$cxx" DEPS=build JOBS=2 \
        PACKAGE_BUILD="$dir/build" DEBS="$dir/debs" >"$dir/build.log" 2>&1; then
    tail -n 40 "$dir/build.log"
    echo "FAIL: make package (the whole log: $dir/build.log)"
    exit 1
fi
for deb in "$dir"/debs/*.deb; do
    dpkg-deb -x "$deb" "$dir/root" || { echo "FAIL: dpkg-deb -x $deb"; exit 1; }
done
ls "$dir/debs"
