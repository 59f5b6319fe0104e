-- Sum of an array of 1000 integers, n elements in all; ns per element.
local n = tonumber(arg[1])
local len = 1000
local a = {}
for i = 1, len do
  a[i] = i - 1
end
local t0 = os.clock()
local s = 0
for _ = 1, n // len do
  for i = 1, len do
    s = s + a[i]
  end
end
local t = os.clock() - t0
assert(s == n // len * (len * (len - 1) // 2))
print(string.format("%.4f", t * 1e9 / n))
