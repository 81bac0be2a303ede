# Takeuchi's function, tak 24 16 8: 2,493,349 calls, three of them as arguments of a fourth.
proc tak {x y z} {
    if {$y < $x} {
        return [tak [tak [expr {$x - 1}] $y $z] [tak [expr {$y - 1}] $z $x] [tak [expr {$z - 1}] $x $y]]
    }
    return $z
}
puts [tak 24 16 8]
