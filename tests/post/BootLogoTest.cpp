// The boot logo on the emulated board: the boot-logo table's bytes, invalidation and removal
// with failing ACPI services, the logo screen with and without the fit, the prompt at very high
// resolutions, the text POST screen's logo, the badge loop's bound, a mode change over the
// announced logo, and the text-output-ready group.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "PostTestImages.h"
#include "emulator/board/BoardAcpiTables.h"
#include "emulator/console/Console.h"
#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "engine/Globals.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/OemBadging.h"
#include "platform/Protocol/SimpleText.h"
#include "post/BoardHooks.h"
#include "post/BootLogo.h"
#include "post/ConsoleStartup.h"
#include "post/ImageDecoders.h"
#include "post/PostFlow.h"
#include "post/PostImages.h"
#include "resources/logos/BoardLogos.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"

namespace {

using posttest::Bytes;

class BootLogo : public ::testing::Test {
 protected:
  // One machine per test (the driver has no unload). BeforeLoad runs on the machine before the
  // driver's entry.
  void Boot(emu::MachineOptions options = {}, const std::function<void()> &beforeLoad = {}) {
    machine_ = std::make_unique<emu::Machine>(options);
    if (beforeLoad) beforeLoad();
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    ASSERT_NE(gGraphicsOutput, nullptr);
  }
  void TearDown() override { machine_.reset(); }

  static uint32_t At(uint32_t x, uint32_t y) {
    return emu::console::FramePixels()[y * emu::console::ScreenWidth() + x] & 0xFFFFFF;
  }
  // Pixels that are not black in a rectangle.
  static size_t Lit(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    size_t lit = 0;
    for (uint32_t row = y; row < y + height; ++row)
      for (uint32_t column = x; column < x + width; ++column) lit += At(column, row) != 0;
    return lit;
  }
  static std::vector<uint8_t> InstalledTable() {
    const auto tables = emu::board::InstalledAcpiTables();
    return tables.size() == 1 ? tables[0].bytes : std::vector<uint8_t>{};
  }
  static uint8_t Sum(const std::vector<uint8_t> &bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = uint8_t(sum + b);
    return sum;
  }
  static emu::MachineOptions QuietBoot(uint8_t mode) {
    emu::MachineOptions options;
    options.quietBootMode = mode;
    return options;
  }

  std::unique_ptr<emu::Machine> machine_;
};

TEST_F(BootLogo, TableBytesAndChecksumThroughTwoInvalidationsAndTheRemoval) {
  Boot();
  ASSERT_EQ(gBootGraphicsTable, nullptr);  // the text POST screen publishes nothing
  const uint64_t mark = emu::core::PoolMark();
  VOID *bmp = AllocateZeroPool(64);
  ASSERT_EQ(InstallBootGraphicsTable(bmp, 576, 220), EFI_SUCCESS);
  std::vector<uint8_t> t = InstalledTable();
  ASSERT_EQ(t.size(), 56u);
  auto u32 = [&](size_t at) { return uint32_t(t[at]) | t[at + 1] << 8 | t[at + 2] << 16 | uint32_t(t[at + 3]) << 24; };
  EXPECT_EQ(std::string(t.begin(), t.begin() + 4), "BGRT");
  EXPECT_EQ(u32(4), 56u);
  EXPECT_EQ(t[8], 1);
  EXPECT_EQ(std::string(t.begin() + 10, t.begin() + 16), "KOVRIN");
  EXPECT_EQ(std::string(t.begin() + 16, t.begin() + 24), std::string("O L M \0\0", 8));
  EXPECT_EQ(u32(24), 0x01072009u);
  EXPECT_EQ(std::string(t.begin() + 28, t.begin() + 32), "OLM ");
  EXPECT_EQ(u32(32), 0x00010013u);
  EXPECT_EQ(t[36] | t[37] << 8, 1);
  EXPECT_EQ(t[38], 1);  // displayed
  EXPECT_EQ(t[39], 0);  // a bitmap
  uint64_t address = 0;
  memcpy(&address, &t[40], 8);
  EXPECT_EQ(address, uint64_t(uintptr_t(bmp)));
  EXPECT_EQ(u32(48), 576u);
  EXPECT_EQ(u32(52), 220u);
  EXPECT_EQ(Sum(t), 0);
  EXPECT_EQ(gBootGraphicsTableKey, 1u);
  EXPECT_EQ(InstallBootGraphicsTable(bmp, 0, 0), EFI_ALREADY_STARTED);

  for (UINTN key : {2u, 3u}) {
    InvalidateBootGraphicsTable();
    t = InstalledTable();
    ASSERT_EQ(t.size(), 56u);
    EXPECT_EQ(t[38], 0);
    EXPECT_EQ(Sum(t), 0);
    EXPECT_EQ(gBootGraphicsTableKey, key);
  }
  RemoveBootGraphicsTable();
  EXPECT_TRUE(emu::board::InstalledAcpiTables().empty());
  EXPECT_EQ(gBootGraphicsTable, nullptr);
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u) << "the table and its BMP are freed";
}

