-- 500,000 procedure calls with two arguments each.
local function add(a, b) return a + b end
local i = 0
local s = 0
while i < 500000 do
    s = add(s, i)
    i = i + 1
end
print(s)
