# Counting loop to 1,000,000 at top level.
set i 0
while {$i < 1000000} {set i [expr {$i + 1}]}
puts $i
