# A call chain three deep, 300,000 times: each level adds one.
proc c3 {x} {return [expr {$x + 1}]}
proc c2 {x} {return [c3 [expr {$x + 1}]]}
proc c1 {x} {return [c2 [expr {$x + 1}]]}
set i 0
set s 0
while {$i < 300000} {
    set s [expr {$s + [c1 $i]}]
    set i [expr {$i + 1}]
}
puts $s
