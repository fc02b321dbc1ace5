/*
 * Creates the emulated consoles, publishes them as UEFI protocols, and lets the rest of the
 * emulator read the screen and type keys. Install builds the frame buffer, the text output on top
 * of it, the text input and the console control, and keeps them in the single gState; Uninstall
 * withdraws the protocols and then frees the objects. The screen queries and key functions go
 * through gState, and without it they return an empty value or drop the key. Keys given by name or
 * as text are turned into key data and end in the text input's queue. The input pump is kept
 * outside gState and survives Uninstall.
 */
#include "emulator/console/Console.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "emulator/console/ConsoleControl.h"
#include "emulator/console/ConsoleServices.h"
#include "emulator/console/FrameBuffer.h"
#include "emulator/console/KeyCodeInput.h"
#include "emulator/console/PointerDevice.h"
#include "emulator/console/TextInput.h"
#include "emulator/console/TextOutput.h"
#include "emulator/core/Trace.h"
#include "emulator/core/Ucs2.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/EdidActive.h"

namespace emu::console {
namespace {

// PciRoot(0)/Pci(0x2,0x0): the display controller of the emulated board. The driver counts a
// Graphics Output only when its handle has a device path.
#pragma pack(push, 1)
struct DisplayDevicePath {
  // A reader steps through a device path by the length in each node, so the nodes must follow one
  // another without padding; hence the packing.
  ACPI_HID_DEVICE_PATH root;
  PCI_DEVICE_PATH pci;
  EFI_DEVICE_PATH_PROTOCOL end;
};
#pragma pack(pop)

// Node lengths are two bytes, low byte first; the sizes here fit in the low one. The PCI node
// lists the function before the device, so 0, 2 is device 2, function 0.
DisplayDevicePath gDisplayPath = {
    {{ACPI_DEVICE_PATH, ACPI_DP, {sizeof(ACPI_HID_DEVICE_PATH), 0}}, EISA_PNP_ID(0x0A03), 0},
    {{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof(PCI_DEVICE_PATH), 0}}, 0, 2},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}},
};

// Members are destroyed from last to first, so the text output goes before the frame buffer it
// points to, and the console control before both objects it was given. Keep the order of
// declaration.
struct State {
  std::unique_ptr<FrameBuffer> frameBuffer;
  std::unique_ptr<TextOutput> textOutput;
  std::unique_ptr<TextInput> textInput;
  std::unique_ptr<ConsoleControl> consoleControl;
  // Backs the pointer in edidActive, so it must not be resized while that protocol is installed.
  std::vector<uint8_t> edid;
  EFI_EDID_ACTIVE_PROTOCOL edidActive{};
  Consoles handles;
};
std::unique_ptr<State> gState;

}  // namespace

std::vector<std::pair<uint32_t, uint32_t>> BoardGraphicsModes() {
  return {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}, {3840, 2160}};
}

