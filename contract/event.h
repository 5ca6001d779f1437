// The event record (class 13): a value and two words of the host's.
#ifndef VORNIX_CONTRACT_EVENT_H
#define VORNIX_CONTRACT_EVENT_H

#include "value.h"

// Destruction is the object base's alone: the value is not released, so whoever
// holds an owning value in an event unsets it first.
class ZEB_EXPORT ZEB_Event : public ZEB_Object {
public:
    ZEB_Value value;      // not released by the event
    zeb_u32 event_word1;  // meaningless to the library: left unset, carried by copies
    zeb_u32 event_word2;  // likewise

    ZEB_Event();  // class 13, void value
    ZEB_Event(const ZEB_Event &other);
    ZEB_Event &operator=(const ZEB_Event &other);
    ~ZEB_Event() override;
};

static_assert(sizeof(ZEB_Event) == 56);
ZEB_PIN_OFFSET(ZEB_Event, value, 24)
ZEB_PIN_OFFSET(ZEB_Event, event_word1, 48)
ZEB_PIN_OFFSET(ZEB_Event, event_word2, 52)

#endif
