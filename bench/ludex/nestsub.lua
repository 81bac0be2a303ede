-- Nested command substitution over eight variables, 300,000 times.
local a, b, c, d, e, f, g, h = 1, 2, 3, 4, 5, 6, 7, 8
local i = 0
local s = 0
while i < 300000 do
    s = s + (((a * b) + (c * d)) - ((e - f) + (h // g)))
    i = i + 1
end
print(s)
