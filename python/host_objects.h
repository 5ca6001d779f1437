// The Python face of host objects: vornix.HostObject and its two arrays.
//
// Ownership: a HostObject owns one object that its host made and hands it back
// through that host's zebDeleteObject when Python lets go of it; it keeps the
// host alive until then. Numpy views of an array keep the array alive.
#ifndef VORNIX_PYTHON_HOST_OBJECTS_H
#define VORNIX_PYTHON_HOST_OBJECTS_H

#include <Python.h>

#include <vector>

#include "common/script_host.h"

namespace vornix::python {

// The script modules' host, as this module names it.
using common::BufferFloatArray;
using common::BufferPixelArray;
using common::CallHold;
using common::default_host;
using common::HostRef;
using common::LoadedPlugin;
using common::ModuleHost;

class HostObject {
public:
    HostObject(HostRef host, ZEB_Object *object) : host_(std::move(host)), object_(object) {}
    virtual ~HostObject() { release(); }
    HostObject(const HostObject &) = delete;
    HostObject &operator=(const HostObject &) = delete;

    ZEB_Object *object() const { return object_; }
    const HostRef &host() const { return host_; }

protected:
    void release();

private:
    HostRef host_;
    ZEB_Object *object_;
};

// vornix.PixelArray: width x height 32-bit pixels made by a host, or lent by a
// Python buffer, which it then holds (and so its owner) until the array is handed back.
class PixelArrayObject : public HostObject {
public:
    // Throws std::bad_alloc when the host cannot make it.
    PixelArrayObject(HostRef host, zeb_u32 width, zeb_u32 height);
    // Takes over view, a writable C-contiguous buffer of uint32 of shape (height, width),
    // each side from 1 to 2^32 - 1, already checked. When this throws, view stays the caller's.
    PixelArrayObject(HostRef host, Py_buffer view);
    ~PixelArrayObject() override;

    vornix::host::PixelArray &array() const { return *static_cast<vornix::host::PixelArray *>(object()); }

private:
    Py_buffer view_{};  // the lent buffer; no object when the host's own
};

// vornix.FloatArray: a host float array over the floats of a Python buffer.
// It holds the buffer (and so its owner) until the array is handed back.
class FloatArrayObject : public HostObject {
public:
    // Takes over view, a writable C-contiguous buffer of float32 already checked.
    // When this throws, view stays the caller's.
    FloatArrayObject(HostRef host, Py_buffer view);
    ~FloatArrayObject() override;

    BufferFloatArray &array() const { return *static_cast<BufferFloatArray *>(object()); }
    // The shape of the lent buffer: (n, 2) or (2n,).
    std::vector<Py_ssize_t> shape() const { return std::vector<Py_ssize_t>(view_.shape, view_.shape + view_.ndim); }

private:
    Py_buffer view_;
};

}  // namespace vornix::python

#endif
