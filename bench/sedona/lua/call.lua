-- A function call per pass: acc = add(acc, i).
local n = tonumber(arg[1])
local function add(a, b)
  return a + b
end
local t0 = os.clock()
local acc = 0
for i = 0, n - 1 do
  acc = add(acc, i)
end
local t = os.clock() - t0
assert(acc == n * (n - 1) // 2)
print(string.format("%.4f", t * 1e9 / n))