TEST_F(BootLogo, FailedUninstallAndFailedReinstall) {
  Boot();
  ASSERT_EQ(InstallBootGraphicsTable(AllocateZeroPool(64), 10, 20), EFI_SUCCESS);
  // The uninstall fails: the published table and its key stay.
  emu::board::FailNextAcpiUninstall(EFI_ACCESS_DENIED);
  InvalidateBootGraphicsTable();
  EXPECT_EQ(gBootGraphicsTableKey, 1u);
  EXPECT_EQ(InstalledTable()[38], 1);
  // The reinstall fails: the table is kept, its key cleared, and nothing is published.
  emu::board::FailNextAcpiInstall(EFI_OUT_OF_RESOURCES);
  InvalidateBootGraphicsTable();
  ASSERT_NE(gBootGraphicsTable, nullptr);
  EXPECT_EQ(gBootGraphicsTable->Status, 0);
  EXPECT_EQ(gBootGraphicsTableKey, 0u);
  EXPECT_TRUE(emu::board::InstalledAcpiTables().empty());
  // Nothing to uninstall under key 0: the removal leaves the table kept.
  RemoveBootGraphicsTable();
  EXPECT_NE(gBootGraphicsTable, nullptr);
}

TEST_F(BootLogo, FittedLogoScreenPublishesTheDrawnRegion) {
  Boot(QuietBoot(QUIET_BOOT_FITTED_LOGO));
  EXPECT_EQ(gPostStatus, (UINT64)POST_STATUS_LOGO_SCREEN);
  // The panel's 1920 x 1080; the logo 768 wide at 38.2 %, the badge 768 wide at the bottom.
  ASSERT_EQ(emu::console::ScreenWidth(), 1920u);
  ASSERT_NE(gBootGraphicsTable, nullptr);
  EXPECT_EQ(gBootGraphicsTable->Status, 1);
  EXPECT_EQ(gBootGraphicsTable->ImageOffsetX, 576u);
  EXPECT_EQ(gBootGraphicsTable->ImageOffsetY, 220u);
  const uint8_t *bmp = reinterpret_cast<const uint8_t *>(uintptr_t(gBootGraphicsTable->ImageAddress));
  const uint32_t width = bmp[18] | bmp[19] << 8, height = bmp[22] | bmp[23] << 8;
  EXPECT_EQ(width, 768u);
  EXPECT_EQ(height, gPostDrawnRegion.Bottom - gPostDrawnRegion.Top);
  // The BMP's last row is the region's first screen row.
  const uint8_t *top = bmp + 54 + size_t(height - 1) * ((width * 3 + 3) & ~3u);
  for (uint32_t x = 0; x < width; x += 97)
    EXPECT_EQ(uint32_t(top[3 * x] | top[3 * x + 1] << 8 | top[3 * x + 2] << 16), At(576 + x, 220)) << x;
  EXPECT_EQ(Sum(InstalledTable()), 0);
  // The setup prompt on the line 60 pixels above the bottom.
  EXPECT_GT(Lit(760, 1080 - 79, 400, 19), 100u);
}

