// The kit host's containers: list nodes (15), tree nodes (16), events (13)
// and the byte buffer (31). Nodes and events are the interface classes with
// every field that their constructors leave unset cleared.
#ifndef VORNIX_HOST_CONTAINERS_H
#define VORNIX_HOST_CONTAINERS_H

#include <vector>

#include "../contract/interface.h"

namespace vornix::host {

// Class 31: a byte stream over a heap buffer that grows as it is written. Of the
// ZEB_Buffer fields, buffer holds capacity bytes and size counts those written
// (the array width); reads and writes go at offset.
//
// Ownership: the buffer's bytes are this object's; they are freed when it is
// destroyed. Error codes: 0 none, kReadPastEnd, kNoRoom; each failure sets the
// code, zebArrayAlloc clears it.
class HostBuffer : public ZEB_Buffer {
public:
    static constexpr zeb_s32 kReadPastEnd = 1;  // a read found no byte at offset
    static constexpr zeb_s32 kNoRoom = 2;       // a write would pass max_size or the heap refused

    zeb_u32 capacity = 0;            // bytes allocated at buffer
    zeb_u32 offset = 0;              // where the next byte is read or written
    zeb_s32 error = 0;               // the last failure's code, or 0
    zeb_u32 max_size = 0xFFFFFFFFu;  // bytes the buffer may hold; tests lower it to make writes fail

    HostBuffer();
    ~HostBuffer() override;
    HostBuffer(const HostBuffer &) = delete;
    HostBuffer &operator=(const HostBuffer &) = delete;

    // Room for count bytes, then empty: size, offset and error 0. Non-zero on
    // success; 0 (buffer unchanged) when count passes max_size or the heap refuses.
    zeb_s32 zebArrayAlloc(zeb_u32 count, zeb_u32, zeb_u32, zeb_u32) override;

    zeb_s32 zebIsStream() override;   // 1
    zeb_s32 zebStreamEOF() override;  // 1 when offset has reached size
    zeb_u32 zebStreamGetOffset() override;
    void zebStreamSetOffset(zeb_u32 where) override;  // at most size
    zeb_u32 zebStreamGetSize() override;              // size
    zeb_s32 zebStreamGetErrorCode() override;
    // Up to count bytes from offset on; the number read. Fewer than asked sets kReadPastEnd.
    zeb_s32 zebStreamRead(zeb_u8 *bytes, zeb_u32 count) override;
    // count bytes at offset, growing the buffer; the number written (all or, with
    // kNoRoom, none; counts above 2^31 - 1 are refused so that the result fits).
    zeb_s32 zebStreamWrite(zeb_u8 *bytes, zeb_u32 count) override;
    zeb_u8 zebStreamReadI8() override;  // 0 and kReadPastEnd at the end
    void zebStreamWriteI8(zeb_u8 v) override;

    // The bytes written so far.
    std::vector<zeb_u8> contents() const;

private:
    bool make_room(zeb_u32 needed);
};

}  // namespace vornix::host

#endif
