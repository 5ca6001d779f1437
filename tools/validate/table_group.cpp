// The table group: an object built by the plug-in's own exported constructor, and
// every position of its table called straight through its raw slot (table_rows.h).
// Each slot must hold the operation of its position, by its exported name where the
// plug-in exports it, and behave as that operation's default.
#include <dlfcn.h>

#include <string>
#include <vector>

#include "groups.h"
#include "table_rows.h"

namespace vornix::validate {
namespace {

using table::Copy;
using table::Row;

bool contains(const std::vector<std::string> &names, const std::string &part) {
    for (const auto &n : names)
        if (n.find(part) != std::string::npos) return true;
    return false;
}

std::string joined(const std::vector<std::string> &names) {
    std::string text;
    for (const auto &n : names) text += (text.empty() ? "" : " / ") + n;
    return text.empty() ? "no exported function" : text;
}

// The default counter when the plug-in exports none: checks on it still hold.
zeb_u32 unexported_counter = 0;

}  // namespace

void check_table(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    Session &s = *session;
    auto construct = s.symbol<void(void *)>("_ZN10ZEB_ObjectC1Ev");
    if (construct == nullptr) {
        checks.absent("no exported ZEB_Object constructor (_ZN10ZEB_ObjectC1Ev)");
        return;
    }
    auto *counter = s.symbol<zeb_u32>("_ZN10ZEB_Object14object_counterE");
    const Copy copy{construct, counter != nullptr ? counter : &unexported_counter};

    checks.step("constructing an object");
    alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
    ZEB_Object *object = copy.make(place);
    void **slots = *reinterpret_cast<void ***>(object);
    const auto &table = table::rows();
    checks.expect(table.size() == 201, "the validator knows 201 positions");

    if (auto **exported = s.symbol<void *>("_ZTV10ZEB_Object"))
        checks.expect(slots == exported + 2,
                      "the object's table is the exported one, after its offset-to-top and type words");

    // Names first: a slot that holds the wrong operation may crash when it is called.
    Dl_info info{};
    const bool named = dladdr(reinterpret_cast<void *>(construct), &info) != 0;
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    for (const Row &r : table) {
        checks.step("slot names: " + r.place.label());
        const std::string expected = "ZEB_Object::" + std::string(r.place.name) + "(";
        for (int slot : r.place.position == 0 ? std::vector<int>{0, 1} : std::vector<int>{r.place.position + 1}) {
            const auto names = context.symbols->functions_at(reinterpret_cast<std::uintptr_t>(slots[slot]) - base);
            if (!named || names.empty()) continue;  // the plug-in does not name this body
            checks.expect(contains(names, expected),
                          r.place.label() + ": slot " + std::to_string(slot) + " holds " + expected + ")",
                          [&] { return "it holds " + joined(names); });
        }
    }
    table::check_defaults(slots, copy, checks);
    object->~ZEB_Object();
}

}  // namespace vornix::validate
