# String building by word joining: 20,000 lines of 20 words each.
set n 0
while {$n < 20000} {
    set s {}
    set i 0
    while {$i < 20} {
        set s "$s word$i"
        set i [expr {$i + 1}]
    }
    set n [expr {$n + 1}]
}
puts $s
