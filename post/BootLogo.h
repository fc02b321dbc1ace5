// The boot logo: the logo screen that the handlers of HOOK_DRAW_POST_LOGO draw (logo, OEM
// badges, the setup prompt, the prompt image of very high resolutions), the text POST screen
// with its logo, and the boot-logo ACPI table (BGRT) that lets the operating system keep the
// logo on screen, with its invalidation whenever the picture changes and its removal. The hook
// handlers themselves are declared in post/BoardHooks.h.
#pragma once

#include "platform/Protocol/AcpiTable.h"
#include "platform/Uefi.h"

// Firmware-volume files (raw sections) of the board's pictures.
inline EFI_GUID gQuietBootLogoFileGuid = {0x7bb28b99, 0x61bb, 0x11d5, {0x9a, 0x5d, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline EFI_GUID gTextScreenLogoFileGuid = {0x63819805, 0x67bb, 0x46ef, {0xaa, 0x8d, 0x15, 0x24, 0xa1, 0x9a, 0x01, 0xe4}};
inline EFI_GUID gPromptImageFileGuid = {0x88eab212, 0xc64f, 0x4de0, {0xb8, 0x3c, 0x0d, 0xbe, 0x61, 0x4e, 0xea, 0xcc}};
// "SIBoardItemControl", 29 bytes: byte 7 non-zero keeps the setup prompt.
inline EFI_GUID gBoardItemControlVariableGuid = {0x0024fd50, 0x3bc1, 0x436c, {0xbd, 0xdd, 0x2c, 0x92, 0x51, 0x5c, 0x12, 0x85}};
#define BOARD_ITEM_CONTROL_SIZE 29
#define BOARD_ITEM_CONTROL_KEEP_PROMPT 7
// Event group signalled when the text output is ready after the logo.
inline EFI_GUID gTextOutputReadyEventGroupGuid = {0x1bb13967, 0x8b24, 0x411b, {0x98, 0x28, 0x18, 0xd2, 0x85, 0xa9, 0xcc, 0x4d}};

// Screens of this size and more show the prompt image instead of the prompt line.
#define HIGH_RESOLUTION_WIDTH 3840
#define HIGH_RESOLUTION_HEIGHT 2160
#define SETUP_PROMPT_TEXT u"Please press DEL or F2 to enter UEFI BIOS setting"
#define SETUP_PROMPT_MARGIN_Y 60
#define SETUP_PROMPT_COLOUR 0x989898u
// The cells of the text POST screen on the graphics screen.
#define TEXT_CELL_WIDTH 8
#define TEXT_CELL_HEIGHT 19

// The boot-logo table (ACPI BGRT), 56 bytes.
#pragma pack(push, 1)
typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  UINT16 Version;
  UINT8 Status;          // 1 displayed, 0 no longer
  UINT8 ImageType;       // 0 bitmap
  UINT64 ImageAddress;   // the 24-bit BMP of the drawn region
  UINT32 ImageOffsetX;
  UINT32 ImageOffsetY;
} BOOT_GRAPHICS_TABLE;
#pragma pack(pop)
static_assert(sizeof(BOOT_GRAPHICS_TABLE) == 56);
#define BOOT_GRAPHICS_STATUS_DISPLAYED 1

// The installed table (null when none) and its ACPI table key; handed to the alternative POST
// front end by reference.
extern BOOT_GRAPHICS_TABLE *gBootGraphicsTable;
extern UINTN gBootGraphicsTableKey;

// A new table (pool) for the BMP at the drawn region's left and top edges; *Length 56.
BOOT_GRAPHICS_TABLE *BuildBootGraphicsTable(UINT64 BmpAddress, UINT32 X, UINT32 Y, UINTN *Length);
// Installs a table for the BMP through the ACPI Table protocol and keeps it. On failure nothing
// is kept and the caller still owns the BMP; EFI_ALREADY_STARTED when a table is kept already.
EFI_STATUS InstallBootGraphicsTable(VOID *Bmp, UINT32 X, UINT32 Y);
// Marks the kept table not displayed (checksum recomputed) and republishes it: uninstall, then
// install again under a new key. A failed uninstall leaves everything as it was; a failed
// install keeps the table with a cleared key.
VOID InvalidateBootGraphicsTable();
// TRUE while a kept table says that the logo is displayed.
BOOLEAN BootGraphicsTableDisplayed();
// Uninstalls the table and frees it and its BMP (before a legacy boot).
VOID RemoveBootGraphicsTable();
// The 8-bit sum of a buffer.
UINT8 AcpiByteSum(CONST VOID *Buffer, UINTN Size);

// The text POST screen: text mode, the console cleared, the text-screen logo at the top left of
// the text area, the POST text below it, HOOK_AFTER_LOGO_DRAW.
VOID DrawFirmwareLogo();
// The raw section of a file of the firmware volumes (new pool), or EFI_NOT_FOUND.
EFI_STATUS ReadBoardImageFile(CONST EFI_GUID *FileGuid, VOID **Data, UINTN *Size);
// The logo screen's state (a fresh load of the image).
VOID ResetBootLogoState();
