#!/bin/sh
# Shows the embedding example: a host program with commands of its own, built
# from C++ (embed.cpp) and from C (embed.c); both behave the same.
# usage: examples/embed/run.sh path/to/embed path/to/embed_c
embed=${1:?usage: $0 path/to/embed path/to/embed_c}
embed_c=${2:?usage: $0 path/to/embed path/to/embed_c}
echo "The script in examples/embed/embed.cpp, run with the commands getenv and sum"
echo "of the host and the variable limit that the host sets:"
sed -n '/^const char script/,/^)";/p' "$(dirname "$0")/embed.cpp" | sed '1s/.*R"(//; $d'
status=0
for host in "$embed" "$embed_c"; do
    echo
    echo "\$ $(basename "$host")"
    "$host"
    rc=$?
    echo "(exit status $rc)"
    [ "$rc" = 0 ] || status=1
done
exit $status
