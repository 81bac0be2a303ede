# A loop with break and continue: 1,000,000 passes, every third skipped, left by break.
set i 0
set s 0
while {1 == 1} {
    set i [expr {$i + 1}]
    if {$i > 1000000} {break}
    if {$i - ($i / 3) * 3 == 0} {continue}
    set s [expr {$s + $i}]
}
puts $s
