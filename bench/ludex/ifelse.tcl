# An if/else chain on integers in a loop: 1,000,000 passes, four ways by a counter.
set i 0
set k 0
set s 0
while {$i < 1000000} {
    if {$k == 0} {
        set s [expr {$s + 1}]
    } else {
        if {$k == 1} {
            set s [expr {$s + 3}]
        } else {
            if {$k == 2} {set s [expr {$s - 2}]} else {set s [expr {$s + 5}]}
        }
    }
    set k [expr {$k + 1}]
    if {$k == 4} {set k 0}
    set i [expr {$i + 1}]
}
puts $s
