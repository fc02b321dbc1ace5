// The text application object of the text object model.
#pragma once

#include "platform/Uefi.h"

struct TEXT_APPLICATION;
extern TEXT_APPLICATION *gTextApplication;   // null: none exists

// The class's Destroy, asked to free the object.
VOID DestroyTextApplication(TEXT_APPLICATION *Application);
// Clears the object's running flag byte and keeps it (a nested POST flow still uses it).
VOID ClearTextApplicationFlag(TEXT_APPLICATION *Application);
// Selects the text mode of the text screen's size and sets the screen-layout values of the text
// controls for 80 or 100 columns.
VOID InitScreenLayout();
