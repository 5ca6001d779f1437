// The boxed numbers' members, one set per entry of ZEB_BOXED_NUMBERS.
#include "../contract/boxed.h"

// Moving casts the source to const and so copies it: a box moved from keeps its number. The
// default constructor's body sets no number; HostBoxed stores its own 0.
#define ZEB_DEFINE_BOXED(Name, Type)                                                         \
    Name::Name() {}                                                                          \
    Name::Name(const Name &) = default;                                                      \
    Name::Name(Name &&other) : Name(static_cast<const Name &>(other)) {}                     \
    Name &Name::operator=(const Name &) = default;                                           \
    Name &Name::operator=(Name &&other) { return *this = static_cast<const Name &>(other); } \
    Name::~Name() {}

ZEB_BOXED_NUMBERS(ZEB_DEFINE_BOXED)
#undef ZEB_DEFINE_BOXED
