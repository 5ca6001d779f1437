// The kit host's array classes: a 32-bit pixel array, the float array, the
// integer, string and value arrays that reflection results are made of, and an
// array whose every answer a test sets, for shapes no real array has.
//
// Ownership: an array owns its storage (process heap) and frees it when it is
// destroyed. Objects made by the host belong to whoever asked for them; they go
// back through Host::zebDeleteObject (an Owned that new_pixel_array or
// new_float_array made does that itself), or by plain delete when the host's
// account is not kept.
#ifndef VORNIX_HOST_ARRAYS_H
#define VORNIX_HOST_ARRAYS_H

#include <memory>
#include <vector>

#include "../contract/interface.h"

namespace vornix::host {

class Host;

// The host's class id of its 32-bit pixel arrays (not one the library knows).
constexpr zeb_u32 kPixelArrayClass = 25;

// width x height 32-bit pixels, row after row without gaps.
class PixelArray : public ZEB_Object {
public:
    zeb_u32 width = 0;          // pixels per row
    zeb_u32 height = 0;         // rows
    zeb_u32 *pixels = nullptr;  // width * height pixels, owned; null when empty

    PixelArray();
    ~PixelArray() override;
    PixelArray(const PixelArray &) = delete;
    PixelArray &operator=(const PixelArray &) = delete;

    // Storage for count pixels in rows of row_width (0: one row of count); the
    // pixels start at 0. Non-zero on success; on failure the array is empty.
    zeb_s32 zebArrayAlloc(zeb_u32 count, zeb_u32 row_width, zeb_u32, zeb_u32) override;
    zeb_u32 zebArrayGetNumElements() override;
    zeb_u32 zebArrayGetMaxElements() override;
    zeb_u32 zebArrayGetWidth() override;
    zeb_u32 zebArrayGetHeight() override;
    zeb_u32 zebArrayGetElementType() override;      // ZEB_TYPE_INT
    zeb_u32 zebArrayGetElementByteSize() override;  // 4
    zeb_u32 zebArrayGetStride() override;           // bytes per row
    void *zebArrayGetPointer() override;

    // A copy of the pixels in storage order.
    std::vector<zeb_u32> contents() const;
};
static_assert(sizeof(PixelArray) == 40);
ZEB_PIN_OFFSET(PixelArray, width, 24)
ZEB_PIN_OFFSET(PixelArray, height, 28)
ZEB_PIN_OFFSET(PixelArray, pixels, 32)

// Class 20: single-precision floats, laid out as the host's other numeric arrays.
class FloatArray : public ZEB_Object {
public:
    zeb_u32 host_word = 0;      // the host's own field
    zeb_u32 allocated = 0;      // elements with storage
    zeb_u32 used = 0;           // elements in use
    zeb_f32 *values = nullptr;  // allocated floats, owned; null when empty

    FloatArray();
    ~FloatArray() override;
    FloatArray(const FloatArray &) = delete;
    FloatArray &operator=(const FloatArray &) = delete;

