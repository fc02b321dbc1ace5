/*
 * Turns a label's text into lines and glyphs. TextLayoutPrepare keeps the source pointer and makes
 * a copy without colour escapes, on which counting and drawing work. NextLine chooses each line's
 * length with TextFit or TextBreak, according to the mode. TextLayoutDraw walks the lines and the
 * source side by side to find where colours change, and passes glyphs to a batch that draws them
 * in groups. Only drawing writes the line records, so after a new prepare they describe the old
 * text until the next draw.
 */
#include "gui/TextLayout.h"

#include <string.h>

#include "gui/ColorEscapes.h"

#define CARET_LENGTH 16

static BOOLEAN IsWhiteSpace(UINT32 C) { return C >= 1 && C <= 32; }

// The code point at Text[I] and the units it takes: a high surrogate followed by a low one is
// one code point; an unpaired half stands for itself.
static UINT32 CodePointAt(CONST CHAR16 *Text, UINTN I, UINTN End, UINTN *Units) {
  UINT32 c = Text[I];
  if (c >= 0xD800 && c <= 0xDBFF && I + 1 < End && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
    *Units = 2;
    // The constant joins both surrogate bases and the 0x10000 offset: D83D DE00 gives 0x361D200 -
    // 0x35FDC00 = 0x1F600.
    return (c * 1024 + Text[I + 1]) - 0x35FDC00u;
  }
  *Units = 1;
  return c;
}

// Walks the advances of a text with the automatic kerning adjustment between glyphs.
class CAdvanceWalker {
 public:
  explicit CAdvanceWalker(CONST TEXT_FONT *Font) : mFont(Font) {}
  // The 16.16 advance of the next glyph.
  INT64 Next(UINT32 CodePoint) {
    CGlyphMetrics glyph;
    if (mFont == nullptr || mFont->Face == nullptr || !mFont->Face->GetGlyph(CodePoint, mFont->Size, &glyph)) {
      // A glyph that cannot be had takes no width and clears the kerning state, so the next glyph
      // is not adjusted against it.
      mPreviousRsb = 0;
      return 0;
    }
    // The deltas are 64ths of a pixel, and their difference is rounded to a whole pixel before it
    // joins the 16.16 advance. LsbDelta 20 after RsbDelta -20 gives (40 + 32) >> 6 = 1 pixel more.
    INT64 advance = glyph.Advance + ((INT64)((glyph.LsbDelta - mPreviousRsb + 32) >> 6) << 16);
    mPreviousRsb = glyph.RsbDelta;
    return advance;
  }

 private:
  CONST TEXT_FONT *mFont;
  INT32 mPreviousRsb = 0;
};

INT32 TextMeasure(CONST TEXT_FONT *Font, CONST CHAR16 *Text, UINTN End) {
  if (Text == nullptr) return 0;
  CAdvanceWalker walker(Font);
  INT64 total = 0;
  for (UINTN i = 0, units; i < End; i += units) total += walker.Next(CodePointAt(Text, i, End, &units));
  return (INT32)(total / 65536);
}

UINTN TextFit(CONST TEXT_FONT *Font, CONST CHAR16 *Text, UINTN End, float Width) {
  if (Text == nullptr) return 0;
  CAdvanceWalker walker(Font);
  INT64 limit = (INT64)(Width * 65536.0f), total = 0;
  for (UINTN i = 0, units; i < End; i += units) {
    total += walker.Next(CodePointAt(Text, i, End, &units));
    // With 10-pixel glyphs and a width of 25, the third glyph brings the total to 30 and the
    // result is 3.
    if (total >= limit) return i + units;
  }
  return End;
}

