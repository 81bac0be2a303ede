-- An if/else chain on integers in a loop: 1,000,000 passes, four ways by a counter.
local i = 0
local k = 0
local s = 0
while i < 1000000 do
    if k == 0 then
        s = s + 1
    else
        if k == 1 then
            s = s + 3
        else
            if k == 2 then s = s - 2 else s = s + 5 end
        end
    end
    k = k + 1
    if k == 4 then k = 0 end
    i = i + 1
end
print(s)
