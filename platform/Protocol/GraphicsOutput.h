// Graphics Output protocol (UEFI 2.x, "Graphics Output Protocol").
#pragma once

#include "platform/UefiTables.h"
#include "platform/GraphicsPixel.h"

// Declares the display interface used to choose a video mode and draw pixels, either through Blt
// or directly in the frame buffer. Callers enumerate modes with QueryMode, select one with
// SetMode, and then read geometry and addresses through the Mode pointer. Values cached from that
// structure must be read again after a mode change.
inline EFI_GUID gEfiGraphicsOutputProtocolGuid = {0x9042a9de, 0x23dc, 0x4a38, {0x96, 0xfb, 0x7a, 0xde, 0xd0, 0x80, 0x51, 0x6a}};

typedef struct {
  UINT32 RedMask;
  UINT32 GreenMask;
  UINT32 BlueMask;
  UINT32 ReservedMask;
} EFI_PIXEL_BITMASK;

typedef enum {
  PixelRedGreenBlueReserved8BitPerColor,
  PixelBlueGreenRedReserved8BitPerColor,
  PixelBitMask,
  // No directly addressable frame buffer exists in this format, so drawing has to go through Blt.
  PixelBltOnly,
  PixelFormatMax
} EFI_GRAPHICS_PIXEL_FORMAT;

typedef struct {
  UINT32 Version;
  UINT32 HorizontalResolution;
  UINT32 VerticalResolution;
  EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
  // The masks carry meaning only when PixelFormat is PixelBitMask; the two 8-bit formats already
  // fix the channel positions.
  EFI_PIXEL_BITMASK PixelInformation;
  // The stride can exceed the visible width. With 1366 visible pixels and a stride of 1376, pixel
  // (10, 2) is at index 2 * 1376 + 10 = 2762; using 1366 would skew the picture.
  UINT32 PixelsPerScanLine;
} EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

typedef struct {
  // Mode numbers run from 0 to MaxMode - 1, so this is a count and not itself a valid mode.
  UINT32 MaxMode;
  UINT32 Mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info;
  UINTN SizeOfInfo;
  EFI_PHYSICAL_ADDRESS FrameBufferBase;
  UINTN FrameBufferSize;
} EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE;

typedef enum {
  EfiBltVideoFill,
  EfiBltVideoToBltBuffer,
  EfiBltBufferToVideo,
  EfiBltVideoToVideo,
  EfiGraphicsOutputBltOperationMax
} EFI_GRAPHICS_OUTPUT_BLT_OPERATION;

struct EFI_GRAPHICS_OUTPUT_PROTOCOL;

// *Info is pool memory that the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE)(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                                                                    IN UINT32 ModeNumber, OUT UINTN *SizeOfInfo,
                                                                    OUT EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);
typedef EFI_STATUS(EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE)(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                                                                  IN UINT32 ModeNumber);
// Delta is the byte length of one BltBuffer row; 0 means Width * sizeof(pixel).
typedef EFI_STATUS(EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT)(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                                                             IN OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer OPTIONAL,
                                                             IN EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation,
                                                             IN UINTN SourceX, IN UINTN SourceY,
                                                             IN UINTN DestinationX, IN UINTN DestinationY,
                                                             IN UINTN Width, IN UINTN Height,
                                                             IN UINTN Delta OPTIONAL);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
  EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE QueryMode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE SetMode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT Blt;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE *Mode;
};

// Nine 32-bit quantities make 36 bytes: three leading integers, the enum, four masks and the
// stride.
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36);