    // Storage for count floats, all 0, all in use. Non-zero on success.
    zeb_s32 zebArrayAlloc(zeb_u32 count, zeb_u32, zeb_u32, zeb_u32) override;
    zeb_u32 zebArrayGetNumElements() override;
    zeb_u32 zebArrayGetMaxElements() override;
    zeb_u32 zebArrayGetWidth() override;            // the element count: one row
    zeb_u32 zebArrayGetHeight() override;           // 1 when there are elements
    zeb_u32 zebArrayGetElementType() override;      // ZEB_TYPE_FLOAT
    zeb_u32 zebArrayGetElementByteSize() override;  // 4
    zeb_u32 zebArrayGetStride() override;           // 4 bytes between elements
    void *zebArrayGetPointer() override;
};
static_assert(sizeof(FloatArray) == 48);
ZEB_PIN_OFFSET(FloatArray, host_word, 24)
ZEB_PIN_OFFSET(FloatArray, allocated, 28)
ZEB_PIN_OFFSET(FloatArray, used, 32)
ZEB_PIN_OFFSET(FloatArray, values, 40)

// Classes 19, 21 and 24: integer, string and value arrays with the shared record
// layout of contract/host_arrays.h. zebArrayAlloc(n, ...) lets go of the old
// elements, makes n new ones exist behind `elements` and sets `allocated`; `used`
// starts at 0 and is the caller's to set. New elements are zero words, empty host
// strings (class 12, no characters) and void values (null payload, not owning).
// Counts above kMaxArrayElements are refused. A host that refuses more (a memory
// budget) gives these classes, with add_class, subclasses whose zebArrayAlloc asks it
// first, as the tests' recording host does.
//
// Ownership: the array owns its storage and its elements. Destroying it, or
// allocating it again, destroys string elements (freeing characters they own) and
// releases what value elements own through the host's zebDeleteObject.
constexpr zeb_u32 kMaxArrayElements = 1u << 20;

template <class Record>
class HostArray : public Record {
public:
    using Element = typename Record::Element;

    HostArray();
    ~HostArray() override;
    HostArray(const HostArray &) = delete;
    HostArray &operator=(const HostArray &) = delete;

    zeb_s32 zebArrayAlloc(zeb_u32 count, zeb_u32 a, zeb_u32 b, zeb_u32 c) override;
    zeb_u32 zebArrayGetNumElements() override { return this->used; }
    zeb_u32 zebArrayGetMaxElements() override { return this->allocated; }
    zeb_u32 zebArrayGetElementByteSize() override { return sizeof(Element); }
    void *zebArrayGetPointer() override { return this->elements; }

private:
    void clear();
};
extern template class HostArray<ZEB_HostIntArray>;
extern template class HostArray<ZEB_HostStringArray>;
extern template class HostArray<ZEB_HostValueArray>;
using IntArray = HostArray<ZEB_HostIntArray>;
using StringArray = HostArray<ZEB_HostStringArray>;
using ValueArray = HostArray<ZEB_HostValueArray>;

// An array that answers exactly what its fields say, for arrays that are wrong
// on purpose (2- or 8-byte elements, null storage, odd counts). The storage is
// the test's; this object never frees it.
class TestArray : public ZEB_Object {
public:
    zeb_u32 elements = 0;
    zeb_u32 max_elements = 0;
    zeb_u32 width = 0;
    zeb_u32 height = 0;
    zeb_u32 element_type = 0;
    zeb_u32 element_size = 4;
    zeb_u32 stride = 0;
    void *storage = nullptr;

    explicit TestArray(zeb_u32 class_id);

    zeb_u32 zebArrayGetNumElements() override { return elements; }
    zeb_u32 zebArrayGetMaxElements() override { return max_elements; }
    zeb_u32 zebArrayGetWidth() override { return width; }
    zeb_u32 zebArrayGetHeight() override { return height; }
    zeb_u32 zebArrayGetElementType() override { return element_type; }
    zeb_u32 zebArrayGetElementByteSize() override { return element_size; }
    zeb_u32 zebArrayGetStride() override { return stride; }
    void *zebArrayGetPointer() override { return storage; }
};

// Deletes an object with its own class's destructor and memory rule; given the
// host that made it, hands it back to that host instead, which keeps the account.
struct ObjectDelete {
    Host *host = nullptr;
    void operator()(ZEB_Object *object) const;
};
template <class T>
using Owned = std::unique_ptr<T, ObjectDelete>;

// A pixel array made by the host with every pixel set to fill, handed back to it
// when released; null when the host refuses or the storage cannot be had.
Owned<PixelArray> new_pixel_array(Host &host, zeb_u32 width, zeb_u32 height, zeb_u32 fill = 0);

// A float array made by the host holding values, handed back to it when released.
Owned<FloatArray> new_float_array(Host &host, const std::vector<zeb_f32> &values);

}  // namespace vornix::host

#endif