UINTN TextBreak(CONST TEXT_FONT *Font, CONST CHAR16 *Text, UINTN End, float Width) {
  if (Text == nullptr) return 0;
  UINTN lineEnd = 0;
  while (lineEnd < End && Text[lineEnd] != u'\n') ++lineEnd;
  if (lineEnd < End) ++lineEnd;  // the line feed belongs to its line
  CAdvanceWalker walker(Font);
  INT64 limit = (INT64)(Width * 65536.0f), total = 0;
  UINTN wordStart = 0;
  BOOLEAN previousSpace = FALSE;
  for (UINTN i = 0, units; i < lineEnd; i += units) {
    UINT32 c = CodePointAt(Text, i, End, &units);
    BOOLEAN space = IsWhiteSpace(c);
    // wordStart moves only where white space turns into text, so 0 means that there is no earlier
    // word to break before.
    if (!space && previousSpace) wordStart = i;
    total += walker.Next(c);
    // Unlike in TextFit, a line that fills the width exactly does not overflow. With 10-pixel
    // glyphs and a width of 45, "ab cd" overflows at the d and breaks at 3, before the c.
    if (total > limit) {
      UINTN at;
      if (space) {
        at = i;
        while (at < End && IsWhiteSpace(Text[at])) ++at;
      } else if (wordStart > 0) {
        at = wordStart;
      } else {
        at = i == 0 ? units : i;
      }
      // The white space skipped above may run past the line feed into the next line, so the result
      // is held to this line's end.
      return at < lineEnd ? at : lineEnd;
    }
    previousSpace = space;
  }
  return lineEnd;
}

BOOLEAN TextLayoutPrepare(TEXT_LAYOUT *Layout, CONST CHAR16 *Source, UINTN SourceLength, CONST TEXT_FONT *Font) {
  // The old copy is freed as it stands, so a layout must have DisplayText null or owned before its
  // first prepare. The source is not copied and has to outlive the draws that read it.
  GuiFreePool(Layout->DisplayText);
  Layout->DisplayText = nullptr;
  Layout->DisplayLength = 0;
  Layout->SourceText = Source;
  Layout->SourceLength = Source != nullptr ? SourceLength : 0;
  Layout->Font = *Font;
  if (Source == nullptr) return TRUE;
  UINTN length = 0;
  Layout->DisplayText = CopyWithoutColorEscapes(Source, SourceLength, &length);
  Layout->DisplayLength = length;
  return Layout->DisplayText != nullptr;
}

VOID TextLayoutRelease(TEXT_LAYOUT *Layout) {
  GuiFreePool(Layout->DisplayText);
  Layout->DisplayText = nullptr;
  Layout->DisplayLength = 0;
}

float TextLayoutLineHeight(CONST TEXT_LAYOUT *Layout) {
  return Layout->Font.Size * Layout->LineHeightScale + Layout->ExtraSpacing;
}

static BOOLEAN BreaksAtCharacters(UINT8 Mode) { return Mode == TEXT_MODE_CHAR_SINGLE || Mode == TEXT_MODE_CHAR_MULTI; }

// The length of the line that starts at Start.
static UINTN NextLine(CONST TEXT_LAYOUT *Layout, CONST CHAR16 *Text, UINTN Start, UINTN End, float Width) {
  UINTN length = BreaksAtCharacters(Layout->Mode) ? TextFit(&Layout->Font, Text + Start, End - Start, Width)
                                                  : TextBreak(&Layout->Font, Text + Start, End - Start, Width);
  // Callers add this to their position, so a length of 0 would keep them on the same spot for
  // ever.
  return length > 0 ? length : 1;
}

UINTN TextLayoutLineCount(CONST TEXT_LAYOUT *Layout) {
  float width = Layout->Box.Width();
  if (!(width > 0) || Layout->DisplayText == nullptr) return 0;
  UINTN lines = 0;
  for (UINTN at = 0; at < Layout->DisplayLength; ++lines)
    at += NextLine(Layout, Layout->DisplayText, at, Layout->DisplayLength, width);
  return lines;
}

float TextLayoutHeight(CONST TEXT_LAYOUT *Layout) {
  return (float)TextLayoutLineCount(Layout) * TextLayoutLineHeight(Layout);
}

