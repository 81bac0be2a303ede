-- A loop with break and continue: 1,000,000 passes, every third skipped, left by break.
local i = 0
local s = 0
while 1 == 1 do
    i = i + 1
    if i > 1000000 then break end
    if i - (i // 3) * 3 == 0 then goto continue end
    s = s + i
    ::continue::
end
print(s)
