// The Lua module vornix: a host of the plug-in interface for Lua 5.4 scripts.
//
// Lua raises its errors with longjmp, which runs no destructor of the C++ frames it jumps over.
// So every function here works in three steps: it reads its arguments with the Lua API, which may
// raise, while it owns nothing that has a destructor (only plain locals and userdata that Lua's
// collector owns); it does the C++ work in a noexcept function that calls no Lua function and
// leaves any failure in a Failure, a plain buffer; and once that function has returned it pushes
// the results or raises the failure.
//
// Threads: only the thread that owns the Lua state runs these functions and touches the state;
// the band workers run the plug-in and touch only the pixels.
#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "common/call_cells.h"
#include "common/limits.h"
#include "common/picture_file.h"
#include "common/render_request.h"
#include "common/script_band.h"
#include "common/script_host.h"
#include "contract/script.h"
#include "interrupt.h"

namespace vornix::lua {
namespace {

using common::BufferFloatArray;
using common::HostRef;
using common::LoadedPlugin;
using common::ModuleHost;
using vornix::host::PixelArray;

// The names of the userdata's metatables, which __tostring and the messages show.
constexpr const char *kPictureType = "vornix.PixelArray";
constexpr const char *kFloatsType = "vornix.FloatArray";
constexpr const char *kHostType = "vornix.Host";
constexpr const char *kPluginType = "vornix.Plugin";
constexpr const char *kBytesType = "vornix.bytes";  // a PNG file on its way to a Lua string

// The error of a band render that Ctrl-C stopped.
constexpr const char *kInterruptedText = "interrupted";

// A failure met by C++ code, kept until its frames have ended. Trivially destructible, so the
// frame that raises it owns nothing that longjmp would skip.
struct Failure {
    bool failed = false;
    int argument = 0;  // the argument it is about (luaL_argerror's form); 0 for none
    char message[2048];