// Builds one 128-byte EDID block whose first detailed timing names width x height as the preferred
// mode. The clock, blanking and sync values are the same for every size. Active sizes have 12 bits
// in the descriptor, so each must be at most 4095.
std::vector<uint8_t> BuildEdid(uint32_t width, uint32_t height) {
  std::vector<uint8_t> e(128, 0);
  const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header, header + 8, e.begin());
  e[8] = 0x04, e[9] = 0x30;    // manufacturer "ANA" (compressed ASCII), any will do
  e[10] = 0x01;                // product code
  e[16] = 1, e[17] = 30;       // week 1 of 2020
  e[18] = 1, e[19] = 4;        // EDID 1.4
  e[20] = 0xA5;                // digital input, 8 bits per colour, DisplayPort
  e[21] = 53, e[22] = 30;      // 53 x 30 cm
  // EDID stores gamma as value x 100 - 100, so 2.2 becomes 120.
  e[23] = 120;                 // gamma 2.2
  e[24] = 0x02 | 0x04;         // preferred timing mode is the first detailed timing; sRGB
  for (int i = 38; i < 54; ++i) e[i] = 0x01;  // no standard timings
  // First detailed timing descriptor: pixel clock (10 kHz units), active and blanking sizes.
  uint8_t *d = &e[54];
  const uint32_t hBlank = 160, vBlank = 45;
  // The clock is stored low byte first: 0x3A02 is 14850 units of 10 kHz.
  d[0] = 0x02, d[1] = 0x3A;    // 148.5 MHz
  d[2] = uint8_t(width & 0xFF);
  d[3] = uint8_t(hBlank & 0xFF);
  // The low 8 bits have a byte of their own, and the upper 4 bits of the active and blanking sizes
  // share this one. A width of 1920 (0x780) gives d[2] = 0x80 and d[4] = 0x70, as a blanking of
  // 160 has no upper bits.
  d[4] = uint8_t(((width >> 8) & 0x0F) << 4 | ((hBlank >> 8) & 0x0F));
  d[5] = uint8_t(height & 0xFF);
  d[6] = uint8_t(vBlank & 0xFF);
  d[7] = uint8_t(((height >> 8) & 0x0F) << 4 | ((vBlank >> 8) & 0x0F));
  d[8] = 88, d[9] = 44, d[10] = 0x45, d[11] = 0x00;  // sync offsets and widths
  // The third byte holds the upper 4 bits of both sizes: 0x213 is 531 mm and 0x12B is 299 mm, in
  // line with the 53 x 30 cm above.
  d[12] = 0x13, d[13] = 0x2B, d[14] = 0x21;          // image size in mm
  d[17] = 0x1E;                                      // digital separate sync
  // Three display descriptors: dummy descriptors (tag 0x10).
  for (int k = 1; k < 4; ++k) e[54 + 18 * k + 3] = 0x10;
  // The last byte makes all 128 add up to 0 modulo 256: a sum of 0x35 gives 0xCB, and a sum of 0
  // gives 0x100, which the cast turns into 0.
  uint8_t sum = 0;
  for (int i = 0; i < 127; ++i) sum = uint8_t(sum + e[i]);
  e[127] = uint8_t(0x100 - sum);
  return e;
}

