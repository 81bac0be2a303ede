-- Many procedures with many variables: 16 procedures of 12 locals, 50,000 rounds (800,000 calls).
local function p0(a, b)
    local v0 = a + 0
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p1(a, b)
    local v0 = a + 1
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p2(a, b)
    local v0 = a + 2
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p3(a, b)
    local v0 = a + 3
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p4(a, b)
    local v0 = a + 4
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p5(a, b)
    local v0 = a + 5
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p6(a, b)
    local v0 = a + 6
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p7(a, b)
    local v0 = a + 7
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p8(a, b)
    local v0 = a + 8
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p9(a, b)
    local v0 = a + 9
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p10(a, b)
    local v0 = a + 10
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p11(a, b)
    local v0 = a + 11
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p12(a, b)
    local v0 = a + 12
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p13(a, b)
    local v0 = a + 13
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p14(a, b)
    local v0 = a + 14
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local function p15(a, b)
    local v0 = a + 15
    local v1 = v0 + b
    local v2 = v1 + b
    local v3 = v2 + b
    local v4 = v3 + b
    local v5 = v4 + b
    local v6 = v5 + b
    local v7 = v6 + b
    local v8 = v7 + b
    local v9 = v8 + b
    local v10 = v9 + b
    local v11 = v10 + b
    return v11
end
local n = 0
local sum = 0
while n < 50000 do
    sum = sum + p0(n, 1)
    sum = sum + p1(n, 1)
    sum = sum + p2(n, 1)
    sum = sum + p3(n, 1)
    sum = sum + p4(n, 1)
    sum = sum + p5(n, 1)
    sum = sum + p6(n, 1)
    sum = sum + p7(n, 1)
    sum = sum + p8(n, 1)
    sum = sum + p9(n, 1)
    sum = sum + p10(n, 1)
    sum = sum + p11(n, 1)
    sum = sum + p12(n, 1)
    sum = sum + p13(n, 1)
    sum = sum + p14(n, 1)
    sum = sum + p15(n, 1)
    n = n + 1
end
print(sum)
