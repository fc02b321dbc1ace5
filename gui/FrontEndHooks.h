// What the toolkit takes from the front end and from the driver core below it, which it may not
// call itself: the front end fills these in (frontend/ToolkitServices.cpp and its resources).
#pragma once

#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Uefi.h"

class CTypeface;

// The screen's scale against 1024 x 768 (1.0 at that size).
extern float gScreenScaleX;
extern float gScreenScaleY;

// The typeface registry that labels select from: records of a 16-byte key and a typeface; the
// first record is the default face.
typedef struct {
  UINT8 Key[16];
  UINT64 Reserved;
  CTypeface *Typeface;  // at byte 24
  UINT64 Reserved2;
} TYPEFACE_RECORD;
static_assert(sizeof(TYPEFACE_RECORD) == 40);
extern UINT16 gLabelTypefaceCount;
extern TYPEFACE_RECORD *gLabelTypefaces;

// The system's BMP decoder: 32-bit Blt pixels in a buffer it allocates from the pool when
// *Pixels is null.
typedef EFI_STATUS (*GUI_DECODE_BMP)(CONST VOID *Image, UINTN ImageSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Pixels,
                                     UINTN *BufferSize, UINTN *Height, UINTN *Width);
extern GUI_DECODE_BMP gGuiDecodeBmp;

// The raw section of a firmware-volume file from the first of the volumes that has it (*Buffer
// from the pool); the handle buffer is always freed.
typedef EFI_STATUS (*GUI_READ_FV_RAW_SECTION)(CONST EFI_GUID *FileGuid, VOID **Buffer, UINTN *Size, UINTN HandleCount,
                                              EFI_HANDLE *HandleBuffer);
extern GUI_READ_FV_RAW_SECTION gGuiReadFvRawSection;
