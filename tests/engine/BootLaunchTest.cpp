// LaunchBootOption and its callers on the emulated board: the launch trace of an option that
// returns, a refused image that is unloaded and never started, the fallback chain ending in
// EFI_NOT_FOUND, and the raw-section reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/core/Clock.h"
#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/machine/Machine.h"
#include "emulator/storage/BootImages.h"
#include "engine/Globals.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/ConsoleControl.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "post/BootOptions.h"
#include "post/ConsoleStartup.h"
#include "post/PostFlowRun.h"
#include "textui/ScreenBuffer.h"

namespace {

// Runs boot options on an emulated machine whose driver is loaded and whose boot options are read
// before each fixture test. A test first scripts what the emulator answers for an image file, at
// load or at start, then calls the launch code and checks the returned status, the started images,
// the trace and gPostStatus. The script has to be in place before the launch, because the launch
// runs to its end inside the call. Where a box waits for a key, a deadline source on the emulated
// clock presses Enter during that call.
class BootLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(machine_.LoadDriver(), EFI_SUCCESS);
    ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  }
  // Asks with a size of zero and no buffer: a variable that exists and holds data answers
  // EFI_BUFFER_TOO_SMALL, a missing one EFI_NOT_FOUND, so presence is told without reading the
  // value.
  bool HasVar(const char16_t *name) {
    UINTN size = 0;
    UINT32 attr = 0;
    return machine_.RuntimeServices()->GetVariable((CHAR16 *)name, &gEfiGlobalVariableGuid, &attr, &size, nullptr) ==
           EFI_BUFFER_TOO_SMALL;
  }
  emu::Machine machine_;
};

