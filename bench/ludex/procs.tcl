# Many procedures with many variables: 16 procedures of 12 locals, 50,000 rounds (800,000 calls).
proc p0 {a b} {
    set v0 [expr {$a + 0}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p1 {a b} {
    set v0 [expr {$a + 1}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p2 {a b} {
    set v0 [expr {$a + 2}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p3 {a b} {
    set v0 [expr {$a + 3}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p4 {a b} {
    set v0 [expr {$a + 4}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p5 {a b} {
    set v0 [expr {$a + 5}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p6 {a b} {
    set v0 [expr {$a + 6}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p7 {a b} {
    set v0 [expr {$a + 7}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p8 {a b} {
    set v0 [expr {$a + 8}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p9 {a b} {
    set v0 [expr {$a + 9}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p10 {a b} {
    set v0 [expr {$a + 10}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p11 {a b} {
    set v0 [expr {$a + 11}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p12 {a b} {
    set v0 [expr {$a + 12}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p13 {a b} {
    set v0 [expr {$a + 13}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p14 {a b} {
    set v0 [expr {$a + 14}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
proc p15 {a b} {
    set v0 [expr {$a + 15}]
    set v1 [expr {$v0 + $b}]
    set v2 [expr {$v1 + $b}]
    set v3 [expr {$v2 + $b}]
    set v4 [expr {$v3 + $b}]
    set v5 [expr {$v4 + $b}]
    set v6 [expr {$v5 + $b}]
    set v7 [expr {$v6 + $b}]
    set v8 [expr {$v7 + $b}]
    set v9 [expr {$v8 + $b}]
    set v10 [expr {$v9 + $b}]
    set v11 [expr {$v10 + $b}]
    return $v11
}
set n 0
set sum 0
while {$n < 50000} {
    set sum [expr {$sum + [p0 $n 1]}]
    set sum [expr {$sum + [p1 $n 1]}]
    set sum [expr {$sum + [p2 $n 1]}]
    set sum [expr {$sum + [p3 $n 1]}]
    set sum [expr {$sum + [p4 $n 1]}]
    set sum [expr {$sum + [p5 $n 1]}]
    set sum [expr {$sum + [p6 $n 1]}]
    set sum [expr {$sum + [p7 $n 1]}]
    set sum [expr {$sum + [p8 $n 1]}]
    set sum [expr {$sum + [p9 $n 1]}]
    set sum [expr {$sum + [p10 $n 1]}]
    set sum [expr {$sum + [p11 $n 1]}]
    set sum [expr {$sum + [p12 $n 1]}]
    set sum [expr {$sum + [p13 $n 1]}]
    set sum [expr {$sum + [p14 $n 1]}]
    set sum [expr {$sum + [p15 $n 1]}]
    set n [expr {$n + 1}]
}
puts $sum
