// The emulated machine's consoles: Graphics Output over a host frame buffer, the Simple Text
// Output grid drawn onto it with Unifont glyphs, and Simple Text Input / Input Ex over one key
// queue. Headless: the frame buffer only, with PNG screenshots.
//
// Install puts Simple Text Input, Input Ex and the key-code input protocol on one handle; a device
// path, Graphics Output, EDID Active, Simple Text Output and Console Control on the console-out
// handle (the GOP handle is the same); and the firmware's pointer-device protocol on a handle of
// its own. The caller (the machine) puts the protocols and handles into the system table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/console/Presenter.h"
#include "platform/Protocol/ConsoleControl.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/SimpleText.h"

namespace emu::console {

struct Options {
  bool headless = true;  // the machine shows the frame buffer in a window when false
  bool textMode100x31 = true;  // text mode 2 = 100x31 offered
  // Graphics modes (width, height) in mode order; empty: the board's 640x480, 800x600, 1024x768,
  // 1280x1024, 1920x1080 and 3840x2160.
  std::vector<std::pair<uint32_t, uint32_t>> graphicsModes;
  // The mode the firmware starts in, by its size; {0, 0}: 1024x768 of the board's modes, or the
  // first mode of a given list.
  std::pair<uint32_t, uint32_t> initialMode = {0, 0};
  // The panel's native resolution (the preferred timing of its EDID, EDID Active); {0, 0}: no
  // EDID Active.
  std::pair<uint32_t, uint32_t> edidPreferred = {1920, 1080};
  bool pointerDevice = true;  // the firmware's pointer-device protocol
};

struct Consoles {
  EFI_HANDLE conInHandle = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *conIn = nullptr;
  EFI_HANDLE conOutHandle = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *conOut = nullptr;
  EFI_HANDLE gopHandle = nullptr;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *conInEx = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  EFI_CONSOLE_CONTROL_PROTOCOL *consoleControl = nullptr;  // on the console-out handle
  EFI_HANDLE pointerHandle = nullptr;                      // the pointer-device protocol's
};

// The graphics modes of the emulated board's display, in mode order.
std::vector<std::pair<uint32_t, uint32_t>> BoardGraphicsModes();

// The 128-byte EDID 1.4 block of a monitor whose preferred (first detailed) timing is
// width x height.
std::vector<uint8_t> BuildEdid(uint32_t width, uint32_t height);

// Needs the core's system table (emu::core::CreateSystemTable). A second Install replaces the
// first.
Consoles Install(const Options &options = {});
// Uninstalls the protocols and closes the key events; nothing happens when not installed.
void Uninstall();
bool Installed();

// ---- Text screen ----------------------------------------------------------------------------
int TextColumns();
int TextRows();
// The characters of one grid row (a wide character once); empty outside the grid.
std::u16string TextRow(int row);
// The attribute of a cell (foreground | background << 4); -1 outside the grid.
int TextAttributeAt(int col, int row);
// True when some row contains the text.
bool ScreenContains(const std::u16string &text);

// ---- Frame buffer ---------------------------------------------------------------------------
uint32_t ScreenWidth();
uint32_t ScreenHeight();
// 32-bit blue-green-red-reserved pixels, ScreenWidth() per row.
const uint32_t *FramePixels();
// Writes the frame buffer as an 8-bit RGB PNG. False when it cannot be written.
bool SaveScreenshot(const std::string &pngPath);
// A window back end shows the frame buffer; null: headless.
void SetPresenter(Presenter *presenter);
// Run whenever the firmware reads the keyboard or the pointer (a window's event pump); empty: none.
void SetInputPump(std::function<void()> pump);

// ---- Keys -----------------------------------------------------------------------------------
void PushKey(const EFI_KEY_DATA &key);
// Names (case does not matter): "F1".."F12", "Esc", "Enter", "Tab", "Backspace", "Del" (the
// scan code SCAN_DELETE), "Ins", "Up", "Down", "Left", "Right", "Home", "End", "PgUp", "PgDn",
// "Space", or one character such as "."; each may carry "Shift+", "Ctrl+" and "Alt+" prefixes.
// False (nothing pushed) for any other name.
bool PushKeyByName(const std::string &name);
// One key per character; CR or LF is Enter, TAB is Tab, BS is Backspace.
void PushText(const std::u16string &text);
// Keys queued and not yet read.
size_t PendingKeys();

}  // namespace emu::console
