#!/bin/sh
# Shows ludex on the bundled example script and on a short session fed to its prompt.
# usage: examples/ludex/run.sh path/to/ludex
ludex=${1:?usage: $0 path/to/ludex}
ludex=$(cd "$(dirname "$ludex")" && pwd)/$(basename "$ludex")
cd "$(dirname "$0")" || exit 1

echo "\$ cat demo.lx"
cat demo.lx
echo
echo "\$ ludex demo.lx"
"$ludex" demo.lx
echo "(exit status $?)"
echo
echo "\$ cat session.txt"
cat session.txt
echo
echo "\$ ludex < session.txt"
"$ludex" < session.txt
echo
echo "(exit status $?)"
