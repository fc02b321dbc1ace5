// The canvas and paths of the graphics adapter.
#include <cairo.h>
#include <math.h>

#include "gui/Graphics.h"

// Records paths as a list of verbs with a flat array of coordinates, and draws shapes, paths and
// bitmaps into a bound bitmap through a Cairo context. Rectangles, round rectangles, ovals and
// paths become the context's current path, which DrawCurrentPath fills, strokes or hands to
// DrawBlurredCoverage. The matrix and the clip live in the context, so they start afresh with each
// successful Bind, and drawing does nothing while no bitmap is bound. Colour matrices are applied
// here, to the paint's colour, the gradient's stops or a copy of the bitmap, before Cairo sees
// them.
enum { VERB_MOVE, VERB_LINE, VERB_CUBIC, VERB_CLOSE };

// Control-point distance of a quarter ellipse drawn as one cubic curve.
static const double kQuarterArc = 0.5522847498;

// ---- Path ----------------------------------------------------------------------------------

CPath::~CPath() {
  GuiFreePool(mVerbs);
  GuiFreePool(mPoints);
}

// Appends one verb and its coordinates; Count is a number of floats, not of points. A failed
// allocation is remembered in mFailed, so later calls add nothing until Reset, and a path with a
// gap is never mistaken for a whole one.
BOOLEAN CPath::Add(UINT8 Verb, const float *Points, UINT32 Count) {
  if (mFailed) return FALSE;
  if (mVerbCount == mVerbCapacity || mPointCount + Count > mPointCapacity) {
    UINT32 verbCapacity = mVerbCapacity == 0 ? 16 : mVerbCapacity * 2;
    // Six floats is the most a verb carries (a cubic), so one doubling makes room for whatever is
    // being added: 16 verbs get 96 floats, 32 get 192.
    UINT32 pointCapacity = verbCapacity * 6;
    UINT8 *verbs = (UINT8 *)GuiAllocateZeroPool(verbCapacity);
    float *points = (float *)GuiAllocateZeroPool(pointCapacity * sizeof(float));
    if (verbs == nullptr || points == nullptr) {
      GuiFreePool(verbs);
      GuiFreePool(points);
      mFailed = TRUE;
      return FALSE;
    }
    // The old arrays are freed only after their contents have been copied, and a failure above
    // leaves them untouched for the destructor.
    for (UINT32 i = 0; i < mVerbCount; ++i) verbs[i] = mVerbs[i];
    for (UINT32 i = 0; i < mPointCount; ++i) points[i] = mPoints[i];
    GuiFreePool(mVerbs);
    GuiFreePool(mPoints);
    mVerbs = verbs, mPoints = points, mVerbCapacity = verbCapacity, mPointCapacity = pointCapacity;
  }
  mVerbs[mVerbCount++] = Verb;
  for (UINT32 i = 0; i < Count; ++i) mPoints[mPointCount++] = Points[i];
  return TRUE;
}

VOID CPath::MoveTo(float X, float Y) {
  float p[2] = {X, Y};
  Add(VERB_MOVE, p, 2);
}

VOID CPath::LineTo(float X, float Y) {
  float p[2] = {X, Y};
  Add(VERB_LINE, p, 2);
}

VOID CPath::CubicTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  float p[6] = {X1, Y1, X2, Y2, X3, Y3};
  Add(VERB_CUBIC, p, 6);
}

VOID CPath::Close() { Add(VERB_CLOSE, nullptr, 0); }

VOID CPath::AddRect(const CRect &Rect) {
  MoveTo(Rect.Left, Rect.Top);
  LineTo(Rect.Right, Rect.Top);
  LineTo(Rect.Right, Rect.Bottom);
  LineTo(Rect.Left, Rect.Bottom);
  Close();
}

