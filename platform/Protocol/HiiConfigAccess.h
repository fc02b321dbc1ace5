// HII Configuration Access protocol (UEFI 2.x): installed by a driver on the handle of its
// form set's device path.
#pragma once

#include "platform/UefiTables.h"
#include "platform/Ifr.h"

// Declares the callbacks through which a driver exposes its settings to the HII configuration
// system. Extraction turns current settings into a configuration string, routing applies such a
// string, and Callback handles individual questions while a form is in use.
inline EFI_GUID gEfiHiiConfigAccessProtocolGuid = {0x330d4706, 0xf2a0, 0x4e4f, {0xa3, 0x69, 0xb6, 0x6f, 0xa8, 0xd5, 0x43, 0x85}};

struct EFI_HII_CONFIG_ACCESS_PROTOCOL;

// Progress points into the caller's Request string, at the place where parsing stopped, so it must
// not be freed. Results is a separate allocation that the caller releases.
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_EXTRACT_CONFIG)(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                          IN CONST EFI_STRING Request, OUT EFI_STRING *Progress,
                                                          OUT EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_ROUTE_CONFIG)(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                        IN CONST EFI_STRING Configuration,
                                                        OUT EFI_STRING *Progress);
// Type tells which member of the Value union is valid, and must be checked before reading or
// changing it.
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_FORM_CALLBACK)(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                         IN EFI_BROWSER_ACTION Action,
                                                         IN EFI_QUESTION_ID QuestionId, IN UINT8 Type,
                                                         IN OUT EFI_IFR_TYPE_VALUE *Value,
                                                         OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest);

struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  EFI_HII_ACCESS_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_ACCESS_ROUTE_CONFIG RouteConfig;
  EFI_HII_ACCESS_FORM_CALLBACK Callback;
};
