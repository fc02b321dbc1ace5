#include "textui/TextApplication.h"

TEXT_APPLICATION *gTextApplication;

// Filled in by the text application work: no object is ever created yet.
VOID DestroyTextApplication(TEXT_APPLICATION *Application) {}
VOID ClearTextApplicationFlag(TEXT_APPLICATION *Application) {}
