// Refresh event groups of questions (UEFI 2.x "EFI_IFR_REFRESH_ID"): when another driver
// signals the group, the question is read again from storage and, for an interactive one,
// its driver is told of the value.
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"

typedef struct {
  EFI_EVENT Event;
  VOID *Buffer;   // the control's 64-byte head, the event's context
} REFRESH_EVENT_ENTRY;
static_assert(sizeof(REFRESH_EVENT_ENTRY) == 16);

extern REFRESH_EVENT_ENTRY *gRefreshEvents;   // null until a question registers one
extern UINTN gRefreshEventCount;

// Creates a notify-signal event at TPL_CALLBACK in the group the question's REFRESH_ID names,
// with a copy of the control's head as context, and keeps it in gRefreshEvents.
// EFI_UNSUPPORTED when the question names no group or no event could be created.
EFI_STATUS RegisterControlRefreshEvent(CONTROL_INFO *Control);
// The events' notify function.
VOID EFIAPI RefreshControlOnEvent(EFI_EVENT Event, VOID *Context);
// Closes every refresh event, then frees the copies and the table. Run before the parsed forms
// that the copies point into are freed, so no later signal reaches a freed package.
VOID CloseRefreshEvents();
