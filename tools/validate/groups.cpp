#include "groups.h"

namespace vornix_validate {
namespace {

constexpr Group kGroups[] = {
    {"exports", "entries, call wrappers, renderers and interface members by name", check_exports},
    {"registration", "the registered functions: names, order, types, class names", check_registration},
    {"renderers", "both functions bit for bit: worked examples, random, refusals", check_renderers},
    {"bands", "the band rules; disjoint bands drawn at once from threads", check_bands},
    {"table", "every table position at its slot, with its default behaviour", check_table},
    {"lifecycle", "counter, destroyed records, pooled-block guard, zebNew(Pooled)", check_lifecycle},
    {"forwarding", "forwarding wrappers reach their operation with their arguments", check_forwarding},
    {"hostile", "null, destroyed, class 300, incompatible arguments are refused", check_hostile},
    {"reflection", "reflection wrappers: host strings and arrays, every element", check_reflection},
    {"host-refusals", "a host that makes no object or array, at each point asked", check_host_refusals},
};

}  // namespace

std::span<const Group> all_groups() { return kGroups; }

std::unique_ptr<Session> open_session(const Context &context, Checks &checks) {
    auto session = std::make_unique<Session>(context.plugin);
    if (!checks.expect(session->plugin.loaded(), "the plug-in loads", [&] { return session->plugin.error(); }))
        return nullptr;
    if (!checks.expect(session->plugin.init(session->host), "ZEB_Init is found and returns")) return nullptr;
    return session;
}

}  // namespace vornix_validate
