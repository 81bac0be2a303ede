-- Joining 150,000 lines of five words each, each line built afresh.
local w1, w2, w3, w4 = "alpha", "beta", "gamma", "delta"
local n = 0
local line
while n < 150000 do
    line = n .. ": " .. w1 .. " " .. w2
    line = line .. " " .. w3 .. " " .. w4
    n = n + 1
end
print(line)
