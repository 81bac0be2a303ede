# 500,000 procedure calls with two arguments each.
proc add {a b} {return [expr {$a + $b}]}
set i 0
set s 0
while {$i < 500000} {
    set s [add $s $i]
    set i [expr {$i + 1}]
}
puts $s
