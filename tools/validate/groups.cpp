#include "groups.h"

namespace vornix_validate {
namespace {

constexpr Group kGroups[] = {
    {"exports", "the entries, call wrappers and renderers by plain name; the object interface's members",
     check_exports},
    {"registration", "the registered script functions: names, order, argument and result types, class names",
     check_registration},
    {"renderers", "both functions against the scalar reference: worked examples, random cases, refusals",
     check_renderers},
    {"bands", "the band rules; disjoint bands drawn at once from several threads", check_bands},
    {"table", "every table position at its slot with its default, on an object of the plug-in's constructor",
     check_table},
    {"lifecycle", "the counter, the tags of a destroyed record, the pooled-block guard, zebNew and zebNewPooled",
     check_lifecycle},
    {"forwarding", "the forwarding wrappers, plain and member form, on recording objects: position, arguments, result",
     check_forwarding},
    {"hostile", "null, destroyed, class id 300 and incompatible arguments at every entry that tests one",
     check_hostile},
    {"reflection", "the reflection wrappers: host strings and arrays, every element, the order of the calls",
     check_reflection},
    {"host-refusals", "a host that makes no object or array at each point the plug-in asks for one",
     check_host_refusals},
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
