// Display width of text, measured with the HII Font's glyphs and kept in a 64 KB width cache.
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "platform/Protocol/HiiFont.h"
#include "textui/TextDraw.h"
#include "textui/TextInternal.h"

// One byte per character code, holding the glyph's width in pixels. 0 means not known yet, which
// is why the block must start zeroed; GlyphPixels allocates it on first use.
UINT8 *gGlyphWidthCache;

namespace {

constexpr UINT64 kPixelsPerCell = 8;

// The bitmap goes first, since its pointer is stored inside the structure that is freed after it.
VOID FreeGlyphImage(EFI_IMAGE_OUTPUT *Image) {
  if (Image == nullptr) return;
  if (Image->Image.Bitmap != nullptr) FreePool(Image->Image.Bitmap);
  FreePool(Image);
}

// Asks the font for one glyph. *Width receives its width, or nothing when no image came back.
EFI_STATUS QueryGlyph(CHAR16 Char, UINT8 *Width, BOOLEAN *HaveImage) {
  *HaveImage = FALSE;
  if (gHiiFont == nullptr) return EFI_NOT_READY;
  // With a null image pointer GetGlyph allocates the result itself, so each path below has to free
  // it.
  EFI_IMAGE_OUTPUT *image = nullptr;
  EFI_STATUS status = gHiiFont->GetGlyph(gHiiFont, Char, nullptr, &image, nullptr);
  if (EFI_ERROR(status)) {
    FreeGlyphImage(image);
    return status;
  }
  if (image != nullptr) {
    *Width = (UINT8)image->Width;
    *HaveImage = TRUE;
    FreeGlyphImage(image);
  }
  // Success without an image is a separate outcome, told by *HaveImage; GlyphPixels then falls
  // back to the space.
  return EFI_SUCCESS;
}

BOOLEAN IsWidthMarker(CHAR16 Char) { return Char == WIDTH_MARKER_NARROW || Char == WIDTH_MARKER_WIDE; }

}  // namespace

UINT64 ScreenCellLimit() {
  UINT64 cells = gScreenColumns * gScreenRows;
  return cells < SCREEN_BUFFER_CELLS ? cells : SCREEN_BUFFER_CELLS;
}

// Looks in the cache first and asks the font only for widths still unknown. A failed query stores
// nothing, so the next call for that character tries again.
BOOLEAN GlyphPixels(CHAR16 Char, UINT64 *Pixels) {
  if (gGlyphWidthCache == nullptr) {
    gGlyphWidthCache = (UINT8 *)AllocateZeroPool(GLYPH_WIDTH_CACHE_SIZE);
    if (gGlyphWidthCache == nullptr) return FALSE;
  }
  if (gGlyphWidthCache[Char] != 0) {
    *Pixels = gGlyphWidthCache[Char];
    return TRUE;
  }
  UINT8 width = 0;
  BOOLEAN haveImage = FALSE;
  if (EFI_ERROR(QueryGlyph(Char, &width, &haveImage))) return FALSE;
  if (haveImage) {
    gGlyphWidthCache[Char] = width;
    *Pixels = width;
    return TRUE;
  }
  // No image: the character counts as a space (and stays unknown).
  if (gGlyphWidthCache[u' '] == 0) {
    // The space's own width is cached here, so later characters without an image need no second
    // query for it. If the space has no image either, the result is 0 pixels.
    if (EFI_ERROR(QueryGlyph(u' ', &width, &haveImage))) return FALSE;
    if (haveImage) gGlyphWidthCache[u' '] = width;
  }
  *Pixels = gGlyphWidthCache[u' '];
  return TRUE;
}

UINT64 MeasurePixels(CONST CHAR16 *Text, UINTN Length, BOOLEAN *Complete) {
  if (Complete != nullptr) *Complete = TRUE;
  UINT64 sum = 0;
  if (Text == nullptr) return 0;
  for (UINTN i = 0; i < Length && Text[i] != 0;) {
    // Colour escapes and width markers take no cell on the screen.
    UINTN escape = Text[i] == CHAR_ESC ? ColorEscapeLength(&Text[i]) : 0;
    if (escape != 0) {
      // An escape may carry the index past Length; the loop condition then ends the measurement.
      i += escape;
      continue;
    }
    if (IsWidthMarker(Text[i])) {
      ++i;
      continue;
    }
    UINT64 pixels = 0;
    if (!GlyphPixels(Text[i], &pixels)) {
      if (Complete != nullptr) *Complete = FALSE;
      // The pixels summed so far are still returned, so a caller that passes null for Complete
      // cannot tell a partial sum from a full one.
      break;
    }
    sum += pixels;
    ++i;
  }
  return sum;
}

