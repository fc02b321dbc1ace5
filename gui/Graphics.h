// The toolkit's 2D graphics library: a small adapter over Cairo. A bitmap is a 32-bit ARGB image
// (premultiplied, rows exactly width x 4 bytes apart, pixels from the pool), a canvas draws into
// one, and a paint says how: colour, fill or stroke, anti-aliasing, a shader, a mask filter (blur)
// and a colour filter (4 x 5 colour matrix). Operations that Cairo lacks (the colour matrix and
// the blur) are done here on the pixels. No other file of the driver calls Cairo or FreeType.
#pragma once

#include "gui/GuiPlatform.h"

struct _cairo;
struct _cairo_surface;
struct _cairo_font_face;
struct FT_FaceRec_;
struct GLYPH_CACHE_ENTRY;

// {left, top, right, bottom}; empty when right <= left or bottom <= top.
struct CRect {
  float Left, Top, Right, Bottom;

  bool IsEmpty() const { return !(Right > Left && Bottom > Top); }
  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
  // Both non-empty and their interiors intersect (rectangles that only touch do not overlap).
  bool Overlaps(const CRect &Other) const {
    return !IsEmpty() && !Other.IsEmpty() && Left < Other.Right && Right > Other.Left && Top < Other.Bottom &&
           Bottom > Other.Top;
  }
  CRect Intersection(const CRect &Other) const {
    return {Left > Other.Left ? Left : Other.Left, Top > Other.Top ? Top : Other.Top,
            Right < Other.Right ? Right : Other.Right, Bottom < Other.Bottom ? Bottom : Other.Bottom};
  }
  // The smallest rectangle holding both; an empty one adds nothing.
  CRect Union(const CRect &Other) const {
    if (Other.IsEmpty()) return *this;
    if (IsEmpty()) return Other;
    return {Left < Other.Left ? Left : Other.Left, Top < Other.Top ? Top : Other.Top,
            Right > Other.Right ? Right : Other.Right, Bottom > Other.Bottom ? Bottom : Other.Bottom};
  }
  CRect Offset(float Dx, float Dy) const { return {Left + Dx, Top + Dy, Right + Dx, Bottom + Dy}; }
};

// A 2D affine transform.
class CMatrix {
 public:
  CMatrix() {}
  VOID SetRotate(double Degrees, double PivotX, double PivotY);
  VOID MapPoint(double *X, double *Y) const;
  // The axis-aligned box of the mapped rectangle.
  CRect MapRect(const CRect &Rect) const;

 private:
  friend class CCanvas;
  double mXX = 1, mYX = 0, mXY = 0, mYY = 1, mX0 = 0, mY0 = 0;
};

// Reference-counted pieces of a paint.
class CPaintEffect : public CGuiObject {
 public:
  VOID AddRef() { ++mReferences; }
  VOID Release();

 protected:
  CPaintEffect() {}
  virtual ~CPaintEffect() {}

 private:
  INT32 mReferences = 1;
};

// Two-colour radial gradient.
class CRadialShader : public CPaintEffect {
 public:
  static CRadialShader *Create(float CenterX, float CenterY, float Radius, UINT32 InnerColor, UINT32 OuterColor);
  float mCenterX = 0, mCenterY = 0, mRadius = 0;
  UINT32 mInnerColor = 0, mOuterColor = 0;
};

// Blurs the coverage of what is drawn (shadows): a Gaussian of the given sigma in device pixels.
// The outer style keeps only the blur outside the shape (a halo around it).
enum BLUR_STYLE { BlurNormal, BlurOuter };
class CBlurMaskFilter : public CPaintEffect {
 public:
  static CBlurMaskFilter *Create(float Sigma, BLUR_STYLE Style = BlurNormal);
  float mSigma = 0;
  BLUR_STYLE mStyle = BlurNormal;
};
// The sigma of a blur given by its radius in pixels (0 for a radius that is not positive).
float BlurSigmaForRadius(float Radius);

// Maps each unpremultiplied pixel (r, g, b, a in 0..255) through a 4 x 5 matrix, rows r, g, b, a:
// out = m[0] r + m[1] g + m[2] b + m[3] a + m[4], and so on.
class CColorMatrixFilter : public CPaintEffect {
 public:
  static CColorMatrixFilter *Create(const float Matrix[20]);
  float mMatrix[20] = {};
};

enum PAINT_STYLE { PaintFill, PaintStroke, PaintStrokeAndFill };

// How to draw. The paint holds one reference to each effect set on it.
class CPaint {
 public:
  CPaint() {}
  explicit CPaint(UINT32 Color) : mColor(Color) {}
  ~CPaint();
  CPaint(const CPaint &) = delete;
  CPaint &operator=(const CPaint &) = delete;

