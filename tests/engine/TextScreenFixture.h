// Shared by the text screen tests: a core system table with the HII protocols (the font measures
// the glyphs) and the emulator's consoles in 100x31, the driver's globals pointed at them, the
// two screen buffers allocated, and a recording console that logs every call the flush makes
// before passing it on to the emulator's Simple Text Output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/core/Core.h"
#include "emulator/hii/Hii.h"
#include "engine/Globals.h"
#include "platform/Protocol/HiiFont.h"
#include "platform/Protocol/SimpleText.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"

namespace textscreen {

struct ConsoleCall {
  char kind;  // 'A' SetAttribute, 'P' SetCursorPosition, 'O' OutputString, 'E' EnableCursor, 'C' ClearScreen, 'R' Reset
  UINTN a = 0, b = 0;
  std::u16string text;
  bool operator==(const ConsoleCall &) const = default;
};

inline ConsoleCall Attr(UINTN a) { return {'A', a, 0, {}}; }
inline ConsoleCall Pos(UINTN column, UINTN row) { return {'P', column, row, {}}; }
inline ConsoleCall Out(std::u16string text) { return {'O', 0, 0, std::move(text)}; }

inline void PrintTo(const ConsoleCall &c, std::ostream *os) {
  *os << c.kind << "(" << c.a << "," << c.b;
  if (c.kind == 'O') *os << ",\"" << std::string(c.text.begin(), c.text.end()) << "\"";
  *os << ")";
}

// The recording wrapper: one per process, around the emulator's console.
struct Recorder {
  static inline EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *real = nullptr;
  static inline std::vector<ConsoleCall> calls;
  static inline EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL protocol{};

  static EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN e) {
    calls.push_back({'R', e, 0, {}});
    return real->Reset(real, e);
  }
  static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *s) {
    calls.push_back(Out(std::u16string(reinterpret_cast<char16_t *>(s))));
    return real->OutputString(real, s);
  }
  static EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN a) {
    calls.push_back(Attr(a));
    return real->SetAttribute(real, a);
  }
  static EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *) {
    calls.push_back({'C', 0, 0, {}});
    return real->ClearScreen(real);
  }
  static EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN c, UINTN r) {
    calls.push_back(Pos(c, r));
    return real->SetCursorPosition(real, c, r);
  }
  static EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN v) {
    calls.push_back({'E', v, 0, {}});
    return real->EnableCursor(real, v);
  }

  static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Wrap(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out) {
    real = out;
    calls.clear();
    protocol = *out;
    protocol.Reset = Reset;
    protocol.OutputString = OutputString;
    protocol.SetAttribute = SetAttribute;
    protocol.ClearScreen = ClearScreen;
    protocol.SetCursorPosition = SetCursorPosition;
    protocol.EnableCursor = EnableCursor;
    return &protocol;
  }
};

class TextScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    st = emu::core::CreateSystemTable();
    emu::hii::Install();
    emu::console::Consoles consoles = emu::console::Install();
    ASSERT_EQ(consoles.conOut->SetMode(consoles.conOut, 2), EFI_SUCCESS);
    st->ConOut = Recorder::Wrap(consoles.conOut);
    gST = st;
    gBS = st->BootServices;
    gHiiFont = nullptr;
    gBS->LocateProtocol(&gEfiHiiFontProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gHiiFont));
    ASSERT_NE(gHiiFont, nullptr);
    gScreenColumns = 100;
    gScreenRows = 31;
    gFirstChangedRow = gLastChangedRow = SCREEN_NO_ROW;
    ResetPostTextArea();
    mark = emu::core::PoolMark();
    ASSERT_EQ(AllocateScreenBuffers(), EFI_SUCCESS);
  }

  void TearDown() override {
    FreeScreenBuffers();
    FreePoolAndClear(reinterpret_cast<VOID **>(&gGlyphWidthCache));
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u) << emu::core::DescribeLivePool(mark);
    emu::console::Uninstall();
    emu::hii::Uninstall();
    emu::core::DestroySystemTable();
    gST = nullptr;
    gBS = nullptr;
    gHiiFont = nullptr;
  }

  // Flushes once so that the shadow holds the blank screen, then forgets the calls.
  void Settle() {
    MarkRowsChanged(0, gScreenRows - 1);
    FlushScreen();
    Recorder::calls.clear();
  }

  static std::vector<ConsoleCall> Writes() {
    std::vector<ConsoleCall> out;
    for (const ConsoleCall &c : Recorder::calls)
      if (c.kind == 'A' || c.kind == 'P' || c.kind == 'O') out.push_back(c);
    return out;
  }

  static std::u16string Cells(UINT64 column, UINT64 row, size_t count) {
    std::u16string s;
    for (size_t i = 0; i < count; ++i) s.push_back(gScreenBuffer->Character[row * gScreenColumns + column + i]);
    return s;
  }
  static UINT8 AttrAt(UINT64 column, UINT64 row) { return gScreenBuffer->Attribute[row * gScreenColumns + column]; }

  EFI_SYSTEM_TABLE *st = nullptr;
  uint64_t mark = 0;
};

}  // namespace textscreen
