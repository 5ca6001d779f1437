// Hostile arguments: null, destroyed, class id 300 and incompatible stand-ins for an
// argument of a wanted class, whose tables answer as sound objects of that kind
// would, so that only the check that should refuse them keeps an entry from using
// them; and the object a wrapper works on, which counts every operation it runs.
// The validator's hostile group and the hostile-object tests share them.
#ifndef VORNIX_TOOLS_VALIDATE_HOSTILE_OBJECTS_H
#define VORNIX_TOOLS_VALIDATE_HOSTILE_OBJECTS_H

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/arrays.h"
#include "contract/interface.h"

namespace vornix::tools::validate::hostile {

using vornix::host::TestArray;

// Sound is no hostile kind: the controls use it to show that the same object, sound, is used.
enum class Kind { Null, Destroyed, HighClass, Incompatible, Sound };

inline const char *kind_name(Kind k) {
    switch (k) {
    case Kind::Null: return "null";
    case Kind::Destroyed: return "destroyed";
    case Kind::HighClass: return "class id 300";
    case Kind::Incompatible: return "incompatible (class 19)";
    case Kind::Sound: return "sound";
    }
    return "?";
}

constexpr zeb_u32 kUnrelatedClass = ZEB_CLASS_INT_ARRAY;  // never usable as a float array or a string
constexpr zeb_u32 kHighClass = 300;
constexpr zeb_u32 kUnwritten = 0x5EED5EEDu;  // the pixels of a hostile destination before a call
constexpr zeb_u32 kPixelDestination = vornix::host::kPixelArrayClass;
constexpr zeb_u32 kCompatibilityProbe = 210;  // for the compatibility read: usable as itself only
constexpr zeb_u32 kSelfClass = 200;
constexpr std::size_t kPixels = 32;

// A hostile stand-in for an argument that needs class `wanted`: a string record where
// a string is wanted, an array otherwise. Its table answers as a sound object of that
// kind would (storage, counts, 7 from its scans), so only the check that should refuse
// it keeps the entry from using it.
class Hostile {
public:
    Hostile(Kind kind, zeb_u32 wanted) : kind_(kind) {
        if (kind == Kind::Null) return;
        const zeb_u32 class_id = kind == Kind::HighClass      ? kHighClass
                                 : kind == Kind::Incompatible ? kUnrelatedClass
                                                              : wanted;
        if (wanted == ZEB_CLASS_STRING) {
            auto *string = new (block_) AnsweringString;
            string->touched = &touched_;
            object_ = string;
        } else {
            auto *array = new (block_) AnsweringArray(class_id);
            array->touched = &touched_;
            array->elements = static_cast<zeb_u32>(floats_.size());
            array->width = 8;
            array->height = 4;
            array->storage = wanted == kPixelDestination ? static_cast<void *>(pixels_.data()) : floats_.data();
            array_ = array;
            object_ = array;
        }
        object_->class_id = class_id;
        if (kind == Kind::Destroyed) {
            // The memory stays and the tag says destroyed; the table is put back, so that
            // the record still answers as a sound one and only the live test refuses it.
            unsigned char table[sizeof(void *)];
            std::memcpy(table, block_, sizeof table);
            object_->~ZEB_Object();
            std::memcpy(block_, table, sizeof table);
        }
    }
    ~Hostile() {
        if (object_ != nullptr && kind_ != Kind::Destroyed) object_->~ZEB_Object();
    }
    Hostile(const Hostile &) = delete;
    Hostile &operator=(const Hostile &) = delete;

