# A procedure with eight parameters, 300,000 calls.
proc mix {a b c d e f g h} {return [expr {(($a + $b) - ($c - $d)) + (($e + $f) - ($g - $h))}]}
set i 0
set s 0
while {$i < 300000} {
    set s [mix $s $i 1 2 3 4 5 $i]
    set i [expr {$i + 1}]
}
puts $s
