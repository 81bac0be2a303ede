-- String building by word joining: 20,000 lines of 20 words each.
local n = 0
local s
while n < 20000 do
    s = ""
    local i = 0
    while i < 20 do
        s = s .. " word" .. i
        i = i + 1
    end
    n = n + 1
end
print(s)
