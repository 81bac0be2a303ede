# The workloads, each in three twins (name.lx, name.tcl, name.lua) that run the same
# algorithm and print the same output. Sourced by the runners, from the workloads'
# directory or with dir set to it.
WORKLOADS="count fib calls procs nestsub words join ifelse whileproc breakcont tak args8 chain lines"
# The twins of lines (20,000 straight-line sets) are written by lines.sh, not kept.
[ -f "${dir:-.}/lines.lx" ] || sh "${dir:-.}/lines.sh" --write 20000 "${dir:-.}"
