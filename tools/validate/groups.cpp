#include "groups.h"

#include <cstring>

namespace vornix::validate {
namespace {

constexpr Group kGroups[] = {
    {"exports", "entries, call wrappers, renderers and interface members by name", check_exports, false},
    {"registration", "the registered functions: names, order, types, class names", check_registration, true},
    {"renderers", "both functions bit for bit: worked examples, random, refusals", check_renderers, true},
    {"bands", "the band rules; disjoint bands drawn at once from threads", check_bands, true},
    {"table", "every table position at its slot, with its default behaviour", check_table, false},
    {"lifecycle", "counter, destroyed records, pooled-block guard, zebNew(Pooled)", check_lifecycle, false},
    {"forwarding", "forwarding wrappers reach their operation with their arguments", check_forwarding, false},
    {"hostile", "null, destroyed, class 300, incompatible arguments are refused", check_hostile, false},
    {"reflection", "reflection wrappers: host strings and arrays, every element", check_reflection, false},
    {"host-refusals", "a host that makes no object or array, at each point asked", check_host_refusals, false},
};

}  // namespace

std::span<const Group> all_groups() { return kGroups; }

namespace {

const void *table_of(const ZEB_Host &host) { return *reinterpret_cast<const void *const *>(&host); }

std::string pointer_text(const void *p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

}  // namespace

void Session::expect_host_intact(Checks &to, const char *when) {
    to.expect(table_of(host) == table_before, std::string("the host's table pointer is unchanged ") + when,
              [&] { return "before " + pointer_text(table_before) + ", now " + pointer_text(table_of(host)); });
    if (map_changed_here) return;
    const zeb_u8 *map = &host.class_compat_map[0][0];
    const auto differs = std::mismatch(map_before.begin(), map_before.end(), map);
    to.expect(differs.first == map_before.end(), std::string("the host's compatibility map is unchanged ") + when, [&] {
        const std::size_t at = static_cast<std::size_t>(differs.first - map_before.begin());
        return "class_compat_map[" + std::to_string(at / ZEB_CLASS_LIMIT) + "][" +
               std::to_string(at % ZEB_CLASS_LIMIT) + "] was " + std::to_string(*differs.first) + ", now " +
               std::to_string(*differs.second);
    });
}

Session::~Session() {
    if (checks != nullptr) expect_host_intact(*checks, "when the group ends");
}

std::unique_ptr<Session> open_session(const Context &context, Checks &checks) {
    if (checks.expecting()) return nullptr;
    auto session = std::make_unique<Session>(context.plugin);
    if (!checks.expect(session->plugin.loaded(), "the plug-in loads", [&] { return session->plugin.error(); }))
        return nullptr;
    session->table_before = table_of(session->host);
    const zeb_u8 *map = &session->host.class_compat_map[0][0];
    session->map_before.assign(map, map + sizeof session->host.class_compat_map);
    if (!checks.expect(session->plugin.init(session->host), "ZEB_Init is found and returns")) return nullptr;
    session->expect_host_intact(checks, "after ZEB_Init");
    session->checks = &checks;
    return session;
}

}  // namespace vornix::validate
