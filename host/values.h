// The stand-in host's strings and boxed numbers: what values are converted into.
//
// HostString (classes 12, 36, 37) has the string record layout and answers the
// scans and copies with its text. Classes 36 and 37 come with an owned buffer
// large enough for a formatted number. The boxed numbers keep their number right
// after the 24-byte object base.
#ifndef VORNIX_HOST_VALUES_H
#define VORNIX_HOST_VALUES_H

#include "objects/interface.h"

namespace vornix_host {

class StandInHost;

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
// processor's conversion does).
class HostInteger : public ZEB_Integer {
public:
    HostInteger() { value = 0; }
    zeb_s32 zebScanI(zeb_s32 *out) override;
    zeb_s32 zebScanF32(zeb_f32 *out) override;
    zeb_s32 zebScanF64(zeb_f64 *out) override;
    zeb_s32 zebToString(ZEB_String *out) const override;
};

class HostFloat : public ZEB_Float {
public:
    HostFloat() { value = 0.0f; }
    zeb_s32 zebScanI(zeb_s32 *out) override;
    zeb_s32 zebScanF32(zeb_f32 *out) override;
    zeb_s32 zebScanF64(zeb_f64 *out) override;
    zeb_s32 zebToString(ZEB_String *out) const override;
};

class HostLong : public ZEB_Long {
public:
    HostLong() { value = 0; }
    zeb_s32 zebScanI(zeb_s32 *out) override;
    zeb_s32 zebScanF32(zeb_f32 *out) override;
    zeb_s32 zebScanF64(zeb_f64 *out) override;
    zeb_s32 zebScanI64(zeb_s64 *out) override;
    zeb_s32 zebToString(ZEB_String *out) const override;
};

class HostDouble : public ZEB_Double {
public:
    HostDouble() { value = 0.0; }
    zeb_s32 zebScanI(zeb_s32 *out) override;
    zeb_s32 zebScanF32(zeb_f32 *out) override;
    zeb_s32 zebScanF64(zeb_f64 *out) override;
    zeb_s32 zebScanI64(zeb_s64 *out) override;
    zeb_s32 zebToString(ZEB_String *out) const override;
};

}  // namespace vornix_host

#endif
