// The stream base and the byte buffer (class 31 on the host side).
//
// Layout: the stream base's record ends with four bytes of tail padding, and this
// ABI places the buffer's first field (size) into them, at offset 28.
#ifndef VORNIX_CONTRACT_STREAM_H
#define VORNIX_CONTRACT_STREAM_H

#include "value.h"

// Every operation is the object default; hosts derive their streams from it.
class ZEB_EXPORT ZEB_StreamBase : public ZEB_Object {
public:
    zeb_u32 stream_word;  // meaningless to the library: left unset, carried by copies

    ZEB_StreamBase();
    ZEB_StreamBase(const ZEB_StreamBase &other);
    ZEB_StreamBase(ZEB_StreamBase &&other);
    ZEB_StreamBase &operator=(const ZEB_StreamBase &other);
    ZEB_StreamBase &operator=(ZEB_StreamBase &&other);
    ~ZEB_StreamBase() override;
};

static_assert(sizeof(ZEB_StreamBase) == 32);
ZEB_PIN_OFFSET(ZEB_StreamBase, stream_word, 24)

// A run of bytes seen as one row of one-byte elements. The bytes belong to whoever
// set buffer (the host): the buffer never releases them.
class ZEB_EXPORT ZEB_Buffer : public ZEB_StreamBase {
public:
    zeb_u32 size;          // bytes at buffer; the array width. Left unset by construction
    zeb_u32 buffer_word1;  // meaningless to the library: left unset, carried by copies
    zeb_u8 *buffer;        // the bytes; the array pointer. Not owned, left unset
    zeb_u32 buffer_word2;  // meaningless to the library: left unset, carried by copies

    ZEB_Buffer();
    ZEB_Buffer(const ZEB_Buffer &other);
    ZEB_Buffer &operator=(const ZEB_Buffer &other);
    ~ZEB_Buffer() override;

    void zebArraySet(void *context, zeb_u32 index, ZEB_Value *value) override;  // does nothing
    // Sets the result to void without releasing what it held.
    void zebArrayGet(void *context, zeb_u32 index, ZEB_Value *result) override;
    zeb_u32 zebArrayGetWidth() override;            // size
    zeb_u32 zebArrayGetHeight() override;           // 1
    zeb_u32 zebArrayGetElementType() override;      // 1
    zeb_u32 zebArrayGetElementByteSize() override;  // 1
    zeb_u32 zebArrayGetStride() override;           // 0
    void *zebArrayGetPointer() override;            // buffer
};

static_assert(sizeof(ZEB_Buffer) == 56);
ZEB_PIN_OFFSET(ZEB_Buffer, stream_word, 24)
ZEB_PIN_OFFSET(ZEB_Buffer, size, 28)
ZEB_PIN_OFFSET(ZEB_Buffer, buffer_word1, 32)
ZEB_PIN_OFFSET(ZEB_Buffer, buffer, 40)
ZEB_PIN_OFFSET(ZEB_Buffer, buffer_word2, 48)

#endif
