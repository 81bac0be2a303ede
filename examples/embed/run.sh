#!/bin/sh
# Shows the embedding example: a host program with commands of its own.
# usage: examples/embed/run.sh path/to/embed
embed=${1:?usage: $0 path/to/embed}
echo "The script in examples/embed/embed.cpp, run with the commands getenv and sum"
echo "of the host and the variable limit that the host sets:"
sed -n '/^const char script/,/^)";/p' "$(dirname "$0")/embed.cpp" | sed '1s/.*R"(//; $d'
echo
echo "\$ embed"
"$embed"
echo "(exit status $?)"