// Tears down any earlier consoles first, even when it then finds no boot services and returns
// empty handles. A protocol that fails to install is only traced and the rest carries on, so a
// caller that depends on a handle should check it.
Consoles Install(const Options &options) {
  Uninstall();
  EFI_BOOT_SERVICES *bs = BootServices();
  if (!bs) {
    Trace("console", "no boot services: consoles not installed");
    return {};
  }
  auto state = std::make_unique<State>();
  std::vector<std::pair<uint32_t, uint32_t>> modes = options.graphicsModes;
  std::pair<uint32_t, uint32_t> initial = options.initialMode;
  // The 1024 x 768 start applies only when both the mode list and the initial mode are left out.
  // With a caller's own list, an initial mode of {0, 0} reaches the frame buffer unchanged.
  if (modes.empty()) {
    modes = BoardGraphicsModes();
    if (initial == std::pair<uint32_t, uint32_t>{0, 0}) initial = {1024, 768};
  }
  state->frameBuffer = std::make_unique<FrameBuffer>(modes, initial);
  state->textOutput = std::make_unique<TextOutput>(state->frameBuffer.get(), options.textMode100x31);
  state->textInput = std::make_unique<TextInput>();
  state->consoleControl = std::make_unique<ConsoleControl>(state->textOutput.get(), state->textInput.get());
  TextOutput *text = state->textOutput.get();
  // Mode changes and Blt calls alter the screen behind the text output's back, so the frame buffer
  // reports both to it. The lambdas hold a plain pointer, which works because both objects belong
  // to the same State.
  state->frameBuffer->SetModeListener([text] { text->Recentre(true); });
  state->frameBuffer->SetBltListener([text] { text->ForgetShown(); });

  Consoles &c = state->handles;
  c.conIn = state->textInput->Protocol();
  c.conInEx = state->textInput->ProtocolEx();
  c.conOut = state->textOutput->Protocol();
  c.gop = state->frameBuffer->Protocol();
  c.consoleControl = state->consoleControl->Protocol();
  EFI_STATUS status = bs->InstallMultipleProtocolInterfaces(&c.conInHandle, &gEfiSimpleTextInProtocolGuid, c.conIn,
                                                             &gEfiSimpleTextInputExProtocolGuid, c.conInEx, nullptr);
  if (EFI_ERROR(status)) Trace("console", "console-in install failed: %llx", (unsigned long long)status);
  status = bs->InstallMultipleProtocolInterfaces(&c.conOutHandle, &gEfiDevicePathProtocolGuid, &gDisplayPath,
                                                 &gEfiGraphicsOutputProtocolGuid, c.gop, &gEfiSimpleTextOutProtocolGuid,
                                                 c.conOut, &gEfiConsoleControlProtocolGuid, c.consoleControl, nullptr);
  if (EFI_ERROR(status)) Trace("console", "console-out install failed: %llx", (unsigned long long)status);
  c.gopHandle = c.conOutHandle;
  // Both sizes must be non-zero to ask for an EDID. It goes on the display's handle, so this has
  // to follow the install above.
  if (options.edidPreferred.first != 0 && options.edidPreferred.second != 0) {
    state->edid = BuildEdid(options.edidPreferred.first, options.edidPreferred.second);
    state->edidActive.SizeOfEdid = UINT32(state->edid.size());
    // A non-null Edid also tells Uninstall that there is an EDID protocol to remove.
    state->edidActive.Edid = state->edid.data();
    status = bs->InstallProtocolInterface(&c.conOutHandle, &gEfiEdidActiveProtocolGuid, EFI_NATIVE_INTERFACE,
                                          &state->edidActive);
    if (EFI_ERROR(status)) Trace("console", "EDID Active install failed: %llx", (unsigned long long)status);
  }
  // Needs the console-in handle, so it comes after that handle's protocols are installed.
  InstallKeyCodeInput(c.conInHandle, state->textInput.get());
  if (options.pointerDevice) c.pointerHandle = InstallPointerDevice();
  // Moving the unique_ptr leaves the State itself in place, so the address of edidActive given to
  // the boot services stays valid.
  gState = std::move(state);
  return gState->handles;
}

// Takes things down in the reverse sense of Install: the key-code input and pointer first, then
// the protocols while their interfaces still exist, and the objects last. Without boot services or
// valid handles only the memory is freed. Calling it with nothing installed does nothing.
void Uninstall() {
  if (!gState) return;
  EFI_BOOT_SERVICES *bs = BootServices();
  const Consoles &c = gState->handles;
  UninstallKeyCodeInput();
  UninstallPointerDevice();
  // Handled apart from the others because it is optional: by UEFI's rules a multiple uninstall
  // that names an absent protocol fails and restores the rest.
  if (bs && c.conOutHandle && emu::core::IsValidHandle(c.conOutHandle) && gState->edidActive.Edid)
    bs->UninstallProtocolInterface(c.conOutHandle, &gEfiEdidActiveProtocolGuid, &gState->edidActive);
  // After DestroySystemTable the handles are gone already.
  if (bs && c.conInHandle && emu::core::IsValidHandle(c.conInHandle))
    bs->UninstallMultipleProtocolInterfaces(c.conInHandle, &gEfiSimpleTextInProtocolGuid, c.conIn,
                                            &gEfiSimpleTextInputExProtocolGuid, c.conInEx, nullptr);
  if (bs && c.conOutHandle && emu::core::IsValidHandle(c.conOutHandle))
    bs->UninstallMultipleProtocolInterfaces(c.conOutHandle, &gEfiDevicePathProtocolGuid, &gDisplayPath,
                                            &gEfiGraphicsOutputProtocolGuid, c.gop, &gEfiSimpleTextOutProtocolGuid,
                                            c.conOut, &gEfiConsoleControlProtocolGuid, c.consoleControl, nullptr);
  gState.reset();
}