TEST_F(BootLaunch, OptionThatReturnsSuccessRestoresTheStatusAndDropsBootCurrent) {
  emu::storage::SetBootResult("bootmgfw.efi", EFI_SUCCESS);
  gPostStatus = POST_STATUS_RUNNING;
  EXPECT_EQ(BootByOptionNumber(0, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(gPostStatus, (UINT64)POST_STATUS_RUNNING);
  // Its absence alone would also hold if the launch had never set it, so the trace check for "set
  // BootCurrent" below is the other half of this one.
  EXPECT_FALSE(HasVar(u"BootCurrent"));
  ASSERT_EQ(emu::storage::StartedImages().size(), 1u);
  EXPECT_EQ(emu::storage::StartedImages()[0].tpl, TPL_APPLICATION);
  EXPECT_FALSE(emu::storage::StartedImages()[0].loadOptions.empty()) << "the option's optional data";
  EXPECT_TRUE(emu::TraceContains("set BootCurrent"));
  EXPECT_TRUE(emu::TraceContains("progress 0x03051001"));
  // This is the code the trace must hold when the image returns an error, as in the next test; a
  // successful return must not leave it.
  EXPECT_FALSE(emu::TraceContains("0x03051003"));
  // The board's own options are numbered 0 to 6, so 0x1234 names none and the lookup fails before
  // a launch.
  EXPECT_EQ(BootByOptionNumber(0x1234, nullptr, 0), EFI_NOT_FOUND);
}

TEST_F(BootLaunch, OptionReturningAnErrorIsReportedAndTheTprIsPutBack) {
  emu::storage::SetBootResult("bootmgfw.efi", EFI_ABORTED);
  // The launch is entered above TPL_APPLICATION on purpose: the image must still start at
  // TPL_APPLICATION, and the caller must get TPL_CALLBACK back.
  EFI_TPL old = gBS->RaiseTPL(TPL_CALLBACK);
  EFI_STATUS status = BootByOptionNumber(0, nullptr, 0);
  // Read before RestoreTPL, which would otherwise hide a level the launch failed to put back.
  EXPECT_EQ(emu::core::CurrentTpl(), TPL_CALLBACK);
  gBS->RestoreTPL(old);
  EXPECT_EQ(status, EFI_ABORTED);
  EXPECT_TRUE(emu::TraceContains("0x03051003"));
  ASSERT_EQ(emu::storage::StartedImages().size(), 1u);
  EXPECT_EQ(emu::storage::StartedImages()[0].tpl, TPL_APPLICATION);
}

TEST_F(BootLaunch, RefusedImageIsUnloadedAndNeverStarted) {
  emu::storage::SetLoadResult("bootmgfw.efi", EFI_ACCESS_DENIED);
  // Someone answers the Secure Boot box.
  auto next = std::make_shared<uint64_t>(emu::Clock::NowNs() + 200'000'000ull);
  // The first callback names the next deadline and the second runs when it is reached. Both hold
  // the same shared counter, and the second moves it on by 200 ms first, so the source fires again
  // later instead of staying due. Enter is thus pressed repeatedly, which also answers a further
  // box.
  int source = emu::Clock::AddDeadlineSource([next] { return *next; }, [next](uint64_t) {
    *next += 200'000'000ull;
    emu::console::PushKeyByName("Enter");
  });
  // A baseline taken before the launch: the check is that the count returns to it, whatever images
  // were alive already.
  size_t live = emu::storage::LiveImageCount();
  gPostStatus = POST_STATUS_RUNNING;
  // Access denied shows the Secure Boot box; the path has no file system left over for the
  // removable-media fallback, so the load failure stands.
  EFI_STATUS status = BootByOptionNumber(0, nullptr, 0);
  EXPECT_TRUE(EFI_ERROR(status));
  EXPECT_EQ(emu::storage::LiveImageCount(), live);
  EXPECT_TRUE(emu::storage::StartedImages().empty());
  // The code expected when no image gets as far as starting; the test with the missing disk looks
  // for it too.
  EXPECT_TRUE(emu::TraceContains("0x03051002"));
  EXPECT_EQ(gPostStatus, (UINT64)POST_STATUS_RUNNING) << "put back after the box";
  // Removed once the launch is over, so that later clock movement pushes no more keys.
  emu::Clock::RemoveDeadlineSource(source);
}

// What the console shows while the Secure Boot box waits for its key.
struct ShownBox {
  // Filled by the first firing of the deadline source and checked after the launch; false here at
  // the end means that the source never fired.
  bool seen = false;
  int columns = 0;
  bool textShown = false;
  // Minus one stands for not found. A failed find, cast to int, gives the same value, so a missing
  // corner is caught by the same checks.
  int titleRow = -1, left = -1, right = -1;
};

// The board's POST console is 80 x 25; the launch lays its boxes out for 100 x 31. The box is
// drawn on a console in that mode, in text mode also after a quiet (graphics) POST screen, and
// the text screen and the console agree afterwards.
class BootLaunchConsole : public BootLaunch, public ::testing::WithParamInterface<bool> {};

TEST_P(BootLaunchConsole, SecureBootBoxIsCentredOnATextConsoleOfTheScreensSize) {
  const bool quiet = GetParam();
  // Starting from 80 columns is what makes the 100 seen later proof of a mode change.
  ASSERT_EQ(emu::console::TextColumns(), 80);
  ASSERT_EQ(gScreenColumns, 80u);
  auto *control = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL *>(gConsoleControl);
  ASSERT_NE(control, nullptr);
  if (quiet) {
    ASSERT_EQ(control->SetMode(control, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
  }
  emu::storage::SetLoadResult("bootmgfw.efi", EFI_SECURITY_VIOLATION);
  auto shown = std::make_shared<ShownBox>();
  auto next = std::make_shared<uint64_t>(emu::Clock::NowNs() + 200'000'000ull);
  int source = emu::Clock::AddDeadlineSource([next] { return *next; }, [next, shown, control](uint64_t) {
    *next += 200'000'000ull;
    // Only the first firing takes the sample, and it does so before Enter is pushed, while the box
    // is still up. Later firings just press the key.
    if (!shown->seen) {
      shown->seen = true;
      shown->columns = emu::console::TextColumns();
      // Preset to graphics, so that a GetMode call that writes nothing cannot pass for text mode.
      EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenGraphics;
      control->GetMode(control, &mode, nullptr, nullptr);
      shown->textShown = mode == EfiConsoleControlScreenText;
      for (int r = 0; r < emu::console::TextRows(); ++r) {
        std::u16string row = emu::console::TextRow(r);
        if (row.find(u"Secure Boot Violation") == std::u16string::npos) continue;
        shown->titleRow = r;
        // The title stands in the top border, so the upper corners are looked for on the title's
        // own row.
        shown->left = (int)row.find(u'\u250C');
        shown->right = (int)row.find(u'\u2510');
      }
    }
    emu::console::PushKeyByName("Enter");
  });
  gPostStatus = POST_STATUS_RUNNING;
  EXPECT_TRUE(EFI_ERROR(BootByOptionNumber(0, nullptr, 0)));
  emu::Clock::RemoveDeadlineSource(source);
  ASSERT_TRUE(shown->seen);
  EXPECT_TRUE(shown->textShown);
  EXPECT_EQ(shown->columns, 100);
  ASSERT_GE(shown->titleRow, 0) << "the title is not on one row";
  ASSERT_GE(shown->left, 0);
  ASSERT_GT(shown->right, shown->left);
  // Columns run from 0 to 99, so 99 - right is the free space on the right. A box from 35 to 65
  // leaves 35 and 34 columns; the difference of one is allowed because an odd remainder cannot be
  // split evenly.
  EXPECT_LE(std::abs(shown->left - (99 - shown->right)), 1) << "left " << shown->left << ", right " << shown->right;
  EXPECT_EQ((UINT64)emu::console::TextColumns(), gScreenColumns);
  EXPECT_EQ((UINT64)emu::console::TextRows(), gScreenRows);
}

// Bool() runs the test with false and with true; the lambda turns these into the readable suffixes
// TextScreen and QuietBoot.
INSTANTIATE_TEST_SUITE_P(PostScreen, BootLaunchConsole, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "QuietBoot" : "TextScreen"; });

TEST_F(BootLaunch, ImageReturningAnErrorLeavesTheConsoleAtTheTextScreensSize) {
  emu::storage::SetBootResult("bootmgfw.efi", EFI_ABORTED);
  EXPECT_EQ(BootByOptionNumber(0, nullptr, 0), EFI_ABORTED);
  EXPECT_EQ((UINT64)emu::console::TextColumns(), gScreenColumns);
  EXPECT_EQ((UINT64)emu::console::TextRows(), gScreenRows);
}

TEST_F(BootLaunch, ShortHardDrivePathWithoutItsDiskEndsInNotFound) {
  // HD(1,GPT,<unknown signature>)/\x.efi
  std::vector<uint8_t> path = {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, 42, 0};
  // Pads the node to the 42 bytes its header declares; the fields not set below stay zero.
  path.resize(42, 0);
  path[4] = 1;                 // partition 1
  // Bytes 24 to 39 are the 16-byte partition signature, filled with a pattern that must match no
  // disk of the board.
  for (int i = 24; i < 40; ++i) path[i] = 0xEE;
  path[40] = 2;                // GPT
  path[41] = 2;                // GUID signature
  const char16_t name[] = u"\\x.efi";
  // The node length counts the 4-byte header and the name with its terminator: 7 characters of 2
  // bytes make 14, so 18 in all.
  std::vector<uint8_t> file = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, (uint8_t)(4 + sizeof name), 0};
  file.insert(file.end(), (const uint8_t *)name, (const uint8_t *)name + sizeof name);
  path.insert(path.end(), file.begin(), file.end());
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  gPostStatus = POST_STATUS_RUNNING;
  // The path is handed over directly, without a Boot#### variable, so the option lookup plays no
  // part in the result.
  EXPECT_EQ(LaunchBootOption((EFI_DEVICE_PATH_PROTOCOL *)path.data(), nullptr, 0, TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(gPostStatus, (UINT64)POST_STATUS_RUNNING);
  EXPECT_TRUE(emu::TraceContains("0x03051002"));
  EXPECT_TRUE(emu::storage::StartedImages().empty());
}

TEST_F(BootLaunch, RemovableFileAndBuiltInShellAreFoundOnTheirVolumes) {
  // Applies to images without a result of their own. EFI_ABORTED coming back from both calls shows
  // that an image really ran and that its status was passed on; a failed search would give another
  // one.
  emu::storage::SetDefaultBootResult(EFI_ABORTED);
  EXPECT_EQ(BootFileOnFileSystems(REMOVABLE_MEDIA_BOOT_FILE), EFI_ABORTED);
  EXPECT_EQ(BootFirmwareFile(&gBuiltInShellFileGuid), EFI_ABORTED);
  const auto &started = emu::storage::StartedImages();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_NE(started[0].path.find("BOOTX64.EFI"), std::string::npos);
  EXPECT_NE(started[1].path.find("FvFile(C57AD6B7-0515-40A8-9D21-551652854E37)"), std::string::npos);
  EXPECT_FALSE(emu::TraceContains("0x03051003")) << "not boot options";
}

TEST_F(BootLaunch, ReadFvRawSectionTakesTheHandleBuffer) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  // The buffer comes from the pool and is normally the caller's to free. ReadFvRawSection takes it
  // over, so this test must not free it or use it after that call.
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &count, &handles), EFI_SUCCESS);
  // Marked after the handle buffer was allocated: the count since the mark covers only what
  // ReadFvRawSection allocates, while the total taken next includes the buffer.
  uint64_t mark = emu::core::PoolMark();
  const size_t live = emu::core::GetPoolStats().liveAllocations;
  VOID *buffer = nullptr;
  UINTN size = 0;
  const EFI_GUID missing = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  EXPECT_EQ(ReadFvRawSection(&missing, &buffer, &size, count, handles), EFI_NOT_FOUND);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u);
  // One less than before means that the buffer was released even though the file was not found.
  EXPECT_EQ(emu::core::GetPoolStats().liveAllocations, live - 1) << "the handle buffer was freed";
}

// The end marker is looked up like a code here and must be refused just as the unknown code 8 is.
TEST(BootLaunchExitActions, TableEndsAndUnknownCodesRunNothing) {
  EXPECT_TRUE(RunExitAction(9));
  EXPECT_TRUE(RunExitAction(0x27));
  EXPECT_FALSE(RunExitAction(8));
  EXPECT_FALSE(RunExitAction(EXIT_ACTION_END));
}

}  // namespace
