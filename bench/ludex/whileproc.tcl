# A procedure with a while loop inside: 20,000 calls of 50 passes each.
proc sum {n} {
    set s 0
    set i 0
    while {$i < $n} {
        set i [expr {$i + 1}]
        set s [expr {$s + $i}]
    }
    return $s
}
set j 0
set t 0
while {$j < 20000} {
    set t [expr {$t + [sum 50]}]
    set j [expr {$j + 1}]
}
puts $t
