# Joining 150,000 lines of five words each, each line built afresh.
set w1 alpha; set w2 beta; set w3 gamma; set w4 delta
set n 0
while {$n < 150000} {
    set line "$n: $w1 $w2"
    set line "$line $w3 $w4"
    set n [expr {$n + 1}]
}
puts $line
