// Scenario commands that move and click the pointer and install, update and remove form sets, as
// virtual time reaches them; Simple Pointer over the same pointer; the pointer device's
// per-iteration call letting time pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "emulator/console/Console.h"
#include "emulator/console/PointerDevice.h"
#include "emulator/core/Clock.h"
#include "emulator/core/Core.h"
#include "emulator/core/RunEnd.h"
#include "emulator/hii/Hii.h"
#include "emulator/machine/Script.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/SimplePointer.h"
#include "tools/ifr/IfrBuilder.h"

namespace {

constexpr EFI_GUID kFormSet = {0x71717171, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};
// The package list has a GUID of its own, kept apart from that of the form set inside it.
constexpr EFI_GUID kList = {0x72727272, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 9}};

// Sets up a system table with console and HII database, and one script runner. Nothing here waits
// for real time: AdvanceMs moves the virtual clock, and the script lines that fall due run inside
// that call.
class ScriptCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system table comes first because console and HII install into it, and the HII database
    // can be located only after its install. TearDown goes the other way and stops the script
    // before the services it acts on disappear.
    emu::core::CreateSystemTable();
    emu::console::Install();
    emu::hii::Install();
    emu::core::BootServices()->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&db_);
    ASSERT_NE(db_, nullptr);
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() / ("script-formsets-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    script_.Stop();
    emu::hii::Uninstall();
    emu::console::Uninstall();
    emu::core::DestroySystemTable();
    std::filesystem::remove_all(folder_);
  }
  // A package list with one form set of `forms` forms, written as FILE in the test's folder.
  void WriteList(const std::string &Name, int Forms) {
    tools::IfrBuilder b;
    b.FormSet(kFormSet, 1, 2);
    // Form numbers start at 1. Each further form makes the package longer, which is how a test
    // tells two.hii from one.hii.
    for (int f = 1; f <= Forms; ++f) b.Form((EFI_FORM_ID)f, 3).Text(4, 0).EndScope();
    tools::PackageListBuilder list(kList);
    list.AddForms(b.Finish());
    tools::Bytes bytes = list.Build();
    std::ofstream(folder_ / Name, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
  }
  // Returns the error text, or "" on success, so a failed assertion prints the reason. The script
  // goes through a file so that names in it, such as one.hii, are found in the same folder.
  std::string Load(const std::string &Text) {
    std::filesystem::path path = folder_ / "test.script";
    std::ofstream(path) << Text;
    std::string error;
    return script_.Load(path.string(), &error) ? "" : error;
  }
  // The forms package's length of the one list, or 0 when there is none.
  size_t FormsLength() {
    UINTN size = 0;
    EFI_HII_HANDLE handles[4];
    size = sizeof handles;
    if (EFI_ERROR(db_->ListPackageLists(db_, EFI_HII_PACKAGE_FORMS, nullptr, &size, handles))) return 0;
    // A list of more than 4096 bytes makes the export fail, and the result is then 0 as if there
    // were no list.
    UINT8 buffer[4096];
    UINTN length = sizeof buffer;
    if (EFI_ERROR(db_->ExportPackageLists(db_, handles[0], &length, (EFI_HII_PACKAGE_LIST_HEADER *)buffer))) return 0;
    const UINT8 *forms = buffer + sizeof(EFI_HII_PACKAGE_LIST_HEADER);
    // A package header begins with a 24-bit length, low byte first: bytes 34 12 00 mean 0x1234.
    // The code relies on the forms package being the first after the list header.
    return (size_t)forms[0] | (size_t)forms[1] << 8 | (size_t)forms[2] << 16;
  }
  static void AdvanceMs(uint64_t Ms) { emu::Clock::Advance(Ms * 1'000'000ull); }

  EFI_HII_DATABASE_PROTOCOL *db_ = nullptr;
  std::filesystem::path folder_;
  emu::ScriptRunner script_;
};

TEST_F(ScriptCommands, BadArgumentsAreRefusedWithTheirLine) {
  struct Case {
    const char *line, *error;
  } cases[] = {
      {"pointer-move 10", "line 1: pointer-move needs X Y"},
      {"pointer-move -1 5", "line 1: pointer-move needs X Y"},
      {"pointer-click a b", "line 1: pointer-click needs X Y"},
      {"pointer-press middle", "line 1: pointer-press takes left, right or third"},
      {"pointer-release now", "line 1: pointer-release takes no argument"},
      {"pointer-wheel 0", "line 1: pointer-wheel needs a step count"},
      {"formset-install demo", "line 1: formset-install needs NAME FILE"},
      {"formset-remove", "line 1: formset-remove needs NAME"},
      {"pointer-jump 1 2", "line 1: unknown command 'pointer-jump'"},
  };
  for (const Case &k : cases) {
    // A new runner for each line, so no error or command carries over; Parse alone refuses these
    // lines, before any of them runs.
    emu::ScriptRunner fresh;
    std::string error;
    EXPECT_FALSE(fresh.Parse(k.line, &error)) << k.line;
    EXPECT_EQ(error, k.error);
  }
}

