// What the toolkit's loops reach through the front end: the key-action hook and the forms
// engine's queue of package notifications.
#include "engine/FormSetNotifications.h"
#include "engine/Hooks.h"
#include "gui/FrontEndLinks.h"

UINT32 MapKeyStrokeToAction(KEY_INPUT_RECORD *Key) { return MapKeyActionHook(Key); }

VOID HandleFormSetNotifications() { HandlePackageNotifications(); }
