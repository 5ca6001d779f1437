/*
 * Supplies the host's strings and boxed numbers: add_value_classes registers a maker per class,
 * and the objects made convert between text and numbers. Strings parse what text_of gives, so
 * absent text counts as no number; boxes print through print_number, whose overloads pick a format
 * for print_into. A failed string scan still writes 0 through its pointer, which must not be null.
 */
#include "values.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

#include "classes.h"
#include "kit_host.h"

namespace vornix::host {

namespace {

const char *text_of(const ZEB_String &s) { return s.chars != nullptr && s.length != 0 ? s.chars : ""; }

template <typename Number>
zeb_s32 print_into(ZEB_String *out, const char *format, Number number) {
    if (out == nullptr) return 0;
    // The longest output, a %.17g such as -2.2250738585072014e-308, takes 24 characters plus the
    // terminator.
    char text[64];
    std::snprintf(text, sizeof text, format, number);
    return out->copy(text);
}

}  // namespace

HostString::HostString() { buffer_flags = ZEB_STRING_OWNS_CHARS; }

zeb_s32 HostString::zebCopy(ZEB_Object *source) {
    if (source == nullptr || zeb_host == nullptr || !zeb_host->isCompatible(source->class_id, ZEB_CLASS_STRING))
        return 0;
    return copy(static_cast<ZEB_String *>(source));
}

zeb_s32 HostString::zebScanI(zeb_s32 *out) {
    // strtol leaves errno alone on success, so an earlier ERANGE would make a good number fail.
    errno = 0;
    char *end = nullptr;
    long n = std::strtol(text_of(*this), &end, 10);
    // Text without digits leaves end at the start, but trailing characters pass: "12abc" gives 12.
    // errno catches overflow of long; the range test catches 3000000000, which fits a 64-bit long.
    bool ok = end != text_of(*this) && errno == 0 && n >= INT32_MIN && n <= INT32_MAX;
    *out = ok ? static_cast<zeb_s32>(n) : 0;
    return ok ? 1 : 0;
}

zeb_s32 HostString::zebScanF32(zeb_f32 *out) {
    char *end = nullptr;
    zeb_f32 f = std::strtof(text_of(*this), &end);
    bool ok = end != text_of(*this);
    *out = ok ? f : 0.0f;
    return ok ? 1 : 0;
}

zeb_s32 HostString::zebScanF64(zeb_f64 *out) {
    char *end = nullptr;
    zeb_f64 d = std::strtod(text_of(*this), &end);
    bool ok = end != text_of(*this);
    *out = ok ? d : 0.0;
    return ok ? 1 : 0;
}

zeb_s32 HostString::zebToString(ZEB_String *out) const { return out != nullptr ? out->copy(text_of(*this)) : 0; }

zeb_s32 print_number(ZEB_String *out, zeb_s32 n) { return print_into(out, "%i", n); }
zeb_s32 print_number(ZEB_String *out, zeb_f32 n) { return print_into(out, "%g", static_cast<zeb_f64>(n)); }
zeb_s32 print_number(ZEB_String *out, zeb_s64 n) { return print_into(out, "%lld", static_cast<long long>(n)); }
// With 17 significant digits strtod reads back the same double; 0.1 prints as 0.10000000000000001.
zeb_s32 print_number(ZEB_String *out, zeb_f64 n) { return print_into(out, "%.17g", n); }

void add_value_classes(Host &host) {
    host.add_class(ZEB_CLASS_STRING, [] { return new HostString; });
    for (zeb_u32 id : {ZEB_CLASS_STRING_FROM_INT, ZEB_CLASS_STRING_FROM_FLOAT}) {
        host.add_class(id, [] {
            auto *s = new HostString;
            // An owned, empty buffer that the value conversions print their number into.
            s->alloc(kNumberStringBuffer);
            s->fixLength();
            return s;
        });
        // zebCopy asks isCompatible about this pair, so number strings can be its source too.
        host.set_compatible(id, ZEB_CLASS_STRING);
    }
    host.add_class(ZEB_CLASS_INTEGER, [] { return new HostInteger; });
    host.add_class(ZEB_CLASS_FLOAT, [] { return new HostFloat; });
    host.add_class(ZEB_CLASS_LONG, [] { return new HostLong; });
    host.add_class(ZEB_CLASS_DOUBLE, [] { return new HostDouble; });
}

}  // namespace vornix::host
