// The stream base and the byte buffer: copies and the buffer's array answers.
#include "../contract/stream.h"

// stream_word stays unset: the host sets it in the streams it makes.
ZEB_StreamBase::ZEB_StreamBase() {}

ZEB_StreamBase::ZEB_StreamBase(const ZEB_StreamBase &) = default;

ZEB_StreamBase::ZEB_StreamBase(ZEB_StreamBase &&other) : ZEB_StreamBase(static_cast<const ZEB_StreamBase &>(other)) {}

ZEB_StreamBase &ZEB_StreamBase::operator=(const ZEB_StreamBase &) = default;

ZEB_StreamBase &ZEB_StreamBase::operator=(ZEB_StreamBase &&other) {
    return *this = static_cast<const ZEB_StreamBase &>(other);
}

ZEB_StreamBase::~ZEB_StreamBase() {}

// size, buffer and the words stay unset: the host sets them in the buffers it makes.
ZEB_Buffer::ZEB_Buffer() {}

ZEB_Buffer::ZEB_Buffer(const ZEB_Buffer &) = default;

ZEB_Buffer &ZEB_Buffer::operator=(const ZEB_Buffer &) = default;

ZEB_Buffer::~ZEB_Buffer() {}

void ZEB_Buffer::zebArraySet(void *, zeb_u32, ZEB_Value *) {}

void ZEB_Buffer::zebArrayGet(void *, zeb_u32, ZEB_Value *result) { result->initVoid(); }

zeb_u32 ZEB_Buffer::zebArrayGetWidth() { return size; }

zeb_u32 ZEB_Buffer::zebArrayGetHeight() { return 1; }

zeb_u32 ZEB_Buffer::zebArrayGetElementType() { return 1; }

zeb_u32 ZEB_Buffer::zebArrayGetElementByteSize() { return 1; }

zeb_u32 ZEB_Buffer::zebArrayGetStride() { return 0; }

void *ZEB_Buffer::zebArrayGetPointer() { return buffer; }
