// What the toolkit's loops reach outside the toolkit. The toolkit declares these; the graphical
// front end defines them (and reaches the forms engine and the extension hooks for it).
#pragma once

#include "platform/Protocol/KeyCodeInput.h"
#include "platform/Uefi.h"

struct PAGE_NODE;
struct ITEM_DESCRIPTOR;

// The navigation command of a key stroke (hook HOOK_MAP_KEY_ACTION with the key table).
UINT32 MapKeyStrokeToAction(KEY_INPUT_RECORD *Key);
// Reduces and applies the forms engine's queued HII package notifications (new, removed and
// changed form sets), oldest first, and clears the engine's pending flag.
VOID HandleFormSetNotifications();

// The front end's page-change request: the flag, the page tree and the item to focus.
extern UINT8 gPageChangePending;
extern PAGE_NODE *gRootPageTree;
extern ITEM_DESCRIPTOR *gPendingFocusItem;
VOID ShowPage(PAGE_NODE *Root, ITEM_DESCRIPTOR *Focus);
// Set to 1 by the front end to end every running modal loop after its iteration.
extern UINT8 gModalStop;
