// The table group: an object built by the plug-in's own exported constructor, and
// every position of its table called straight through its raw slot (table_rows.h).
// Each slot must hold the operation of its position, by its exported name where the
// plug-in exports it, and behave as that operation's default.
#include <dlfcn.h>

#include <string>
#include <vector>

#include "groups.h"
#include "export_names.h"
#include "observed.h"
#include "table_rows.h"

namespace vornix::tools::validate {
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

constexpr const char *kExportedTable = "_ZTV10ZEB_Object";
constexpr const char *kTheExportedTable = "the exported table";

// The object's table is the one the plug-in exports, when it exports one (the
// validator's reading of its file says whether it does).
void check_exported_table(const Context &context, Session *s, void **slots, Checks &checks) {
    if (!context.symbols->has(kExportedTable)) return;
    checks.compare("the object's table is the exported one, after its offset-to-top and type words", kTheExportedTable,
                   [&] {
                       auto **exported = s->symbol<void *>(kExportedTable);
                       if (exported == nullptr) return std::string("the loader does not find the exported table");
                       return slots == exported + 2 ? std::string(kTheExportedTable) : "another table";
                   });
}

// Names first: a slot that holds the wrong operation may crash when it is called.
// Each slot holds a body of its operation's name; a body the plug-in does not name
// (not exported) is taken as it is.
void check_slot_names(const Context &context, Session *s, void **slots, Checks &checks) {
    Dl_info info{};
    const bool named = s != nullptr && dladdr(s->plugin.symbol(kObjectConstructorName), &info) != 0;
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    for (const Row &r : table::rows()) {
        checks.step("slot names: " + r.place.label());
        const std::string expected = "ZEB_Object::" + std::string(r.place.name) + "(";
        for (int slot : r.place.position == 0 ? std::vector<int>{0, 1} : std::vector<int>{r.place.position + 1}) {
            const std::string body = expected + "...)";
            std::vector<std::string> names;
            checks.compare(
                r.place.label() + ": slot " + std::to_string(slot) + " holds " + body, body,
                [&] {
                    names = context.symbols->functions_at(reinterpret_cast<std::uintptr_t>(slots[slot]) - base);
                    return !named || names.empty() || contains(names, expected) ? body : joined(names);
                },
                [&] { return "it holds " + joined(names); });
        }
    }
}

}  // namespace

void check_table(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session && !checks.expecting()) return;
    Session *s = session.get();
    const auto construct = find_exported<void(void *)>(context, s, kObjectConstructorName);
    if (!construct) {
        checks.absent(std::string("no exported ZEB_Object constructor (") + kObjectConstructorName + ")");
        return;
    }
    checks.expect(table::rows().size() == 201, "the validator knows 201 positions");
    Copy copy{nullptr, nullptr};
    ZEB_Object *object = nullptr;
    void **slots = nullptr;
    alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
    if (s != nullptr) {
        auto *counter = s->symbol<zeb_u32>(kObjectCounterName);
        copy = {construct.entry, counter != nullptr ? counter : &unexported_counter};
        checks.step("constructing an object");
        object = copy.make(place);
        slots = *reinterpret_cast<void ***>(object);
    }
    check_exported_table(context, s, slots, checks);
    check_slot_names(context, s, slots, checks);
    table::check_defaults(slots, copy, checks);
    if (object != nullptr) object->~ZEB_Object();
}

}  // namespace vornix::tools::validate
