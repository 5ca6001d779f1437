// A class that describes itself through fixed name tables: it answers every
// reflection operation of the table and notes each call with what the host had
// made and allocated by then, so that a reflection wrapper's results can be
// compared in full together with the order of its calls. The validator's
// reflection and host-refusals groups and the reflection tests share it.
#ifndef VORNIX_TOOLS_VALIDATE_DESCRIBED_H
#define VORNIX_TOOLS_VALIDATE_DESCRIBED_H

#include <bit>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <vector>

#include "host/recording_host.h"

namespace vornix::tools::validate::described {

using vornix::host::RecordingHost;

// One call of a reflection operation and the host's records at that moment.
struct Seen {
    int op;
    zeb_u64 created;          // host objects handed out so far
    std::size_t allocations;  // zebArrayAlloc calls on host arrays so far
    bool operator==(const Seen &) const = default;
};
inline std::ostream &operator<<(std::ostream &out, const Seen &s) {
    return out << "{op " << s.op << ", created " << s.created << ", allocations " << s.allocations << "}";
}

// ---- The described class's fixed name tables ----

inline const char kClassNameText[] = "Described";
inline char kMetaName[] = "DescribedMeta";
inline char kMetaFirst[] = "first";
inline char kMetaSecond[] = "second";
inline char *kMetaMembers[] = {kMetaFirst, kMetaSecond};

inline const char *kConstantNamesTable[] = {"LIMIT", "SCALE", "HANDLE", "FLOOR"};
inline zeb_u32 kConstantTypesTable[] = {ZEB_TYPE_INT, ZEB_TYPE_FLOAT, ZEB_TYPE_STRING, ZEB_TYPE_INT};
inline zeb_u32 kConstantItems[] = {7, std::bit_cast<zeb_u32>(1.5f), 0xDEADBEEFu, static_cast<zeb_u32>(-3)};

inline const char *kMemberNamesTable[] = {"width", "scale", "source"};
inline zeb_u32 kMemberTypesTable[] = {ZEB_TYPE_INT, ZEB_TYPE_FLOAT, ZEB_TYPE_OBJECT};
inline const char *kMemberObjectTypesTable[] = {"null", "null", "Buffer"};
inline zeb_u8 *kMemberOffsetsTable[] = {reinterpret_cast<zeb_u8 *>(std::uintptr_t{24}),
                                        reinterpret_cast<zeb_u8 *>(std::uintptr_t{0x7FFFFFF8}),
                                        reinterpret_cast<zeb_u8 *>((std::uintptr_t{1} << 28) + 16)};

inline const char *kMethodNamesTable[] = {"resize", "clear", "attach"};
inline zeb_u32 kNumParameters[] = {2, 0, 1};
inline zeb_u32 kResizeTypes[] = {ZEB_TYPE_INT, ZEB_TYPE_FLOAT};
inline zeb_u32 kAttachTypes[] = {ZEB_TYPE_OBJECT};
inline zeb_u32 *kParameterTypes[] = {kResizeTypes, nullptr, kAttachTypes};  // "clear" has no list at all
inline const char *kResizeClasses[] = {"null", "null"};
inline const char *kAttachClasses[] = {"Buffer"};
inline const char **kParameterClasses[] = {kResizeClasses, nullptr, kAttachClasses};
inline zeb_u32 kReturnTypes[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_VOID, ZEB_TYPE_INT};
inline const char *kReturnClasses[] = {"Described", "null", nullptr};
inline const void *kAdr[] = {reinterpret_cast<const void *>((std::uintptr_t{1} << 32) + 16),
                             reinterpret_cast<const void *>(std::uintptr_t{0x12345678}),
                             reinterpret_cast<const void *>(std::uintptr_t{0xFFFFFFFF80000000u})};

// Integer and float constants of every sign, at the edges of their range.
inline zeb_u32 kSignedTypes[] = {ZEB_TYPE_INT,   ZEB_TYPE_INT,   ZEB_TYPE_INT,  ZEB_TYPE_INT,
                                 ZEB_TYPE_FLOAT, ZEB_TYPE_FLOAT, ZEB_TYPE_FLOAT};
inline zeb_u32 kSignedItems[] = {0x7FFFFFFFu,
                                 0x80000000u,
                                 0xFFFFFFFFu,
                                 0u,
                                 std::bit_cast<zeb_u32>(-1.5f),
                                 std::bit_cast<zeb_u32>(-0.0f),
                                 std::bit_cast<zeb_u32>(3.0e38f)};

// Five methods of one parameter each, for the refused inner arrays.
inline const char *kFiveNames[] = {"m0", "m1", "m2", "m3", "m4"};
inline zeb_u32 kFiveCounts[] = {1, 1, 1, 1, 1};
inline zeb_u32 kOneType[] = {ZEB_TYPE_INT};
inline zeb_u32 *kFiveTypes[] = {kOneType, kOneType, kOneType, kOneType, kOneType};
inline const char *kOneClass[] = {"Buffer"};
inline const char **kFiveClasses[] = {kOneClass, kOneClass, kOneClass, kOneClass, kOneClass};

// What the described class answers. Counts are words so that tests can make them negative.
struct Tables {
    zeb_u32 constants = 4;
    zeb_u32 *constant_types = kConstantTypesTable;
    zeb_u32 *constant_items = kConstantItems;
    zeb_u32 members = 3;
    zeb_u32 methods = 3;
    const char **method_names = kMethodNamesTable;
    zeb_u32 *num_parameters = kNumParameters;
    zeb_u32 **parameter_types = kParameterTypes;
    const char ***parameter_classes = kParameterClasses;
};

inline Tables with_counts(zeb_u32 n) {
    Tables t;
    t.constants = t.members = t.methods = n;
    return t;
}

inline Tables signed_constants() {
    Tables t;
    t.constants = static_cast<zeb_u32>(std::size(kSignedItems));
    t.constant_types = kSignedTypes;
    t.constant_items = kSignedItems;
    return t;
}

inline Tables five_methods() {
    Tables t;
    t.methods = 5;
    t.method_names = kFiveNames;
    t.num_parameters = kFiveCounts;
    t.parameter_types = kFiveTypes;
    t.parameter_classes = kFiveClasses;
    return t;
}

// Answers the reflection operations from the tables and notes every such call.
class Described : public ZEB_Object {
public:
    Described(RecordingHost &host, Tables tables) : host_(host), t_(tables) { class_id = 200; }

