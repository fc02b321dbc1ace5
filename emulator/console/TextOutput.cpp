/*
 * Emulates a firmware text console by keeping a grid of character cells in memory and painting it
 * into a pixel frame buffer. Firmware calls enter through the static thunks, which find the object
 * from the protocol pointer and change the grid, the cursor or the attribute. Grid changes only
 * mark cells dirty; Flush then compares them with a record of what the screen holds and draws
 * those that differ. The mode structure the firmware can read is also the live state here, so
 * cursor position and attribute have no second copy. While the console is hidden the grid keeps
 * changing, and the drawing is made up when it is shown again.
 */
#include "emulator/console/TextOutput.h"

#include <algorithm>

#include "emulator/console/Font.h"
#include "emulator/core/Trace.h"

namespace emu::console {

// Only the low four bits count, so any int is a valid index: 0x17 gives entry 7, 0xAAAAAA.
uint32_t TextColour(int colour) {
  static constexpr uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  return kVga[colour & 0x0F];
}

namespace {
// One more than the highest mode number, 2, because QueryModeThunk refuses numbers at or above
// MaxMode.
constexpr int kModeCount = 3;
}

TextOutput::TextOutput(FrameBuffer *frameBuffer, bool mode100x31) : frameBuffer_(frameBuffer), mode100x31_(mode100x31) {
  auto &p = instance_.protocol;
  p.Reset = ResetThunk;
  p.OutputString = OutputStringThunk;
  p.TestString = TestStringThunk;
  p.QueryMode = QueryModeThunk;
  p.SetMode = SetModeThunk;
  p.SetAttribute = SetAttributeThunk;
  p.ClearScreen = ClearScreenThunk;
  p.SetCursorPosition = SetCursorPositionThunk;
  p.EnableCursor = EnableCursorThunk;
  p.Mode = &mode_;
  instance_.self = this;
  // Without 100x31 the list ends after the (unsupported) 80x50 entry.
  mode_.MaxMode = mode100x31 ? kModeCount : 2;
  mode_.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
  mode_.CursorVisible = TRUE;
  // Must come last: SetMode clears the grid with the attribute and draws the cursor according to
  // the visibility set above.
  SetMode(0);
}

// Leaves the outputs untouched when it returns false, so callers must test the result before
// reading them.
bool TextOutput::ModeSize(UINTN mode, int *columns, int *rows) const {
  switch (mode) {
    case 0:
      *columns = 80, *rows = 25;
      return true;
    case 2:
      if (!mode100x31_) return false;
      *columns = 100, *rows = 31;
      return true;
    default:  // 1 (80x50) does not fit a 768-line screen: not offered
      return false;
  }
}

void TextOutput::Recentre(bool screenBlack) {
  // The width is cast to int so that a grid wider than the screen gives a negative difference,
  // which becomes origin 0; DrawCell then clips the overhang. With cells 8 pixels wide, 80 columns
  // on 1024 pixels start at (1024 - 640) / 2 = 192.
  originX_ = std::max(0, (int(frameBuffer_->Width()) - columns_ * kCellWidth) / 2);
  originY_ = std::max(0, (int(frameBuffer_->Height()) - rows_ * kCellHeight) / 2);
  // The recorded cursor place belongs to the old layout. With -1 the next Flush sees a visible
  // cursor as moved and draws it.
  cursorDrawnColumn_ = cursorDrawnRow_ = -1;
  if (screenBlack) ShownOnBlack();
  else ForgetShown();
}

void TextOutput::SetShown(bool shown) {
  if (shown == shown_on_screen_) return;
  // Set before the Flush below, which returns at once while the flag is false.
  shown_on_screen_ = shown;
  if (!shown) return;
  frameBuffer_->Fill(0, 0, int(frameBuffer_->Width()), int(frameBuffer_->Height()), TextColour(0));
  cursorDrawnColumn_ = cursorDrawnRow_ = -1;
  ShownOnBlack();
  MarkAllDirty();
  Flush();
  // Flush presents only the cells it drew, but the fill changed the whole screen, borders
  // included.
  frameBuffer_->Present({0, 0, frameBuffer_->Width(), frameBuffer_->Height()});
}

void TextOutput::ForgetShown() {
  // A character no cell holds: every cell differs from it.
  std::fill(shown_.begin(), shown_.end(), Cell{u'\xFFFF', 0, kNarrow});
}

void TextOutput::ShownOnBlack() {
  // A blank narrow cell on a black background is black pixels only: on a black screen it looks
  // drawn already, and drawing it would only touch the frame buffer's pages.
  for (size_t i = 0; i < cells_.size(); ++i) {
    const Cell &cell = cells_[i];
    // The foreground colour is ignored because a blank has no foreground pixels. The cursor's
    // underline does have some, which is why Flush forces that cell to be drawn.
    const bool black = cell.ch == u' ' && cell.kind == kNarrow && TextColour((cell.attribute >> 4) & 0x07) == 0;
    shown_[i] = black ? cell : Cell{u'\xFFFF', 0, kNarrow};
  }
}

// The mode is checked before anything changes, so an unsupported number leaves grid and screen as
// they were. Setting the current mode again still clears it.
EFI_STATUS TextOutput::SetMode(UINTN mode) {
  int columns, rows;
  if (!ModeSize(mode, &columns, &rows)) return EFI_UNSUPPORTED;
  // Blank the old grid's area: the new one may be smaller.
  if (columns_ && shown_on_screen_)
    frameBuffer_->Fill(originX_, originY_, columns_ * kCellWidth, rows_ * kCellHeight, TextColour(0));
  // Taken before Recentre moves the origin. It is presented separately because Flush covers only
  // cells of the new grid, which may not reach the old edges.
  Rect old{uint32_t(originX_), uint32_t(originY_), uint32_t(columns_ * kCellWidth), uint32_t(rows_ * kCellHeight)};
  // The first mode is set as the console is made, on the frame buffer's new (black) mode.
  const bool screenBlack = columns_ == 0;
  mode_.Mode = INT32(mode);
  columns_ = columns;
  rows_ = rows;
  cells_.assign(size_t(columns) * rows, Cell{});
  dirty_.assign(cells_.size(), 0);
  // Has to match cells_ in size before Recentre, since ShownOnBlack walks both with one index. On
  // the first mode the default cells equal the blanks Clear writes, so the first Flush draws just
  // the cursor's cell.
  shown_.assign(cells_.size(), Cell{});
  Recentre(screenBlack);
  Trace("console", "text mode %d: %dx%d", int(mode), columns, rows);
  if (shown_on_screen_) frameBuffer_->Present(old);
  Clear();
  Flush();
  return EFI_SUCCESS;
}

// Changes the grid only; the caller must call Flush to make it visible. Masking with 0x7F drops
// the wide-character bit, which is not part of a cell's colours.
void TextOutput::Clear() {
  Cell blank{u' ', uint8_t(mode_.Attribute & 0x7F), kNarrow};
  std::fill(cells_.begin(), cells_.end(), blank);
  MarkAllDirty();
  mode_.CursorColumn = 0;
  mode_.CursorRow = 0;
}

void TextOutput::MarkAllDirty() { std::fill(dirty_.begin(), dirty_.end(), 1); }

// The result is shorter than the grid when wide characters are present: one of them in an
// 80-column row gives 79 characters. A row outside the grid gives an empty string.
std::u16string TextOutput::Row(int row) const {
  std::u16string text;
  if (row < 0 || row >= rows_) return text;
  for (int column = 0; column < columns_; ++column)
    if (At(column, row).kind != kWideRight) text.push_back(At(column, row).ch);
  return text;
}

int TextOutput::AttributeAt(int column, int row) const {
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return -1;
  return At(column, row).attribute;
}

void TextOutput::SplitWide(int column, int row) {
  Cell &cell = At(column, row);
  if (cell.kind == kWideLeft && column + 1 < columns_) {
    At(column + 1, row) = {u' ', At(column + 1, row).attribute, kNarrow};
    MarkDirty(column + 1, row);
  } else if (cell.kind == kWideRight && column > 0) {
    At(column - 1, row) = {u' ', At(column - 1, row).attribute, kNarrow};
    MarkDirty(column - 1, row);
  }
  // Only the kind changes here; PutCharacter overwrites the character and marks the cell right
  // after.
  cell.kind = kNarrow;
}

// The pixels are not moved, so shown_ is not shifted either. Flush compares the shifted cells with
// the old picture and skips those that happen to match, such as blanks over equal blanks.
void TextOutput::Scroll() {
  std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
  Cell blank{u' ', uint8_t(mode_.Attribute & 0x7F), kNarrow};
  std::fill(cells_.end() - columns_, cells_.end(), blank);
  MarkAllDirty();
}

// The column is left alone, so a line feed without a carriage return continues in the same column
// one row down. On the bottom row the text moves and the cursor row stays.
void TextOutput::NewLine() {
  if (mode_.CursorRow + 1 >= rows_)
    Scroll();
  else
    ++mode_.CursorRow;
}

void TextOutput::PutCharacter(char16_t ch, bool wide) {
  int width = wide ? 2 : 1;
  // A wide character never straddles the right edge: it goes to the next line.
  if (mode_.CursorColumn + width > columns_) {
    mode_.CursorColumn = 0;
    NewLine();
  }
  // Read after the wrap above, which may have changed both. A wide character at column 79 of 80
  // needs 79 + 2 = 81 columns, so it lands at column 0.
  int column = mode_.CursorColumn, row = mode_.CursorRow;
  uint8_t attribute = uint8_t(mode_.Attribute & 0x7F);
  // Each overwritten cell may be half of another wide character. Writing a wide one at columns 4-5
  // over pairs at 3-4 and 5-6 blanks columns 3 and 6, so no half is left alone.
  for (int i = 0; i < width; ++i) SplitWide(column + i, row);
  At(column, row) = {ch, attribute, wide ? kWideLeft : kNarrow};
  MarkDirty(column, row);
  if (wide) {
    // The space is a placeholder: Row skips this half and DrawCell paints it from the left one.
    At(column + 1, row) = {u' ', attribute, kWideRight};
    MarkDirty(column + 1, row);
  }
  // Writing the last column moves to the next line at once; on the bottom row that scrolls.
  mode_.CursorColumn += width;
  if (mode_.CursorColumn >= columns_) {
    mode_.CursorColumn = 0;
    NewLine();
  }
}

// The text must not be null; the thunk checks that. All characters go into the grid first and one
// Flush follows, so a long text that scrolls many times is drawn once, in its final state.
EFI_STATUS TextOutput::OutputString(const CHAR16 *text) {
  bool unknown = false;
  for (; *text; ++text) {
    switch (*text) {
      case CHAR_BACKSPACE:
        // Moves the cursor without erasing, and stops at column 0 instead of going back to the
        // previous row.
        if (mode_.CursorColumn > 0) --mode_.CursorColumn;
        break;
      case CHAR_LINEFEED:
        NewLine();
        break;
      case CHAR_CARRIAGE_RETURN:
        mode_.CursorColumn = 0;
        break;
      default: {
        const Glyph *glyph = FindGlyph(*text);
        if (!glyph) unknown = true;  // still shown, as a box
        PutCharacter(*text, (glyph && glyph->width == 16) || (mode_.Attribute & EFI_WIDE_ATTRIBUTE));
        break;
      }
    }
  }
  Flush();
  return unknown ? EFI_WARN_UNKNOWN_GLYPH : EFI_SUCCESS;
}

Rect TextOutput::DrawCell(int column, int row) {
  // A wide glyph is painted as one piece, so a request for its right half, for example when the
  // cursor sits there, starts from the left half.
  if (At(column, row).kind == kWideRight && column > 0 && At(column - 1, row).kind == kWideLeft) --column;
  const Cell &cell = At(column, row);
  int cells = cell.kind == kWideLeft ? 2 : 1;
  // Both halves are recorded as drawn, so Flush skips the right half when it comes to it, unless
  // that one is forced.
  for (int i = 0; i < cells; ++i) shown_[size_t(row) * columns_ + column + i] = At(column + i, row);
  int x0 = originX_ + column * kCellWidth, y0 = originY_ + row * kCellHeight;
  int width = cells * kCellWidth;
  const uint32_t fg = TextColour(cell.attribute & 0x0F), bg = TextColour((cell.attribute >> 4) & 0x07);
  uint32_t *pixels = frameBuffer_->Pixels();
  const int screenW = int(frameBuffer_->Width()), screenH = int(frameBuffer_->Height());
  const Glyph *glyph = cell.kind == kWideRight ? nullptr : FindGlyph(cell.ch);
  bool box = !glyph && cell.kind != kWideRight;
  // The part of the cell on the screen, in cell coordinates.
  const int xFirst = std::max(0, -x0), xEnd = std::min(width, screenW - x0);
  const int yFirst = std::max(0, -y0), yEnd = std::min(kCellHeight, screenH - y0);
  for (int y = yFirst; y < yEnd; ++y) {
    uint16_t bits = glyph ? glyph->rows[y] : 0;
    if (box) {  // the replacement box: an outline inside the cell
      // Bit 15 is the leftmost pixel. For width 8 the top and bottom edges are 0x3F << 9 = 0x7E00,
      // pixels 1 to 6, and the sides are 0x4200, pixels 1 and 6.
      if (y == 2 || y == 13) bits = uint16_t(((1u << (width - 2)) - 1) << (15 - (width - 2)));
      else if (y > 2 && y < 13) bits = uint16_t(0x4000u | (0x8000u >> (width - 2)));
    }
    uint32_t *line = pixels + size_t(y0 + y) * screenW + x0;
    for (int x = xFirst; x < xEnd; ++x) line[x] = (bits & (0x8000u >> x)) ? fg : bg;
  }
  // The cursor: an underline in the cell's foreground colour.
  if (cursorDrawnRow_ == row && cursorDrawnColumn_ >= column && cursorDrawnColumn_ < column + cells) {
    int cx = originX_ + cursorDrawnColumn_ * kCellWidth;
    frameBuffer_->Fill(cx, y0 + kCellHeight - 2, kCellWidth, 2, fg);
  }
  // Both corners are clamped before subtracting, so a cell wholly off the screen gives a size of 0
  // and not a negative number turned into a huge unsigned one.
  int cx0 = std::clamp(x0, 0, screenW), cy0 = std::clamp(y0, 0, screenH);
  int cx1 = std::clamp(x0 + width, 0, screenW), cy1 = std::clamp(y0 + kCellHeight, 0, screenH);
  return {uint32_t(cx0), uint32_t(cy0), uint32_t(cx1 - cx0), uint32_t(cy1 - cy0)};
}

void TextOutput::Flush() {
  if (!shown_on_screen_) return;  // the dirty marks wait for SetShown
  // A hidden cursor takes the same -1 that means "not drawn", so hiding it is handled as a move
  // off the grid.
  int column = mode_.CursorVisible ? mode_.CursorColumn : -1;
  int row = mode_.CursorVisible ? mode_.CursorRow : -1;
  if (column != cursorDrawnColumn_ || row != cursorDrawnRow_) {
    if (cursorDrawnRow_ >= 0 && cursorDrawnRow_ < rows_ && cursorDrawnColumn_ >= 0 && cursorDrawnColumn_ < columns_)
      MarkDirty(cursorDrawnColumn_, cursorDrawnRow_, 2);
    // Updated before the drawing loop because DrawCell reads it: the old cell then loses its
    // underline and the new one gets it.
    cursorDrawnColumn_ = column;
    cursorDrawnRow_ = row;
    if (row >= 0 && row < rows_ && column >= 0 && column < columns_) MarkDirty(column, row, 2);
  }
  Rect changed;
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < columns_; ++c) {
      size_t i = size_t(r) * columns_ + c;
      uint8_t how = dirty_[i];
      dirty_[i] = 0;
      // Mark 1 is dropped when the screen already shows the same cell. Mark 2 draws regardless,
      // since moving the cursor changes pixels but not the cell's contents.
      if (how == 0 || (how == 1 && cells_[i] == shown_[i])) continue;
      changed = Union(changed, DrawCell(c, r));
    }
  frameBuffer_->Present(changed);
}

