/*
 * Makes host records for the two Python array classes, over pixels the host allocates or a
 * borrowed Python buffer. Failed creation throws std::bad_alloc; destruction deletes the record,
 * then releases the buffer.
 */
#include "host_objects.h"

#include <new>

namespace vornix::python {

// Derived destructors call this before the base destructor does; the null left behind makes that
// second call do nothing.
void HostObject::release() {
    if (object_ != nullptr) host_->zebDeleteObject(object_);
    object_ = nullptr;
}

namespace {

ZEB_Object *make(ModuleHost &host, zeb_u32 class_id) {
    ZEB_Object *object = host.zebNewObjectByID(class_id);
    if (object == nullptr) throw std::bad_alloc();
    return object;
}

ZEB_Object *make_pixels(ModuleHost &host, zeb_u32 width, zeb_u32 height) {
    auto *array = static_cast<vornix::host::PixelArray *>(make(host, vornix::host::kPixelArrayClass));
    const zeb_u64 count = zeb_u64{width} * height;
    // Counted in 64 bits: 65536 x 65536 is 4294967296, one past the limit, where 32 bits would
    // wrap to 0 and pass as empty.
    if (count > 0xFFFFFFFFu || (count != 0 && array->zebArrayAlloc(static_cast<zeb_u32>(count), width, 0, 0) == 0)) {
        host.zebDeleteObject(array);
        throw std::bad_alloc();
    }
    // An empty image still reports its shape.
    array->width = width;
    array->height = height;
    return array;
}

}  // namespace

PixelArrayObject::PixelArrayObject(HostRef host, zeb_u32 width, zeb_u32 height)
    : HostObject(host, make_pixels(*host, width, height)) {}

PixelArrayObject::PixelArrayObject(HostRef host, Py_buffer view)
    : HostObject(host, make(*host, vornix::host::kPixelArrayClass)), view_(view) {
    static_cast<BufferPixelArray &>(array()).borrow(
        static_cast<zeb_u32 *>(view_.buf), static_cast<zeb_u32>(view_.shape[1]), static_cast<zeb_u32>(view_.shape[0]));
}

PixelArrayObject::~PixelArrayObject() {
    release();  // the record first: it points into the buffer
    // For host-made pixels view_ is still zeroed, and releasing a view without an object does
    // nothing.
    PyBuffer_Release(&view_);
}

FloatArrayObject::FloatArrayObject(HostRef host, Py_buffer view)
    : HostObject(host, make(*host, ZEB_CLASS_FLOAT_ARRAY)), view_(view) {
    // len is in bytes: shape (3, 2) gives 24, so 6 floats.
    array().borrow(static_cast<zeb_f32 *>(view_.buf), static_cast<zeb_u32>(view_.len / sizeof(zeb_f32)));
}

FloatArrayObject::~FloatArrayObject() {
    release();  // the record first: it points into the buffer
    PyBuffer_Release(&view_);
}

}  // namespace vornix::python
