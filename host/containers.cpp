/*
 * Implements a growable in-memory byte stream and registers it with the node and event classes.
 * Reads and writes share one offset; writing past the end moves size along and asks make_room for
 * storage, while reading stops at size. Failures leave a code in error that later successful reads
 * and writes do not clear.
 */
#include "containers.h"

#include <cstdlib>
#include <cstring>

#include "classes.h"
#include "kit_host.h"

namespace vornix::host {

HostBuffer::HostBuffer() {
    stream_word = 0;
    size = 0;
    buffer_word1 = 0;
    buffer = nullptr;
    buffer_word2 = 0;
}

HostBuffer::~HostBuffer() { std::free(buffer); }

// Ensures capacity for needed bytes in total, not needed more. From capacity 16, a need of 17
// gives 32 and a need of 100 gives 100; with max_size 20, the need of 17 gives 20. Doubling in 64
// bits keeps a capacity of 2^31 from wrapping to 0 before the cap applies.
bool HostBuffer::make_room(zeb_u32 needed) {
    if (needed > max_size) return false;
    if (needed <= capacity) return true;
    // Doubles, so that byte-by-byte writing costs amortised constant time.
    zeb_u64 grown = capacity < 16 ? 16 : zeb_u64{capacity} * 2;
    if (grown < needed) grown = needed;
    if (grown > max_size) grown = max_size;
    void *bytes = std::realloc(buffer, static_cast<std::size_t>(grown));
    // A failed realloc leaves the old block valid, so buffer and capacity change only after this
    // check.
    if (bytes == nullptr) return false;
    buffer = static_cast<zeb_u8 *>(bytes);
    capacity = static_cast<zeb_u32>(grown);
    return true;
}

zeb_s32 HostBuffer::zebArrayAlloc(zeb_u32 count, zeb_u32, zeb_u32, zeb_u32) {
    if (count > max_size) return 0;
    // Storage never shrinks here, and a count of 0 never reaches realloc. Old bytes stay in place,
    // but size 0 hides them from reads.
    if (count > capacity) {
        void *bytes = std::realloc(buffer, count);
        if (bytes == nullptr) return 0;
        buffer = static_cast<zeb_u8 *>(bytes);
        capacity = count;
    }
    size = 0;
    offset = 0;
    error = 0;
    return 1;
}

zeb_s32 HostBuffer::zebIsStream() { return 1; }

zeb_s32 HostBuffer::zebStreamEOF() { return offset >= size ? 1 : 0; }

zeb_u32 HostBuffer::zebStreamGetOffset() { return offset; }

void HostBuffer::zebStreamSetOffset(zeb_u32 where) { offset = where < size ? where : size; }

zeb_u32 HostBuffer::zebStreamGetSize() { return size; }

zeb_s32 HostBuffer::zebStreamGetErrorCode() { return error; }

zeb_s32 HostBuffer::zebStreamRead(zeb_u8 *bytes, zeb_u32 count) {
    // With size 10 and offset 8, a request for 4 copies 2 bytes, sets kReadPastEnd and returns 2.
    zeb_u32 n = offset < size ? size - offset : 0;
    if (n > count) n = count;
    if (n < count) error = kReadPastEnd;
    // Returns before memcpy, since buffer is still null when nothing was ever allocated.
    if (n == 0) return 0;
    std::memcpy(bytes, buffer + offset, n);
    offset += n;
    return static_cast<zeb_s32>(n);
}

zeb_s32 HostBuffer::zebStreamWrite(zeb_u8 *bytes, zeb_u32 count) {
    if (count == 0) return 0;
    // The sum is taken in 64 bits so that passing 2^32 - 1 is seen before the cast for make_room.
    zeb_u64 end = zeb_u64{offset} + count;
    if (count > 0x7FFFFFFFu || end > 0xFFFFFFFFu || !make_room(static_cast<zeb_u32>(end))) {
        error = kNoRoom;
        return 0;
    }
    std::memcpy(buffer + offset, bytes, count);
    offset = static_cast<zeb_u32>(end);
    // Overwriting inside the data keeps size: at size 10, 3 bytes written at offset 4 leave it at
    // 10, while 4 bytes at offset 8 raise it to 12.
    if (offset > size) size = offset;
    return static_cast<zeb_s32>(count);
}

zeb_u8 HostBuffer::zebStreamReadI8() {
    if (offset >= size) {
        error = kReadPastEnd;
        return 0;
    }
    return buffer[offset++];
}

// The count written is dropped, so a refused byte shows only in the error code.
void HostBuffer::zebStreamWriteI8(zeb_u8 v) { zebStreamWrite(&v, 1); }

std::vector<zeb_u8> HostBuffer::contents() const {
    return size != 0 ? std::vector<zeb_u8>(buffer, buffer + size) : std::vector<zeb_u8>{};
}

void add_container_classes(Host &host) {
    host.add_class(ZEB_CLASS_LIST_NODE, [] {
        auto *node = new ZEB_ListNode;
        node->value.initVoid();
        return node;
    });
    host.add_class(ZEB_CLASS_TREE_NODE, [] {
        auto *node = new ZEB_TreeNode;
        node->value.initVoid();
        node->parent = nullptr;
        return node;
    });
    host.add_class(ZEB_CLASS_EVENT, [] {
        auto *event = new ZEB_Event;
        event->value.initVoid();
        event->event_word1 = 0;
        event->event_word2 = 0;
        return event;
    });
    host.add_class(ZEB_CLASS_BUFFER, [] { return new HostBuffer; });
}

}  // namespace vornix::host
