// A shared object whose ZEB_Init is data: calling it would jump into a variable.
extern "C" {
__attribute__((visibility("default"))) unsigned char ZEB_Init[64] = {0xFF, 0xFF};
}
