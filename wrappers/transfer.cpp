// Byte transfers between a stream and a buffer.
#include "support.h"

namespace vornix::wrappers {

// Allocates the buffer to the count, then moves bytes until the count is reached or
// the stream reports its end. Nothing else sets the buffer's position.
zeb_s32 read_into(ZEB_Object *stream, ZEB_Object *buffer, zeb_s32 count) {
    const zeb_u32 limit = static_cast<zeb_u32>(count);
    if (buffer->zebArrayAlloc(limit, 0, 0, 0) == 0) return 0;
    zeb_u32 n = 0;
    if (stream->zebStreamEOF() != 0) return 0;
    while (n < limit) {
        buffer->zebStreamWriteI8(stream->zebStreamReadI8());
        ++n;
        if (stream->zebStreamEOF() != 0) break;
    }
    return static_cast<zeb_s32>(n);
}

// Moves at most the buffer's size from its position 0, until the count is reached or
// the stream reports an error. The buffer's own end or error is not looked at.
zeb_s32 write_from(ZEB_Object *stream, ZEB_Object *buffer, zeb_s32 count) {
    zeb_u32 limit = static_cast<zeb_u32>(count);
    if (buffer->zebStreamGetSize() < limit) limit = buffer->zebStreamGetSize();
    buffer->zebStreamSetOffset(0);
    zeb_u32 n = 0;
    if (stream->zebStreamGetErrorCode() != 0) return 0;
    while (n < limit) {
        stream->zebStreamWriteI8(buffer->zebStreamReadI8());
        ++n;
        if (stream->zebStreamGetErrorCode() != 0) break;
    }
    return static_cast<zeb_s32>(n);
}

}  // namespace vornix::wrappers
