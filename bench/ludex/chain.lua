-- A call chain three deep, 300,000 times: each level adds one.
local function c3(x) return x + 1 end
local function c2(x) return c3(x + 1) end
local function c1(x) return c2(x + 1) end
local i = 0
local s = 0
while i < 300000 do
    s = s + c1(i)
    i = i + 1
end
print(s)