// The cast relies on the protocol being the first member of Instance, so This must be the pointer
// handed out by Protocol(). Null is passed on as null, which the thunks answer with
// EFI_INVALID_PARAMETER.
TextOutput *TextOutput::Self(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  return This ? reinterpret_cast<Instance *>(This)->self : nullptr;
}

EFI_STATUS EFIAPI TextOutput::ResetThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  TextOutput *self = Self(This);
  if (!self) return EFI_INVALID_PARAMETER;
  // The mode stays: the cursor goes home and the screen is cleared in the default colours.
  self->mode_.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
  // Clear fills with the current attribute, so the default has to be in place first. Cursor
  // visibility is not reset.
  self->Clear();
  self->Flush();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::OutputStringThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  TextOutput *self = Self(This);
  if (!self || !String) return EFI_INVALID_PARAMETER;
  return self->OutputString(String);
}

// Draws nothing and stops at the first character without a glyph. The three control characters
// OutputString acts on are accepted, and an empty string succeeds.
EFI_STATUS EFIAPI TextOutput::TestStringThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  if (!Self(This) || !String) return EFI_INVALID_PARAMETER;
  for (; *String; ++String) {
    CHAR16 c = *String;
    if (c == CHAR_BACKSPACE || c == CHAR_LINEFEED || c == CHAR_CARRIAGE_RETURN) continue;
    if (!FindGlyph(c)) return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::QueryModeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber,
                                             UINTN *Columns, UINTN *Rows) {
  TextOutput *self = Self(This);
  if (!self || !Columns || !Rows) return EFI_INVALID_PARAMETER;
  int columns, rows;
  // Both tests are needed: mode 1 is below MaxMode but ModeSize refuses it. The caller's variables
  // are written only on success.
  if (ModeNumber >= UINTN(self->mode_.MaxMode) || !self->ModeSize(ModeNumber, &columns, &rows)) return EFI_UNSUPPORTED;
  *Columns = UINTN(columns);
  *Rows = UINTN(rows);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::SetModeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  TextOutput *self = Self(This);
  if (!self) return EFI_INVALID_PARAMETER;
  return self->SetMode(ModeNumber);
}

