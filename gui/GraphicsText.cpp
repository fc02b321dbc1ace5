// Typefaces and text of the graphics adapter: TrueType through FreeType, drawn by Cairo.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "gui/Graphics.h"
#include "platform/Library/BaseMemory.h"

// Shared by all typefaces and created by the first CreateFromMemory; a failed start is tried again
// on the next call.
static FT_Library mFreeType;
// Cairo identifies user data by the address of this key, not by its contents.
static const cairo_user_data_key_t mFaceKey = {0};

// The FreeType face and its font bytes live as long as Cairo keeps the font face.
struct TYPEFACE_DATA {
  FT_Face Face;
  VOID *Bytes;
};

// Cairo calls this when its font face dies. The FreeType face goes first because it reads from the
// font bytes for as long as it exists.
static void DestroyTypefaceData(void *Data) {
  TYPEFACE_DATA *data = (TYPEFACE_DATA *)Data;
  FT_Done_Face(data->Face);
  GuiFreePool(data->Bytes);
  GuiFreePool(data);
}

// Opens the font twice over one private copy of the bytes: one face for Cairo to draw with, one
// for measuring, so that SetMeasureSize can change its size without disturbing Cairo's.
CTypeface *CTypeface::CreateFromMemory(const VOID *Data, UINTN Size) {
  if (Data == nullptr || Size == 0 || Size > 0x7FFFFFFF) return nullptr;
  if (mFreeType == nullptr && FT_Init_FreeType(&mFreeType) != 0) {
    mFreeType = nullptr;
    return nullptr;
  }
  TYPEFACE_DATA *data = (TYPEFACE_DATA *)GuiAllocateZeroPool(sizeof(TYPEFACE_DATA));
  VOID *bytes = GuiAllocateZeroPool(Size);
  CTypeface *typeface = new CTypeface();
  if (data == nullptr || bytes == nullptr || typeface == nullptr) {
    GuiFreePool(data);
    GuiFreePool(bytes);
    delete typeface;
    return nullptr;
  }
  CopyMem(bytes, Data, Size);
  data->Bytes = bytes;
  if (FT_New_Memory_Face(mFreeType, (const FT_Byte *)bytes, (FT_Long)Size, 0, &data->Face) != 0) {
    GuiFreePool(bytes);
    GuiFreePool(data);
    delete typeface;
    return nullptr;
  }
  cairo_font_face_t *face = cairo_ft_font_face_create_for_ft_face(data->Face, 0);
  // Until the user data is attached, Cairo does not own the data, so the failure path frees it by
  // hand.
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(face, &mFaceKey, data, DestroyTypefaceData) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    DestroyTypefaceData(data);
    delete typeface;
    return nullptr;
  }
  typeface->mFace = face;
  // The bytes live as long as Cairo's face, which the typeface holds past its measuring face.
  FT_Face measure = nullptr;
  // Failure here is tolerated: the typeface still draws through Cairo, but GetGlyph and GetMetrics
  // have nothing to measure with.
  if (FT_New_Memory_Face(mFreeType, (const FT_Byte *)bytes, (FT_Long)Size, 0, &measure) == 0)
    typeface->mMeasureFace = measure;
  return typeface;
}

CTypeface::~CTypeface() {
  if (mFallback != nullptr) mFallback->Release();
  // Must come before Cairo's face is destroyed, since that may free the font bytes this face
  // reads.
  if (mMeasureFace != nullptr) FT_Done_Face(mMeasureFace);
  GuiFreePool(mGlyphCache);
  if (mFace != nullptr) cairo_font_face_destroy(mFace);
}

VOID CTypeface::Release() {
  if (--mReferences <= 0) delete this;
}

