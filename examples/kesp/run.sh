#!/bin/sh
# Shows kesp on the bundled examples: line markers, -P, -T and the token dump.
# usage: examples/kesp/run.sh path/to/kesp
kesp=${1:?usage: $0 path/to/kesp}
kesp=$(cd "$(dirname "$kesp")" && pwd)/$(basename "$kesp")
cd "$(dirname "$0")" || exit 1
show() {
    echo "\$ kesp $*"
    "$kesp" "$@"
    echo "(exit status $?)"
    echo
}
show hello.c
show -P hello.c
show -T -P -0 hello.c
show -d -T tokens.c
