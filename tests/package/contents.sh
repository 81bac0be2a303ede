#!/bin/sh
# What each .deb holds, listed by dpkg-deb -c: exactly the files below, with
# their modes, owned by root; the folders all 0755. The manual pages are the
# pages of the sources, compressed; every package has the copyright file and
# the changelog. No install rule is left out of the packages.
# usage: contents.sh DIR VERSION SOURCE_DIR CMAKE
dir=$1 version=$2 src=$3 cmake=$4
arch=$(dpkg --print-architecture) || exit 1
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null) || { echo "FAIL: dpkg-architecture"; exit 1; }
lib=/usr/lib/$triplet
tmp=$(mktemp -d "${TMPDIR:-/tmp}/package-contents.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# The files of package $1, as mode and path.
expected() {
    case $1 in
    kesp) cat <<EOF
-rwxr-xr-x /usr/bin/kesp
-rw-r--r-- /usr/share/man/man1/kesp.1.gz
EOF
    ;;
    ludex) cat <<EOF
-rwxr-xr-x /usr/bin/ludex
-rw-r--r-- /usr/share/man/man1/ludex.1.gz
EOF
    ;;
    libludex-dev) cat <<EOF
-rw-r--r-- /usr/include/ludex.h
-rw-r--r-- /usr/include/ludex_version.h
-rw-r--r-- $lib/libludex.a
-rw-r--r-- $lib/pkgconfig/ludex.pc
-rw-r--r-- $lib/cmake/ludex/ludexConfig.cmake
-rw-r--r-- $lib/cmake/ludex/ludexConfigVersion.cmake
-rw-r--r-- $lib/cmake/ludex/ludexTargets.cmake
-rw-r--r-- $lib/cmake/ludex/ludexTargets-release.cmake
-rw-r--r-- /usr/share/man/man3/ludex.3.gz
EOF
    ;;
    esac
    cat <<EOF
-rw-r--r-- /usr/share/doc/$1/copyright
-rw-r--r-- /usr/share/doc/$1/changelog.gz
EOF
}

found=$(cd "$dir/debs" && ls)
want="kesp_${version}_$arch.deb
libludex-dev_${version}_$arch.deb
ludex_${version}_$arch.deb"
[ "$found" = "$want" ] || fail "make package wrote:
$found
expected:
$want"

for p in kesp ludex libludex-dev; do
    deb=$dir/debs/${p}_${version}_$arch.deb
    [ -f "$deb" ] || continue
    dpkg-deb -c "$deb" >"$tmp/list" || { fail "dpkg-deb -c $deb"; continue; }
    # Lines are: mode owner size date time path.
    awk '$1 !~ /^d/ { p = $6; sub(/^\./, "", p); print $1, p }' "$tmp/list" | sort >"$tmp/got"
    expected $p | sort >"$tmp/want"
    diff "$tmp/want" "$tmp/got" >"$tmp/diff" ||
        { fail "$p holds other files (< expected, > found):"; grep '^[<>]' "$tmp/diff"; }
    bad=$(awk '$2 != "root/root" || ($1 ~ /^d/ && $1 != "drwxr-xr-x")' "$tmp/list")
    [ -z "$bad" ] || fail "$p: entries not root's, or folders not 0755:
$bad"
done

# An install rule without a component would be in no package.
"$cmake" --install "$dir/build" --prefix "$tmp/unspecified" --component Unspecified >/dev/null ||
    fail "cmake --install --component Unspecified"
left=$(cd "$tmp/unspecified" 2>/dev/null && find . ! -type d)
[ -z "$left" ] || fail "installed, but in no package (install rules without a component):
$left"

root=$dir/root
for page in kesp/kesp.1 ludex/ludex.1 ludex/ludex.3; do
    name=$(basename "$page")
    gz=$root/usr/share/man/man${name##*.}/$name.gz
    [ -f "$gz" ] || continue
    gzip -dc "$gz" | cmp -s - "$src/$page" || fail "$gz is not $page compressed"
done
for p in kesp ludex libludex-dev; do
    doc=$root/usr/share/doc/$p
    [ -f "$doc/copyright" ] || continue
    cmp -s "$doc/copyright" "$src/cmake/debian/copyright" || fail "$doc/copyright is not cmake/debian/copyright"
    gzip -dc "$doc/changelog.gz" | cmp -s - "$src/cmake/debian/changelog" ||
        fail "$doc/changelog.gz is not cmake/debian/changelog compressed"
done
[ $status = 0 ] && echo "the three packages hold the files expected"
exit $status
