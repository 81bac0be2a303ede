#!/bin/sh
# Fails unless every binary given needs no shared library but the C library
# (the loader is named by the program header, not as a dependency). A binary
# linked statically, with no dynamic section, needs none at all.
# usage: needed.sh BINARY...
status=0
for bin in "$@"; do
    dyn=$(readelf -d "$bin") || { echo "cannot read $bin"; status=1; continue; }
    if ! readelf -l "$bin" | grep -q 'DYNAMIC\|INTERP'; then
        continue
    fi
    needed=$(printf '%s\n' "$dyn" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for lib in $needed; do
        case $lib in
        libc.so.*|ld-linux*.so.*) ;;
        *) echo "$bin needs $lib"; status=1 ;;
        esac
    done
    case $needed in
    *libc.so.*) ;;
    *) echo "$bin: no libc among its dependencies ($needed)"; status=1 ;;
    esac
done
exit $status
