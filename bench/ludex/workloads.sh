# The workloads, each in three twins (name.lx, name.tcl, name.lua) that run the same
# algorithm and print the same output. Sourced by the runners.
WORKLOADS="count fib calls procs nestsub words join"
