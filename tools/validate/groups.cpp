#include "groups.h"

#include <cstring>
#include <string>

namespace vornix::tools::validate {
namespace {

constexpr Group kGroups[] = {
    {"exports", "entries, call wrappers, renderers and interface members by name", check_exports, expected_exports},
    {"registration", "the registered functions: names, order, types, class names", check_registration,
     expected_registration},
    {"renderers", "both functions bit for bit: worked examples, random, refusals", check_renderers, expected_renderers},
    {"bands", "the band function's rules; disjoint strips drawn at once from threads", check_bands, expected_bands},
    {"table", "every table position at its slot, with its default behaviour", check_table, expected_table},
    {"lifecycle", "counter, destroyed records, pooled-block guard, zebNew(Pooled)", check_lifecycle,
     expected_lifecycle},
    {"forwarding", "forwarding wrappers reach their operation with their arguments", check_forwarding,
     expected_forwarding},
    {"hostile", "null, destroyed, class 300, incompatible arguments are refused", check_hostile, expected_hostile},
    {"reflection", "reflection wrappers: host strings and arrays, every element", check_reflection,
     expected_reflection},
    {"host-refusals", "a host that makes no object or array, at each point asked", check_host_refusals,
     expected_host_refusals},
};

}  // namespace

// The span takes its length from the array, now 10, so a new row needs no count changed; the array
// is static, so the span never dangles.
std::span<const Group> all_groups() { return kGroups; }

Expectations expectations(const Group &group, const Context &context) {
    Expectations forms;
    for (const auto drawing : kDrawingForms) {
        Context assumed = context;
        assumed.drawing = drawing;
        forms.push_back(group.expected(assumed));
    }
    return forms;
}

DrawingFound drawing_assumed(const Context &context) {
    return {context.drawing != DrawingForm::Neither, context.drawing == DrawingForm::Both};
}

std::string drawing_text(DrawingFound found) {
    if (found.whole) return found.band ? "both" : ZEB_FUNCTION_RENDER;
    return found.band ? ZEB_FUNCTION_RENDER_THREADED : "neither";
}

std::string neither_drawing_function() {
    return std::string("neither \"") + ZEB_FUNCTION_RENDER + "\" nor \"" + ZEB_FUNCTION_RENDER_THREADED +
           "\" is registered";
}

}  // namespace vornix::tools::validate
