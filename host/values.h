// The stand-in host's strings and boxed numbers: what values are converted into.
//
// HostString (classes 12, 36, 37) has the string record layout and answers the
// scans and copies with its text. Classes 36 and 37 come with an owned buffer
// large enough for a formatted number. HostInteger (4) and HostFloat (10) keep
// their number right after the 24-byte object base.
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

class HostInteger : public ZEB_Object {
public:
    zeb_s32 value = 0;  // the boxed number
    zeb_s32 zebScanI(zeb_s32 *out) override;
    zeb_s32 zebScanF32(zeb_f32 *out) override;
    zeb_s32 zebScanF64(zeb_f64 *out) override;
    zeb_s32 zebToString(ZEB_String *out) const override;
};
ZEB_PIN_OFFSET(HostInteger, value, 24)

class HostFloat : public ZEB_Object {
public:
    zeb_f32 value = 0.0f;  // the boxed number
    zeb_s32 zebScanI(zeb_s32 *out) override;
    zeb_s32 zebScanF32(zeb_f32 *out) override;
    zeb_s32 zebScanF64(zeb_f64 *out) override;
    zeb_s32 zebToString(ZEB_String *out) const override;
};
ZEB_PIN_OFFSET(HostFloat, value, 24)

}  // namespace vornix_host

#endif
