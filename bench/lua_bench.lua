-- Speed of the Lua module against the tool's own drawing.
--
--   LUA_CPATH='build/lua/?.so;build/bench/?.so;;' lua5.4 bench/lua_bench.lua build/tools/vornix-render [ROUNDS]
--
-- At 2048x2048 with 256 points, for each kernel (band on every processor): ROUNDS rounds
-- (default 9) of one vornix-render --bench --repeat 3 run, whose median drawing time the tool
-- reports, then the median of three vornix.render calls into a picture made before the rounds
-- (out =, so that, like the tool's time, it holds no fresh memory) and of three into a new picture. Then the cost of one call at 8x8
-- with one point: vornix.render into out, vornix.render of a new picture, and plugin:call of the
-- registered function on ready arrays, each the median of ROUNDS batches. Medians with their
-- spread (lowest to highest), and the processor. Run it from a scratch directory: it writes the
-- points file there.
local vornix = require "vornix"
local clock = require "lua_clock"

local tool = assert(arg[1], "usage: lua_bench.lua VORNIX_RENDER [ROUNDS]")
local rounds = math.tointeger(tonumber(arg[2] or "9"))
local side, pairs_count = 2048, 256

local function median(list)
  local sorted = { table.unpack(list) }
  table.sort(sorted)
  local n = #sorted
  return n % 2 == 1 and sorted[(n + 1) // 2] or (sorted[n // 2] + sorted[n // 2 + 1]) / 2, sorted[1], sorted[n]
end

-- Points that are multiples of 1/4096, read back exactly from their text by the tool.
local state, points = 7, {}
local function coordinate()
  state = (state * 1103515245 + 12345) % 2147483648
  return (state % 4097) / 4096
end
for i = 1, pairs_count do points[i] = { coordinate(), coordinate() } end
local file = assert(io.open("lua_bench_points.txt", "w"))
for _, p in ipairs(points) do file:write(string.format("%.9g %.9g\n", p[1], p[2])) end
file:close()

local function tool_draw_seconds(kernel)
  local run = io.popen(string.format("%s --size=%dx%d --points=lua_bench_points.txt --kernel=%s --bench --repeat=3",
    tool, side, side, kernel))
  local report = run:read("a")
  run:close()
  return tonumber((assert(report:match("draw%s+([%d.e+-]+) s"), report)))
end

local function timed(f)
  local start = clock.now()
  f()
  return clock.now() - start
end

local function median_of_three(f)
  return (median({ timed(f), timed(f), timed(f) }))
end

local cpu = (io.open("/proc/cpuinfo"):read("a"):match("model name%s*:%s*([^\n]+)")) or "unknown"
local threads = io.popen("nproc"):read("l")
print(string.format("processor: %s, %s processors for this process; %d rounds", cpu, threads, rounds))
print(string.format("%dx%d, %d points: median seconds (lowest to highest), and the module over the tool", side, side,
  pairs_count))
for _, kernel in ipairs({ "whole", "band" }) do
  local out = vornix.PixelArray(side, side)
  vornix.render(points, { out = out, kernel = kernel })  -- the pages of out are in memory
  local tool_times, out_times, new_times = {}, {}, {}
  for i = 1, rounds do
    tool_times[i] = tool_draw_seconds(kernel)
    out_times[i] = median_of_three(function() vornix.render(points, { out = out, kernel = kernel }) end)
    new_times[i] = median_of_three(function()
      vornix.render(points, { size = { side, side }, kernel = kernel }):release()
    end)
  end
  local tool_median, tool_low, tool_high = median(tool_times)
  local out_median, out_low, out_high = median(out_times)
  local new_median, new_low, new_high = median(new_times)
  print(string.format("  %-5s tool %.4f (%.4f to %.4f)  render out= %.4f (%.4f to %.4f) %.3fx  new picture %.4f "
    .. "(%.4f to %.4f) %.3fx", kernel, tool_median, tool_low, tool_high, out_median, out_low, out_high,
    out_median / tool_median, new_median, new_low, new_high, new_median / tool_median))
end

local calls = 20000
local one = { { 0.5, 0.5 } }
local small = vornix.PixelArray(8, 8)
local floats = vornix.FloatArray(one)
local plugin = vornix.Host():load()
local own_small = vornix.PixelArray(8, 8)
local cases = {
  { "render into out", function() vornix.render(one, { out = small }) end },
  { "render, new picture", function() vornix.render(one, { size = { 8, 8 } }):release() end },
  { "render band, 1 thread", function() vornix.render(one, { out = small, kernel = "band", threads = 1 }) end },
  { "plugin:call", function() plugin:call("vornix_render", own_small, floats) end },
}
print(string.format("8x8, 1 point: microseconds per call, median of %d batches of %d (lowest to highest)", rounds, calls))
for _, case in ipairs(cases) do
  local per_call, call = {}, case[2]
  for i = 1, rounds do
    per_call[i] = timed(function() for _ = 1, calls do call() end end) / calls * 1e6
  end
  local m, low, high = median(per_call)
  print(string.format("  %-22s %.2f (%.2f to %.2f)", case[1], m, low, high))
end
os.remove("lua_bench_points.txt")