// UCS-2 to UTF-8 (surrogate halves pass as they are, which shows a replacement glyph). Returns
// the UTF-8 text in Buffer when it fits, else in pool memory the caller frees; null on failure.
static char *ToUtf8(const CHAR16 *Text, INTN Length, char *Buffer, UINTN BufferSize) {
  UINTN count = 0;
  if (Length < 0)
    while (Text[count] != 0) ++count;
  else
    count = (UINTN)Length;
  // A 16-bit unit takes at most three bytes, plus the terminator. A 512-byte buffer thus serves up
  // to 170 units (511 bytes); 171 need 514 and go to the pool, even if all are ASCII.
  UINTN needed = count * 3 + 1;
  char *out = needed <= BufferSize ? Buffer : (char *)GuiAllocateZeroPool(needed);
  if (out == nullptr) return nullptr;
  UINTN n = 0;
  for (UINTN i = 0; i < count; ++i) {
    UINT32 c = Text[i];
    // A zero inside an explicit Length ends the text early.
    if (c == 0) break;
    // Each half is replaced on its own, so a surrogate pair yields two U+FFFD characters.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x80) {
      out[n++] = (char)c;
    } else if (c < 0x800) {
      out[n++] = (char)(0xC0 | (c >> 6));
      out[n++] = (char)(0x80 | (c & 0x3F));
    } else {
      // For example, U+20AC becomes E2 82 AC.
      out[n++] = (char)(0xE0 | (c >> 12));
      out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
      out[n++] = (char)(0x80 | (c & 0x3F));
    }
  }
  out[n] = 0;
  return out;
}

// Leaves the face and size set on the Cairo context; drawing, measuring and font metrics all start
// here and give up when it returns FALSE.
BOOLEAN CCanvas::SetFont(CTypeface *Face, float Size) {
  if (!mCairo || Face == nullptr || Size <= 0) return FALSE;
  cairo_set_font_face(mCairo, Face->mFace);
  cairo_set_font_size(mCairo, Size);
  return TRUE;
}

VOID CCanvas::DrawText(const CHAR16 *Text, INTN Length, float X, float Y, CTypeface *Face, float Size,
                       const CPaint &Paint) {
  if (Text == nullptr || !SetFont(Face, Size)) return;
  char buffer[512];
  char *utf8 = ToUtf8(Text, Length, buffer, sizeof buffer);
  if (utf8 == nullptr) return;
  SetSource(Paint);
  cairo_new_path(mCairo);
  // Cairo takes this point as the text's origin, so Y is the baseline, not the top of the letters.
  cairo_move_to(mCairo, X, Y);
  if (Paint.mMaskFilter != nullptr && Paint.mMaskFilter->mSigma > 0) {
    // A blur needs the glyph outlines as a path instead of glyphs painted directly.
    cairo_text_path(mCairo, utf8);
    DrawBlurredCoverage(Paint);
  } else {
    cairo_show_text(mCairo, utf8);
  }
  if (utf8 != buffer) GuiFreePool(utf8);
}

float CCanvas::MeasureText(const CHAR16 *Text, INTN Length, CTypeface *Face, float Size) {
  if (Text == nullptr || !SetFont(Face, Size)) return 0;
  char buffer[512];
  char *utf8 = ToUtf8(Text, Length, buffer, sizeof buffer);
  if (utf8 == nullptr) return 0;
  cairo_text_extents_t extents;
  cairo_text_extents(mCairo, utf8, &extents);
  if (utf8 != buffer) GuiFreePool(utf8);
  // The advance, unlike the ink width, counts trailing spaces, so it tells where following text
  // starts.
  return (float)extents.x_advance;
}

// Descent is positive below the baseline, the same sign that CTypeface::GetMetrics produces; all
// three values are 0 when the font cannot be set.
CFontMetrics CCanvas::GetFontMetrics(CTypeface *Face, float Size) {
  CFontMetrics metrics = {0, 0, 0};
  if (!SetFont(Face, Size)) return metrics;
  cairo_font_extents_t extents;
  cairo_font_extents(mCairo, &extents);
  metrics.Ascent = (float)extents.ascent, metrics.Descent = (float)extents.descent;
  metrics.LineHeight = (float)extents.height;
  return metrics;
}
