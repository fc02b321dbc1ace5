#include "post/ConsoleStartup.h"
#include "textui/TextApplication.h"

// Replaced by the text application work, which also sets the layout values of the text
// controls; until then only the text mode is selected.
__attribute__((weak)) VOID InitScreenLayout() { SelectTextMode(); }