  UINT32 mColor = 0xFF000000;  // ARGB, not premultiplied
  PAINT_STYLE mStyle = PaintFill;
  float mStrokeWidth = 1;
  BOOLEAN mAntiAlias = TRUE;
  // Each setter takes over the caller's reference (null clears).
  VOID SetShader(CRadialShader *Shader);
  VOID SetMaskFilter(CBlurMaskFilter *Filter);
  VOID SetColorFilter(CColorMatrixFilter *Filter);
  CRadialShader *mShader = nullptr;
  CBlurMaskFilter *mMaskFilter = nullptr;
  CColorMatrixFilter *mColorFilter = nullptr;
};

// A 32-bit ARGB bitmap. Opaque bitmaps ignore alpha: drawing them copies.
class CBitmap : public CGuiObject {
 public:
  // Null when the size is not positive, too large (a side over 32767) or memory runs out.
  static CBitmap *Create(INT32 Width, INT32 Height, BOOLEAN Opaque);
  VOID AddRef() { ++mReferences; }
  VOID Release();

  INT32 Width() const { return mWidth; }
  INT32 Height() const { return mHeight; }
  UINTN RowBytes() const { return (UINTN)mWidth * 4; }
  UINT64 ByteSize() const { return (UINT64)mWidth * (UINT64)mHeight * 4; }
  BOOLEAN IsOpaque() const { return mOpaque; }
  // Direct access to the pixels (0xAARRGGBB, premultiplied; opaque bitmaps read alpha as 0xFF).
  // Pixels() finishes drawing in progress; call PixelsChanged() after writing them.
  UINT32 *Pixels();
  VOID PixelsChanged();
  VOID EraseColor(UINT32 Argb);
  // Fills the part of Rect inside the bitmap with Argb (premultiplied as given), without blending.
  VOID EraseRect(const CRect &Rect, UINT32 Argb);

 private:
  friend class CCanvas;
  CBitmap() {}
  ~CBitmap();
  struct _cairo_surface *mSurface = nullptr;
  UINT32 *mPixels = nullptr;
  INT32 mWidth = 0, mHeight = 0;
  BOOLEAN mOpaque = FALSE;
  INT32 mReferences = 1;
};

// A path of lines and curves in user coordinates.
class CPath : public CGuiObject {
 public:
  CPath() {}
  ~CPath();
  CPath(const CPath &) = delete;
  CPath &operator=(const CPath &) = delete;
  VOID MoveTo(float X, float Y);
  VOID LineTo(float X, float Y);
  VOID CubicTo(float X1, float Y1, float X2, float Y2, float X3, float Y3);
  VOID Close();
  VOID AddRect(const CRect &Rect);
  VOID AddRoundRect(const CRect &Rect, float RadiusX, float RadiusY);
  VOID AddOval(const CRect &Rect);
  VOID Reset() { mVerbCount = mPointCount = 0; mFailed = FALSE; }
  // False after an allocation failed: the path is incomplete and draws nothing.
  BOOLEAN IsValid() const { return !mFailed; }

 private:
  friend class CCanvas;
  BOOLEAN Add(UINT8 Verb, const float *Points, UINT32 Count);
  UINT8 *mVerbs = nullptr;
  float *mPoints = nullptr;
  UINT32 mVerbCount = 0, mPointCount = 0, mVerbCapacity = 0, mPointCapacity = 0;
  BOOLEAN mFailed = FALSE;
};

// Vertical metrics of a typeface at a size, in pixels (ascent and descent positive).
struct CFontMetrics {
  float Ascent, Descent, LineHeight;
};

// One character's glyph at a size, from the typeface's glyph cache: its index in the face that
// has it (0 the typeface itself, 1 its fallback, 2 the fallback's fallback, ...), its advance in
// 16.16 fixed point (hinted, in whole pixels) and the left and right side-bearing deltas that
// hinting made (26.6).
struct CGlyphMetrics {
  UINT32 GlyphIndex;
  INT32 Advance;
  INT32 LsbDelta, RsbDelta;
  UINT8 Face;
};

// A glyph placed for drawing: its baseline origin in user coordinates.
struct CPlacedGlyph {
  UINT32 GlyphIndex;
  UINT8 Face;
  float X, Y;
};

// A TrueType face read from font-file bytes (a copy is kept).
class CTypeface : public CGuiObject {
 public:
  static CTypeface *CreateFromMemory(const VOID *Data, UINTN Size);
  VOID AddRef() { ++mReferences; }
  VOID Release();

  // The face that draws the characters this one lacks (a reference is held; null clears). The
  // fallback may have a fallback of its own.
  VOID SetFallback(CTypeface *Fallback);
  CTypeface *GetFallback() const { return mFallback; }
  // The glyph of a Unicode code point at Size pixels: from the first face of the fallback chain
  // that has one, else this face's missing-glyph glyph. FALSE only without usable metrics.
  BOOLEAN GetGlyph(UINT32 CodePoint, float Size, CGlyphMetrics *Glyph);
  CFontMetrics GetMetrics(float Size);