    ZEB_Object *get() { return object_; }
    const std::vector<zeb_u32> &pixels() const { return pixels_; }
    bool pixels_unwritten() const {
        return std::all_of(pixels_.begin(), pixels_.end(), [](zeb_u32 p) { return p == kUnwritten; });
    }
    // Calls of its scans, allocation and stream operations so far.
    int touched() const { return touched_; }
    // From now on each array operation run on it is noted in log as "role.operation",
    // in the order the calls come; log must outlive the calls. Null has none to note.
    void note_array_calls(std::vector<std::string> &log, const char *role) {
        if (array_ == nullptr) return;
        array_->log = &log;
        array_->role = role;
    }

private:
    template <class Base>
    struct Answering : Base {
        using Base::Base;
        int *touched = nullptr;
        zeb_s32 answer(auto *out) {
            ++*touched;
            *out = 7;
            return 1;
        }
        zeb_s32 zebScanI(zeb_s32 *out) override { return answer(out); }
        zeb_s32 zebScanF32(zeb_f32 *out) override { return answer(out); }
        zeb_s32 zebScanF64(zeb_f64 *out) override { return answer(out); }
        zeb_s32 zebScanI64(zeb_s64 *out) override { return answer(out); }
        zeb_s32 zebArrayAlloc(zeb_u32, zeb_u32, zeb_u32, zeb_u32) override { return ++*touched; }
        zeb_u32 zebStreamGetSize() override { return ++*touched, 4; }
    };
    struct AnsweringArray : Answering<TestArray> {
        using Answering::Answering;
        std::vector<std::string> *log = nullptr;
        const char *role = "";
        template <typename T>
        T noted(const char *operation, T result) {
            if (log != nullptr) log->push_back(std::string(role) + "." + operation);
            return result;
        }
        zeb_u32 zebArrayGetNumElements() override { return noted("zebArrayGetNumElements", elements); }
        zeb_u32 zebArrayGetMaxElements() override { return noted("zebArrayGetMaxElements", max_elements); }
        zeb_u32 zebArrayGetWidth() override { return noted("zebArrayGetWidth", width); }
        zeb_u32 zebArrayGetHeight() override { return noted("zebArrayGetHeight", height); }
        zeb_u32 zebArrayGetElementType() override { return noted("zebArrayGetElementType", element_type); }
        zeb_u32 zebArrayGetElementByteSize() override { return noted("zebArrayGetElementByteSize", element_size); }
        zeb_u32 zebArrayGetStride() override { return noted("zebArrayGetStride", stride); }
        void *zebArrayGetPointer() override { return noted("zebArrayGetPointer", storage); }
    };
    struct AnsweringString : Answering<ZEB_String> {
        AnsweringString() { copy("7"); }
    };
    static constexpr std::size_t kBlock = std::max(sizeof(AnsweringArray), sizeof(AnsweringString));
    Kind kind_;
    int touched_ = 0;
    alignas(16) unsigned char block_[kBlock];
    ZEB_Object *object_ = nullptr;
    AnsweringArray *array_ = nullptr;  // object_ when it is an array
    std::vector<zeb_f32> floats_{0.25f, 0.5f, 0.75f, 0.125f};
    std::vector<zeb_u32> pixels_ = std::vector<zeb_u32>(kPixels, kUnwritten);
};

// The object a wrapper works on: every operation that a wrapper of the rows reaches
// is noted here.
struct Self : ZEB_Object {
    int calls = 0;
    Self() { class_id = kSelfClass; }
    zeb_s32 note() { return ++calls; }
    zeb_s32 zebScanI(zeb_s32 *) override { return note(); }
    zeb_s32 zebScanF32(zeb_f32 *) override { return note(); }
    zeb_s32 zebScanF64(zeb_f64 *) override { return note(); }
    zeb_s32 zebScanI64(zeb_s64 *) override { return note(); }
    zeb_s32 zebToString(ZEB_String *) const override { return ++const_cast<Self *>(this)->calls; }
    zeb_s32 zebToParsableString(ZEB_String *) const override { return ++const_cast<Self *>(this)->calls; }
    void zebOperatorF64(zeb_s32, zeb_f64, ZEB_Value *) override { note(); }
    void zebOperatorI64(zeb_s32, zeb_s64, ZEB_Value *) override { note(); }
    void zebValueOfF64(zeb_f64) override { note(); }
    void zebValueOfI64(zeb_s64) override { note(); }
    zeb_s32 zebStreamOpenLocal(char *, zeb_s32) override { return note(); }
    zeb_s32 zebStreamOpenLogic(char *) override { return note(); }
    zeb_s32 zebStreamEOF() override { return note(), 0; }
    zeb_u8 zebStreamReadI8() override { return static_cast<zeb_u8>(note()); }
    zeb_s32 zebStreamReadString(ZEB_String *, zeb_u32) override { return note(); }
    zeb_s32 zebStreamReadBuffer(ZEB_Buffer *, zeb_u32, zeb_u32, zeb_s32) override { return note(); }
    zeb_s32 zebStreamReadLine(ZEB_String *, zeb_u32) override { return note(); }
    void zebStreamWriteI8(zeb_u8) override { note(); }
    zeb_s32 zebStreamWriteString(ZEB_String *, zeb_u32, zeb_u32) override { return note(); }
    zeb_s32 zebStreamWriteBuffer(ZEB_Buffer *, zeb_u32, zeb_u32) override { return note(); }
    zeb_s32 zebStreamGetErrorCode() override { return note(), 0; }
    void zebStreamWriteF64(zeb_f64) override { note(); }
    void zebStreamWriteI64(zeb_s64) override { note(); }
    void zebArraySet(void *, zeb_u32, ZEB_Value *) override { note(); }
    void zebHashSet(void *, ZEB_String *, ZEB_Value *) override { note(); }
    void zebHashGet(void *, ZEB_String *, ZEB_Value *) override { note(); }
    void zebHashGetDeref(void *, ZEB_String *, ZEB_Value *) override { note(); }
    zeb_u32 zebMetaClassMemberGetAccessKeyByName(const char *) override { return note(); }
    void zebMetaClassMemberSet(zeb_u32, ZEB_Value *) override { note(); }
    void zebGetSignalStringList(ZEB_String *) override { note(); }
};

// A sound string and a sound value object, for the argument of two that stays sound.
struct SoundArguments {
    ZEB_String key;
    ZEB_ValueObject value;
    SoundArguments() {
        key.class_id = ZEB_CLASS_STRING;
        value.class_id = ZEB_CLASS_VALUE_OBJECT;
        value.value.initInt(5);
    }
};

}  // namespace vornix::tools::validate::hostile

#endif