TEST_F(BootLogo, PlainLogoKeepsItsSizeAndPublishesNoTable) {
  Boot(QuietBoot(1));
  EXPECT_EQ(emu::console::ScreenWidth(), 1024u);  // no mode chosen from the EDID
  EXPECT_EQ(gBootGraphicsTable, nullptr);
  EXPECT_TRUE(emu::board::InstalledAcpiTables().empty());
  // 640 x 320 is more than 40 % of the width: in the middle.
  EXPECT_EQ(gPostDrawnRegion.Left, (1024u - 640) / 2);
  EXPECT_EQ(gPostDrawnRegion.Top, (768u - 320) / 2);
  EXPECT_GT(Lit(192, 224, 640, 320), 10000u);
}

class HighResolution : public BootLogo, public ::testing::WithParamInterface<bool> {};

TEST_P(HighResolution, PromptImageInsteadOfThePromptLine) {
  const bool promptKept = GetParam();
  emu::MachineOptions options = QuietBoot(QUIET_BOOT_FITTED_LOGO);
  options.screen = options.panel = {3840, 2160};
  Boot(options, [&] {
    uint8_t control[BOARD_ITEM_CONTROL_SIZE] = {};
    control[BOARD_ITEM_CONTROL_KEEP_PROMPT] = promptKept ? 1 : 0;
    EFI_GUID guid = gBoardItemControlVariableGuid;
    machine_->RuntimeServices()->SetVariable(const_cast<CHAR16 *>(u"SIBoardItemControl"), &guid,
                                             EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof control, control);
  });
  ASSERT_EQ(emu::console::ScreenWidth(), 3840u);
  // No prompt line above the image's rows; the 1280 x 64 image at the bottom centre, covered in
  // black when the board hides the prompt.
  EXPECT_EQ(Lit(1280, 2160 - 79, 1280, 15), 0u);
  const size_t image = Lit(1280, 2160 - 64, 1280, 64);
  if (promptKept) EXPECT_GT(image, 1000u);
  else EXPECT_EQ(image, 0u);
}

INSTANTIATE_TEST_SUITE_P(BoardItemControl, HighResolution, ::testing::Bool());

TEST_F(BootLogo, TextPostScreenLogoAndTheTextBelowIt) {
  Boot();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  ASSERT_EQ(out->SetMode(out, 2), EFI_SUCCESS);  // 100 x 31
  gScreenColumns = 100;
  gScreenRows = 31;
  DrawFirmwareLogo();
  EXPECT_EQ(gPostStatus, (UINT64)POST_STATUS_TEXT_SCREEN);
  // The text area of 100 x 31 cells of 8 x 19 on 1024 x 768 starts at (112, 89).
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *logo = nullptr;
  UINTN size = 0, height = 0, width = 0;
  ASSERT_EQ(DecodeBmp(kBoardTextScreenLogo, kBoardTextScreenLogoSize, &logo, &size, &height, &width), EFI_SUCCESS);
  for (UINTN y = 0; y < height; ++y)
    for (UINTN x = 0; x < width; ++x)
      ASSERT_EQ(At(uint32_t(112 + x), uint32_t(89 + y)), posttest::Rgb(logo[y * width + x])) << x << "," << y;
  FreePool(logo);
  // 57 rows of pixels cover 3 text rows: the POST text starts below them.
  EXPECT_EQ(gPostTextTop, 3u);

  // Setup and the boot keep their status; from the boot menu on, no logo is drawn.
  gPostStatus = POST_STATUS_ENTERING_SETUP;
  DrawFirmwareLogo();
  EXPECT_EQ(gPostStatus, (UINT64)POST_STATUS_ENTERING_SETUP);
  ClearGraphicsScreen();
  gPostStatus = POST_STATUS_BOOTING;
  DrawFirmwareLogo();
  EXPECT_EQ(gPostStatus, (UINT64)POST_STATUS_BOOTING);
  EXPECT_EQ(Lit(112, 89, 232, 57), 0u);
}