 private:
  friend class CCanvas;
  CTypeface() {}
  ~CTypeface();
  BOOLEAN SetMeasureSize(float Size);
  BOOLEAN LoadGlyphMetrics(UINT32 CodePoint, float Size, CGlyphMetrics *Glyph);
  // The face at that depth of the fallback chain (this one at 0), or null.
  CTypeface *ChainFace(UINT8 Depth);
  struct _cairo_font_face *mFace = nullptr;
  // A face of its own for measuring, so that sizes set here never disturb Cairo's.
  struct FT_FaceRec_ *mMeasureFace = nullptr;
  INT32 mMeasureSize = -1;  // 26.6
  GLYPH_CACHE_ENTRY *mGlyphCache = nullptr;
  CTypeface *mFallback = nullptr;
  INT32 mReferences = 1;
};

// Draws into a bitmap. The matrix and the clip are saved and restored together.
class CCanvas : public CGuiObject {
 public:
  CCanvas() {}
  virtual ~CCanvas();
  CCanvas(const CCanvas &) = delete;
  CCanvas &operator=(const CCanvas &) = delete;

  // Makes the bitmap the drawing target (holding a reference); false when the canvas could not be
  // made. Null unbinds.
  BOOLEAN Bind(CBitmap *Bitmap);
  CBitmap *GetBitmap() const { return mBitmap; }
  BOOLEAN IsBound() const { return mCairo != nullptr; }

  VOID Save();
  VOID Restore();
  VOID Translate(float Dx, float Dy);
  VOID Scale(float Sx, float Sy);
  // Rotation in degrees (clockwise on screen) about a point in user coordinates.
  VOID Rotate(float Degrees, float PivotX, float PivotY);
  // Intersects the clip with a rectangle in user coordinates (rotated with the matrix).
  VOID ClipRect(const CRect &Rect);
  // Intersects the clip with a rectangle in device (bitmap) coordinates, whatever the matrix.
  VOID ClipDeviceRect(const CRect &Rect);
  // Intersects the clip with the inside of a path (anti-aliased edges); an incomplete path clips
  // everything away.
  VOID ClipPath(const CPath &Path);
  // The device-space box of a rectangle in user coordinates.
  CRect MapRectToDevice(const CRect &Rect) const;
  BOOLEAN HasTransform() const;

  // Fills the whole clip.
  VOID DrawPaint(const CPaint &Paint);
  // Sets every pixel of the clip to the colour (premultiplied), without blending.
  VOID Clear(UINT32 Argb);
  VOID DrawRect(const CRect &Rect, const CPaint &Paint);
  VOID DrawRoundRect(const CRect &Rect, float RadiusX, float RadiusY, const CPaint &Paint);
  VOID DrawOval(const CRect &Rect, const CPaint &Paint);
  VOID DrawLine(float X0, float Y0, float X1, float Y1, const CPaint &Paint);
  VOID DrawPath(const CPath &Path, const CPaint &Paint);
  // Draws the Source part of the bitmap stretched into Destination. The paint (optional) gives the
  // opacity (its colour's alpha) and a colour filter.
  VOID DrawBitmapRect(CBitmap *Bitmap, const CRect &Source, const CRect &Destination, const CPaint *Paint);
  VOID DrawBitmap(CBitmap *Bitmap, float X, float Y, const CPaint *Paint);

  // UCS-2 text with its baseline starting at (X, Y); Length characters (or up to a 0 when Length
  // is -1). Size is the em size in pixels.
  VOID DrawText(const CHAR16 *Text, INTN Length, float X, float Y, CTypeface *Face, float Size, const CPaint &Paint);
  // The advance width of the text.
  float MeasureText(const CHAR16 *Text, INTN Length, CTypeface *Face, float Size);
  // Glyphs of the face (or its fallback) at their own origins, in the paint's colour and mask
  // filter.
  VOID DrawGlyphs(const CPlacedGlyph *Glyphs, UINTN Count, CTypeface *Face, float Size, const CPaint &Paint);
  CFontMetrics GetFontMetrics(CTypeface *Face, float Size);

 private:
  VOID SetSource(const CPaint &Paint);
  VOID ReplayPath(const CPath &Path);
  VOID DrawCurrentPath(const CPaint &Paint);
  VOID DrawBlurredCoverage(const CPaint &Paint);
  BOOLEAN SetFont(CTypeface *Face, float Size);
  struct _cairo *mCairo = nullptr;
  CBitmap *mBitmap = nullptr;
};

// Box blur of an 8-bit plane in place, the running-sum way: Radius on each side, Passes times
// horizontally and vertically (three passes approximate a Gaussian). False when scratch memory
// cannot be had (the plane is left as it was).
BOOLEAN BlurAlphaPlane(UINT8 *Plane, INT32 Width, INT32 Height, INT32 Stride, INT32 Radius, INT32 Passes);
// The colour matrix applied to premultiplied pixels in place (unpremultiplied, mapped, clamped,
// premultiplied again).
VOID ApplyColorMatrix(UINT32 *Pixels, UINTN Count, const float Matrix[20]);