// A rounded rectangle as lines and quarter-ellipse curves, clockwise from the top edge. The radii
// are limited to half the sides.
template <typename SINK>
static VOID TraceRoundRect(SINK &Sink, const CRect &Rect, float RadiusX, float RadiusY) {
  // Negative radii become 0, which gives square corners. For a 100 x 40 rectangle with both radii
  // 30, rx stays 30 and ry drops to 20, so the left and right sides shrink to nothing.
  float rx = fminf(fmaxf(RadiusX, 0), Rect.Width() / 2), ry = fminf(fmaxf(RadiusY, 0), Rect.Height() / 2);
  float cx = (float)(rx * kQuarterArc), cy = (float)(ry * kQuarterArc);
  float l = Rect.Left, t = Rect.Top, r = Rect.Right, b = Rect.Bottom;
  Sink.MoveTo(l + rx, t);
  Sink.LineTo(r - rx, t);
  // Top right corner: with the rectangle {0, 0, 100, 40} and radii 30 and 20, the curve runs from
  // (70, 0) to (100, 20) with control points near (86.6, 0) and (100, 9).
  Sink.CubicTo(r - rx + cx, t, r, t + ry - cy, r, t + ry);
  Sink.LineTo(r, b - ry);
  Sink.CubicTo(r, b - ry + cy, r - rx + cx, b, r - rx, b);
  Sink.LineTo(l + rx, b);
  Sink.CubicTo(l + rx - cx, b, l, b - ry + cy, l, b - ry);
  Sink.LineTo(l, t + ry);
  Sink.CubicTo(l, t + ry - cy, l + rx - cx, t, l + rx, t);
  Sink.Close();
}

VOID CPath::AddRoundRect(const CRect &Rect, float RadiusX, float RadiusY) {
  TraceRoundRect(*this, Rect, RadiusX, RadiusY);
}

// With radii of half the sides the straight parts have no length and the four curves meet as an
// ellipse.
VOID CPath::AddOval(const CRect &Rect) { TraceRoundRect(*this, Rect, Rect.Width() / 2, Rect.Height() / 2); }

// Path building straight into a Cairo context.
struct CCairoPathSink {
  // Borrowed from the canvas; the sink neither references nor destroys it.
  cairo_t *Cairo;
  VOID MoveTo(float X, float Y) { cairo_move_to(Cairo, X, Y); }
  VOID LineTo(float X, float Y) { cairo_line_to(Cairo, X, Y); }
  VOID CubicTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
    cairo_curve_to(Cairo, X1, Y1, X2, Y2, X3, Y3);
  }
  VOID Close() { cairo_close_path(Cairo); }
};

// ---- Canvas --------------------------------------------------------------------------------

static VOID SetColor(cairo_t *Cairo, UINT32 Argb) {
  cairo_set_source_rgba(Cairo, ((Argb >> 16) & 0xFF) / 255.0, ((Argb >> 8) & 0xFF) / 255.0, (Argb & 0xFF) / 255.0,
                        (Argb >> 24) / 255.0);
}

// A colour mapped through a paint's colour matrix.
static UINT32 FilterColor(UINT32 Argb, const CColorMatrixFilter *Filter) {
  if (Filter == nullptr) return Argb;
  UINT32 a = Argb >> 24;
  // The matrix works on premultiplied pixels; a colour is one pixel of its own.
  UINT32 premultiplied = (a << 24) | ((((Argb >> 16) & 0xFF) * a / 255) << 16) | ((((Argb >> 8) & 0xFF) * a / 255) << 8) |
                         ((Argb & 0xFF) * a / 255);
  ApplyColorMatrix(&premultiplied, 1, Filter->mMatrix);
  a = premultiplied >> 24;
  // A fully transparent result has no colour to recover, and the division below needs a nonzero
  // alpha. Otherwise the round trip restores the channels: 0x80FF0000 is premultiplied to
  // 0x80800000, and 128 * 255 / 128 gives 255 again.
  if (a == 0) return 0;
  return (a << 24) | ((((premultiplied >> 16) & 0xFF) * 255 / a) << 16) | ((((premultiplied >> 8) & 0xFF) * 255 / a) << 8) |
         ((premultiplied & 0xFF) * 255 / a);
}

CCanvas::~CCanvas() { Bind(nullptr); }

BOOLEAN CCanvas::Bind(CBitmap *Bitmap) {
  // The context draws into the bitmap's pixels, so it is destroyed before the reference that keeps
  // them alive is released.
  if (mCairo != nullptr) cairo_destroy(mCairo);
  mCairo = nullptr;
  if (mBitmap != nullptr) mBitmap->Release();
  mBitmap = nullptr;
  if (Bitmap == nullptr) return TRUE;
  cairo_t *cairo = cairo_create(Bitmap->mSurface);
  // cairo_create returns a context in an error state rather than null, so even a failed one has to
  // be destroyed. The canvas is then left unbound.
  if (cairo_status(cairo) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cairo);
    return FALSE;
  }
  mCairo = cairo;
  mBitmap = Bitmap;
  Bitmap->AddRef();
  return TRUE;
}

