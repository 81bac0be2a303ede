-- A procedure with a while loop inside: 20,000 calls of 50 passes each.
local function sum(n)
    local s = 0
    local i = 0
    while i < n do
        i = i + 1
        s = s + i
    end
    return s
end
local j = 0
local t = 0
while j < 20000 do
    t = t + sum(50)
    j = j + 1
end
print(t)
