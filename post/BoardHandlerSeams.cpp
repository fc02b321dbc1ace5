// Least bodies of the board's hook handlers and of the POST defaults whose work has not landed
// yet. Each is weak, so that the code of its feature replaces it under the same name.
#include "post/BoardHooks.h"

// The secondary POST timer: nothing creates it.
__attribute__((weak)) VOID CancelPostTimer() {}
