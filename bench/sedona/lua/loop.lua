-- Counting loop: i = i + 1 while i < n. Prints ns per pass, timed with
-- os.clock around the loop only.
local n = tonumber(arg[1])
local t0 = os.clock()
local i = 0
while i < n do
  i = i + 1
end
local t = os.clock() - t0
assert(i == n)
print(string.format("%.4f", t * 1e9 / n))
