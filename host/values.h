// The kit host's strings and boxed numbers: what values are converted into.
//
// HostString (classes 12, 36, 37) has the string record layout and answers the
// scans and copies with its text. Classes 36 and 37 come with an owned buffer
// large enough for a formatted number. The boxed numbers keep their number right
// after the 24-byte object base.
#ifndef VORNIX_HOST_VALUES_H
#define VORNIX_HOST_VALUES_H

#include <limits>
#include <type_traits>

#include "../contract/interface.h"

namespace vornix::host {

class Host;

// Bytes of the buffer that the number strings 36 and 37 carry.
constexpr zeb_u32 kNumberStringBuffer = 64;

class HostString : public ZEB_String {
public:
    // The host's strings free the buffers they hold.
    HostString();
    // Copies the text of another string; 0 when the source is null or no string.
    zeb_s32 zebCopy(ZEB_Object *source) override;
    // Parse the text as a number (as strtol / strtof would); 0 when it has none.
    zeb_s32 zebScanI(zeb_s32 *out) override;
    zeb_s32 zebScanF32(zeb_f32 *out) override;
    zeb_s32 zebScanF64(zeb_f64 *out) override;
    zeb_s32 zebToString(ZEB_String *out) const override;
};

// The boxed numbers 4, 5, 10 and 11: the interface classes with their number
// starting at 0, answering the scans and the text conversion. Scans of numbers
// out of the target's range give the lowest number of the target type (as the
// processor's conversion does). Only the 64-bit boxes answer zebScanI64.
template <typename Integer, typename Number>
Integer boxed_to_integer(Number n) {
    constexpr Integer lowest = std::numeric_limits<Integer>::min();
    if constexpr (std::is_integral_v<Number>) {
        return n >= lowest && n <= std::numeric_limits<Integer>::max() ? static_cast<Integer>(n) : lowest;
    } else {
        // Truncates toward zero; NaN fails both tests.
        return n >= static_cast<Number>(lowest) && n < -static_cast<Number>(lowest) ? static_cast<Integer>(n) : lowest;
    }
}

// Writes the number as text into out (%i, %g, %lld, %.17g); 0 when out is null.
zeb_s32 print_number(ZEB_String *out, zeb_s32 n);
zeb_s32 print_number(ZEB_String *out, zeb_f32 n);
zeb_s32 print_number(ZEB_String *out, zeb_s64 n);
zeb_s32 print_number(ZEB_String *out, zeb_f64 n);

template <class Box, bool kScansI64>
class HostBoxed : public Box {
public:
    HostBoxed() { this->value = 0; }
    zeb_s32 zebScanI(zeb_s32 *out) override {
        *out = boxed_to_integer<zeb_s32>(this->value);
        return 1;
    }
    zeb_s32 zebScanF32(zeb_f32 *out) override {
        *out = static_cast<zeb_f32>(this->value);
        return 1;
    }
    zeb_s32 zebScanF64(zeb_f64 *out) override {
        *out = static_cast<zeb_f64>(this->value);
        return 1;
    }
    zeb_s32 zebScanI64(zeb_s64 *out) override {
        if constexpr (!kScansI64) return Box::zebScanI64(out);
        *out = boxed_to_integer<zeb_s64>(this->value);
        return 1;
    }
    zeb_s32 zebToString(ZEB_String *out) const override { return print_number(out, this->value); }
};

using HostInteger = HostBoxed<ZEB_Integer, false>;
using HostFloat = HostBoxed<ZEB_Float, false>;
using HostLong = HostBoxed<ZEB_Long, true>;
using HostDouble = HostBoxed<ZEB_Double, true>;

}  // namespace vornix::host

#endif
