# Nested command substitution over eight variables, 300,000 times.
set a 1; set b 2; set c 3; set d 4; set e 5; set f 6; set g 7; set h 8
set i 0
set s 0
while {$i < 300000} {
    set s [expr {$s + (($a * $b) + ($c * $d)) - (($e - $f) + ($h / $g))}]
    set i [expr {$i + 1}]
}
puts $s
