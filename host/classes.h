// The kit host's class families; Host's constructor adds each one.
// Internal to the kit: not installed.
#ifndef VORNIX_HOST_CLASSES_H
#define VORNIX_HOST_CLASSES_H

namespace vornix::host {

class Host;

void add_value_classes(Host &host);      // strings 12, 36, 37; boxed numbers 4, 5, 10, 11 (values.h)
void add_array_classes(Host &host);      // pixel 25, float 20, integer 19, string 21, value 24 arrays (arrays.h)
void add_container_classes(Host &host);  // list node 15, tree node 16, event 13, buffer 31 (containers.h)

}  // namespace vornix::host

#endif