    std::vector<Seen> seen;
    std::vector<zeb_u32> keys;  // what zebMetaClassMemberGetName received

    const char *zebClassName() override { return note(ZEB_POSITION_zebClassName, kClassNameText); }
    zeb_u32 zebMemberGetNum() override { return note(ZEB_POSITION_zebMemberGetNum, t_.members); }
    const char **zebMemberGetNames() override { return note(ZEB_POSITION_zebMemberGetNames, kMemberNamesTable); }
    zeb_u32 *zebMemberGetTypes() override { return note(ZEB_POSITION_zebMemberGetTypes, kMemberTypesTable); }
    const char **zebMemberGetObjectTypes() override {
        return note(ZEB_POSITION_zebMemberGetObjectTypes, kMemberObjectTypesTable);
    }
    zeb_u8 **zebMemberGetOffsets() override { return note(ZEB_POSITION_zebMemberGetOffsets, kMemberOffsetsTable); }
    zeb_u32 zebMethodGetNum() override { return note(ZEB_POSITION_zebMethodGetNum, t_.methods); }
    const char **zebMethodGetNames() override { return note(ZEB_POSITION_zebMethodGetNames, t_.method_names); }
    zeb_u32 *zebMethodGetNumParameters() override {
        return note(ZEB_POSITION_zebMethodGetNumParameters, t_.num_parameters);
    }
    zeb_u32 **zebMethodGetParameterTypes() override {
        return note(ZEB_POSITION_zebMethodGetParameterTypes, t_.parameter_types);
    }
    const char ***zebMethodGetParameterObjectTypes() override {
        return note(ZEB_POSITION_zebMethodGetParameterObjectTypes, t_.parameter_classes);
    }
    zeb_u32 *zebMethodGetReturnTypes() override { return note(ZEB_POSITION_zebMethodGetReturnTypes, kReturnTypes); }
    const char **zebMethodGetReturnObjectTypes() override {
        return note(ZEB_POSITION_zebMethodGetReturnObjectTypes, kReturnClasses);
    }
    const void **zebMethodGetAdr() override { return note(ZEB_POSITION_zebMethodGetAdr, kAdr); }
    zeb_u32 zebConstantGetNum() override { return note(ZEB_POSITION_zebConstantGetNum, t_.constants); }
    const char **zebConstantGetNames() override { return note(ZEB_POSITION_zebConstantGetNames, kConstantNamesTable); }
    zeb_u32 *zebConstantGetTypes() override { return note(ZEB_POSITION_zebConstantGetTypes, t_.constant_types); }
    _zebmemptr zebConstantGetValues() override {
        return note(ZEB_POSITION_zebConstantGetValues, static_cast<void *>(t_.constant_items));
    }
    char *zebMetaClassName() override { return note(ZEB_POSITION_zebMetaClassName, kMetaName); }
    char *zebMetaClassMemberGetName(zeb_u32 key) override {
        keys.push_back(key);
        return note(ZEB_POSITION_zebMetaClassMemberGetName, key < 2 ? kMetaMembers[key] : nullptr);
    }

private:
    template <typename T>
    T note(int op, T answer) {
        seen.push_back({op, host_.created, host_.allocations.size()});
        return answer;
    }
    RecordingHost &host_;
    Tables t_;
};

}  // namespace vornix::tools::validate::described

#endif
