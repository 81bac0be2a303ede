#!/bin/sh
# Debian's package checker on the three .deb files: no error and no warning
# (its notes for information are shown, and pass).
# usage: lintian.sh DIR
dir=$1
command -v lintian >/dev/null 2>&1 ||
    { echo "lintian check skipped: lintian is not installed (scripts/deps.sh test installs it)"; exit 77; }
# Its complaint about running as root is no finding on the packages.
out=$(timeout 120 lintian --fail-on error,warning --display-info "$dir"/debs/*.deb 2>&1); rc=$?
printf '%s\n' "$out" | grep -v '^running with root privileges'
[ $rc = 0 ] || { echo "FAIL: lintian exited with status $rc"; exit 1; }
echo "lintian: no error or warning"
