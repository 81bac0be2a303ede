-- A procedure with eight parameters, 300,000 calls.
local function mix(a, b, c, d, e, f, g, h) return ((a + b) - (c - d)) + ((e + f) - (g - h)) end
local i = 0
local s = 0
while i < 300000 do
    s = mix(s, i, 1, 2, 3, 4, 5, i)
    i = i + 1
end
print(s)
