// Glyphs of the graphics adapter: per-typeface glyph caches of advances and side-bearing deltas
// (FreeType, light hinting), the fallback face for characters a face lacks, and glyph runs drawn
// by Cairo at the positions the caller laid out.
#include <cairo-ft.h>
#include <cairo.h>
#include <math.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "gui/Graphics.h"

// A direct-mapped cache: a text uses few characters at few sizes, and a miss only costs a glyph
// load.
#define GLYPH_CACHE_SLOTS 2048u

struct GLYPH_CACHE_ENTRY {
  UINT32 CodePoint;
  INT32 Size;  // 26.6; 0: empty slot
  CGlyphMetrics Glyph;
};

static INT32 ToSize26(float Size) { return (INT32)lroundf(Size * 64); }

VOID CTypeface::SetFallback(CTypeface *Fallback) {
  if (Fallback == this) return;
  if (Fallback != nullptr) Fallback->AddRef();
  if (mFallback != nullptr) mFallback->Release();
  mFallback = Fallback;
  // Cached glyphs may name the old fallback.
  if (mGlyphCache != nullptr)
    for (UINTN i = 0; i < GLYPH_CACHE_SLOTS; ++i) mGlyphCache[i].Size = 0;
}

BOOLEAN CTypeface::SetMeasureSize(float Size) {
  INT32 size = ToSize26(Size);
  if (mMeasureFace == nullptr || size <= 0) return FALSE;
  if (size == mMeasureSize) return TRUE;
  if (FT_Set_Char_Size(mMeasureFace, 0, size, 72, 72) != 0) return FALSE;
  mMeasureSize = size;
  return TRUE;
}

BOOLEAN CTypeface::LoadGlyphMetrics(UINT32 CodePoint, float Size, CGlyphMetrics *Glyph) {
  if (!SetMeasureSize(Size)) return FALSE;
  FT_UInt index = FT_Get_Char_Index(mMeasureFace, CodePoint);
  if (FT_Load_Glyph(mMeasureFace, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) return FALSE;
  FT_GlyphSlot slot = mMeasureFace->glyph;
  Glyph->GlyphIndex = index;
  Glyph->Advance = (INT32)(slot->advance.x * 1024);  // 26.6 to 16.16
  Glyph->LsbDelta = (INT32)slot->lsb_delta;
  Glyph->RsbDelta = (INT32)slot->rsb_delta;
  Glyph->Fallback = FALSE;
  return TRUE;
}

BOOLEAN CTypeface::GetGlyph(UINT32 CodePoint, float Size, CGlyphMetrics *Glyph) {
  INT32 size = ToSize26(Size);
  if (Glyph == nullptr || size <= 0) return FALSE;
  if (mGlyphCache == nullptr)
    mGlyphCache = (GLYPH_CACHE_ENTRY *)GuiAllocateZeroPool(GLYPH_CACHE_SLOTS * sizeof(GLYPH_CACHE_ENTRY));
  GLYPH_CACHE_ENTRY *slot = nullptr;
  if (mGlyphCache != nullptr) {
    slot = &mGlyphCache[(CodePoint * 2654435761u ^ (UINT32)size * 40503u) % GLYPH_CACHE_SLOTS];
    if (slot->Size == size && slot->CodePoint == CodePoint) {
      *Glyph = slot->Glyph;
      return TRUE;
    }
  }
  if (mMeasureFace == nullptr) return FALSE;
  BOOLEAN loaded;
  if (FT_Get_Char_Index(mMeasureFace, CodePoint) == 0 && mFallback != nullptr &&
      mFallback->mMeasureFace != nullptr && FT_Get_Char_Index(mFallback->mMeasureFace, CodePoint) != 0) {
    loaded = mFallback->LoadGlyphMetrics(CodePoint, Size, Glyph);
    Glyph->Fallback = TRUE;
  } else {
    loaded = LoadGlyphMetrics(CodePoint, Size, Glyph);
  }
  if (!loaded) return FALSE;
  if (slot != nullptr) slot->CodePoint = CodePoint, slot->Size = size, slot->Glyph = *Glyph;
  return TRUE;
}

CFontMetrics CTypeface::GetMetrics(float Size) {
  CFontMetrics metrics = {0, 0, 0};
  if (!SetMeasureSize(Size)) return metrics;
  const FT_Size_Metrics &m = mMeasureFace->size->metrics;
  metrics.Ascent = m.ascender / 64.0f;
  metrics.Descent = -m.descender / 64.0f;
  metrics.LineHeight = m.height / 64.0f;
  return metrics;
}

VOID CCanvas::DrawGlyphs(const CPlacedGlyph *Glyphs, UINTN Count, CTypeface *Face, float Size, const CPaint &Paint) {
  if (!mCairo || Glyphs == nullptr || Count == 0 || Face == nullptr || Size <= 0) return;
  cairo_glyph_t run[64];
  SetSource(Paint);
  BOOLEAN blurred = Paint.mMaskFilter != nullptr && Paint.mMaskFilter->mSigma > 0;
  if (blurred) cairo_new_path(mCairo);
  // Runs of one face, at most 64 glyphs each.
  for (UINTN start = 0; start < Count;) {
    BOOLEAN fallback = Glyphs[start].Fallback && Face->mFallback != nullptr;
    UINTN n = 0;
    while (start + n < Count && n < 64 && (Glyphs[start + n].Fallback && Face->mFallback != nullptr) == fallback) {
      run[n].index = Glyphs[start + n].GlyphIndex;
      run[n].x = Glyphs[start + n].X;
      run[n].y = Glyphs[start + n].Y;
      ++n;
    }
    cairo_set_font_face(mCairo, fallback ? Face->mFallback->mFace : Face->mFace);
    cairo_set_font_size(mCairo, Size);
    if (blurred)
      cairo_glyph_path(mCairo, run, (int)n);
    else
      cairo_show_glyphs(mCairo, run, (int)n);
    start += n;
  }
  if (blurred) DrawBlurredCoverage(Paint);
}