EFI_STATUS EFIAPI TextOutput::SetAttributeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  TextOutput *self = Self(This);
  if (!self) return EFI_INVALID_PARAMETER;
  if (Attribute > 0xFF) return EFI_UNSUPPORTED;
  // Affects later characters and clears; cells already written keep their colours, so no Flush is
  // needed. Bit 7 is kept here, where OutputString reads it to make characters two cells wide.
  self->mode_.Attribute = INT32(Attribute);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::ClearScreenThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  TextOutput *self = Self(This);
  if (!self) return EFI_INVALID_PARAMETER;
  // Uses the attribute now in force, unlike ResetThunk, which restores the default first.
  self->Clear();
  self->Flush();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::SetCursorPositionThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column,
                                                     UINTN Row) {
  TextOutput *self = Self(This);
  if (!self) return EFI_INVALID_PARAMETER;
  // Compared as unsigned before narrowing to INT32, so huge values are refused too. Positions
  // count from 0: in 80x25 the last one is column 79, row 24.
  if (Column >= UINTN(self->columns_) || Row >= UINTN(self->rows_)) return EFI_UNSUPPORTED;
  self->mode_.CursorColumn = INT32(Column);
  self->mode_.CursorRow = INT32(Row);
  self->Flush();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::EnableCursorThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  TextOutput *self = Self(This);
  if (!self) return EFI_INVALID_PARAMETER;
  self->mode_.CursorVisible = Visible ? TRUE : FALSE;
  // Flush draws or removes the underline at once; the cursor position is kept while it is hidden.
  self->Flush();
  return EFI_SUCCESS;
}

}  // namespace emu::console
