// Drivers' callbacks over the controls of the parsed pages, and the refresh events of
// questions that name a refresh event group.
#pragma once

#include "platform/Uefi.h"

#define CALLBACK_CHANGING 1
#define CALLBACK_RETRIEVE 2
#define CALLBACK_FORM_OPEN 3
#define CALLBACK_FORM_CLOSE 4

typedef struct {
  EFI_EVENT Event;
  VOID *Buffer;
} REFRESH_EVENT_ENTRY;

extern REFRESH_EVENT_ENTRY *gRefreshEvents;   // null until a page creates one
extern UINTN gRefreshEventCount;
extern UINT8 gInCallback;                     // set while a driver's Config Access Callback runs

// Runs the driver callback of the given kind for every interactive control.
VOID InvokeAllControlCallbacks(UINTN Kind);
