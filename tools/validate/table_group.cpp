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
const char *const kExportedTableCheck =
    "the object's table is the exported one, after its offset-to-top and type words";

// The names a slot must hold: a body of its operation's name.
std::string body_of(const Row &r) { return "ZEB_Object::" + std::string(r.place.name) + "("; }
std::vector<int> slots_of(const Row &r) {
    return r.place.position == 0 ? std::vector<int>{0, 1} : std::vector<int>{r.place.position + 1};
}

// What the group observes before the defaults: the exported table, then which
// operation each slot holds.
ValueRows table_rows(const Context &context) {
    ValueRows values;
    if (context.symbols->has(kExportedTable)) values.push_back({kExportedTableCheck, kTheExportedTable});
    for (const Row &r : table::rows()) {
        const std::string body = body_of(r) + "...)";
        for (int slot : slots_of(r))
            values.push_back({r.place.label() + ": slot " + std::to_string(slot) + " holds " + body, body});
    }
    return values;
}

void see_exported_table(const Context &context, Session &s, void **slots, RowObserver &seen) {
    if (!context.symbols->has(kExportedTable)) return;
    auto **exported = s.symbol<void *>(kExportedTable);
    if (exported == nullptr)
        seen.value("the loader does not find the exported table");
    else
        seen.value(slots == exported + 2 ? std::string(kTheExportedTable) : "another table");
}

// Names first: a slot that holds the wrong operation may crash when it is called.
// Each slot holds a body of its operation's name; a body the plug-in does not name
// (not exported) is taken as it is.
void see_slot_names(const Context &context, Session &s, void **slots, Checks &checks, RowObserver &seen) {
    Dl_info info{};
    const bool named = dladdr(s.plugin.symbol(kObjectConstructorName), &info) != 0;
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    for (const Row &r : table::rows()) {
        checks.step("slot names: " + r.place.label());
        const std::string expected = body_of(r);
        for (int slot : slots_of(r)) {
            const auto names = context.symbols->functions_at(reinterpret_cast<std::uintptr_t>(slots[slot]) - base);
            seen.value(!named || names.empty() || contains(names, expected) ? expected + "...)" : joined(names),
                       "it holds " + joined(names));
        }
    }
}

const std::string kNoConstructor = std::string("no exported ZEB_Object constructor (") + kObjectConstructorName + ")";

}  // namespace

std::vector<Observation> expected_table(const Context &context) {
    if (!context.symbols->has(kObjectConstructorName)) return {{kAbsentCheck, kNoConstructor}};
    ValueRows values = table_rows(context);
    add_rows(values, table::default_rows());
    return values;
}

void check_table(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    Session &s = *session;
    const auto construct = find_exported<void(void *)>(context, &s, kObjectConstructorName);
    if (!construct) {
        checks.absent(kNoConstructor);
        return;
    }
    checks.expect(table::rows().size() == 201, "the validator knows 201 positions");
    auto *counter = s.symbol<zeb_u32>(kObjectCounterName);
    const Copy copy{construct.entry, counter != nullptr ? counter : &unexported_counter};
    checks.step("constructing an object");
    alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
    ZEB_Object *object = copy.make(place);
    void **slots = *reinterpret_cast<void ***>(object);
    const ValueRows values = table_rows(context);
    RowObserver seen(checks, values);
    see_exported_table(context, s, slots, seen);
    see_slot_names(context, s, slots, checks, seen);
    table::check_defaults(slots, copy, checks);
    object->~ZEB_Object();
}

}  // namespace vornix::tools::validate
