-- Arithmetic per pass: x = x * 0.5 + 1.0. Lua has one float type, a double,
-- so the float and the double workload both run this script.
local n = tonumber(arg[1])
local t0 = os.clock()
local x = 0.0
for _ = 1, n do
  x = x * 0.5 + 1.0
end
local t = os.clock() - t0
assert(x == 2.0)
print(string.format("%.4f", t * 1e9 / n))
