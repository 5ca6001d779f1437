// The forwarding group: the rows of forwarding_rows.h run on the plug-in's exported
// plain forms (zeb_object_<name>) and member forms (ZEB_Object::_<name>), found by
// name as a caller that knows only the exported names finds them. The parent judges
// each row's calls and results; it works them out from the rows on its own world of
// recording objects, calling no wrapper.
#include <dlfcn.h>

#include <string>

#include "forwarding_rows.h"
#include "groups.h"
#include "observed.h"

namespace vornix::tools::validate {
namespace {

constexpr const char *kSomeWrappers[] = {"zeb_object_zebArrayGetWidth", "zeb_object_zebCopy"};

// The member form of wrapper `name` by its demangled name, at its offset in the
// plug-in as it is loaded.
void *member_form(const Context &context, Session &s, const std::string &name) {
    Dl_info info{};
    if (dladdr(s.plugin.symbol("ZEB_Init"), &info) == 0) return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    const std::string prefix = "ZEB_Object::_" + name + "(";
    for (const Symbol &symbol : context.symbols->symbols())
        if (symbol.function && symbol.demangled.compare(0, prefix.size(), prefix) == 0)
            return reinterpret_cast<void *>(base + symbol.value);
    return nullptr;
}

constexpr const char *kNoWrapper = "no forwarding wrapper is exported (zeb_object_zebArrayGetWidth, ...)";
constexpr const char *kForms[] = {"plain form", "member form"};

// Whether the plug-in has wrappers at all.
bool wrapped(const Context &context, const Session *s) {
    bool wrapped = false;
    for (const char *name : kSomeWrappers) wrapped = wrapped || exported(context, s, name);
    return wrapped;
}

}  // namespace

std::vector<Observation> expected_forwarding(const Context &context) {
    if (!wrapped(context, nullptr)) return {{kAbsentCheck, kNoWrapper}};
    // The rows' values, worked out on a world of their own, whose host is this one.
    vornix::host::RecordingHost host;
    forwarding::World world(host);
    ValueRows values;
    for (const char *form : kForms) add_rows(values, world.values(form));
    return values;
}

void check_forwarding(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    Session &s = *session;
    if (!wrapped(context, &s)) {
        checks.absent(kNoWrapper);
        return;
    }
    s.map_changed_here = true;  // the classes it asks for become usable
    forwarding::World world(s.host);
    forwarding::Reach plain{forwarding::Form::Found,
                            [&](const std::string &name) { return s.plugin.symbol(("zeb_object_" + name).c_str()); },
                            {}};
    world.run_rows(plain, checks, kForms[0]);
    forwarding::Reach member{
        forwarding::Form::Found, [&](const std::string &name) { return member_form(context, s, name); }, {}};
    world.run_rows(member, checks, kForms[1]);
}

}  // namespace vornix::tools::validate
