// A shared object without the plug-in entry: the validator must refuse it as input.
extern "C" __attribute__((visibility("default"))) int not_a_plugin_entry() { return 0; }
