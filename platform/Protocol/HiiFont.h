// HII Font protocol (UEFI 2.x, "HII Font Protocol").
#pragma once

#include "platform/UefiTables.h"
#include "platform/HiiPackages.h"

// Declares text rendering, turning strings or single characters into bitmaps using fonts
// registered in the HII database. StringToImage takes text directly, while StringIdToImage first
// resolves it from a package list and language. Both draw into a new image or an existing one, and
// GetFontInfo finds a font whose description can be passed to them as StringInfo.
inline EFI_GUID gEfiHiiFontProtocolGuid = {0xe9ca4775, 0x8657, 0x47fc, {0x97, 0xe7, 0x7e, 0xd6, 0x5a, 0x08, 0x43, 0x24}};

typedef UINT32 EFI_HII_OUT_FLAGS;

#define EFI_HII_OUT_FLAG_CLIP 0x00000001u
#define EFI_HII_OUT_FLAG_WRAP 0x00000002u
// The two CLEAN flags refine clipping by leaving out partly visible rows or characters, and are
// valid only along with EFI_HII_OUT_FLAG_CLIP: 0x5 requests clipping with whole rows. CLEAN_X also
// conflicts with WRAP.
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_Y 0x00000004u
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_X 0x00000008u
#define EFI_HII_OUT_FLAG_TRANSPARENT 0x00000010u
#define EFI_HII_IGNORE_IF_NO_GLYPH 0x00000020u
#define EFI_HII_IGNORE_LINE_BREAK 0x00000040u
// With this flag the output goes to the screen member of the image record instead of a bitmap, so
// *Blt must already describe a target.
#define EFI_HII_DIRECT_TO_SCREEN 0x00000080u

typedef VOID *EFI_FONT_HANDLE;

struct EFI_HII_FONT_PROTOCOL;

// *Blt NULL: the callee allocates the image record and its bitmap from pool.
typedef EFI_STATUS(EFIAPI *EFI_HII_STRING_TO_IMAGE)(IN CONST EFI_HII_FONT_PROTOCOL *This, IN EFI_HII_OUT_FLAGS Flags,
                                                    IN CONST EFI_STRING String,
                                                    IN CONST EFI_FONT_DISPLAY_INFO *StringInfo OPTIONAL,
                                                    IN OUT EFI_IMAGE_OUTPUT **Blt, IN UINTN BltX, IN UINTN BltY,
                                                    OUT EFI_HII_ROW_INFO **RowInfoArray OPTIONAL,
                                                    OUT UINTN *RowInfoArraySize OPTIONAL,
                                                    OUT UINTN *ColumnInfoArray OPTIONAL);
// RowInfoArray is allocated for the caller to free, but ColumnInfoArray is the caller's own buffer
// and needs one element per character of the string.
typedef EFI_STATUS(EFIAPI *EFI_HII_STRING_ID_TO_IMAGE)(IN CONST EFI_HII_FONT_PROTOCOL *This, IN EFI_HII_OUT_FLAGS Flags,
                                                       IN EFI_HII_HANDLE PackageList, IN EFI_STRING_ID StringId,
                                                       IN CONST CHAR8 *Language,
                                                       IN CONST EFI_FONT_DISPLAY_INFO *StringInfo OPTIONAL,
                                                       IN OUT EFI_IMAGE_OUTPUT **Blt, IN UINTN BltX, IN UINTN BltY,
                                                       OUT EFI_HII_ROW_INFO **RowInfoArray OPTIONAL,
                                                       OUT UINTN *RowInfoArraySize OPTIONAL,
                                                       OUT UINTN *ColumnInfoArray OPTIONAL);
// A missing glyph produces the replacement character with a warning status, so testing for
// EFI_SUCCESS alone would discard a usable image.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_GLYPH)(IN CONST EFI_HII_FONT_PROTOCOL *This, IN CONST CHAR16 Char,
                                              IN CONST EFI_FONT_DISPLAY_INFO *StringInfo,
                                              OUT EFI_IMAGE_OUTPUT **Blt, OUT UINTN *Baseline OPTIONAL);
// FontHandle is the search cursor: start with a NULL handle and pass the updated one back to
// continue.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_FONT_INFO)(IN CONST EFI_HII_FONT_PROTOCOL *This,
                                                  IN OUT EFI_FONT_HANDLE *FontHandle,
                                                  IN CONST EFI_FONT_DISPLAY_INFO *StringInfoIn OPTIONAL,
                                                  OUT EFI_FONT_DISPLAY_INFO **StringInfoOut,
                                                  IN CONST EFI_STRING String OPTIONAL);

struct EFI_HII_FONT_PROTOCOL {
  EFI_HII_STRING_TO_IMAGE StringToImage;
  EFI_HII_STRING_ID_TO_IMAGE StringIdToImage;
  EFI_HII_GET_GLYPH GetGlyph;
  EFI_HII_GET_FONT_INFO GetFontInfo;
};