// Glyphs of one colour waiting to be drawn.
class CGlyphBatch {
 public:
  CGlyphBatch(CCanvas *Canvas, CONST TEXT_FONT *Font, const CPaint &Paint) : mCanvas(Canvas), mFont(Font) {
    // The batch has a paint of its own, so that colour changes leave the caller's paint alone.
    mPaint.mColor = Paint.mColor;
    mPaint.mAntiAlias = Paint.mAntiAlias;
    if (Paint.mMaskFilter != nullptr) {
      Paint.mMaskFilter->AddRef();
      mPaint.SetMaskFilter(Paint.mMaskFilter);
    }
  }
  ~CGlyphBatch() { Flush(); }
  VOID SetColor(UINT32 Color) {
    if (Color == mPaint.mColor) return;
    // The waiting glyphs were added under the old colour and must be drawn before it changes.
    Flush();
    mPaint.mColor = Color;
  }
  VOID Add(UINT32 CodePoint, float X, float Y) {
    CGlyphMetrics glyph;
    if (mFont->Face == nullptr || !mFont->Face->GetGlyph(CodePoint, mFont->Size, &glyph)) return;
    if (mCount == sizeof mGlyphs / sizeof mGlyphs[0]) Flush();
    mGlyphs[mCount++] = {glyph.GlyphIndex, glyph.Face, X, Y};
  }
  VOID Flush() {
    if (mCount > 0) mCanvas->DrawGlyphs(mGlyphs, mCount, mFont->Face, mFont->Size, mPaint);
    mCount = 0;
  }
  UINT32 Color() const { return mPaint.mColor; }

 private:
  CCanvas *mCanvas;
  CONST TEXT_FONT *mFont;
  CPaint mPaint;
  CPlacedGlyph mGlyphs[128];
  UINTN mCount = 0;
};

static VOID DrawCaret(CCanvas *Canvas, float X, float Baseline, UINT32 Color) {
  CPaint paint(Color);
  Canvas->DrawLine(X + 0.5f, Baseline, X + 0.5f, Baseline - CARET_LENGTH, paint);
}

