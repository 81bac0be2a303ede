#!/bin/sh
# make dist: kesp-ludex-VERSION.tar.gz holds every file committed at HEAD,
# under kesp-ludex-VERSION/, and nothing else (no build folder, no package).
# usage: dist.sh MAKE SOURCE_DIR VERSION
make=$1 src=$2 version=$3
top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)
if [ -z "$top" ] || [ "$(cd "$top" && pwd -P)" != "$(cd "$src" && pwd -P)" ]; then
    echo "dist test skipped: $src is not a git checkout (a build from the tarball, say)"
    exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/package-dist.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
unset MAKEFLAGS MFLAGS MAKELEVEL
"$make" -s -C "$src" dist DIST="$tmp" >"$tmp/log" 2>&1 || { cat "$tmp/log"; echo "FAIL: make dist"; exit 1; }
tarball=$tmp/kesp-ludex-$version.tar.gz
[ -f "$tarball" ] || { echo "FAIL: make dist wrote" "$tmp"/*.tar.gz "and not $tarball"; exit 1; }
tar -tzf "$tarball" | grep -v '/$' | sort >"$tmp/got" || { echo "FAIL: tar -tzf $tarball"; exit 1; }
git -C "$src" ls-tree -r --name-only HEAD | sed "s|^|kesp-ludex-$version/|" | sort >"$tmp/want"
diff "$tmp/want" "$tmp/got" >"$tmp/diff" ||
    { echo "FAIL: the tarball holds other files (< committed, > in the tarball):"; grep '^[<>]' "$tmp/diff"; exit 1; }
echo "make dist: kesp-ludex-$version.tar.gz holds the $(wc -l <"$tmp/want") committed files"