bool Installed() { return gState != nullptr; }

int TextColumns() { return gState ? gState->textOutput->Columns() : 0; }
int TextRows() { return gState ? gState->textOutput->Rows() : 0; }

std::u16string TextRow(int row) { return gState ? gState->textOutput->Row(row) : std::u16string(); }

// Returns -1 without consoles, since 0 is a real attribute, black on black.
int TextAttributeAt(int col, int row) { return gState ? gState->textOutput->AttributeAt(col, row) : -1; }

// Searches row by row, so text that runs over from one row to the next is not found. An empty text
// matches as soon as there is a row.
bool ScreenContains(const std::u16string &text) {
  if (!gState) return false;
  for (int row = 0; row < gState->textOutput->Rows(); ++row)
    if (gState->textOutput->Row(row).find(text) != std::u16string::npos) return true;
  return false;
}

uint32_t ScreenWidth() { return gState ? gState->frameBuffer->Width() : 0; }
uint32_t ScreenHeight() { return gState ? gState->frameBuffer->Height() : 0; }
// The pixels belong to the frame buffer, so the pointer must not be kept across Uninstall or
// another Install.
const uint32_t *FramePixels() { return gState ? gState->frameBuffer->Pixels() : nullptr; }

// A presenter set while nothing is installed is dropped, so set it after Install, and again after
// each new Install.
void SetPresenter(Presenter *presenter) {
  if (gState) gState->frameBuffer->SetPresenter(presenter);
}

namespace {
std::function<void()> gInputPump;
}

// May be called before Install; an empty function turns pumping off.
void SetInputPump(std::function<void()> pump) { gInputPump = std::move(pump); }

void PumpInput() {
  if (gInputPump) gInputPump();
}

// ---- Keys -----------------------------------------------------------------------------------

