-- The Lua module against the tool's pictures, its errors, the lifetime of its userdata and
-- Ctrl-C during a band render. The environment names the tool (VORNIX_TOOL), the interpreter
-- (VORNIX_LUA), the broken plug-ins (VORNIX_BROKEN_PLUGINS) and the Ctrl-C test's plug-in
-- (VORNIX_BLOCKING_PLUGIN); LUA_CPATH finds the module.
local v = require "vornix"

local tool = assert(os.getenv("VORNIX_TOOL"), "VORNIX_TOOL names vornix-render")

-- The four points the tool draws when given none.
local BUILT_IN = { { 0.0, 0.0 }, { 1.0, 0.1 }, { 0.15, 1.0 }, { 0.95, 0.9 } }

-- count points that are multiples of 1/4096, so that the tool reads back the same floats from
-- their decimal text; the same for a seed on every machine.
local function points(count, seed)
  local state, list = seed, {}
  local function next_coordinate()
    state = (state * 1103515245 + 12345) % 2147483648
    return (state % 4097) / 4096
  end
  for i = 1, count do list[i] = { next_coordinate(), next_coordinate() } end
  return list
end

local scratch = os.tmpname()
os.remove(scratch)
assert(os.execute("mkdir -p " .. scratch))
-- A FIFO nothing writes to: a load that opened it blocking would wait for ever.
assert(os.execute("mkfifo " .. scratch .. "/fifo"))

local function read_file(path)
  local file = assert(io.open(path, "rb"))
  local bytes = file:read("a")
  file:close()
  return bytes
end

