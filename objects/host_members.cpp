// The host interface's own members. Compiled into the plug-in (exported) and into
// the host kit, since both sides of the interface carry them.
#include "../contract/host.h"

#include "../contract/zeb_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The interface's one host pointer. In the plug-in ZEB_Init sets it; a host that
// compiles the interface code in sets its own.
ZEB_Host *zeb_host = nullptr;

ZEB_Host::ZEB_Host() { std::memset(class_compat_map, 0, sizeof class_compat_map); }

ZEB_Host::ZEB_Host(const ZEB_Host &other) {
    std::memcpy(class_compat_map, other.class_compat_map, sizeof class_compat_map);
}

ZEB_Host &ZEB_Host::operator=(const ZEB_Host &other) {
    if (this != &other) std::memcpy(class_compat_map, other.class_compat_map, sizeof class_compat_map);
    return *this;
}

ZEB_Host::~ZEB_Host() = default;

void ZEB_Host::printf(const char *format, ...) {
    if (format == nullptr) return;
    // One buffer per thread, so that threads printing at once keep their texts apart.
    static thread_local char text[131072];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);  // cuts to fit, always terminated
    va_end(arguments);
    zebPrint(text);
}
