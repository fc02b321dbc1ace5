// POST images: pictures drawn on the graphics screen at POST through the Graphics Output that
// the POST screen located: placement on the screen, fitting and bilinear scaling, the record of
// the region drawn so far and its capture as a 24-bit BMP, the capture and restore of the whole
// screen, rectangles, the progress bar, and the choice of the POST graphics mode.
// Without Graphics Output every routine does nothing or answers EFI_UNSUPPORTED.
#pragma once

#include "platform/GraphicsPixel.h"
#include "platform/Uefi.h"

// Placement codes (the OEM Badging display attributes use the same numbers).
#define POST_PLACE_LEFT_TOP 0
#define POST_PLACE_CENTER_TOP 1
#define POST_PLACE_RIGHT_TOP 2
#define POST_PLACE_RIGHT_MIDDLE 3
#define POST_PLACE_RIGHT_BOTTOM 4
#define POST_PLACE_CENTER_BOTTOM 5
#define POST_PLACE_LEFT_BOTTOM 6
#define POST_PLACE_LEFT_MIDDLE 7
#define POST_PLACE_CENTER 8
#define POST_PLACE_CUSTOM 9   // any other code too: at the margins

// --- Drawing state ----------------------------------------------------------------------------
// 0: drawn regions are not recorded; 1: the next draw starts a new region; 2 and more: each
// draw widens it (saturates at 255). Callers set 1 before a group of draws and 0 after.
extern UINT8 gPostDrawCounter;
// Union of the rectangles drawn while the counter was non-zero; right and bottom exclusive.
typedef struct {
  UINT64 Left;
  UINT64 Top;
  UINT64 Right;
  UINT64 Bottom;
} POST_DRAWN_REGION;
extern POST_DRAWN_REGION gPostDrawnRegion;
// While it and the draw counter are non-zero, DrawPostImage fits every image into 40 % of the
// screen. 1 at load.
extern UINT8 gPostFitSwitch;
// The screen size when the last image was decoded for drawing.
extern UINT64 gLastScreenWidth;
extern UINT64 gLastScreenHeight;
// A part of an image to redraw: nothing in this driver sets it (the alternative front end gets
// the drawing state by reference).
typedef struct {
  UINT16 X;
  UINT16 Y;
  UINT16 Width;
  UINT16 Height;
  UINT8 Enabled;
} POST_PARTIAL_REDRAW;
extern POST_PARTIAL_REDRAW gPostPartialRedraw;
// The state as at load (a fresh load of the image).
VOID ResetPostImagesState();

// --- Drawing ----------------------------------------------------------------------------------
// Left and top edge of a Width x Height image at a placement on a ScreenWidth x ScreenHeight
// screen, with margins; signed, so an image larger than the screen gets negative edges.
VOID PostImagePlacement(UINT32 Placement, INT64 ScreenWidth, INT64 ScreenHeight, INT64 Width, INT64 Height,
                        INT64 MarginX, INT64 MarginY, INT64 *Left, INT64 *Top);
// Blits Width x Height pixels (RowLength pixels per source row) at a placement, clipped to the
// screen, and records the blitted rectangle per the draw counter.
VOID BltImageAtPlacement(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels, UINT32 Placement, UINT64 Width, UINT64 Height,
                         UINT64 MarginX, UINT64 MarginY, UINT64 RowLength);
// Decodes a BMP ("BM") or JPEG (FF D8) and draws it at a placement. MayChangeMode lets an image
// larger than the screen pick the nearest mode (when not fitting). *Width and *Height: the
// decoded size. EFI_UNSUPPORTED without Graphics Output or for another format; decoder
// failures are passed on; an image that does not fit the screen is not drawn (EFI_SUCCESS).
EFI_STATUS DrawPostImage(CONST VOID *Image, UINTN ImageSize, UINT32 Placement, UINT64 MarginX, UINT64 MarginY,
                         UINT8 MayChangeMode, UINT64 *Width, UINT64 *Height);
// Bilinear scaling in 8.8 fixed point; byte 3 of the destination is not written. Neighbours past
// the last source column or row are the last column or row.
VOID ScaleImageBilinear(CONST EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source, UINT64 SourceWidth, UINT64 SourceHeight,
                        EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT64 DestinationWidth,
                        UINT64 DestinationHeight);
// Add set: widens the drawn region by the rectangle. Clear: returns the region as x, y, width
// and height.
VOID UpdateDrawnRegion(UINT64 *X, UINT64 *Y, UINT64 *Width, UINT64 *Height, UINT8 Add);

// --- Captures and rectangles ------------------------------------------------------------------
// A new 24-bit bottom-up BMP of the drawn region (at least 4 MiB of pool); null without
// Graphics Output, for an empty region, or without memory.
VOID *CaptureScreenToBmp();
#define POST_CAPTURE_MIN_ALLOCATION 4194304u
#define BMP_HEADERS_SIZE 54u
// Quiet boot only: a new buffer of the whole screen, or null.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL *CaptureGraphicsScreen(UINT64 *Width, UINT64 *Height);
// Puts a captured screen back (setting the nearest mode when its size differs) and frees it;
// outside quiet boot the text POST screen is drawn afresh.
VOID RestoreGraphicsScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer, UINT64 Width, UINT64 Height);
// Quiet boot only: fills the rectangle with one colour.
VOID FillGraphicsRect(UINT64 X, UINT64 Y, UINT64 Width, UINT64 Height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Colour);
// One step of the POST progress bar: its length grows by a step, and an active bar that still
// fits is drawn.
VOID AdvanceProgressBar();

// --- Graphics modes ---------------------------------------------------------------------------
EFI_STATUS GetGraphicsResolution(UINT64 *Width, UINT64 *Height);
// Sets the mode nearest to *Width x *Height (smallest sum of the differences; a later mode wins
// a tie; mode 0 when none answers) and returns its size in them.
EFI_STATUS SetNearestGraphicsMode(UINT64 *Width, UINT64 *Height);
// The panel's native size from the EDID of the display: only from 128 bytes or more with the
// EDID header, whose preferred timing is the first detailed timing. FALSE otherwise.
BOOLEAN ReadEdidNativeSize(CONST UINT8 *Edid, UINTN Size, UINT32 *Width, UINT32 *Height);
// Puts back the mode of the last POST image when the current one differs.
VOID RestorePostGraphicsMode();
// SelectPostGraphicsMode (the EDID's choice of the POST mode) is a board hook handler:
// post/BoardHooks.h.