-- The tool's PNG of the points at size and kernel (the built-in points when list is nil).
local tool_pictures = {}
local function tool_png(list, width, height, kernel)
  local key = table.concat({ list and #list or 0, list and list[1][1] or 0, width, height, kernel }, " ")
  if tool_pictures[key] then return tool_pictures[key] end
  local out = scratch .. "/tool.png"
  local command = string.format("%s --size=%dx%d --kernel=%s -q -o %s", tool, width, height, kernel, out)
  if list then
    local file = assert(io.open(scratch .. "/points.txt", "w"))
    for _, p in ipairs(list) do file:write(string.format("%.9g %.9g\n", p[1], p[2])) end
    file:close()
    command = command .. " --points=" .. scratch .. "/points.txt"
  end
  assert(os.execute(command), command)
  tool_pictures[key] = read_file(out)
  return tool_pictures[key]
end

-- Runs f and gives its error message, failing when f does not raise.
local function error_of(f, ...)
  local ok, message = pcall(f, ...)
  assert(not ok, "no error")
  return message
end

describe("the module", function()
  it("has the API's functions and the tool's version", function()
    for _, name in ipairs({ "render", "save_png", "png", "Host", "default_host", "FloatArray", "PixelArray" }) do
      assert.are.equal("function", type(v[name]), name)
    end
    local version = io.popen(tool .. " --version"):read("a")
    assert.truthy(version:find(v.version, 1, true), version)
  end)
end)

describe("pictures", function()
  it("report their size, pixels and colours 1-based", function()
    local p = v.render(BUILT_IN, { size = { 5, 3 } })
    assert.are.equal(5, p.width)
    assert.are.equal(3, p.height)
    assert.are.equal(15, #p)
    assert.are.equal("<vornix.PixelArray 5x3>", tostring(p))
    for row = 1, 3 do
      for column = 1, 5 do
        local pixel = p:pixel(column, row)
        assert.is_true(pixel == 0xFFFFFFFF or pixel == 0xFF000000)
        assert.are.equal(pixel == 0xFFFFFFFF, p:get(column, row))
      end
    end
  end)

  it("start undrawn when made empty", function()
    local p = v.PixelArray(3, 2)
    assert.are.equal(6, #p)
    assert.are.equal(0, p:pixel(3, 2))
    assert.is_false(p:get(1, 1))
  end)

  it("refuse pixels outside them", function()
    local p = v.PixelArray(3, 2)
    for _, case in ipairs({
      { 0, 1, "column must be from 1 to 3, not 0" },
      { 4, 1, "column must be from 1 to 3, not 4" },
      { 1, 3, "row must be from 1 to 2, not 3" },
      { 1.5, 1, "column must be an integer, not number" },
      { "1", 1, "column must be an integer, not string" },
    }) do
      assert.truthy(error_of(p.get, p, case[1], case[2]):find(case[3], 1, true), case[3])
      assert.truthy(error_of(p.pixel, p, case[1], case[2]):find(case[3], 1, true), case[3])
    end
  end)
end)

describe("render against the tool", function()
  -- kernel, width, height, points (nil: the built-in ones, with the default size)
  for _, case in ipairs({
    { "whole", 512, 512, nil },
    { "band", 512, 512, nil },
    { "whole", 64, 48, points(5, 1) },
    { "band", 40, 100, points(7, 2) },
    { "whole", 1, 1, points(1, 3) },
    { "band", 17, 1, points(3, 4) },
  }) do
    local kernel, width, height, list = case[1], case[2], case[3], case[4]
    it(string.format("draws the tool's %s picture %dx%d", kernel, width, height), function()
      local options = { kernel = kernel }
      if list then options.size = { width, height } end
      local picture = v.render(list or BUILT_IN, options)
      assert.are.equal(tool_png(list, width, height, kernel), v.png(picture))
    end)
  end

  it("draws from a FloatArray as from pairs", function()
    local list = points(6, 5)
    local flat = {}
    for _, p in ipairs(list) do flat[#flat + 1], flat[#flat + 2] = p[1], p[2] end
    for _, source in ipairs({ flat, list }) do
      local floats = v.FloatArray(source)
      assert.are.equal(12, #floats)
      assert.are.equal(list[2][2], floats:get(4))
      assert.are.equal("<vornix.FloatArray 6 points>", tostring(floats))
      local picture = v.render(floats, { size = { 30, 20 } })
      assert.are.equal(tool_png(list, 30, 20, "whole"), v.png(picture))
    end
  end)

  it("draws the same band picture on every thread count", function()
    -- 13 strips, the last one short.
    local list = points(9, 6)
    local expected = tool_png(list, 33, 200, "band")
    for _, threads in ipairs({ 1, 2, 3, 4, 7, 13, 16, 64 }) do
      local picture = v.render(list, { size = { 33, 200 }, kernel = "band", threads = threads })
      assert.are.equal(expected, v.png(picture), "threads = " .. threads)
    end
  end)

  it("draws into out, whatever out held", function()
    local list = points(4, 7)
    for _, kernel in ipairs({ "whole", "band" }) do
      local out = v.render(points(3, 8), { size = { 24, 40 }, kernel = kernel })
      local drawn = v.render(list, { out = out, kernel = kernel })
      assert.are.equal(out, drawn)
      assert.are.equal(tool_png(list, 24, 40, kernel), v.png(out))
      assert.are.equal(out, v.render(list, { out = out, size = { 24, 40 } }))
    end
  end)

  it("writes the tool's file with save_png at each level", function()
    local picture = v.render(BUILT_IN)
    v.save_png(picture, scratch .. "/saved.png")
    assert.are.equal(tool_png(nil, 512, 512, "whole"), read_file(scratch .. "/saved.png"))
    for _, level in ipairs({ 1, 9 }) do
      v.save_png(picture, scratch .. "/saved.png", { level = level })
      assert.are.equal(v.png(picture, { level = level }), read_file(scratch .. "/saved.png"))
    end
    assert.are_not.equal(v.png(picture, { level = 1 }), v.png(picture, { level = 9 }))
  end)
end)

describe("errors", function()
  local host = v.Host()
  local plugin = host:load()
  local pair = { { 0.5, 0.5 } }
  local picture = v.PixelArray(4, 4)
  local floats = v.FloatArray(pair)
  local released = v.PixelArray(2, 2)
  released:release()
  local module_file = package.searchpath("vornix", package.cpath)

  -- Each call and the text its error holds; argument errors in luaL_argerror's form.
  local cases = {
    { "points not a sequence", function() v.render(nil) end,
      "bad argument #1 to 'render' (points must be a vornix.FloatArray or a sequence of {x, y} pairs, not a nil)" },
    { "no points", function() v.render({}) end, "(points is empty: render needs at least one point)" },
    { "a point not a pair", function() v.render({ { 0.5, 0.5 }, { 0.5 } }) end, "points: point 2 is not a pair {x, y}" },
    { "a coordinate not a number", function() v.render({ { 0.5, "a" } }) end,
      "points: point 1 has a string for y, not a number" },
    { "options not a table", function() v.render(pair, 3) end, "bad argument #2 to 'render' (table expected, got number)" },
    { "an unknown option", function() v.render(pair, { colour = 1 }) end,
      "options: no option colour (size, kernel, threads, plugin, out)" },
    { "a width out of range", function() v.render(pair, { size = { 0, 4 } }) end,
      "bad argument #2 to 'render' (size: width must be from 1 to 65536, not 0)" },
    { "a height out of range", function() v.render(pair, { size = { 4, 65537 } }) end,
      "size: height must be from 1 to 65536, not 65537" },
    { "a size not a pair", function() v.render(pair, { size = { 4 } }) end,
      "size must be {width, height}, each from 1 to 65536" },
    { "too many pixels", function() v.render(pair, { size = { 65536, 65536 } }) end,
      "size: a picture holds at most 4294967295 pixels, not 65536 x 65536" },
    { "an unknown kernel", function() v.render(pair, { kernel = "x" }) end,
      'bad argument #2 to \'render\' (kernel must be "whole" or "band", not "x")' },
    { "a kernel not a string", function() v.render(pair, { kernel = 3 }) end, "options: kernel must be a string, not a number" },
    { "threads without band", function() v.render(pair, { threads = 2 }) end,
      'threads needs kernel = "band"; add kernel = "band" to draw in strips of 16 rows on that many threads' },
    { "no threads", function() v.render(pair, { kernel = "band", threads = 0 }) end, "threads must be from 1 to 1024, not 0" },
    { "too many threads", function() v.render(pair, { kernel = "band", threads = 1025 }) end,
      "threads must be from 1 to 1024, not 1025" },
    { "threads not whole", function() v.render(pair, { kernel = "band", threads = 1.5 }) end,
      "threads must be an integer, not number" },
    { "a plug-in not a plug-in", function() v.render(pair, { plugin = host }) end,
      "options: plugin must be a vornix.Plugin (from host:load()), not a vornix.Host" },
    { "out not a picture", function() v.render(pair, { out = floats }) end,
      "options: out must be a vornix.PixelArray, not a vornix.FloatArray" },
    { "out released", function() v.render(pair, { out = released }) end, "options: out was released" },
    { "out of another size", function() v.render(pair, { out = picture, size = { 4, 5 } }) end,
      "out is 4x4, not the size 4x5" },
    { "a released picture saved", function() v.save_png(released, scratch .. "/x.png") end, "the picture was released" },
    { "a path not a string", function() v.save_png(picture, 3) end, "path must be a string, not a number" },
    { "a path with a NUL", function() v.save_png(picture, "a\0b") end, "path holds a NUL byte" },
    { "a file that cannot be written", function() v.save_png(picture, scratch .. "/no/such/folder/x.png") end,
      "cannot write " .. scratch .. "/no/such/folder/x.png: No such file or directory" },
    { "an undrawn picture saved", function() v.save_png(picture, scratch .. "/x.png") end,
      "save_png: pixel (0, 0) is 0x00000000, neither white (0xFFFFFFFF) nor black (0xFF000000)" },
    { "a level out of range", function() v.save_png(v.render(pair, { size = { 2, 2 } }), scratch .. "/x.png", { level = 0 }) end,
      "save_png: level must be from 1 to 9, not 0" },
    { "a png level out of range", function() v.png(v.render(pair, { size = { 2, 2 } }), { level = 10 }) end,
      "png: level must be from 1 to 9, not 10" },
    { "a plug-in file that is not there", function() host:load(scratch .. "/none.so") end,
      "cannot load " .. scratch .. "/none.so: " },
    { "a FIFO", function() host:load(scratch .. "/fifo") end,
      "cannot load " .. scratch .. "/fifo: " .. scratch .. "/fifo: not a regular file" },
    { "a folder", function() host:load(scratch) end, "cannot load " .. scratch .. ": " .. scratch .. ": not a regular file" },
    { "a device", function() host:load("/dev/null") end, "cannot load /dev/null: /dev/null: not a regular file" },
    { "a file that is no plug-in", function() host:load(module_file) end,
      module_file .. " is not a plug-in of this interface (it has no ZEB_Init)" },
    { "a function not registered", function() plugin:call("vornix_draw") end,
      plugin.path .. ' registered no function "vornix_draw"' },
    { "too few arguments", function() plugin:call("vornix_render", picture) end, "vornix_render takes 2 arguments (1 given)" },
    { "an argument not a host object", function() plugin:call("vornix_render", picture, pair) end,
      "vornix_render: argument 2 must be a host object (vornix.PixelArray or vornix.FloatArray), not a table" },
    { "an integer out of range", function() plugin:call("vornix_render_threaded", picture, floats, -2147483649, 1) end,
      "vornix_render_threaded: argument 3 must be from -2147483648 to 4294967295, not -2147483649" },
    { "a refused drawing with its reason", function() plugin:call("vornix_render", floats, picture) end,
      "vornix_render drew nothing: points: class 25 is not usable as class 20 (class_compat_map[25][20] is 0)" },
    { "a float array of an odd count", function() v.FloatArray({ 1, 2, 3 }) end, "sequence holds 3 numbers, not pairs of them" },
    { "a float array of other things", function() v.FloatArray({ 1, "x" }) end, "sequence: item 2 is a string, not a number" },
    { "an empty picture", function() v.PixelArray(0, 1) end, "width must be from 1 to 65536, not 0" },
  }
  for _, case in ipairs(cases) do
    it("for " .. case[1], function()
      local message = error_of(case[2])
      assert.truthy(message:find(case[3], 1, true), message)
    end)
  end

  local broken = os.getenv("VORNIX_BROKEN_PLUGINS")
  it("for a plug-in that draws nothing, with the first pixel it left", function()
    assert.truthy(broken, "VORNIX_BROKEN_PLUGINS names the broken plug-ins")
    for _, case in ipairs({ { "single-pair-refused", 0 }, { "first-row-only", 1 } }) do
      local own = v.Host():load(broken .. "/" .. case[1] .. ".so")
      for _, kernel in ipairs({ "whole", "band" }) do
        local function_name = kernel == "whole" and "vornix_render" or "vornix_render_threaded"
        local message = error_of(v.render, pair, { size = { 20, 32 }, kernel = kernel, plugin = own })
        assert.are.equal(string.format("%s drew nothing: pixel (0, %d) is 0x00000000, neither white (0xFFFFFFFF) nor "
          .. "black (0xFF000000)", function_name, case[2]), message)
      end
    end
  end)

  it("leave no object and no memory behind in a storm", function()
    local own = v.Host()
    local loaded = own:load()
    local list = points(3, 9)
    local storm = {}
    for _, case in ipairs(cases) do storm[#storm + 1] = case[2] end
    -- And calls that fail once the module made objects: a refused call, a band picture of own
    -- dropped on an error, the PNG of an undrawn picture.
    storm[#storm + 1] = function() loaded:call("vornix_render", v.PixelArray(2, 2), v.PixelArray(2, 2)) end
    storm[#storm + 1] = function()
      local p <close> = v.render(list, { plugin = loaded, size = { 8, 8 }, kernel = "band", threads = 2 })
      error("dropped")
    end
    storm[#storm + 1] = function() v.png(v.PixelArray(3, 3)) end
    local function round()
      for _ = 1, 200 do
        for _, call in ipairs(storm) do assert(not pcall(call)) end
      end
      collectgarbage()
      collectgarbage()
    end
    local heap = require "heap_probe"
    local default = v.default_host()
    round()
    round()
    local lua_before, heap_before, objects_before = collectgarbage("count"), heap.in_use(), default.objects
    for _ = 1, 8 do round() end
    assert.are.equal(0, own.objects)
    assert.are.equal(objects_before, default.objects)
    -- Each round makes and drops the same things, so what one round leaves all rounds leave
    -- again: 8 rounds of 200 of a leak of one small message per call of one case pass this bound.
    local lua_growth = collectgarbage("count") - lua_before
    local heap_growth = heap.in_use() - heap_before
    assert.is_true(heap_growth < 128 * 1024, "the heap grew by " .. heap_growth .. " bytes")
    assert.is_true(lua_growth < 64, "Lua's heap grew by " .. lua_growth .. " KiB")
  end)
end)

describe("userdata lifetime", function()
  it("<close> hands a picture back at once, and twice is harmless", function()
    local host = v.Host()
    local plugin = host:load()
    do
      local p <close> = v.render(BUILT_IN, { plugin = plugin, size = { 8, 8 } })
      assert.are.equal(1, host.objects)
      getmetatable(p).__close(p)
      assert.are.equal(0, host.objects)
    end
    assert.are.equal(0, host.objects)
  end)

  it("__gc hands pictures and float arrays back, and twice is harmless", function()
    local default = v.default_host()
    collectgarbage()
    collectgarbage()  -- what earlier tests dropped goes back first
    local before = default.objects
    local floats = v.FloatArray({ 0.5, 0.5 })
    local p = v.render(floats, { size = { 8, 8 } })
    assert.are.equal(before + 2, default.objects)
    local gc = getmetatable(p).__gc
    gc(p)
    gc(p)
    assert.are.equal("<vornix.PixelArray released>", tostring(p))
    assert.is_nil(p.width)
    assert.truthy(error_of(p.get, p, 1, 1):find("the picture was released", 1, true))
    floats = nil
    collectgarbage()
    collectgarbage()
    assert.are.equal(before, default.objects)
  end)

  it("a picture outlives the handles of its plug-in and host", function()
    local host = v.Host()
    local plugin = host:load()
    local p = v.render(BUILT_IN, { plugin = plugin, size = { 16, 16 } })
    plugin, host = nil, nil
    collectgarbage()
    collectgarbage()
    assert.are.equal(tool_png(nil, 16, 16, "whole"), v.png(p))
    p:release()
  end)

  it("a render that fails hands its new picture back at once", function()
    local host = v.Host()
    local broken = os.getenv("VORNIX_BROKEN_PLUGINS")
    local plugin = host:load(broken .. "/single-pair-refused.so")
    assert(not pcall(v.render, { { 0.5, 0.5 } }, { plugin = plugin, size = { 8, 8 } }))
    assert.are.equal(0, host.objects)
  end)
end)

describe("Ctrl-C", function()
  -- The child's script: a band render whose strips the blocking plug-in holds until this test
  -- releases them; the message handler (a C function, which runs no Lua instruction) prints the
  -- error before lua5.4's own SIGINT hook ends the script.
  local child = [[
local started = io.open(os.getenv("VORNIX_BLOCK_STARTED"), "w")
local release = io.open(os.getenv("VORNIX_BLOCK_RELEASE"), "r")
local v = require "vornix"
local plugin = v.Host():load(os.getenv("VORNIX_BLOCKING_PLUGIN"))
xpcall(v.render, print, {{0.5, 0.5}},
  {size = {1, 16 * 4096}, kernel = "band", threads = tonumber(os.getenv("VORNIX_THREADS")), plugin = plugin})
print("after the call")
]]

  -- One thread draws the strips on the calling thread, more share them on the band workers.
  for _, threads in ipairs({ 1, 3 }) do
  local on = threads == 1 and "1 thread" or threads .. " threads"
  it("stops a band render on " .. on .. " with \"interrupted\", and lua5.4's hook then ends the script", function()
    local blocking = assert(os.getenv("VORNIX_BLOCKING_PLUGIN"), "VORNIX_BLOCKING_PLUGIN names the blocking plug-in")
    local lua = assert(os.getenv("VORNIX_LUA"), "VORNIX_LUA names lua5.4")
    local folder = scratch .. "/interrupt-" .. threads
    assert(os.execute(string.format("mkdir %s && mkfifo %s/started %s/release", folder, folder, folder)))
    local file = assert(io.open(folder .. "/child.lua", "w"))
    file:write(child)
    file:close()
    local run = io.popen(string.format(
      "echo $$; VORNIX_THREADS=%d VORNIX_BLOCK_STARTED=%s/started VORNIX_BLOCK_RELEASE=%s/release VORNIX_BLOCKING_PLUGIN=%s "
        .. "exec %s %s/child.lua 2>&1", threads, folder, folder, blocking, lua, folder))
    local pid = run:read("l")
    local started = assert(io.open(folder .. "/started", "r"))
    local release = assert(io.open(folder .. "/release", "w"))
    -- A strip has started and waits: the render surely runs when the signal comes.
    assert.are.equal("s", started:read(1))
    assert(os.execute("kill -INT " .. pid))
    -- Each strip that starts is released, one at a time, until the render stops handing them out
    -- and the child ends (the end of the file); a strip that started is still blocked whenever a
    -- release is written, so the child is there to read it.
    repeat
      release:write("r")
      release:flush()
    until started:read(1) ~= "s"
    started:close()
    release:close()
    local output = run:read("a")
    local _, how, status = run:close()
    assert.are.equal("exit", how)
    assert.are.equal(1, status)
    assert.truthy(output:find("^interrupted\n"), output)
    assert.truthy(output:find("interrupted!", 1, true), output)
    assert.falsy(output:find("after the call", 1, true), output)
  end)
  end
end)

teardown(function() os.execute("rm -rf " .. scratch) end)
