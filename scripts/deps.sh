#!/bin/sh
# Installs the Debian packages that building (deps.sh build), making the
# Debian packages (deps.sh package) or testing (deps.sh test, which makes
# them too) needs, when they are missing: with apt-get as root or through
# sudo. When it cannot, it says what to run and fails.
# env: CXX, the compiler to check for (default g++).
set -u
what=${1:-test}
cxx=${CXX:-g++}
need=

want() { case " $need " in *" $1 "*) ;; *) need="$need $1" ;; esac; }

find_missing() {
    need=
    if ! command -v "$cxx" >/dev/null 2>&1; then
        case $(basename "$cxx") in
        g++*|c++) want g++ ;;
        clang++*) want clang ;;
        *) echo "deps: compiler $cxx not found, and no Debian package is known for it"; exit 1 ;;
        esac
    fi
    command -v cmake >/dev/null 2>&1 || want cmake
    command -v make >/dev/null 2>&1 || want make
    if [ "$what" = package ] || [ "$what" = test ]; then
        command -v dpkg-deb >/dev/null 2>&1 || want dpkg
        # dpkg-shlibdeps for the C library dependency, dpkg-buildflags.
        command -v dpkg-shlibdeps >/dev/null 2>&1 || want dpkg-dev
    fi
    if [ "$what" = test ]; then
        # Asks the compiler itself, so a GoogleTest installed elsewhere counts too.
        if ! command -v "$cxx" >/dev/null 2>&1 ||
           ! echo '#include <gtest/gtest.h>' | "$cxx" -x c++ -E -o /dev/null - 2>/dev/null; then
            want libgtest-dev
        fi
        command -v pkg-config >/dev/null 2>&1 || want pkg-config
        command -v readelf >/dev/null 2>&1 || want binutils
        command -v lintian >/dev/null 2>&1 || want lintian
    fi
}

find_missing
[ -z "$need" ] && exit 0

echo "deps: missing Debian packages:$need"
if [ "$(id -u)" = 0 ]; then
    sudo=
elif command -v sudo >/dev/null 2>&1; then
    sudo=sudo
else
    sudo=none
fi
if [ "$sudo" != none ] && command -v apt-get >/dev/null 2>&1; then
    echo "deps: installing them with ${sudo:+sudo }apt-get"
    # shellcheck disable=SC2086
    if $sudo apt-get update -q && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $need; then
        find_missing
        [ -z "$need" ] && exit 0
        echo "deps: still missing after the install:$need"
        exit 1
    fi
fi
echo "deps: cannot install them here; as root, run: apt-get install -y$need"
exit 1