TEST_F(ScriptCommands, PointerLinesMoveAndClickAsTimePasses) {
  ASSERT_EQ(Load("wait 10\npointer-move 30 40\nwait 10\npointer-press right\nwait 10\npointer-release\n"
                 "pointer-click 5 6\npointer-wheel -2\n"),
            "");
  // The waits add up from here: the move comes at 10 ms, the right button at 20, the release at
  // 30. The click has no wait before it and so starts at 30 as well, and the wheel turns at 80.
  script_.Start();
  AdvanceMs(10);
  EXPECT_EQ(emu::console::GetPointerDeviceState().x, 30);
  EXPECT_EQ(emu::console::GetPointerDeviceState().y, 40);
  AdvanceMs(10);
  EXPECT_EQ(emu::console::GetPointerDeviceState().buttons, (uint32_t)POINTER_BUTTON_RIGHT_DOWN);
  AdvanceMs(10);
  // The click holds the left button 50 ms, then lets go; the wheel follows it.
  EXPECT_EQ(emu::console::GetPointerDeviceState().buttons, (uint32_t)POINTER_BUTTON_LEFT_DOWN);
  EXPECT_EQ(emu::console::GetPointerDeviceState().x, 5);
  EXPECT_EQ(emu::console::GetPointerDeviceState().wheelSteps, 0);
  AdvanceMs(50);
  EXPECT_EQ(emu::console::GetPointerDeviceState().buttons, (uint32_t)POINTER_BUTTON_NONE);
  EXPECT_EQ(emu::console::GetPointerDeviceState().wheelSteps, -2);
  EXPECT_FALSE(script_.Failed());
}

TEST_F(ScriptCommands, FormSetLinesInstallUpdateAndRemoveFromFiles) {
  WriteList("one.hii", 1);
  WriteList("two.hii", 2);
  ASSERT_EQ(Load("formset-install demo one.hii\nwait 10\nformset-update demo two.hii\nwait 10\n"
                 "formset-remove demo\nwait 10\nformset-remove demo\n"),
            "");
  script_.Start();
  // The first line has no wait, so it is done by now. The checks then fall at 1, 11, 21 and 31 ms,
  // each 1 ms after the line it looks at.
  AdvanceMs(1);
  size_t one = FormsLength();
  EXPECT_NE(one, 0u);
  AdvanceMs(10);
  EXPECT_GT(FormsLength(), one);  // the update brought the second form
  AdvanceMs(10);
  EXPECT_EQ(emu::hii::PackageListCount(), 0u);
  EXPECT_FALSE(script_.Failed());
  // A list it never installed: the run ends there with the line.
  EXPECT_THROW(AdvanceMs(10), emu::RunEnded);
  EXPECT_EQ(script_.Failure(), "script line 7: no form set named demo");

  emu::ScriptRunner missing;
  std::string error;
  // The file is not looked for while parsing, so a wrong path shows only when the line runs.
  ASSERT_TRUE(missing.Parse("formset-install demo /no/such/file.hii\n", &error));
  missing.Finish();
  EXPECT_EQ(missing.Failure(), "script line 1: cannot read /no/such/file.hii");
}

TEST_F(ScriptCommands, SimplePointerReportsMovementSinceItsLastRead) {
  EFI_SIMPLE_POINTER_PROTOCOL *pointer = nullptr;
  ASSERT_EQ(emu::core::BootServices()->LocateProtocol(&gEfiSimplePointerProtocolGuid, nullptr, (VOID **)&pointer),
            EFI_SUCCESS);
  ASSERT_NE(pointer->Mode, nullptr);
  EXPECT_EQ(pointer->Mode->ResolutionX, 2u);
  EFI_SIMPLE_POINTER_STATE state;
  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);
  emu::console::MovePointer(10, 4);
  emu::console::SetPointerButtons(POINTER_BUTTON_LEFT_DOWN);
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  // Movement is reported at two counts for each pointer step, starting from 0: 10 steps give 20
  // and 4 give 8. The later move from 10 back to 7 gives -6.
  EXPECT_EQ(state.RelativeMovementX, 20);
  EXPECT_EQ(state.RelativeMovementY, 8);
  EXPECT_TRUE(state.LeftButton);
  EXPECT_FALSE(state.RightButton);
  emu::console::MovePointer(7, 4);
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  EXPECT_EQ(state.RelativeMovementX, -6);
  // The left button is still down, but nothing has changed since the last read, and a state
  // already reported is not reported again.
  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);

  // The pointer device's per-iteration call lets a frame of time pass.
  POINTER_DEVICE_PROTOCOL *device = emu::console::PointerDeviceInterface();
  // The clock stands still unless something advances it, so a loop that only polls the device
  // would otherwise wait for ever.
  uint64_t before = emu::Clock::NowNs();
  device->Poll(nullptr);
  EXPECT_EQ(emu::Clock::NowNs(), before + emu::console::kPollFrameNs);
}

}  // namespace
