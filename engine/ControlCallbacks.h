// Drivers' callbacks (UEFI 2.x HII Config Access "Callback") for the interactive questions of
// the parsed pages: changing and changed, retrieve, form open and close, and the defaults
// actions, with the question's old value kept in storage during the call and the new one in
// the call's value.
#pragma once

#include "engine/RefreshEvents.h"
#include "engine/SetupData.h"
#include "platform/Ifr.h"
#include "platform/Uefi.h"

// Engine callback kinds.
#define CALLBACK_CHANGING 1   // EFI_BROWSER_ACTION_CHANGING, then CHANGED when the driver accepts
#define CALLBACK_RETRIEVE 2
#define CALLBACK_FORM_OPEN 3
#define CALLBACK_FORM_CLOSE 4
#define CALLBACK_DEFAULT_STANDARD 0x1000
#define CALLBACK_DEFAULT_MANUFACTURING 0x1001

extern UINT8 gInCallback;                 // set while a driver's Callback or a sweep of them runs
extern UINTN gCurrentBrowserAction;       // action of the Callback in progress
// Set by ProcessActionRequest when a request discarded the form's values; cleared before each
// callback. A discarded value is not written back.
extern UINT8 gActionRequestDiscarded;
// Entries of the ordered list being edited, recorded by the ordered-list control before its
// callback; 0: the question's MaxContainers.
extern UINTN gOrderedListEntryCount;

// Runs the owning driver's Callback of the given kind for the control (question QuestionId).
// EFI_UNSUPPORTED for an unknown kind; the lookup status for a form set without Config Access.
EFI_STATUS InvokeControlCallback(CONTROL_INFO *Control, UINT16 QuestionId, UINTN Kind);
// CHANGING with an OTHER value holding the control's prompt token (a selected statement).
EFI_STATUS InvokeControlSelectCallback(CONTROL_INFO *Control, UINT16 QuestionId);
// InvokeControlCallback for every interactive control of every page with an HII handle, in
// page and control order, with gInCallback set throughout and no old value kept.
VOID InvokeAllControlCallbacks(UINTN Kind);
// Calls the Config Access Callback of the driver behind HiiHandle, then applies the form-set
// changes the driver left and carries out its action request (whose status is returned).
EFI_STATUS CallConfigAccessCallback(EFI_HII_HANDLE HiiHandle, UINT16 QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                    UINTN Action);

// Keeps the interactive control's current storage bytes as the old value for the next
// InvokeControlCallback (null only forgets the kept value).
VOID SaveControlOldValue(CONTROL_INFO *Control);
// Keeps a typed-in text (a password) as the value of the next InvokeControlCallback.
VOID SaveControlNewValue(CONTROL_INFO *Control, const CHAR16 *Text);
// Zeroes and frees both kept values.
VOID FreeKeptControlValues();

// Carries out a driver's action request (engine/ActionRequests.cpp): the discard requests set
// gActionRequestDiscarded, the last request is kept in gLastActionRequest.
EFI_STATUS ProcessActionRequest(EFI_BROWSER_ACTION_REQUEST Request);
extern EFI_BROWSER_ACTION_REQUEST gLastActionRequest;
