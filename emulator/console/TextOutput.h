// Simple Text Output protocol as a character grid drawn into the frame buffer (UEFI 2.x, "Simple
// Text Output Protocol"). Modes: 0 = 80x25, 1 = 80x50 (not offered: QueryMode and SetMode answer
// EFI_UNSUPPORTED), 2 = 100x31 when enabled. The grid is centred on the screen; a call draws only
// the cells it changed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/console/FrameBuffer.h"
#include "platform/Protocol/SimpleText.h"

namespace emu::console {

class TextOutput {
 public:
  TextOutput(FrameBuffer *frameBuffer, bool mode100x31);
  TextOutput(const TextOutput &) = delete;
  TextOutput &operator=(const TextOutput &) = delete;

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Protocol() { return &instance_.protocol; }

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  // The characters of a row; the right half of a wide character is not repeated.
  std::u16string Row(int row) const;
  int AttributeAt(int column, int row) const;  // -1 outside the grid
  // Where the grid starts on the screen (pixels).
  int OriginX() const { return originX_; }
  int OriginY() const { return originY_; }
  // The frame buffer's mode changed: the grid is placed anew (the screen was cleared; nothing is
  // drawn until the cells change). screenBlack: the screen is all black (a new mode's buffer), so
  // blank cells on black need no drawing.
  void Recentre(bool screenBlack);
  // While hidden (the console is in graphics mode) the grid is kept but not drawn; showing it
  // clears the screen and draws every cell.
  void SetShown(bool shown);
  bool Shown() const { return shown_on_screen_; }
  // Something else drew on the screen: the next write of a cell draws it whatever it held.
  void ForgetShown();
  // The screen is all black: blank cells on a black background count as drawn, others not.
  void ShownOnBlack();

 private:
  enum CellKind : uint8_t { kNarrow, kWideLeft, kWideRight };
  struct Cell {
    char16_t ch = u' ';
    uint8_t attribute = EFI_LIGHTGRAY;
    CellKind kind = kNarrow;
    bool operator==(const Cell &) const = default;
  };
  struct Instance {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL protocol;  // first: This points here
    TextOutput *self;
  };

  static TextOutput *Self(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
  static EFI_STATUS EFIAPI ResetThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI OutputStringThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String);
  static EFI_STATUS EFIAPI TestStringThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String);
  static EFI_STATUS EFIAPI QueryModeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns,
                                          UINTN *Rows);
  static EFI_STATUS EFIAPI SetModeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber);
  static EFI_STATUS EFIAPI SetAttributeThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute);
  static EFI_STATUS EFIAPI ClearScreenThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
  static EFI_STATUS EFIAPI SetCursorPositionThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row);
  static EFI_STATUS EFIAPI EnableCursorThunk(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible);

  bool ModeSize(UINTN mode, int *columns, int *rows) const;
  EFI_STATUS SetMode(UINTN mode);
  void Clear();
  EFI_STATUS OutputString(const CHAR16 *text);
  void PutCharacter(char16_t ch, bool wide);
  void NewLine();
  void Scroll();
  // Makes the cell a plain blank when it is half of a wide character, and the other half too.
  void SplitWide(int column, int row);

  Cell &At(int column, int row) { return cells_[size_t(row) * columns_ + column]; }
  const Cell &At(int column, int row) const { return cells_[size_t(row) * columns_ + column]; }
  // Dirty cells are compared with what the screen shows; forced ones (the cursor's) are drawn.
  void MarkDirty(int column, int row, uint8_t how = 1) {
    uint8_t &d = dirty_[size_t(row) * columns_ + column];
    d = std::max(d, how);
  }
  void MarkAllDirty();
  // Draws the dirty cells and the cursor, and presents the changed rectangle.
  void Flush();
  Rect DrawCell(int column, int row);

  FrameBuffer *frameBuffer_;
  bool mode100x31_;
  Instance instance_{};
  SIMPLE_TEXT_OUTPUT_MODE mode_{};
  int columns_ = 0, rows_ = 0;
  int originX_ = 0, originY_ = 0;
  std::vector<Cell> cells_;
  std::vector<uint8_t> dirty_;
  std::vector<Cell> shown_;  // what the frame buffer shows of each cell
  int cursorDrawnColumn_ = -1, cursorDrawnRow_ = -1;  // where the cursor is on the screen
  bool shown_on_screen_ = true;
};

// The VGA colour of an EFI text colour (0-15) as a frame-buffer pixel.
uint32_t TextColour(int colour);

}  // namespace emu::console
