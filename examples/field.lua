-- Draws one point set with both kernels, whole and band, into two PNG files, and says how many
-- pixels the two pictures differ in (the band kernel's constants are not whole's).
--
--   lua5.4 examples/field.lua [PREFIX] [POINTS] [SEED] [SIZE]
--
-- writes PREFIX-whole.png and PREFIX-band.png (default field), of POINTS random points
-- (default 12) from SEED (default 1), SIZE pixels a side (default 512). From a build tree:
-- LUA_CPATH='build/lua/?.so;;' lua5.4 examples/field.lua
local vornix = require "vornix"

local prefix = arg[1] or "field"
local count = math.tointeger(tonumber(arg[2] or "12"))
local seed = math.tointeger(tonumber(arg[3] or "1"))
local side = math.tointeger(tonumber(arg[4] or "512"))
assert(count and seed and side, "POINTS, SEED and SIZE are whole numbers")

math.randomseed(seed)
local points = {}
for i = 1, count do points[i] = { math.random(), math.random() } end

-- Closed as soon as the block ends, not when the collector gets to them.
local whole <close> = vornix.render(points, { size = { side, side } })
local band <close> = vornix.render(points, { size = { side, side }, kernel = "band" })
vornix.save_png(whole, prefix .. "-whole.png")
vornix.save_png(band, prefix .. "-band.png")

local differ = 0
for row = 1, side do
  for column = 1, side do
    if whole:get(column, row) ~= band:get(column, row) then differ = differ + 1 end
  end
end
print(string.format("wrote %s-whole.png and %s-band.png: %d points, %dx%d, %d pixels differ",
  prefix, prefix, count, side, side, differ))