    // Keeps text unless it is "" (a check that passed).
    void refuse(int about, const std::string &text) noexcept {
        if (!text.empty()) set(about, text);
    }
    void set(int about, const std::string &text) noexcept {
        failed = true;
        argument = about;
        const std::size_t length = std::min(text.size(), sizeof message - 1);
        std::memcpy(message, text.data(), length);
        message[length] = '\0';
    }
};
static_assert(std::is_trivially_destructible_v<Failure>);

// Raises failure; called only from a frame that owns nothing.
int raise_failure(lua_State *L, const Failure &failure) {
    if (failure.argument != 0) return luaL_argerror(L, failure.argument, failure.message);
    return luaL_error(L, "%s", failure.message);
}

// Runs work() and keeps what it threw, with its message after `prefix`; nothing escapes.
template <class Work>
void guarded(Failure &failure, Work &&work) noexcept {
    try {
        work();
    } catch (const std::bad_alloc &) {
        failure.set(0, "not enough memory");
    } catch (const std::exception &e) {
        failure.set(0, e.what());
    } catch (...) {
        failure.set(0, "unknown failure");
    }
}

// The userdata: plain records whose shared pointers Lua's collector resets in __gc, which the
// collector may call more than once; a released record keeps only null pointers.
// A host array of Array's class: a picture (vornix.PixelArray) or a vornix.FloatArray.
template <class Array>
struct HostArray {
    HostRef host;
    Array *array = nullptr;  // made by host, handed back through it; null once released
    void release() noexcept {
        if (array != nullptr) host->zebDeleteObject(array);
        array = nullptr;
        host.reset();
    }
};
using Picture = HostArray<PixelArray>;
using Floats = HostArray<BufferFloatArray>;
struct HostBox {
    HostRef host;
    void release() noexcept { host.reset(); }
};
struct PluginBox {
    std::shared_ptr<LoadedPlugin> plugin;
    void release() noexcept { plugin.reset(); }
};
struct Bytes {
    std::string *bytes = nullptr;  // owned
    void release() noexcept {
        delete bytes;
        bytes = nullptr;
    }
};

// A new userdata of type, its record empty, on top of the stack.
template <class Box>
Box *new_box(lua_State *L, const char *type) {
    static_assert(std::is_nothrow_default_constructible_v<Box>);
    Box *box = new (lua_newuserdatauv(L, sizeof(Box), 0)) Box();
    luaL_setmetatable(L, type);
    return box;
}

template <class Box>
int release_box(lua_State *L) {
    static_cast<Box *>(lua_touserdata(L, 1))->release();
    return 0;
}

// What the value at index is, for messages: its metatable's __name (vornix.Host), or its type.
// The name stays on the stack.
const char *kind_of(lua_State *L, int index) {
    index = lua_absindex(L, index);
    if (luaL_getmetafield(L, index, "__name") == LUA_TSTRING) return lua_tostring(L, -1);
    return luaL_typename(L, index);
}

Picture *picture_at(lua_State *L, int index) {
    auto *picture = static_cast<Picture *>(luaL_checkudata(L, index, kPictureType));
    luaL_argcheck(L, picture->array != nullptr, index, "the picture was released");
    return picture;
}

Floats *floats_at(lua_State *L, int index) {
    auto *floats = static_cast<Floats *>(luaL_checkudata(L, index, kFloatsType));
    luaL_argcheck(L, floats->array != nullptr, index, "the float array was released");
    return floats;
}

// A whole number at index from low to high, named what in the message.
lua_Integer integer_in(lua_State *L, int index, int argument, const char *what, long long low, long long high) {
    int is_integer = 0;
    const lua_Integer n = lua_type(L, index) == LUA_TNUMBER ? lua_tointegerx(L, index, &is_integer) : 0;
    if (!is_integer) {
        const char *kind = kind_of(L, index);  // before any string is made: it may raise
        Failure failure;
        failure.set(argument, std::string(what) + " must be an integer, not " + kind);
        raise_failure(L, failure);
    }
    if (n < low || n > high) {
        Failure failure;
        failure.set(argument, common::range_text(what, low, high, std::to_string(n)));
        raise_failure(L, failure);
    }
    return n;
}

// ----- the plug-in that comes with the module ----------------------------------------------

// The bundled plug-in loaded in the default host, loaded on first use and kept to the end of the
// process (arrays of that host may outlive every Lua state).
const std::shared_ptr<LoadedPlugin> &default_plugin() {
    static const std::shared_ptr<LoadedPlugin> *plugin = nullptr;
    if (plugin == nullptr) {
        const std::string file =
            common::bundled_plugin_path({"../" VORNIX_PLUGIN_NAME, VORNIX_PLUGIN_FROM_MODULE_DIR VORNIX_PLUGIN_NAME});
        if (file.empty()) throw std::runtime_error("cannot find " VORNIX_PLUGIN_NAME " beside the vornix module");
        plugin = new std::shared_ptr<LoadedPlugin>(std::make_shared<LoadedPlugin>(common::default_host(), file));
    }
    return *plugin;
}

// ----- pictures ------------------------------------------------------------------------------

// Makes picture's pixels, width x height of host, all 0.
void make_pixels(Picture &picture, const HostRef &host, zeb_u32 width, zeb_u32 height, Failure &failure) noexcept {
    guarded(failure, [&] {
        auto *array = static_cast<PixelArray *>(host->zebNewObjectByID(vornix::host::kPixelArrayClass));
        if (array == nullptr || array->zebArrayAlloc(width * height, width, 0, 0) == 0) {
            if (array != nullptr) host->zebDeleteObject(array);
            failure.set(0, common::pixels_alloc_text(width, height));
            return;
        }
        picture.host = host;
        picture.array = array;
    });
}

// vornix.PixelArray(width, height): a picture of undrawn pixels (0) in the default host.
int pixel_array(lua_State *L) {
    const auto width = static_cast<zeb_u32>(integer_in(L, 1, 1, "width", 1, common::kMaxSide));
    const auto height = static_cast<zeb_u32>(integer_in(L, 2, 2, "height", 1, common::kMaxSide));
    Failure failure;
    if (zeb_u64{width} * height > 0xFFFFFFFFu) {
        failure.set(0, common::pixel_count_text(width, height));
        return raise_failure(L, failure);
    }
    Picture *picture = new_box<Picture>(L, kPictureType);
    make_pixels(*picture, common::default_host(), width, height, failure);
    if (failure.failed) return raise_failure(L, failure);
    return 1;
}

// (column, row), 1-based, of the picture at 1; the pixel's index.
std::size_t pixel_index(lua_State *L, const PixelArray &array) {
    const auto column = static_cast<zeb_u32>(integer_in(L, 2, 2, "column", 1, array.width));
    const auto row = static_cast<zeb_u32>(integer_in(L, 3, 3, "row", 1, array.height));
    return std::size_t{row - 1} * array.width + (column - 1);
}

int picture_get(lua_State *L) {
    const PixelArray &array = *picture_at(L, 1)->array;
    lua_pushboolean(L, array.pixels[pixel_index(L, array)] == ZEB_PIXEL_WHITE);
    return 1;
}

int picture_pixel(lua_State *L) {
    const PixelArray &array = *picture_at(L, 1)->array;
    lua_pushinteger(L, array.pixels[pixel_index(L, array)]);
    return 1;
}

int picture_length(lua_State *L) {
    const PixelArray &array = *picture_at(L, 1)->array;
    lua_pushinteger(L, static_cast<lua_Integer>(zeb_u64{array.width} * array.height));
    return 1;
}

int picture_index(lua_State *L) {
    const auto *picture = static_cast<const Picture *>(luaL_checkudata(L, 1, kPictureType));
    const char *key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (key != nullptr && picture->array != nullptr) {
        if (std::strcmp(key, "width") == 0) return lua_pushinteger(L, picture->array->width), 1;
        if (std::strcmp(key, "height") == 0) return lua_pushinteger(L, picture->array->height), 1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));  // the methods
    return 1;
}

int picture_text(lua_State *L) {
    const auto *picture = static_cast<const Picture *>(luaL_checkudata(L, 1, kPictureType));
    if (picture->array == nullptr) {
        lua_pushfstring(L, "<%s released>", kPictureType);
    } else {
        lua_pushfstring(L, "<%s %Ix%I>", kPictureType, static_cast<lua_Integer>(picture->array->width),
                        static_cast<lua_Integer>(picture->array->height));
    }
    return 1;
}

// ----- float arrays --------------------------------------------------------------------------

// The floats of a sequence at index, into a fresh buffer userdata pushed on the stack: pairs
// {x, y} (a point each), or an even count of plain numbers when pairs_only is false. Raises about
// argument, what naming the sequence, when it is neither. Returns the float count.
zeb_u32 read_floats(lua_State *L, int index, int argument, const char *what, bool pairs_only, zeb_f32 **out) {
    const lua_Unsigned items = lua_rawlen(L, index);
    const bool pairs = pairs_only || (items != 0 && lua_rawgeti(L, index, 1) == LUA_TTABLE);
    if (!pairs_only && items != 0) lua_pop(L, 1);
    const lua_Unsigned count = pairs ? items * 2 : items;
    if (count > 0xFFFFFFFFu) luaL_argerror(L, argument, "a float array holds at most 4294967295 floats");
    if (!pairs && count % 2 != 0)
        luaL_argerror(
            L, argument,
            lua_pushfstring(L, "%s holds %I numbers, not pairs of them", what, static_cast<lua_Integer>(count)));
    auto *floats = static_cast<zeb_f32 *>(lua_newuserdatauv(L, count * sizeof(zeb_f32) + 1, 0));
    for (lua_Unsigned i = 1; i <= items; ++i) {
        if (!pairs) {
            if (lua_rawgeti(L, index, static_cast<lua_Integer>(i)) != LUA_TNUMBER)
                luaL_argerror(L, argument,
                              lua_pushfstring(L, "%s: item %I is a %s, not a number", what, static_cast<lua_Integer>(i),
                                              kind_of(L, -1)));
            floats[i - 1] = static_cast<zeb_f32>(lua_tonumber(L, -1));
            lua_pop(L, 1);
            continue;
        }
        if (lua_rawgeti(L, index, static_cast<lua_Integer>(i)) != LUA_TTABLE || lua_rawlen(L, -1) != 2)
            luaL_argerror(L, argument,
                          lua_pushfstring(L, "%s: point %I is not a pair {x, y}", what, static_cast<lua_Integer>(i)));
        for (int axis = 1; axis <= 2; ++axis) {
            if (lua_rawgeti(L, -1, axis) != LUA_TNUMBER)
                luaL_argerror(L, argument,
                              lua_pushfstring(L, "%s: point %I has a %s for %s, not a number", what,
                                              static_cast<lua_Integer>(i), kind_of(L, -1), axis == 1 ? "x" : "y"));
            floats[(i - 1) * 2 + axis - 1] = static_cast<zeb_f32>(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    *out = floats;
    return static_cast<zeb_u32>(count);
}

void make_floats(Floats &box, const zeb_f32 *values, zeb_u32 count, Failure &failure) noexcept {
    guarded(failure, [&] {
        const HostRef &host = common::default_host();
        auto *array = static_cast<BufferFloatArray *>(host->zebNewObjectByID(ZEB_CLASS_FLOAT_ARRAY));
        if (array == nullptr || (count != 0 && array->zebArrayAlloc(count, 0, 0, 0) == 0)) {
            if (array != nullptr) host->zebDeleteObject(array);
            throw std::bad_alloc();
        }
        std::copy_n(values, count, array->values);
        array->used = count;
        box.host = host;
        box.array = array;
    });
}

// vornix.FloatArray(sequence): the floats of {x, y} pairs, or of an even count of numbers.
int float_array(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    zeb_f32 *values = nullptr;
    const zeb_u32 count = read_floats(L, 1, 1, "sequence", false, &values);
    Floats *box = new_box<Floats>(L, kFloatsType);
    Failure failure;
    make_floats(*box, values, count, failure);
    if (failure.failed) return raise_failure(L, failure);
    return 1;
}

int floats_length(lua_State *L) {
    lua_pushinteger(L, floats_at(L, 1)->array->used);
    return 1;
}

int floats_get(lua_State *L) {
    const BufferFloatArray &array = *floats_at(L, 1)->array;
    const auto i = static_cast<zeb_u32>(integer_in(L, 2, 2, "index", 1, array.used));
    lua_pushnumber(L, array.values[i - 1]);
    return 1;
}

int floats_text(lua_State *L) {
    const auto *floats = static_cast<const Floats *>(luaL_checkudata(L, 1, kFloatsType));
    if (floats->array == nullptr)
        lua_pushfstring(L, "<%s released>", kFloatsType);
    else
        lua_pushfstring(L, "<%s %I points>", kFloatsType, static_cast<lua_Integer>(floats->array->used / 2));
    return 1;
}

// ----- render --------------------------------------------------------------------------------

// What render was asked, read from its arguments. Plain, so that reading may raise.
struct RenderCall {
    common::RenderRequest request;
    bool size_given = false;
    zeb_f32 *points = nullptr;                // floats read from a sequence (a buffer userdata), or
    zeb_u32 point_floats = 0;                 //
    BufferFloatArray *point_array = nullptr;  // a vornix.FloatArray's
    PluginBox *plugin = nullptr;              // the plug-in of options.plugin, or the bundled one
    Picture *picture = nullptr;               // options.out, or the new picture
    bool interrupted = false;
};
static_assert(std::is_trivially_destructible_v<RenderCall>);

// Reads options (argument 2) into call, raising about argument 2 when one is wrong; leaves
// options.out on the stack when given.
void read_render_options(lua_State *L, RenderCall &call) {
    if (lua_isnoneornil(L, 2)) return;
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        const char *key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
        static constexpr const char *kKnown[] = {"size", "kernel", "threads", "plugin", "out"};
        bool known = false;
        for (const char *name : kKnown) known = known || (key != nullptr && std::strcmp(key, name) == 0);
        if (!known) {
            lua_pushvalue(L, -2);
            luaL_argerror(L, 2,
                          lua_pushfstring(L, "options: no option %s (size, kernel, threads, plugin, out)",
                                          luaL_tolstring(L, -1, nullptr)));
        }
        lua_pop(L, 1);
    }
    Failure failure;
    if (lua_getfield(L, 2, "kernel") != LUA_TNIL) {
        if (lua_type(L, -1) != LUA_TSTRING)
            luaL_argerror(L, 2, lua_pushfstring(L, "options: kernel must be a string, not a %s", kind_of(L, -1)));
        const char *name = lua_tostring(L, -1);
        failure.refuse(2, common::choose_kernel(call.request, name, common::kFieldSpelling));
        if (failure.failed) raise_failure(L, failure);
    }
    lua_pop(L, 1);
    if (lua_getfield(L, 2, "threads") != LUA_TNIL) {
        failure.refuse(2, common::threads_refusal(call.request.kernel, true, common::kFieldSpelling));
        if (failure.failed) raise_failure(L, failure);
        call.request.threads = static_cast<zeb_u32>(integer_in(L, -1, 2, "threads", 1, common::kMaxThreads));
    }
    lua_pop(L, 1);
    if (lua_getfield(L, 2, "size") != LUA_TNIL) {
        if (lua_type(L, -1) != LUA_TTABLE || lua_rawlen(L, -1) != 2)
            luaL_argerror(L, 2,
                          lua_pushfstring(L, "size must be {width, height}, each from 1 to %I",
                                          static_cast<lua_Integer>(common::kMaxSide)));
        lua_rawgeti(L, -1, 1);
        call.request.width = static_cast<zeb_u32>(integer_in(L, -1, 2, "size: width", 1, common::kMaxSide));
        lua_rawgeti(L, -2, 2);
        call.request.height = static_cast<zeb_u32>(integer_in(L, -1, 2, "size: height", 1, common::kMaxSide));
        lua_pop(L, 2);
        call.size_given = true;
    }
    lua_pop(L, 1);
    if (lua_getfield(L, 2, "plugin") != LUA_TNIL) {
        auto *plugin = static_cast<PluginBox *>(luaL_testudata(L, -1, kPluginType));
        if (plugin == nullptr || !plugin->plugin)
            luaL_argerror(L, 2,
                          lua_pushfstring(L, "options: plugin must be a vornix.Plugin (from host:load()), not a %s",
                                          kind_of(L, -1)));
        call.plugin = plugin;  // kept alive by the options table during the call
    }
    lua_pop(L, 1);
    if (lua_getfield(L, 2, "out") != LUA_TNIL) {
        auto *out = static_cast<Picture *>(luaL_testudata(L, -1, kPictureType));
        if (out == nullptr)
            luaL_argerror(L, 2,
                          lua_pushfstring(L, "options: out must be a vornix.PixelArray, not a %s", kind_of(L, -1)));
        if (out->array == nullptr) luaL_argerror(L, 2, "options: out was released");
        call.picture = out;
        return;  // left on the stack: the result
    }
    lua_pop(L, 1);
}

// The size of the picture: size, or out's when out is given (size then absent or the same).
void settle_size(lua_State *L, RenderCall &call) {
    Failure failure;
    if (call.picture != nullptr) {
        const PixelArray &out = *call.picture->array;
        if (!call.size_given) {
            call.request.width = out.width;
            call.request.height = out.height;
        } else if (out.width != call.request.width || out.height != call.request.height) {
            failure.set(2, common::out_size_text(out.width, out.height, call.request.width, call.request.height));
            raise_failure(L, failure);
        }
    }
    if (zeb_u64{call.request.width} * call.request.height > 0xFFFFFFFFu) {
        failure.set(2, common::pixel_count_text(call.request.width, call.request.height));
        raise_failure(L, failure);
    }
}

// Draws call's picture: no Lua function is called here.
void draw(RenderCall &call, Failure &failure) noexcept {
    guarded(failure, [&] {
        const std::shared_ptr<LoadedPlugin> &plugin = call.plugin != nullptr ? call.plugin->plugin : default_plugin();
        const HostRef &host = plugin->host();
        const vornix::host::Registration *function = common::find_registration(*plugin, call.request.function());
        if (function == nullptr) return failure.set(0, common::unregistered_text(*plugin, call.request.function()));
        const zeb_u32 width = call.request.width, height = call.request.height;
        Picture &picture = *call.picture;
        const bool fresh = picture.array == nullptr;  // a new picture's pixels start undrawn
        if (fresh) {
            make_pixels(picture, host, width, height, failure);
            if (failure.failed) return;
        }
        // The points of a sequence, lent to an array of the plug-in's host for this call.
        ZEB_Object *points = call.point_array;
        std::unique_ptr<ZEB_Object, std::function<void(ZEB_Object *)>> lent(
            nullptr, [&host](ZEB_Object *o) { host->zebDeleteObject(o); });
        if (points == nullptr) {
            auto *array = static_cast<BufferFloatArray *>(host->zebNewObjectByID(ZEB_CLASS_FLOAT_ARRAY));
            if (array == nullptr) throw std::bad_alloc();
            lent.reset(array);
            array->borrow(call.points, call.point_floats);
            points = array;
        }
        PixelArray &image = *picture.array;
        std::vector<_zebargcell> cells{common::object_cell(&image), common::object_cell(points)};
        if (call.request.band()) cells.insert(cells.end(), {common::integer_cell(0), common::integer_cell(height)});
        // As the Python module does: every pixel is made undrawn before it is drawn, and a pixel
        // still undrawn afterwards means the plug-in refused, when the kit is asked why.
        std::optional<common::UndrawnPixel> undrawn;
        const common::CallHold held = plugin->hold();
        if (call.request.band()) {
            common::DrawnCheck drawn(image.pixels, width, height);
            common::BandDraw band{function->function, &image, image.pixels, width};
            common::BandDrawEntry entry(band);
            if (!entry.entered()) return failure.set(2, common::kOutBusyText);
            const zeb_u32 workers = call.request.drawing_threads();
            InterruptScope scope;
            try {
                common::draw_strips(
                    band, height, points, workers, [&](zeb_u32 first, zeb_u32 rows) { drawn.look(first, rows); },
                    [&] { return scope.interrupted(); });
            } catch (const std::system_error &e) {
                failure.set(0, common::threads_start_text(workers, e.what()));
            }
            // A SIGINT counted here goes on even when the last strips were drawn before the render
            // looked for it; the call is then interrupted as well, as Python's is.
            call.interrupted = scope.interrupted();
            if (failure.failed) return;
            if (call.interrupted) return failure.set(0, kInterruptedText);
            undrawn = drawn.first();
        } else {
            try {
                undrawn = common::draw_whole(function->function, cells.data(), image.pixels, width, height, fresh);
            } catch (const std::system_error &e) {
                return failure.set(0, common::threads_start_text(common::processors_available(), e.what()));
            }
        }
        if (undrawn)
            failure.set(0, common::drew_nothing_text(function->name,
                                                     common::drew_nothing_reason(*plugin, *function, cells, *undrawn)));
    });
}

// vornix.render(points [, options]): a picture of the field of points.
int render(lua_State *L) {
    RenderCall call;
    lua_settop(L, 2);
    read_render_options(L, call);  // leaves out on the stack when given
    settle_size(L, call);
    if (auto *floats = static_cast<Floats *>(luaL_testudata(L, 1, kFloatsType)); floats != nullptr) {
        luaL_argcheck(L, floats->array != nullptr, 1, "the float array was released");
        luaL_argcheck(L, floats->array->used >= 2, 1, common::kNoPointsText);
        call.point_array = floats->array;
    } else {
        if (lua_type(L, 1) != LUA_TTABLE)
            luaL_argerror(
                L, 1,
                lua_pushfstring(L, "points must be a vornix.FloatArray or a sequence of {x, y} pairs, not a %s",
                                kind_of(L, 1)));
        luaL_argcheck(L, lua_rawlen(L, 1) != 0, 1, common::kNoPointsText);
        call.point_floats = read_floats(L, 1, 1, "points", true, &call.points);  // its buffer stays on the stack
    }
    const bool made = call.picture == nullptr;
    if (made) call.picture = new_box<Picture>(L, kPictureType);
    Failure failure;
    draw(call, failure);
    if (call.interrupted) pass_on_interrupt(L);
    if (failure.failed) {
        if (made) call.picture->release();  // nobody will see it: its pixels go back at once
        return raise_failure(L, failure);
    }
    if (!made) lua_pushvalue(L, 3);  // out, where read_render_options left it
    return 1;
}

// ----- picture files -------------------------------------------------------------------------

// The zlib level of options at index (a table with level, or absent).
int level_option(lua_State *L, int index, const char *function) {
    if (lua_isnoneornil(L, index)) return common::kDefaultLevel;
    luaL_checktype(L, index, LUA_TTABLE);
    if (lua_getfield(L, index, "level") == LUA_TNIL) return lua_pop(L, 1), common::kDefaultLevel;
    lua_pushfstring(L, "%s: level", function);
    const auto level =
        static_cast<int>(integer_in(L, -2, index, lua_tostring(L, -1), common::kFastestLevel, common::kSmallestLevel));
    lua_pop(L, 2);
    return level;
}

// Runs write(runner) for picture's file; the writer's errors become failure, after function.
template <class Write>
void compress(const common::Bitmap &bitmap, const char *function, Failure &failure, Write &&write) noexcept {
    guarded(failure, [&] {
        try {
            common::with_compressing_runner(bitmap, write);
        } catch (const std::system_error &e) {
            failure.set(0, common::compress_threads_text(function, e.what()));
        } catch (const std::invalid_argument &e) {
            failure.set(0, std::string(function) + ": " + e.what());
        }
    });
}

common::Bitmap bitmap_of(const Picture &picture) {
    return {picture.array->pixels, picture.array->width, picture.array->height};
}

// vornix.save_png(picture, path [, {level = L}]): the picture as the tool's PNG file.
int save_png(lua_State *L) {
    const Picture *picture = picture_at(L, 1);
    std::size_t length = 0;
    const char *path = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr;
    if (path == nullptr) luaL_argerror(L, 2, lua_pushfstring(L, "path must be a string, not a %s", kind_of(L, 2)));
    luaL_argcheck(L, std::strlen(path) == length, 2, "path holds a NUL byte");
    const int level = level_option(L, 3, "save_png");
    Failure failure;
    compress(bitmap_of(*picture), "save_png", failure, [&](common::TaskRunner &runner) {
        common::write_picture(std::string(path, length), bitmap_of(*picture), level, runner);
    });
    if (failure.failed) return raise_failure(L, failure);
    return 0;
}

// vornix.png(picture [, {level = L}]): the bytes save_png writes, as a string.
int png(lua_State *L) {
    const Picture *picture = picture_at(L, 1);
    const int level = level_option(L, 2, "png");
    Bytes *bytes = new_box<Bytes>(L, kBytesType);  // the collector's until pushed
    Failure failure;
    compress(bitmap_of(*picture), "png", failure, [&](common::TaskRunner &runner) {
        bytes->bytes = new std::string(common::picture_bytes(bitmap_of(*picture), level, runner));
    });
    if (failure.failed) return raise_failure(L, failure);
    lua_pushlstring(L, bytes->bytes->data(), bytes->bytes->size());
    bytes->release();
    return 1;
}

// ----- hosts and plug-ins --------------------------------------------------------------------

// vornix.Host(): a host of its own, for arrays and plug-ins apart from the default one.
int new_host(lua_State *L) {
    HostBox *box = new_box<HostBox>(L, kHostType);
    Failure failure;
    guarded(failure, [&] { box->host = std::make_shared<ModuleHost>(); });
    if (failure.failed) return raise_failure(L, failure);
    return 1;
}

// vornix.default_host(): the host of arrays made without one and of the bundled plug-in.
int default_host(lua_State *L) {
    HostBox *box = new_box<HostBox>(L, kHostType);
    Failure failure;
    guarded(failure, [&] { box->host = common::default_host(); });  // made on first use
    if (failure.failed) return raise_failure(L, failure);
    return 1;
}

HostBox *host_at(lua_State *L, int index) {
    auto *box = static_cast<HostBox *>(luaL_checkudata(L, index, kHostType));
    luaL_argcheck(L, box->host != nullptr, index, "the host was released");
    return box;
}

// host:load([path]): the plug-in file (the bundled one without a path) loaded into host.
int host_load(lua_State *L) {
    const HostBox *host = host_at(L, 1);
    std::size_t length = 0;
    const char *path = nullptr;
    if (!lua_isnoneornil(L, 2)) {
        if (lua_type(L, 2) != LUA_TSTRING)
            luaL_argerror(L, 2, lua_pushfstring(L, "path must be a string, not a %s", kind_of(L, 2)));
        path = lua_tolstring(L, 2, &length);
        luaL_argcheck(L, std::strlen(path) == length, 2, "path holds a NUL byte");
    }
    PluginBox *box = new_box<PluginBox>(L, kPluginType);
    Failure failure;
    guarded(failure, [&] {
        std::string file = path != nullptr
                               ? std::string(path, length)
                               : common::bundled_plugin_path(
                                     {"../" VORNIX_PLUGIN_NAME, VORNIX_PLUGIN_FROM_MODULE_DIR VORNIX_PLUGIN_NAME});
        if (file.empty()) throw std::runtime_error("cannot find " VORNIX_PLUGIN_NAME " beside the vornix module");
        box->plugin = std::make_shared<LoadedPlugin>(host->host, std::move(file));
    });
    if (failure.failed) return raise_failure(L, failure);
    return 1;
}

int host_index(lua_State *L) {
    const auto *box = static_cast<const HostBox *>(luaL_checkudata(L, 1, kHostType));
    const char *key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (key != nullptr && std::strcmp(key, "objects") == 0 && box->host) {
        lua_pushinteger(L, static_cast<lua_Integer>(box->host->outstanding()));
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

int host_text(lua_State *L) {
    const auto *box = static_cast<const HostBox *>(luaL_checkudata(L, 1, kHostType));
    lua_pushfstring(L, "<%s, %I objects>", kHostType,
                    static_cast<lua_Integer>(box->host ? box->host->outstanding() : 0));
    return 1;
}

PluginBox *plugin_at(lua_State *L, int index) {
    auto *box = static_cast<PluginBox *>(luaL_checkudata(L, index, kPluginType));
    luaL_argcheck(L, box->plugin != nullptr, index, "the plug-in was released");
    return box;
}

int plugin_index(lua_State *L) {
    const auto *box = static_cast<const PluginBox *>(luaL_checkudata(L, 1, kPluginType));
    const char *key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (key != nullptr && box->plugin) {
        if (std::strcmp(key, "functions") == 0) {
            const auto &functions = box->plugin->functions();
            lua_createtable(L, static_cast<int>(functions.size()), 0);
            for (std::size_t i = 0; i < functions.size(); ++i) {
                lua_pushlstring(L, functions[i].name.data(), functions[i].name.size());
                lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
            }
            return 1;
        }
        if (std::strcmp(key, "path") == 0) {
            lua_pushlstring(L, box->plugin->path().data(), box->plugin->path().size());
            return 1;
        }
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

int plugin_text(lua_State *L) {
    const auto *box = static_cast<const PluginBox *>(luaL_checkudata(L, 1, kPluginType));
    if (!box->plugin) return lua_pushfstring(L, "<%s released>", kPluginType), 1;
    lua_pushfstring(L, "<%s %s, %I functions>", kPluginType, box->plugin->path().c_str(),
                    static_cast<lua_Integer>(box->plugin->functions().size()));
    return 1;
}

// Calls function with cells; the reason a drawing function drew nothing becomes failure.
void call_function(const LoadedPlugin &plugin, const vornix::host::Registration &function, const _zebargcell *cells,
                   std::size_t count, Failure &failure) noexcept {
    guarded(failure, [&] {
        std::vector<_zebargcell> copied(cells, cells + count);
        const std::string reason = common::refusal(plugin, function, copied);
        const common::CallHold held = plugin.hold();
        function.function(copied.data());
        if (!reason.empty()) failure.set(0, common::drew_nothing_text(function.name, reason));
    });
}

// plugin:call(name, ...): calls a registered function with pictures, float arrays and integers.
int plugin_call(lua_State *L) {
    const PluginBox *box = plugin_at(L, 1);
    const char *name = luaL_checkstring(L, 2);
    const vornix::host::Registration *function = common::find_registration(*box->plugin, name);
    Failure failure;
    if (function == nullptr) {
        failure.set(2, common::unregistered_text(*box->plugin, name));
        return raise_failure(L, failure);
    }
    const std::size_t given = static_cast<std::size_t>(lua_gettop(L) - 2);
    if (given != function->argument_types.size()) {
        failure.set(0, common::argument_count_text(function->name, function->argument_types.size(), given));
        return raise_failure(L, failure);
    }
    if (function->return_type != ZEB_TYPE_VOID) {
        failure.set(0, common::result_type_text(*function));
        return raise_failure(L, failure);
    }
    auto *cells = static_cast<_zebargcell *>(lua_newuserdatauv(L, sizeof(_zebargcell) * (given + 1), 0));
    for (std::size_t i = 0; i < given; ++i) {
        const int index = static_cast<int>(i) + 3;
        const char *which =
            lua_pushfstring(L, "%s: argument %I", function->name.c_str(), static_cast<lua_Integer>(i + 1));
        switch (function->argument_types[i]) {
        case ZEB_TYPE_OBJECT: {
            ZEB_Object *object = nullptr;
            if (auto *p = static_cast<Picture *>(luaL_testudata(L, index, kPictureType)); p != nullptr)
                object = p->array;
            else if (auto *f = static_cast<Floats *>(luaL_testudata(L, index, kFloatsType)); f != nullptr)
                object = f->array;
            else
                luaL_argerror(L, index,
                              lua_pushfstring(L,
                                              "%s must be a host object (vornix.PixelArray or "
                                              "vornix.FloatArray), not a %s",
                                              which, kind_of(L, index)));
            if (object == nullptr) luaL_argerror(L, index, lua_pushfstring(L, "%s was released", which));
            cells[i] = common::object_cell(object);
            break;
        }
        case ZEB_TYPE_INT:
            cells[i] = common::integer_cell(static_cast<zeb_u32>(
                integer_in(L, index, index, which, common::kLowestInteger, common::kHighestInteger)));
            break;
        default:
            luaL_argerror(L, index,
                          lua_pushfstring(L, "%s has type code %I, which this host cannot pass", which,
                                          static_cast<lua_Integer>(function->argument_types[i])));
        }
        lua_pop(L, 1);
    }
    call_function(*box->plugin, *function, cells, given, failure);
    if (failure.failed) return raise_failure(L, failure);
    return 0;
}

// ----- the module ----------------------------------------------------------------------------

// A metatable named type with __gc and __close releasing, __tostring, and __index: index with
// the methods as its upvalue.
void new_type(lua_State *L, const char *type, lua_CFunction release, lua_CFunction text, lua_CFunction index,
              const luaL_Reg *methods) {
    luaL_newmetatable(L, type);
    lua_pushcfunction(L, release);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, release);
    lua_setfield(L, -2, "__close");
    if (text != nullptr) {
        lua_pushcfunction(L, text);
        lua_setfield(L, -2, "__tostring");
    }
    lua_newtable(L);
    if (methods != nullptr) luaL_setfuncs(L, methods, 0);
    if (index != nullptr) {
        lua_pushcclosure(L, index, 1);
    }
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

}  // namespace
}  // namespace vornix::lua

extern "C" __attribute__((visibility("default"))) int luaopen_vornix(lua_State *L) {
    using namespace vornix::lua;
    static const luaL_Reg picture_methods[] = {
        {"get", picture_get}, {"pixel", picture_pixel}, {"release", release_box<Picture>}, {nullptr, nullptr}};
    new_type(L, kPictureType, release_box<Picture>, picture_text, picture_index, picture_methods);
    luaL_getmetatable(L, kPictureType);
    lua_pushcfunction(L, picture_length);
    lua_setfield(L, -2, "__len");
    lua_pop(L, 1);

    static const luaL_Reg floats_methods[] = {
        {"get", floats_get}, {"release", release_box<Floats>}, {nullptr, nullptr}};
    new_type(L, kFloatsType, release_box<Floats>, floats_text, nullptr, floats_methods);
    luaL_getmetatable(L, kFloatsType);
    lua_pushcfunction(L, floats_length);
    lua_setfield(L, -2, "__len");
    lua_pop(L, 1);

    static const luaL_Reg host_methods[] = {{"load", host_load}, {nullptr, nullptr}};
    new_type(L, kHostType, release_box<HostBox>, host_text, host_index, host_methods);
    static const luaL_Reg plugin_methods[] = {{"call", plugin_call}, {nullptr, nullptr}};
    new_type(L, kPluginType, release_box<PluginBox>, plugin_text, plugin_index, plugin_methods);
    new_type(L, kBytesType, release_box<Bytes>, nullptr, nullptr, nullptr);

    static const luaL_Reg functions[] = {{"render", render},
                                         {"save_png", save_png},
                                         {"png", png},
                                         {"Host", new_host},
                                         {"default_host", default_host},
                                         {"FloatArray", float_array},
                                         {"PixelArray", pixel_array},
                                         {nullptr, nullptr}};
    luaL_newlib(L, functions);
    lua_pushliteral(L, VORNIX_VERSION);
    lua_setfield(L, -2, "version");
    return 1;
}
