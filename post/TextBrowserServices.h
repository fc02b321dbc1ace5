// Services of the POST side that the text page browser's controls call: the drive passwords and
// the legacy device order's neighbours (the special controls' actions are in
// post/SpecialControlActions.h, the drive state refresh in post/DrivePasswords.h).
#pragma once

#include "engine/SetupData.h"
#include "platform/Uefi.h"

// Drive passwords of the drive-security question (variable index 6).
// Sets (non-empty text) or clears the current drive's password; EFI_UNSUPPORTED for a control of
// another variable.
EFI_STATUS ChangeDrivePassword(CONTROL_INFO *Control, CHAR16 *Password);
// Checks the drive-password state of a drive-security control; with a text and Mode 1, tries to
// unlock the drive with it. EFI_SUCCESS on success.
EFI_STATUS CheckDrivePassword(CONTROL_INFO *Control, CHAR16 *Password, UINT8 Mode);

// The device value next to the legacy-group question's position in the current group, up or
// down; the position's own value at either end or before the disabled marker.
EFI_STATUS GetAdjacentLegacyDevice(CONTROL_INFO *Control, BOOLEAN Up, UINT16 *Value);
