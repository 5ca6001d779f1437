// The forwarding group: the rows of forwarding_rows.h run on the plug-in's exported
// plain forms (zeb_object_<name>) and member forms (ZEB_Object::_<name>), found by
// name as a caller that knows only the exported names finds them.
#include <dlfcn.h>

#include <string>

#include "forwarding_rows.h"
#include "groups.h"

namespace vornix::validate {

void check_forwarding(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    Session &s = *session;
    s.map_changed_here = true;  // the classes it asks for become usable
    if (s.plugin.symbol("zeb_object_zebArrayGetWidth") == nullptr && s.plugin.symbol("zeb_object_zebCopy") == nullptr) {
        checks.absent("no forwarding wrapper is exported (zeb_object_zebArrayGetWidth, ...)");
        return;
    }
    Dl_info info{};
    const bool based = dladdr(s.plugin.symbol("ZEB_Init"), &info) != 0;
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);

    forwarding::World world(s.host);
    forwarding::Reach plain{forwarding::Form::Found,
                            [&](const std::string &name) { return s.plugin.symbol(("zeb_object_" + name).c_str()); },
                            {}};
    world.run_rows(plain, checks, "plain form");
    forwarding::Reach member{forwarding::Form::Found,
                             [&](const std::string &name) -> void * {
                                 const std::string prefix = "ZEB_Object::_" + name + "(";
                                 if (!based) return nullptr;
                                 for (const Symbol &symbol : context.symbols->symbols())
                                     if (symbol.function && symbol.demangled.compare(0, prefix.size(), prefix) == 0)
                                         return reinterpret_cast<void *>(base + symbol.value);
                                 return nullptr;
                             },
                             {}};
    world.run_rows(member, checks, "member form");
}

}  // namespace vornix::validate