VOID CCanvas::Save() {
  if (mCairo) cairo_save(mCairo);
}

VOID CCanvas::Restore() {
  if (mCairo) cairo_restore(mCairo);
}

VOID CCanvas::Translate(float Dx, float Dy) {
  if (mCairo) cairo_translate(mCairo, Dx, Dy);
}

VOID CCanvas::Scale(float Sx, float Sy) {
  // A zero scale would make the matrix singular, which Cairo refuses for good.
  if (mCairo && Sx != 0 && Sy != 0) cairo_scale(mCairo, Sx, Sy);
}

VOID CCanvas::Rotate(float Degrees, float PivotX, float PivotY) {
  if (!mCairo) return;
  // Cairo applies the last transform to a point first: the pivot moves to the origin, the rotation
  // turns about it, and the first translation moves it back. The pivot itself stays where it was.
  cairo_translate(mCairo, PivotX, PivotY);
  cairo_rotate(mCairo, Degrees * M_PI / 180.0);
  cairo_translate(mCairo, -PivotX, -PivotY);
}

VOID CCanvas::ClipRect(const CRect &Rect) {
  if (!mCairo) return;
  cairo_new_path(mCairo);
  // Cairo would accept a negative width as a rectangle extending the other way: from 10 to 4 it
  // would clip to 4..10. Limited to 0, an inverted rectangle leaves an empty clip. A clip only
  // shrinks; Restore is what widens it again.
  cairo_rectangle(mCairo, Rect.Left, Rect.Top, fmaxf(Rect.Width(), 0), fmaxf(Rect.Height(), 0));
  cairo_clip(mCairo);
}

VOID CCanvas::ClipDeviceRect(const CRect &Rect) {
  if (!mCairo) return;
  cairo_matrix_t matrix;
  cairo_get_matrix(mCairo, &matrix);
  // With the identity matrix user coordinates are device pixels. Only the matrix is put back
  // afterwards; a Save and Restore here would undo the new clip as well.
  cairo_identity_matrix(mCairo);
  ClipRect(Rect);
  cairo_set_matrix(mCairo, &matrix);
}

CRect CCanvas::MapRectToDevice(const CRect &Rect) const {
  if (!mCairo) return Rect;
  cairo_matrix_t m;
  cairo_get_matrix(mCairo, &m);
  CMatrix matrix;
  matrix.mXX = m.xx, matrix.mYX = m.yx, matrix.mXY = m.xy, matrix.mYY = m.yy, matrix.mX0 = m.x0, matrix.mY0 = m.y0;
  return matrix.MapRect(Rect);
}

BOOLEAN CCanvas::HasTransform() const {
  if (!mCairo) return FALSE;
  cairo_matrix_t m;
  cairo_get_matrix(mCairo, &m);
  // The comparison is exact, and a plain translation counts as a transform too.
  return m.xx != 1 || m.yx != 0 || m.xy != 0 || m.yy != 1 || m.x0 != 0 || m.y0 != 0;
}

