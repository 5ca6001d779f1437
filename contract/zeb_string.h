// The byte string of the object interface (class 12). Its operations work on the
// record fields alone, so they serve host-made strings as well as the plug-in's.
#ifndef VORNIX_CONTRACT_ZEB_STRING_H
#define VORNIX_CONTRACT_ZEB_STRING_H

#include "object.h"

// The string frees its characters whenever it lets go of them.
#define ZEB_STRING_OWNS_CHARS 0x80000000u
// A mark that copy() from another string carries over.
#define ZEB_STRING_MARK 0x01000000u
// The hash key of a string whose key is not computed yet.
#define ZEB_STRING_KEY_NONE 0xFFFFFFFFu

class ZEB_EXPORT ZEB_String : public ZEB_Object {
public:
    zeb_u32 buffer_size;   // bytes of the string's own buffer; 0 when none or visiting
    zeb_u32 buffer_flags;  // ZEB_STRING_OWNS_CHARS, ZEB_STRING_MARK
    zeb_u32 length;        // bytes of the text including its zero; 0 = no text
    zeb_u32 key;           // cached hash key; ZEB_STRING_KEY_NONE = not computed
    char *chars;           // the characters, or null
    zeb_u64 extra;         // never read or written by the string operations

    ZEB_String();
    // Record copies are shallow: the copy refers to the same characters but never owns
    // them (ZEB_STRING_OWNS_CHARS is cleared in it), so only the original frees them.
    ZEB_String(const ZEB_String &other);
    // Releases the target's own characters first (unless it owns the very buffer the
    // source refers to, which it keeps), then copies as the copy constructor does.
    ZEB_String &operator=(const ZEB_String &other);
    ~ZEB_String() override;

    // Operations that take a heap buffer for the string set ZEB_STRING_OWNS_CHARS.
    // Sizes that would not fit in 32 bits fail with 0 and leave the string unchanged.

    zeb_s32 alloc(zeb_u32 size);
    zeb_s32 realloc(zeb_u32 size);
    zeb_s32 createEmpty();
    zeb_s32 empty();
    void free();
    void visit(const char *text);
    zeb_s32 copy(const ZEB_String *other);
    zeb_s32 copy(const char *text);
    zeb_s32 append(const ZEB_String *other);
    zeb_s32 append(const char *text);
    zeb_s32 compare(const ZEB_String *other);
    zeb_s32 compare(const char *text);
    void genKey();
    zeb_u32 getKey();
    zeb_u32 sum() const;
    zeb_s32 indexOf(char c, zeb_u32 start) const;
    zeb_s32 lastIndexOf(char c, zeb_u32 start) const;
    zeb_s32 substring(ZEB_String *target, zeb_u32 start, zeb_u32 count) const;
    void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void fixLength();
};

static_assert(sizeof(ZEB_String) == 56, "string records are laid out back to back, 56 bytes each");
ZEB_PIN_OFFSET(ZEB_String, buffer_size, 24)
ZEB_PIN_OFFSET(ZEB_String, buffer_flags, 28)
ZEB_PIN_OFFSET(ZEB_String, length, 32)
ZEB_PIN_OFFSET(ZEB_String, key, 36)
ZEB_PIN_OFFSET(ZEB_String, chars, 40)
ZEB_PIN_OFFSET(ZEB_String, extra, 48)

#endif