// Pixels are summed before the division, and a partial cell at the end is dropped: 20 pixels make
// 2 cells.
UINT64 MeasureCells(CONST CHAR16 *Text, UINTN Length) { return MeasurePixels(Text, Length, nullptr) / kPixelsPerCell; }

// The result is an index into Text, so escapes and markers count as characters though they add no
// width, including those right after the last fitting glyph. With 8-pixel glyphs and Cells 2, the
// third glyph makes 24 / 8 = 3 and stops the scan at 2.
UINTN CharsInWidth(CONST CHAR16 *Text, UINTN Length, UINT64 Cells) {
  if (Text == nullptr) return 0;
  UINT64 sum = 0;
  UINTN i = 0;
  while (i < Length && Text[i] != 0) {
    UINTN escape = Text[i] == CHAR_ESC ? ColorEscapeLength(&Text[i]) : 0;
    if (escape != 0) {
      i += escape;
      continue;
    }
    UINT64 pixels = 0;
    if (!IsWidthMarker(Text[i])) {
      if (!GlyphPixels(Text[i], &pixels)) break;
      if ((sum + pixels) / kPixelsPerCell > Cells) break;
    }
    sum += pixels;
    ++i;
  }
  return i;
}

UINT64 GetStringDisplayWidth(CONST CHAR16 *Text) {
  if (Text == nullptr) return 0;
  // Dividing first keeps the result a whole multiple of DISPLAY_WIDTH_UNIT, so GetStringColumns
  // can divide it back exactly. The length of -1 leaves the terminator as the only limit.
  return MeasurePixels(Text, (UINTN)-1, nullptr) / kPixelsPerCell * DISPLAY_WIDTH_UNIT;
}

BOOLEAN IsDoubleWidthChar(CHAR16 Char) {
  if (Char == 0 || Char == CHAR_ESC || IsWidthMarker(Char)) return FALSE;
  UINT64 pixels = 0;
  if (!GlyphPixels(Char, &pixels)) return FALSE;
  // Rounding down makes widths of 16 to 23 pixels count as double.
  return pixels / kPixelsPerCell == 2;
}

UINT16 CountCharsInWidth(CONST CHAR16 *Text, UINT64 Cells) {
  UINTN n = CharsInWidth(Text, (UINTN)-1, Cells);
  // Clamped because the bare cast would wrap: 0x10000 would turn into 0.
  return n > 0xFFFF ? 0xFFFF : (UINT16)n;
}

// Measures the whole string as one run, line breaks included; GetStringMaxLineColumns measures
// line by line. The fetched string is freed here.
UINT64 GetStringColumns(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token) {
  if (Token == 0xFFFF) return 0;
  CHAR16 *text = GetHiiString(HiiHandle, Token, nullptr);
  if (text == nullptr) return 0;
  UINT64 cells = GetStringDisplayWidth(text) / DISPLAY_WIDTH_UNIT;
  FreePool(text);
  return cells;
}

UINT64 GetStringMaxLineColumns(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Token) {
  if (Token == 0xFFFF) return 0;
  CHAR16 *text = GetHiiString(HiiHandle, Token, nullptr);
  if (text == nullptr) return 0;
  UINT64 widest = 0;
  CONST CHAR16 *line = text;
  for (;;) {
    UINTN length = 0;
    while (line[length] != 0 && line[length] != CHAR_CR && line[length] != CHAR_LF) ++length;
    UINT64 cells = MeasureCells(line, length);
    if (cells > widest) widest = cells;
    if (line[length] == 0) break;
    // CR LF is skipped as one break. Reading one character past the CR stays inside the text, as
    // the terminator comes after it at the latest.
    line += length + ((line[length] == CHAR_CR && line[length + 1] == CHAR_LF) ? 2 : 1);
  }
  FreePool(text);
  return widest;
}
