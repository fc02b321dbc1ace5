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

#define FALLBACK_CHAIN_MAX 4

CTypeface *CTypeface::ChainFace(UINT8 Depth) {
  CTypeface *face = this;
  for (UINT8 i = 0; i < Depth && face != nullptr; ++i) face = face->mFallback;
  return face;
}

VOID CTypeface::SetFallback(CTypeface *Fallback) {
  // No cycles: this face must not be in the new fallback's chain.
  for (CTypeface *face = Fallback; face != nullptr; face = face->mFallback)
    if (face == this) return;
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
  Glyph->Face = 0;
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
  // The first face of the chain that has the character; this one's missing glyph otherwise.
  UINT8 depth = 0;
  CTypeface *face = this;
  for (UINT8 d = 0; d < FALLBACK_CHAIN_MAX; ++d) {
    CTypeface *candidate = ChainFace(d);
    if (candidate == nullptr) break;
    if (candidate->mMeasureFace != nullptr && FT_Get_Char_Index(candidate->mMeasureFace, CodePoint) != 0) {
      depth = d, face = candidate;
      break;
    }
  }
  if (!face->LoadGlyphMetrics(CodePoint, Size, Glyph)) return FALSE;
  Glyph->Face = depth;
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
    CTypeface *face = Face->ChainFace(Glyphs[start].Face);
    if (face == nullptr) face = Face;
    UINTN n = 0;
    while (start + n < Count && n < 64 && Glyphs[start + n].Face == Glyphs[start].Face) {
      run[n].index = Glyphs[start + n].GlyphIndex;
      run[n].x = Glyphs[start + n].X;
      run[n].y = Glyphs[start + n].Y;
      ++n;
    }
    cairo_set_font_face(mCairo, face->mFace);
    cairo_set_font_size(mCairo, Size);
    if (blurred)
      cairo_glyph_path(mCairo, run, (int)n);
    else
      cairo_show_glyphs(mCairo, run, (int)n);
    start += n;
  }
  if (blurred) DrawBlurredCoverage(Paint);
}
