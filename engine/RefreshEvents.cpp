// Refresh event groups of questions.
#include <string.h>

#include "engine/RefreshEvents.h"

#include "engine/ControlCallbacks.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/PageData.h"
#include "platform/Ifr.h"

// The table is reallocated by one entry at each successful registration, so a pointer into it does
// not outlive the next RegisterControlRefreshEvent.
REFRESH_EVENT_ENTRY *gRefreshEvents;
UINTN gRefreshEventCount;

// The group GUID of the first REFRESH_ID in the question's own scope.
static BOOLEAN FindRefreshGroup(const CONTROL_INFO *Control, EFI_GUID *Group) {
  // The walk starts behind the question's own opcode at depth 1. A nested opcode that opens a
  // scope raises the depth to 2, its END brings it back to 1, and the question's own END makes it
  // 0 and stops the loop. A REFRESH_ID at depth 2 is therefore passed over.
  const UINT8 *op = (const UINT8 *)(UINTN)Control->OpcodeAddress;
  if (op == nullptr) return FALSE;
  const UINT8 *end = FindIfrPackageEnd(op);
  UINTN length = IfrCheckedLength(op, end);
  if (length == 0 || !IfrHasScope(op)) return FALSE;
  UINTN depth = 1;
  for (const UINT8 *at = op + length; at < end && depth > 0;) {
    UINTN l = IfrCheckedLength(at, end);
    if (l == 0) return FALSE;
    // The GUID follows the 2-byte opcode header, so 2 + 16 = 18 bytes must be present before it is
    // copied.
    if (depth == 1 && at[0] == EFI_IFR_REFRESH_ID_OP && l >= 2 + sizeof(EFI_GUID)) {
      memcpy(Group, at + 2, sizeof *Group);
      return TRUE;
    }
    if (at[0] == EFI_IFR_END_OP) --depth;
    else if (IfrHasScope(at)) ++depth;
    at += l;
  }
  return FALSE;
}

EFI_STATUS RegisterControlRefreshEvent(CONTROL_INFO *Control) {
  if (Control == nullptr) return EFI_INVALID_PARAMETER;
  EFI_GUID group;
  if (!FindRefreshGroup(Control, &group)) return EFI_UNSUPPORTED;
  // Both blocks are allocated before the event is created, so running out of memory never leaves
  // an event that has no table entry.
  CONTROL_INFO *copy = (CONTROL_INFO *)AllocateZeroPool(sizeof(CONTROL_INFO));
  REFRESH_EVENT_ENTRY *table =
      (REFRESH_EVENT_ENTRY *)AllocateZeroPool((gRefreshEventCount + 1) * sizeof(REFRESH_EVENT_ENTRY));
  if (copy == nullptr || table == nullptr) {
    if (copy != nullptr) FreePool(copy);
    if (table != nullptr) FreePool(table);
    return EFI_OUT_OF_RESOURCES;
  }
  memcpy(copy, Control, sizeof *copy);
  EFI_EVENT event = nullptr;
  EFI_STATUS status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RefreshControlOnEvent, copy, &group, &event);
  if (EFI_ERROR(status) || event == nullptr) {
    FreePool(copy);
    FreePool(table);
    return EFI_UNSUPPORTED;
  }
  // The old entries move by value. Events hold the address of their copy, not of their table
  // entry, so moving the table does not disturb them.
  if (gRefreshEvents != nullptr) {
    memcpy(table, gRefreshEvents, gRefreshEventCount * sizeof(REFRESH_EVENT_ENTRY));
    FreePool(gRefreshEvents);
  }
  table[gRefreshEventCount].Event = event;
  table[gRefreshEventCount].Buffer = copy;
  gRefreshEvents = table;
  ++gRefreshEventCount;
  return EFI_SUCCESS;
}

VOID EFIAPI RefreshControlOnEvent(EFI_EVENT Event, VOID *Context) {
  CONTROL_INFO *control = (CONTROL_INFO *)Context;
  if (control == nullptr) return;
  SyncControlWithStorage(control);
  // A group signalled from inside a driver's callback does not call a driver again.
  if ((control->Flags & CONTROL_FLAG_INTERACTIVE) && !gInCallback) {
    SaveControlOldValue(control);
    InvokeControlCallback(control, control->QuestionId, CALLBACK_CHANGING);
  }
}

VOID CloseRefreshEvents() {
  if (gRefreshEvents == nullptr) {
    gRefreshEventCount = 0;
    return;
  }
  for (UINTN i = 0; i < gRefreshEventCount; ++i) {
    // An event that would not close may still fire: its copy is left to it rather than freed.
    if (gRefreshEvents[i].Event != nullptr && EFI_ERROR(gBS->CloseEvent(gRefreshEvents[i].Event))) continue;
    gRefreshEvents[i].Event = nullptr;
    FreePoolAndClear(&gRefreshEvents[i].Buffer);
  }
  // The table can go even when an event stayed open, because that event's context is the copy
  // itself.
  FreePool(gRefreshEvents);
  gRefreshEvents = nullptr;
  gRefreshEventCount = 0;
}