// A badge provider that never runs out and leaves the instance counter to its caller.
struct EndlessBadges {
  static inline EFI_OEM_BADGING_PROTOCOL protocol{};
  static inline int calls = 0;
  static EFI_STATUS EFIAPI GetImage(EFI_OEM_BADGING_PROTOCOL *, UINT32 *, EFI_BADGING_FORMAT *format, UINT8 **data,
                                    UINTN *size, EFI_BADGING_DISPLAY_ATTRIBUTE *attribute, UINTN *x, UINTN *y) {
    ++calls;
    const Bytes bmp = posttest::MakeBmp(4, 4, 24, {}, [](uint32_t, uint32_t) { return 0xFFFFFFu; });
    *data = static_cast<UINT8 *>(AllocateZeroPool(bmp.size()));
    memcpy(*data, bmp.data(), bmp.size());
    *size = bmp.size();
    *format = EfiBadgingFormatBMP;
    *attribute = EfiBadgingDisplayAttributeLeftTop;
    *x = *y = 0;
    return EFI_SUCCESS;
  }
};

TEST_F(BootLogo, BadgeLoopStopsAfterSixteenInstances) {
  EFI_HANDLE handle = nullptr;
  Boot(QuietBoot(1), [&] {
    EndlessBadges::protocol.GetImage = EndlessBadges::GetImage;
    EndlessBadges::calls = 0;
    machine_->BootServices()->InstallProtocolInterface(&handle, &gEfiOemBadgingProtocolGuid, EFI_NATIVE_INTERFACE,
                                                       &EndlessBadges::protocol);
  });
  EXPECT_EQ(EndlessBadges::calls, 16);
  EXPECT_EQ(At(1, 1), 0xFFFFFFu);
}

TEST_F(BootLogo, ModeChangeOverTheAnnouncedLogoInvalidatesTheTable) {
  Boot(QuietBoot(QUIET_BOOT_FITTED_LOGO));
  ASSERT_TRUE(BootGraphicsTableDisplayed());
  // Before a boot the POST mode is chosen again: already set, so the logo stays announced.
  const uint32_t logoPixel = At(576 + 100, 220 + 150);
  ASSERT_NE(logoPixel, 0u);
  SelectPostGraphicsMode();
  EXPECT_TRUE(BootGraphicsTableDisplayed());
  EXPECT_EQ(At(576 + 100, 220 + 150), logoPixel);
  // Any other mode clears the logo: the table says so first.
  UINT64 width = 1024, height = 768;
  ASSERT_EQ(SetNearestGraphicsMode(&width, &height), EFI_SUCCESS);
  EXPECT_FALSE(BootGraphicsTableDisplayed());
  EXPECT_EQ(InstalledTable()[38], 0);
  EXPECT_EQ(Sum(InstalledTable()), 0);
}

int gTextOutputReadySignals = 0;
VOID EFIAPI CountSignal(EFI_EVENT, VOID *) { ++gTextOutputReadySignals; }

TEST_F(BootLogo, TextOutputReadyGroupNowOrOnceAConsoleArrives) {
  Boot();
  EFI_EVENT listener = nullptr;
  ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, nullptr, &gTextOutputReadyEventGroupGuid,
                               &listener),
            EFI_SUCCESS);
  gTextOutputReadySignals = 0;
  SignalTextOutputReadyHook();
  EXPECT_EQ(gTextOutputReadySignals, 1);

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *console = gST->ConOut;
  gST->ConOut = nullptr;
  SignalTextOutputReadyHook();
  EXPECT_EQ(gTextOutputReadySignals, 1);
  gST->ConOut = console;
  EFI_HANDLE first = nullptr, second = nullptr;
  gBS->InstallProtocolInterface(&first, &gEfiSimpleTextOutProtocolGuid, EFI_NATIVE_INTERFACE, console);
  EXPECT_EQ(gTextOutputReadySignals, 2);
  gBS->InstallProtocolInterface(&second, &gEfiSimpleTextOutProtocolGuid, EFI_NATIVE_INTERFACE, console);
  EXPECT_EQ(gTextOutputReadySignals, 2);  // later arrivals are ignored
  gBS->CloseEvent(listener);
}

}  // namespace
