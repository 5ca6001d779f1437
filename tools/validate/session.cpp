// The session a group opens on the plug-in: its own recording host, the plug-in
// loaded and initialised, and the host checked to be as the plug-in found it.
#include <algorithm>
#include <cstdio>

#include "groups.h"

namespace vornix::tools::validate {

namespace {

// Reads the first word of the host object, where the platform's C++ ABI keeps the table pointer of
// a polymorphic class.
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
    // With this flag set only the map comparison is skipped; the table pointer has been checked by
    // then.
    if (map_changed_here) return;
    const zeb_u8 *map = &host.class_compat_map[0][0];
    // The length comes from the snapshot alone, so map_before must be filled from the whole map
    // first.
    const auto differs = std::mismatch(map_before.begin(), map_before.end(), map);
    to.expect(differs.first == map_before.end(), std::string("the host's compatibility map is unchanged ") + when, [&] {
        // The flat offset is split into row and column: ZEB_CLASS_LIMIT + 2 is reported as [1][2].
        const std::size_t at = static_cast<std::size_t>(differs.first - map_before.begin());
        return "class_compat_map[" + std::to_string(at / ZEB_CLASS_LIMIT) + "][" +
               std::to_string(at % ZEB_CLASS_LIMIT) + "] was " + std::to_string(*differs.first) + ", now " +
               std::to_string(*differs.second);
    });
}

// The body runs before the members are destroyed, so the host can still be read; the Checks object
// must outlive the session.
Session::~Session() {
    if (checks != nullptr) expect_host_intact(*checks, "when the group ends");
}

std::unique_ptr<Session> open_session(const Context &context, Checks &checks) {
    auto session = std::make_unique<Session>(context.plugin);
    if (!checks.expect(session->plugin.loaded(), "the plug-in loads", [&] { return session->plugin.error(); }))
        return nullptr;
    // Both snapshots precede init, so that a change made by ZEB_Init shows up as a difference.
    session->table_before = table_of(session->host);
    const zeb_u8 *map = &session->host.class_compat_map[0][0];
    session->map_before.assign(map, map + sizeof session->host.class_compat_map);
    if (!checks.expect(session->plugin.init(session->host), "ZEB_Init is found and returns")) return nullptr;
    session->expect_host_intact(checks, "after ZEB_Init");
    // Set last: a session dropped on an earlier return has no checks, and its destructor compares
    // nothing.
    session->checks = &checks;
    return session;
}

}  // namespace vornix::tools::validate