VOID TextLayoutDraw(TEXT_LAYOUT *Layout, CCanvas *Canvas, const CPaint &Paint, BOOLEAN FollowEscapes) {
  Layout->LineCount = 0;
  CONST float width = Layout->Box.Width();
  CONST UINTN length = (UINTN)Layout->DisplayLength;
  if (Canvas == nullptr || !(width > 0) || length == 0 || Layout->DisplayText == nullptr) return;
  // Tabs, carriage returns and line feeds are drawn as spaces, in a copy.
  CHAR16 *text = (CHAR16 *)GuiAllocateZeroPool((length + 1) * sizeof(CHAR16));
  if (text == nullptr) return;
  memcpy(text, Layout->DisplayText, length * sizeof(CHAR16));

  CONST TEXT_FONT *font = &Layout->Font;
  CFontMetrics metrics = font->Face != nullptr ? font->Face->GetMetrics(font->Size) : CFontMetrics{0, 0, 0};
  CONST float lineHeight = TextLayoutLineHeight(Layout), leading = metrics.LineHeight - metrics.Ascent - metrics.Descent;
  CONST BOOLEAN many = Layout->Mode == TEXT_MODE_WORD_MULTI || Layout->Mode == TEXT_MODE_CHAR_MULTI;
  CONST float block = Layout->Mode == TEXT_MODE_WORD_MULTI ? (float)TextLayoutLineCount(Layout) * lineHeight : lineHeight;
  float offset = 0;
  // A block taller than the box gives a negative offset: height 40 and block 60 start the text 10
  // pixels above the box.
  if (Layout->VerticalMode == TEXT_ALIGN_CENTRE) offset = (Layout->Box.Height() - block) / 2;
  if (Layout->VerticalMode == TEXT_ALIGN_END) offset = Layout->Box.Height() - block;
  float origin = Layout->Box.Left;
  if (Layout->PaintAlign == TEXT_ALIGN_CENTRE) origin += width / 2;
  if (Layout->PaintAlign == TEXT_ALIGN_END) origin += width;

  CGlyphBatch batch(Canvas, font, Paint);
  CONST CHAR16 *source = Layout->SourceText;
  UINTN sourceAt = 0, drawn = 0, start = 0;
  BOOLEAN caretDone = !Layout->CaretShown;
  float baseline = Layout->Box.Top + offset + metrics.Ascent, x = origin;
  for (UINT16 line = 0;; ++line) {
    UINTN count = NextLine(Layout, text, start, length, width);
    UINTN end = start + count;
    // This is read before the loop below turns the feed into a space.
    BOOLEAN endsInFeed = text[end - 1] == u'\n';
    if (!BreaksAtCharacters(Layout->Mode) && line < TEXT_LAYOUT_MAX_LINES) {
      BOOLEAN endsInSpace = text[end - 1] == u' ' && end < length;
      Layout->LineStarts[line] = start;
      // The recorded end leaves out the feed or the space at which the line broke: "ab " followed
      // by more text records 0 to 2, though the line is 3 long. A space that ends the whole text
      // is kept.
      Layout->LineEnds[line] = endsInFeed || endsInSpace ? end - 1 : end;
      Layout->LineBaselines[line] = (INT32)baseline;
      Layout->LineCount = (UINT16)(line + 1);
    }
    // Only the current line is changed, because NextLine still needs the feeds further on to find
    // the later breaks.
    for (UINTN i = start; i < end; ++i)
      if (text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n') text[i] = u' ';
    x = origin;
    if (Layout->LineAlign != TEXT_ALIGN_START) {
      float room = width - (float)TextMeasure(font, text + start, end - start);
      x += Layout->LineAlign == TEXT_ALIGN_CENTRE ? room / 2 : room;
    }
    // A line wholly above the canvas is still walked, without adding glyphs, so that the colour,
    // source position and caret count are right for the lines below it.
    BOOLEAN visible = baseline + metrics.Descent + leading > 0;
    for (UINTN i = start, units; i < end; i += units) {
      // The source's escapes in front of this character.
      for (UINTN escape; source != nullptr && sourceAt < Layout->SourceLength &&
                         (escape = ParseLabelColorEscape(source + sourceAt, (UINTN)Layout->SourceLength - sourceAt,
                                                         nullptr, nullptr)) != 0;) {
        BOOLEAN sets = FALSE;
        UINT32 color = 0;
        ParseLabelColorEscape(source + sourceAt, (UINTN)Layout->SourceLength - sourceAt, &sets, &color);
        if (sets && FollowEscapes) batch.SetColor(color);
        // Stepping over the escape brings sourceAt back to the same character as i. The loop
        // repeats because several escapes may stand in a row.
        sourceAt += escape;
      }
      UINT32 c = CodePointAt(text, i, end, &units);
      // A surrogate pair moves drawn on by two and can step over the index, so equality would miss
      // the caret.
      if (!caretDone && drawn >= Layout->CaretIndex) {
        DrawCaret(Canvas, x, baseline, batch.Color());
        caretDone = TRUE;
      }
      if (visible) batch.Add(c, x, baseline);
      // Each character is measured alone and truncated, so the pen moves by whole pixels: an
      // advance of 7.6 moves it by 7.
      x += (float)TextMeasure(font, text + i, units);
      sourceAt += units;
      drawn += units;
    }
    Layout->LineIndex = line;
    start = end;
    if (!many || start >= length) {
      // The loop above draws the caret in front of a character, so an index equal to the number
      // drawn is left for here. A larger index draws no caret.
      if (!caretDone && drawn >= Layout->CaretIndex) {
        // After a final line feed the caret starts the next line.
        if (endsInFeed)
          DrawCaret(Canvas, origin, baseline + lineHeight, batch.Color());
        else
          DrawCaret(Canvas, x, baseline, batch.Color());
      }
      // A text that ends in a line feed has one more, empty, line.
      if (many && endsInFeed && start >= length && !BreaksAtCharacters(Layout->Mode) &&
          line + 1 < TEXT_LAYOUT_MAX_LINES) {
        Layout->LineStarts[line + 1] = Layout->LineEnds[line + 1] = length;
        Layout->LineBaselines[line + 1] = (INT32)(baseline + lineHeight);
        Layout->LineCount = (UINT16)(line + 2);
      }
      break;
    }
    baseline += lineHeight;
    // Drawing stops at the first line whose top is at or below the box's bottom, so a line that
    // starts inside may run past it.
    if (baseline - metrics.Ascent >= Layout->Box.Bottom) break;
  }
  batch.Flush();
  GuiFreePool(text);
}