namespace {

// A key carries either a scan code or a character, and the other is 0.
struct NamedKey {
  const char *name;
  UINT16 scan;
  CHAR16 ch;
};

// Names must be in lower case, because the lookup lowers the typed name before comparing.
constexpr NamedKey kNamedKeys[] = {
    {"f1", SCAN_F1, 0},          {"f2", SCAN_F2, 0},         {"f3", SCAN_F3, 0},
    {"f4", SCAN_F4, 0},          {"f5", SCAN_F5, 0},         {"f6", SCAN_F6, 0},
    {"f7", SCAN_F7, 0},          {"f8", SCAN_F8, 0},         {"f9", SCAN_F9, 0},
    {"f10", SCAN_F10, 0},        {"f11", SCAN_F11, 0},       {"f12", SCAN_F12, 0},
    {"esc", SCAN_ESC, 0},        {"escape", SCAN_ESC, 0},    {"del", SCAN_DELETE, 0},
    {"delete", SCAN_DELETE, 0},  {"ins", SCAN_INSERT, 0},    {"insert", SCAN_INSERT, 0},
    {"up", SCAN_UP, 0},          {"down", SCAN_DOWN, 0},     {"left", SCAN_LEFT, 0},
    {"right", SCAN_RIGHT, 0},    {"home", SCAN_HOME, 0},     {"end", SCAN_END, 0},
    {"pgup", SCAN_PAGE_UP, 0},   {"pageup", SCAN_PAGE_UP, 0}, {"pgdn", SCAN_PAGE_DOWN, 0},
    {"pagedown", SCAN_PAGE_DOWN, 0}, {"enter", 0, CHAR_CARRIAGE_RETURN}, {"return", 0, CHAR_CARRIAGE_RETURN},
    {"tab", 0, CHAR_TAB},        {"backspace", 0, CHAR_BACKSPACE}, {"space", 0, u' '},
};

// The cast matters: std::tolower is undefined for negative values, which bytes of UTF-8 text can
// be where char is signed.
std::string Lower(std::string s) {
  for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Characters typed with shift on a US keyboard.
bool NeedsShift(char16_t c) {
  return (c >= u'A' && c <= u'Z') || std::u16string_view(u"~!@#$%^&*()_+{}|:\"<>?").find(c) != std::u16string_view::npos;
}

// Adds left shift for characters that need it, so 'A' or '!' arrives as a real keyboard would send
// it. The character itself is never altered: "shift+a" keeps 'a' and only sets the shift bit.
EFI_KEY_DATA MakeKey(UINT16 scan, CHAR16 ch, UINT32 shift) {
  EFI_KEY_DATA key{};
  key.Key.ScanCode = scan;
  key.Key.UnicodeChar = ch;
  if (ch && NeedsShift(ch)) shift |= EFI_LEFT_SHIFT_PRESSED;
  key.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | shift;
  EFI_KEY_TOGGLE_STATE toggles = gState ? gState->textInput->ToggleState() : 0;
  // Keeps the lock bits of the current toggle state, drops the exposed bit and sets the valid bit:
  // 0xC4 (valid, exposed, caps lock) becomes 0x84.
  key.KeyState.KeyToggleState = EFI_KEY_TOGGLE_STATE(EFI_TOGGLE_STATE_VALID | (toggles & ~EFI_KEY_STATE_EXPOSED & 0x7F));
  return key;
}

}  // namespace

void PushKey(const EFI_KEY_DATA &key) {
  if (gState) gState->textInput->Push(key);
}

// Strips modifier prefixes, then tries the named keys, then a single character. The result says
// whether the name was understood, not whether a key was queued: without consoles a good name
// still returns true.
bool PushKeyByName(const std::string &name) {
  std::string rest = name;
  UINT32 shift = 0;
  // Modifier prefixes; a name of "+" alone (or ending in "+") is the character itself.
  for (bool more = true; more;) {
    more = false;
    static constexpr std::pair<const char *, UINT32> kModifiers[] = {
        {"shift+", EFI_LEFT_SHIFT_PRESSED}, {"ctrl+", EFI_LEFT_CONTROL_PRESSED}, {"alt+", EFI_LEFT_ALT_PRESSED}};
    // One pass strips prefixes in table order only, so "alt+ctrl+del" loses "alt+" in the first
    // pass and "ctrl+" in the second. The outer loop ends after a pass that strips nothing.
    for (auto [prefix, bit] : kModifiers) {
      size_t n = std::char_traits<char>::length(prefix);
      // Strictly longer, so that something is left after the prefix: "ctrl+" alone is not stripped
      // and is later refused.
      if (rest.size() > n && Lower(rest.substr(0, n)) == prefix) {
        shift |= bit;
        rest = rest.substr(n);
        more = true;
      }
    }
  }
  std::string lower = Lower(rest);
  for (const NamedKey &k : kNamedKeys) {
    if (lower == k.name) {
      PushKey(MakeKey(k.scan, k.ch, shift));
      return true;
    }
  }
  // Uses the name with its case kept, so that "A" stays a capital and gets its shift. Anything but
  // exactly one character is refused.
  std::u16string chars = Ucs2FromUtf8(rest);
  if (chars.size() != 1) return false;
  PushKey(MakeKey(SCAN_NULL, chars[0], shift));
  return true;
}

// Either line-end character becomes Enter, so "\r\n" presses it twice.
void PushText(const std::u16string &text) {
  for (char16_t c : text) {
    if (c == u'\n' || c == u'\r') c = CHAR_CARRIAGE_RETURN;
    PushKey(MakeKey(SCAN_NULL, c, 0));
  }
}

size_t PendingKeys() { return gState ? gState->textInput->Pending() : 0; }

}  // namespace emu::console
