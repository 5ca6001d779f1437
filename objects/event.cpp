// The event record: it owns nothing.
#include "../contract/event.h"

ZEB_Event::ZEB_Event() { class_id = ZEB_CLASS_EVENT; }

ZEB_Event::ZEB_Event(const ZEB_Event &) = default;

ZEB_Event &ZEB_Event::operator=(const ZEB_Event &) = default;

ZEB_Event::~ZEB_Event() {}
