// The iteration interface: not an object of the interface, only a table of its
// own and one word. An object sets one up in its zebIteratorInit.
#ifndef VORNIX_CONTRACT_ITERATOR_H
#define VORNIX_CONTRACT_ITERATOR_H

#include "value.h"

// No object base: no class identifier, no tag, not counted in object_counter; its
// memory comes from the general heap operations.
class ZEB_EXPORT ZEB_Iterator {
public:
    // (table pointer)        installed by the constructors
    zeb_u32 iterator_word;  // meaningless to the library: left unset, carried by copies

    ZEB_Iterator();
    ZEB_Iterator(const ZEB_Iterator &other);
    ZEB_Iterator &operator=(const ZEB_Iterator &other);

    // The table: position 0 the destructor (two slots), then slots 2, 3 and 4.
    /* 0 */ virtual ~ZEB_Iterator();
    /* 1 */ virtual void getNext(ZEB_Value *result);  // sets the result to void
    /* 2 */ virtual void begin();                     // does nothing
    /* 3 */ virtual void end();                       // does nothing
};

static_assert(sizeof(ZEB_Iterator) == 16);
ZEB_PIN_OFFSET(ZEB_Iterator, iterator_word, 8)

#endif
