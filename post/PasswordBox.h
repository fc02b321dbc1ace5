// The character-cell password box shared by the setup-password prompt and the drive-password
// prompt: the framed box, the masked line editor and the error line. When the alternative POST
// front end is present, each of the three is handed to it with the same arguments.
//
// The box's title sits in its top border; the input field is two rows below it, so that a
// label fits on the row above the field and a hint on the row below.
#pragma once

#include "platform/Protocol/KeyCodeInput.h"
#include "platform/Uefi.h"

#define PASSWORD_BOX_ATTRIBUTE 0x1F    // white on blue: the box and the error line
#define PASSWORD_FIELD_ATTRIBUTE 0x71  // blue on light grey: the input field

#define PASSWORD_TITLE_NONE ((EFI_STRING_ID)0xFFFF)

// Draws the box in the text screen (title token from the system's own strings, or
// PASSWORD_TITLE_NONE) and gives the input field's column and row.
VOID DrawPasswordPromptBox(EFI_STRING_ID TitleToken, UINTN FieldWidth, UINTN *Column, UINTN *Row);
// Reads one masked line of at most MaxChars printable characters into Buffer (MaxChars + 1
// characters, zero-filled first). EFI_SUCCESS on Enter, EFI_ABORTED on ESC (the buffer is then
// empty), EFI_NOT_READY when there is no key source (the caller counts a refused try). The
// field starts empty: InitialLength is passed on to the alternative front end only.
EFI_STATUS ReadPasswordLine(CHAR16 *Buffer, UINTN MaxChars, UINTN Column, UINTN Row, UINTN InitialLength);
// Writes the message token over one row of Width cells at the field; with WaitForEnter, waits
// for Enter (other keys are dropped) and blanks the row again.
VOID ShowPasswordError(UINTN Width, EFI_STRING_ID MessageToken, UINTN Column, UINTN Row, UINT8 WaitForEnter);

// Width in cells of one of the system's own strings (0 when it cannot be read).
UINTN PasswordTextColumns(EFI_STRING_ID Token);
// Writes one of the system's own strings at (Column, Row) in the box's attribute, cut to Width
// cells, and flushes the row.
VOID DrawPasswordBoxText(EFI_STRING_ID Token, UINTN Column, UINTN Row, UINTN Width);
// The next key stroke from the key-code input protocol, polling (the prompts also run inside
// notify functions, where waiting for an event is not allowed). EFI_NOT_READY without a key
// source.
EFI_STATUS WaitForPasswordKey(KEY_INPUT_RECORD *Key);
// Overwrites a buffer that held password text; the compiler may not drop it.
VOID WipePasswordBuffer(VOID *Buffer, UINTN Size);
