// The event record: it owns nothing.
#include "event.h"

ZEB_Event::ZEB_Event() { class_id = ZEB_CLASS_EVENT; }

ZEB_Event::ZEB_Event(const ZEB_Event &other)
    : ZEB_Object(other), value(other.value), event_word1(other.event_word1), event_word2(other.event_word2) {}

ZEB_Event &ZEB_Event::operator=(const ZEB_Event &other) {
    ZEB_Object::operator=(other);
    value = other.value;
    event_word1 = other.event_word1;
    event_word2 = other.event_word2;
    return *this;
}

ZEB_Event::~ZEB_Event() {}