// Prepares colour or gradient, anti-aliasing and line width for the next operation. Cairo ties a
// pattern to the matrix in force when it is set, so this runs under the matrix the shape is drawn
// with.
VOID CCanvas::SetSource(const CPaint &Paint) {
  if (Paint.mShader != nullptr) {
    const CRadialShader *s = Paint.mShader;
    // Both circles share the centre and the inner one has radius 0, so stop 0 is the centre colour
    // and stop 1 the colour at mRadius. The colour matrix is applied to these two stops, and Cairo
    // interpolates between the results.
    cairo_pattern_t *pattern = cairo_pattern_create_radial(s->mCenterX, s->mCenterY, 0, s->mCenterX, s->mCenterY,
                                                           s->mRadius);
    UINT32 stops[2] = {FilterColor(s->mInnerColor, Paint.mColorFilter), FilterColor(s->mOuterColor, Paint.mColorFilter)};
    for (int i = 0; i < 2; ++i)
      cairo_pattern_add_color_stop_rgba(pattern, i, ((stops[i] >> 16) & 0xFF) / 255.0, ((stops[i] >> 8) & 0xFF) / 255.0,
                                        (stops[i] & 0xFF) / 255.0, (stops[i] >> 24) / 255.0);
    cairo_set_source(mCairo, pattern);
    // The context holds its own reference to the pattern; this drops the one from its creation.
    cairo_pattern_destroy(pattern);
  } else {
    SetColor(mCairo, FilterColor(Paint.mColor, Paint.mColorFilter));
  }
  cairo_set_antialias(mCairo, Paint.mAntiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(mCairo, Paint.mStrokeWidth > 0 ? Paint.mStrokeWidth : 1);
}

VOID CCanvas::DrawPaint(const CPaint &Paint) {
  if (!mCairo) return;
  SetSource(Paint);
  cairo_paint(mCairo);
}

VOID CCanvas::Clear(UINT32 Argb) {
  if (!mCairo) return;
  // The save keeps the SOURCE operator and the colour from leaking into later drawing.
  cairo_save(mCairo);
  cairo_set_operator(mCairo, CAIRO_OPERATOR_SOURCE);
  SetColor(mCairo, Argb);
  cairo_paint(mCairo);
  cairo_restore(mCairo);
}

VOID CCanvas::DrawCurrentPath(const CPaint &Paint) {
  // Comes before the blur branch too, because that reads the line width and paints with the source
  // set here.
  SetSource(Paint);
  if (Paint.mMaskFilter != nullptr && Paint.mMaskFilter->mSigma > 0) {
    DrawBlurredCoverage(Paint);
    return;
  }
  switch (Paint.mStyle) {
    case PaintStroke: cairo_stroke(mCairo); break;
    case PaintStrokeAndFill:
      // A plain fill would consume the path and leave the stroke nothing to draw.
      cairo_fill_preserve(mCairo);
      cairo_stroke(mCairo);
      break;
    default: cairo_fill(mCairo); break;
  }
}

VOID CCanvas::DrawRect(const CRect &Rect, const CPaint &Paint) {
  if (!mCairo) return;
  cairo_new_path(mCairo);
  // No test for emptiness here, so a stroked rectangle of zero height still shows as a line.
  cairo_rectangle(mCairo, Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
  DrawCurrentPath(Paint);
}

VOID CCanvas::DrawRoundRect(const CRect &Rect, float RadiusX, float RadiusY, const CPaint &Paint) {
  if (!mCairo || Rect.IsEmpty()) return;
  cairo_new_path(mCairo);
  CCairoPathSink sink = {mCairo};
  TraceRoundRect(sink, Rect, RadiusX, RadiusY);
  DrawCurrentPath(Paint);
}

VOID CCanvas::DrawOval(const CRect &Rect, const CPaint &Paint) {
  DrawRoundRect(Rect, Rect.Width() / 2, Rect.Height() / 2, Paint);
}

VOID CCanvas::DrawLine(float X0, float Y0, float X1, float Y1, const CPaint &Paint) {
  if (!mCairo) return;
  cairo_new_path(mCairo);
  cairo_move_to(mCairo, X0, Y0);
  cairo_line_to(mCairo, X1, Y1);
  // A line has no inside, so it is stroked whatever the paint's style; the mask filter is not
  // consulted either.
  SetSource(Paint);
  cairo_stroke(mCairo);
}

// Walks verbs and coordinates in step: each case must advance p by the count that Add was given
// for that verb, or all later points shift. Coordinates pass through the canvas matrix now, not
// when the path was recorded.
VOID CCanvas::ReplayPath(const CPath &Path) {
  cairo_new_path(mCairo);
  const float *p = Path.mPoints;
  for (UINT32 i = 0; i < Path.mVerbCount; ++i) {
    switch (Path.mVerbs[i]) {
      case VERB_MOVE: cairo_move_to(mCairo, p[0], p[1]), p += 2; break;
      case VERB_LINE: cairo_line_to(mCairo, p[0], p[1]), p += 2; break;
      case VERB_CUBIC: cairo_curve_to(mCairo, p[0], p[1], p[2], p[3], p[4], p[5]), p += 6; break;
      default: cairo_close_path(mCairo); break;
    }
  }
}

VOID CCanvas::ClipPath(const CPath &Path) {
  if (!mCairo) return;
  if (Path.IsValid())
    ReplayPath(Path);
  else
    cairo_new_path(mCairo);
  cairo_clip(mCairo);
}

VOID CCanvas::DrawPath(const CPath &Path, const CPaint &Paint) {
  if (!mCairo || !Path.IsValid()) return;
  ReplayPath(Path);
  DrawCurrentPath(Paint);
}

VOID CCanvas::DrawBitmapRect(CBitmap *Bitmap, const CRect &Source, const CRect &Destination, const CPaint *Paint) {
  if (!mCairo || Bitmap == nullptr || Source.IsEmpty() || Destination.IsEmpty()) return;
  CBitmap *source = Bitmap;
  CRect from = Source;
  if (Paint != nullptr && Paint->mColorFilter != nullptr) {
    // Cairo has no colour matrix: filter a copy of the part that is drawn.
    INT32 left = (INT32)fmax(0.0, floor(Source.Left)), top = (INT32)fmax(0.0, floor(Source.Top));
    INT32 right = (INT32)fmin((double)Bitmap->Width(), ceil(Source.Right));
    INT32 bottom = (INT32)fmin((double)Bitmap->Height(), ceil(Source.Bottom));
    // Not opaque, because the matrix may change alpha. Create refuses a size that is not positive,
    // so a source area wholly outside the bitmap ends here with nothing drawn.
    source = CBitmap::Create(right - left, bottom - top, FALSE);
    if (source == nullptr) return;
    const UINT32 *in = Bitmap->Pixels();
    UINT32 *out = source->Pixels();
    for (INT32 y = top; y < bottom; ++y)
      for (INT32 x = left; x < right; ++x) {
        UINT32 pixel = in[(UINTN)y * Bitmap->Width() + x];
        // The alpha byte of an opaque bitmap may hold anything, but the matrix reads it, so it is
        // forced to 0xFF.
        out[(UINTN)(y - top) * source->Width() + (x - left)] = Bitmap->IsOpaque() ? (pixel | 0xFF000000) : pixel;
      }
    ApplyColorMatrix(out, (UINTN)source->Width() * source->Height(), Paint->mColorFilter->mMatrix);
    source->PixelsChanged();
    // The copy starts at pixel (left, top), so the source area moves along and keeps its fraction:
    // 2.5..6.5 across copies columns 2 to 6 and becomes 0.5..4.5.
    from = Source.Offset((float)-left, (float)-top);
  }
  cairo_save(mCairo);
  cairo_new_path(mCairo);
  cairo_rectangle(mCairo, Destination.Left, Destination.Top, Destination.Width(), Destination.Height());
  cairo_clip(mCairo);
  cairo_translate(mCairo, Destination.Left, Destination.Top);
  double sx = Destination.Width() / from.Width(), sy = Destination.Height() / from.Height();
  if (sx != 1 || sy != 1) cairo_scale(mCairo, sx, sy);
  // Set after the translation and scale, so the offset counts in source pixels and the corner of
  // the source area lands on the destination's corner. With a source of 10..30 across and a
  // destination 40 wide, sx is 2 and columns 10 to 29 fill the 40 pixels.
  cairo_set_source_surface(mCairo, source->mSurface, -from.Left, -from.Top);
  // Stretched edges repeat the border pixels instead of fading into transparency.
  if (sx != 1 || sy != 1) cairo_pattern_set_extend(cairo_get_source(mCairo), CAIRO_EXTEND_PAD);
  UINT32 alpha = Paint != nullptr ? Paint->mColor >> 24 : 255;
  if (alpha < 255)
    cairo_paint_with_alpha(mCairo, alpha / 255.0);
  else
    cairo_paint(mCairo);
  // Restoring also drops the context's hold on the source surface, which has to happen before the
  // filtered copy and its pixels are released.
  cairo_restore(mCairo);
  if (source != Bitmap) source->Release();
}

VOID CCanvas::DrawBitmap(CBitmap *Bitmap, float X, float Y, const CPaint *Paint) {
  if (Bitmap == nullptr) return;
  CRect all = {0, 0, (float)Bitmap->Width(), (float)Bitmap->Height()};
  DrawBitmapRect(Bitmap, all, all.Offset(X, Y), Paint);
}

// Blurred drawing: the coverage of the current path (or of the text) is drawn into an 8-bit mask
// in device space with room for the blur, blurred, and then painted through with the source.
VOID CCanvas::DrawBlurredCoverage(const CPaint &Paint) {
  float sigma = Paint.mMaskFilter->mSigma;
  // A Gaussian has almost faded out at three sigma, so the mask gets that much room on each side.
  INT32 pad = (INT32)ceilf(3 * sigma);
  double x1, y1, x2, y2;
  if (Paint.mStyle == PaintFill)
    cairo_fill_extents(mCairo, &x1, &y1, &x2, &y2);
  else
    cairo_stroke_extents(mCairo, &x1, &y1, &x2, &y2);
  // Cairo gives extents in user coordinates, while the mask and the blur work in device pixels.
  CRect device = MapRectToDevice({(float)x1, (float)y1, (float)x2, (float)y2});
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(mCairo, &cx1, &cy1, &cx2, &cy2);
  CRect clip = MapRectToDevice({(float)cx1, (float)cy1, (float)cx2, (float)cy2});
  // Coverage outside the clip still blurs into it.
  device = device.Intersection({clip.Left - pad, clip.Top - pad, clip.Right + pad, clip.Bottom + pad});
  // The padding is added once more around the limited box: with a sigma of 2 the pad is 6, and a
  // shape starting at 100.4 gets a mask starting at 94.
  INT32 left = (INT32)floorf(device.Left) - pad, top = (INT32)floorf(device.Top) - pad;
  INT32 width = (INT32)ceilf(device.Right) + pad - left, height = (INT32)ceilf(device.Bottom) + pad - top;
  if (device.IsEmpty() || width <= 0 || height <= 0 || width > 32767 || height > 32767) {
    // Drawing normally consumes the path, so it is dropped on this way out too.
    cairo_new_path(mCairo);
    return;
  }
  cairo_surface_t *mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t *maskCairo = cairo_create(mask);
  // A context made on a failed surface is itself in error, so one check covers both; both are
  // destroyed below in either case.
  if (cairo_status(maskCairo) == CAIRO_STATUS_SUCCESS) {
    cairo_matrix_t matrix;
    cairo_get_matrix(mCairo, &matrix);
    // Shifts the device origin so that device pixel (left, top) becomes mask pixel (0, 0). The
    // matrix must be set before the path is appended, since the copied path is in user
    // coordinates.
    matrix.x0 -= left, matrix.y0 -= top;
    cairo_set_matrix(maskCairo, &matrix);
    cairo_path_t *path = cairo_copy_path(mCairo);
    cairo_append_path(maskCairo, path);
    cairo_path_destroy(path);
    cairo_set_line_width(maskCairo, cairo_get_line_width(mCairo));
    if (Paint.mStyle == PaintFill)
      cairo_fill(maskCairo);
    else
      cairo_stroke(maskCairo);
    // Pending drawing has to reach memory before the bytes are read and blurred directly.
    cairo_surface_flush(mask);
    UINT8 *plane = cairo_image_surface_get_data(mask);
    INT32 stride = cairo_image_surface_get_stride(mask);
    // The outer style takes the shape's own coverage out of the blurred one.
    UINT8 *shape = nullptr;
    if (Paint.mMaskFilter->mStyle == BlurOuter) {
      // Taken before the blur overwrites the plane. Without memory for it, the blur is drawn
      // whole.
      shape = (UINT8 *)GuiAllocateZeroPool((UINTN)stride * height);
      if (shape != nullptr)
        for (INTN i = 0; i < (INTN)stride * height; ++i) shape[i] = plane[i];
    }
    // Three box passes of this radius come close to a Gaussian of the sigma.
    INT32 radius = (INT32)floorf(sigma * 0.94f + 0.5f);
    BlurAlphaPlane(plane, width, height, stride, radius > 0 ? radius : 1, 3);
    if (shape != nullptr) {
      // Where the shape covers fully (255) nothing remains, outside it (0) the blur stays, and on
      // an edge of 128 a blurred 200 becomes 99.
      for (INTN i = 0; i < (INTN)stride * height; ++i) plane[i] = (UINT8)(plane[i] * (255 - shape[i]) / 255);
      GuiFreePool(shape);
    }
    cairo_surface_mark_dirty(mask);
    cairo_save(mCairo);
    // The mask is already in device pixels and must not be transformed again. A gradient source
    // stays in place, because it was tied to the earlier matrix when it was set.
    cairo_identity_matrix(mCairo);
    cairo_mask_surface(mCairo, mask, left, top);
    cairo_restore(mCairo);
  }
  cairo_destroy(maskCairo);
  cairo_surface_destroy(mask);
  cairo_new_path(mCairo);
}
