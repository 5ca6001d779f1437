// The stand-in host's class families; StandInHost's constructor adds each one.
#ifndef VORNIX_HOST_CLASSES_H
#define VORNIX_HOST_CLASSES_H

namespace vornix_host {

class StandInHost;

void add_value_classes(StandInHost &host);  // strings 12, 36, 37; boxed integer 4, boxed float 10 (values.h)
void add_array_classes(StandInHost &host);  // pixel array, float array (arrays.h)

}  // namespace vornix_host

#endif
