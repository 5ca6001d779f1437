// The forwarding group: the rows of forwarding_rows.h run on the plug-in's exported
// plain forms (zeb_object_<name>) and member forms (ZEB_Object::_<name>), found by
// name as a caller that knows only the exported names finds them. The parent judges
// each row's calls and results; it works them out on its own world of recording
// objects, calling no wrapper.
#include <dlfcn.h>

#include <memory>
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

}  // namespace

void check_forwarding(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session && !checks.expecting()) return;
    Session *s = session.get();
    bool wrapped = false;  // whether the plug-in has wrappers at all
    for (const char *name : kSomeWrappers) wrapped = wrapped || exported(context, s, name);
    if (!wrapped) {
        checks.absent("no forwarding wrapper is exported (zeb_object_zebArrayGetWidth, ...)");
        return;
    }
    // While expecting, the rows run on a world of their own, whose host is this one.
    std::unique_ptr<vornix::host::RecordingHost> own_host =
        s != nullptr ? nullptr : std::make_unique<vornix::host::RecordingHost>();
    if (s != nullptr) s->map_changed_here = true;  // the classes it asks for become usable
    forwarding::World world(s != nullptr ? s->host : *own_host);

    forwarding::Reach plain{forwarding::Form::Found,
                            [&](const std::string &name) { return s->plugin.symbol(("zeb_object_" + name).c_str()); },
                            {}};
    world.run_rows(plain, checks, "plain form");
    forwarding::Reach member{
        forwarding::Form::Found, [&](const std::string &name) { return member_form(context, *s, name); }, {}};
    world.run_rows(member, checks, "member form");
}

}  // namespace vornix::tools::validate
