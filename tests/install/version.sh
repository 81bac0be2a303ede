#!/bin/sh
# The one version number: --version and the man page's title line show it.
# Neither --version nor --help reports success when its text cannot be written.
# usage: version.sh VERSION PROGRAM MANPAGE
version=$1 prog=$2 page=$3
name=$(basename "$prog")
status=0
got=$("$prog" --version); rc=$?
[ "$rc" = 0 ] || { echo "$name --version: exit status $rc"; status=1; }
[ "$got" = "$name $version" ] || { echo "$name --version printed '$got', expected '$name $version'"; status=1; }
grep -q "^\.TH .*\"$name $version\"" "$page" ||
    { echo "$page: the .TH line does not name \"$name $version\""; status=1; }
if [ -w /dev/full ]; then
    for opt in --version --help; do
        "$prog" $opt >/dev/full 2>/dev/null && { echo "$name $opt >/dev/full: exit status 0"; status=1; }
    done
fi
exit $status
