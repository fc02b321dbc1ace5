// The text application object of the text object model.
#pragma once

#include "platform/Uefi.h"

struct TEXT_APPLICATION;
extern TEXT_APPLICATION *gTextApplication;   // null: none exists

// The class's Destroy, asked to free the object.
VOID DestroyTextApplication(TEXT_APPLICATION *Application);
// Clears the object's running flag byte and keeps it (a nested POST flow still uses it).
VOID ClearTextApplicationFlag(TEXT_APPLICATION *Application);
