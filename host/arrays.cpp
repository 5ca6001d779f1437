/*
 * Implements the arrays a host hands out, whose storage comes zeroed from calloc and goes back
 * with free. Each zebArrayAlloc drops the old storage before it tries for new, so a failed call
 * leaves an empty array and not the previous contents. The HostArray template also constructs and
 * ends its elements one by one, since strings and values own things that free alone would lose.
 * add_array_classes registers the factories; new_pixel_array and new_float_array then ask the host
 * for an object, allocate it and fill it.
 */
#include "arrays.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "classes.h"
#include "kit_host.h"
#include "values.h"

namespace vornix::host {

namespace {

// Images from this size on ask for transparent huge pages: a large picture
// then costs a few hundred page faults instead of one per 4 KiB.
constexpr std::size_t kHugePageRequest = std::size_t{8} << 20;

// Advice only, on the whole pages inside [start, start + bytes): storage that
// calloc took fresh from the system has not been touched yet, so the pages the
// renderer then writes come in as huge pages where the system allows it.
void prefer_huge_pages(void *start, std::size_t bytes) {
    // The limit is 8 MiB, or 2^21 pixels: a 1920 x 1080 image takes 8,294,400 bytes, stays just
    // below 8,388,608 and is left alone.
    if (bytes < kHugePageRequest) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start, and rounding inwards keeps the advice off neighbouring
    // heap data. With 4096-byte pages, a start of 0x10010 gives begin 0x11000, and an end of
    // 0x810010 is cut to 0x810000.
    const auto begin = (reinterpret_cast<std::uintptr_t>(start) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) / page * page;
    if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

PixelArray::PixelArray() = default;

PixelArray::~PixelArray() { std::free(pixels); }

zeb_s32 PixelArray::zebArrayAlloc(zeb_u32 count, zeb_u32 row_width, zeb_u32, zeb_u32) {
    std::free(pixels);
    pixels = nullptr;
    // Cleared before the first return, so the shape never describes storage that has just been
    // freed.
    width = height = 0;
    if (count == 0) return 1;
    if (row_width == 0) row_width = count;
    // Only whole rows are accepted: 12 pixels in rows of 4 make height 3, while 12 in rows of 5
    // leave 2 over and are refused.
    if (count % row_width != 0) return 0;
    pixels = static_cast<zeb_u32 *>(std::calloc(count, sizeof(zeb_u32)));
    if (pixels == nullptr) return 0;
    prefer_huge_pages(pixels, std::size_t{count} * sizeof(zeb_u32));
    width = row_width;
    height = count / row_width;
    return 1;
}

// The product fits 32 bits after zebArrayAlloc, because width and height were split from a 32-bit
// count.
zeb_u32 PixelArray::zebArrayGetNumElements() { return width * height; }
zeb_u32 PixelArray::zebArrayGetMaxElements() { return width * height; }
zeb_u32 PixelArray::zebArrayGetWidth() { return width; }
zeb_u32 PixelArray::zebArrayGetHeight() { return height; }
zeb_u32 PixelArray::zebArrayGetElementType() { return ZEB_TYPE_INT; }
zeb_u32 PixelArray::zebArrayGetElementByteSize() { return 4; }
zeb_u32 PixelArray::zebArrayGetStride() { return width * 4; }
void *PixelArray::zebArrayGetPointer() { return pixels; }

std::vector<zeb_u32> PixelArray::contents() const {
    return pixels != nullptr ? std::vector<zeb_u32>(pixels, pixels + std::size_t{width} * height)
                             : std::vector<zeb_u32>{};
}

FloatArray::FloatArray() = default;

FloatArray::~FloatArray() { std::free(values); }

zeb_s32 FloatArray::zebArrayAlloc(zeb_u32 count, zeb_u32, zeb_u32, zeb_u32) {
    std::free(values);
    values = nullptr;
    allocated = used = 0;
    if (count == 0) return 1;
    values = static_cast<zeb_f32 *>(std::calloc(count, sizeof(zeb_f32)));
    if (values == nullptr) return 0;
    allocated = used = count;
    return 1;
}

zeb_u32 FloatArray::zebArrayGetNumElements() { return used; }
zeb_u32 FloatArray::zebArrayGetMaxElements() { return allocated; }
zeb_u32 FloatArray::zebArrayGetWidth() { return used; }
zeb_u32 FloatArray::zebArrayGetHeight() { return used != 0 ? 1 : 0; }
zeb_u32 FloatArray::zebArrayGetElementType() { return ZEB_TYPE_FLOAT; }
zeb_u32 FloatArray::zebArrayGetElementByteSize() { return 4; }
zeb_u32 FloatArray::zebArrayGetStride() { return 4; }
void *FloatArray::zebArrayGetPointer() { return values; }

namespace {

// Makes an element exist in zeroed storage, and takes it down again.
void make_element(zeb_u32 &) {}
void make_element(ZEB_String &e) {
    // Zeroed bytes are not yet a string object, so the constructor runs in place. No host factory
    // sees these elements, which is why the class id is set here by hand.
    new (&e) HostString;
    e.class_id = ZEB_CLASS_STRING;
}
void make_element(ZEB_Value &e) {
    new (&e) ZEB_Value;
    e.initVoid();
}
void end_element(zeb_u32 &) {}
void end_element(ZEB_String &e) { e.~ZEB_String(); }  // frees characters it owns
void end_element(ZEB_Value &e) { e.release(); }       // an owned payload goes to zebDeleteObject

}  // namespace

template <class Record>
HostArray<Record>::HostArray() : Record() {}

template <class Record>
HostArray<Record>::~HostArray() {
    clear();
}

template <class Record>
void HostArray<Record>::clear() {
    // Runs to allocated, not used: zebArrayAlloc made every allocated element exist, so with 8
    // allocated and 3 used all 8 must be ended. This has to come before the free, while the
    // elements can still be read.
    for (zeb_u32 i = 0; i < this->allocated; ++i) end_element(this->elements[i]);
    std::free(this->elements);
    this->elements = nullptr;
    this->allocated = this->used = 0;
}

template <class Record>
zeb_s32 HostArray<Record>::zebArrayAlloc(zeb_u32 count, zeb_u32, zeb_u32, zeb_u32) {
    // The old elements go even when the new count is then refused or is 0.
    clear();
    if (count > kMaxArrayElements) return 0;
    if (count == 0) return 1;
    auto *storage = static_cast<Element *>(std::calloc(count, sizeof(Element)));
    if (storage == nullptr) return 0;
    // Elements are made before the array's fields point at them, so clear only ever meets finished
    // ones.
    for (zeb_u32 i = 0; i < count; ++i) make_element(storage[i]);
    this->elements = storage;
    this->allocated = count;
    return 1;
}

// The template bodies live in this file and the header declares these instantiations extern, so a
// further record type needs its own line here and there.
template class HostArray<ZEB_HostIntArray>;
template class HostArray<ZEB_HostStringArray>;
template class HostArray<ZEB_HostValueArray>;

TestArray::TestArray(zeb_u32 id) { class_id = id; }

void ObjectDelete::operator()(ZEB_Object *object) const {
    if (host != nullptr)
        host->zebDeleteObject(object);
    else
        delete object;
}

Owned<PixelArray> new_pixel_array(Host &host, zeb_u32 width, zeb_u32 height, zeb_u32 fill) {
    Owned<PixelArray> array(dynamic_cast<PixelArray *>(host.zebNewObjectByID(kPixelArrayClass)), ObjectDelete{&host});
    if (!array) return nullptr;
    // Multiplied in 64 bits: 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits and pass for
    // an empty image.
    const zeb_u64 count = zeb_u64{width} * height;
    if (count > 0xFFFFFFFFu) return nullptr;
    // zebArrayAlloc(0) would succeed but set both sides to 0, so a 0 x 5 image gets its shape
    // directly and keeps pixels null.
    if (count == 0) {
        // An empty image still reports its shape.
        array->width = width;
        array->height = height;
        return array;
    }
    if (array->zebArrayAlloc(static_cast<zeb_u32>(count), width, 0, 0) == 0) return nullptr;
    // The storage comes zeroed (calloc); touching it again for 0 only costs time.
    if (fill != 0)
        for (zeb_u64 i = 0; i < count; ++i) array->pixels[i] = fill;
    return array;
}

Owned<FloatArray> new_float_array(Host &host, const std::vector<zeb_f32> &values) {
    Owned<FloatArray> array(dynamic_cast<FloatArray *>(host.zebNewObjectByID(ZEB_CLASS_FLOAT_ARRAY)),
                            ObjectDelete{&host});
    // The size is checked before the cast below narrows it to 32 bits. On each early return the
    // Owned hands an array it already holds back to the host.
    if (!array || values.size() > 0xFFFFFFFFu) return nullptr;
    // An empty vector is no failure: a count of 0 succeeds, and the result is an array without
    // storage.
    if (array->zebArrayAlloc(static_cast<zeb_u32>(values.size()), 0, 0, 0) == 0) return nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) array->values[i] = values[i];
    return array;
}

void add_array_classes(Host &host) {
    host.add_class(kPixelArrayClass, [] { return static_cast<ZEB_Object *>(new PixelArray); });
    host.add_class(ZEB_CLASS_FLOAT_ARRAY, [] { return static_cast<ZEB_Object *>(new FloatArray); });
    host.add_class(ZEB_CLASS_INT_ARRAY, [] { return static_cast<ZEB_Object *>(new IntArray); });
    host.add_class(ZEB_CLASS_STRING_ARRAY, [] { return static_cast<ZEB_Object *>(new StringArray); });
    host.add_class(ZEB_CLASS_VALUE_ARRAY, [] { return static_cast<ZEB_Object *>(new ValueArray); });
}

}  // namespace vornix::host
