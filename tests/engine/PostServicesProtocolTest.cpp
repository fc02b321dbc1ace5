// The post-services protocol on the emulated machine: every member through the installed
// table with and without an alternative POST front end, the gating of the text members, the
// progress bar, the POST cursor, quiet-boot text and the screen kept around a message box.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "engine/Globals.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "post/ConsoleStartup.h"
#include "post/HotKeys.h"
#include "post/Languages.h"
#include "post/PostFlow.h"
#include "post/PostServices.h"
#include "textui/ScreenBuffer.h"
#include "textui/TextDraw.h"

namespace {

// A stand-in for another driver's alternative front end: records which slot ran and what the
// engine handed over. Each box slot answers its own status so the caller's result shows it.
struct FrontEndLog {
  // Holds only the box, bar and menu slots; the initialise and data members record elsewhere, so
  // one engine call should leave one entry here.
  std::vector<int> slots;
  // Runs parallel to dataValues: entry n of both vectors comes from the same FakeSetData call.
  std::vector<UINT64> dataIndices;
  std::vector<VOID *> dataValues;
  // Set back to null before each table row, so a match with gImageHandle proves that this row's
  // call initialised the front end.
  EFI_HANDLE initImage = nullptr;
  EFI_SYSTEM_TABLE *initTable = nullptr;
  CHAR16 *lastTitle = nullptr;
};
// Global because the fakes are plain function pointers with no context argument; SetUp empties it
// for each test.
FrontEndLog gLog;

// Gives each slot a distinct status that has no error bit, for example 0x707 for slot 7. A
// matching result therefore means the engine passed the slot's own status back unchanged.
EFI_STATUS SlotStatus(int slot) { return (EFI_STATUS)(0x700 + slot); }

// The number pushed here and in the fakes below is the function's position in gFake, so the two
// must be changed together.
EFI_STATUS EFIAPI FakeMessageBox(CHAR16 *Title, CHAR16 *, UINT32, UINT8 *) {
  gLog.slots.push_back(0);
  gLog.lastTitle = Title;
  return SlotStatus(0);
}
EFI_STATUS EFIAPI FakeStartBar(UINT64, UINT64, UINT64, UINT64, UINT64) {
  gLog.slots.push_back(1);
  return SlotStatus(1);
}
EFI_STATUS EFIAPI FakeStepBar() {
  gLog.slots.push_back(2);
  return SlotStatus(2);
}
// Slot 4, not 3: position 3 of the table is null.
EFI_STATUS EFIAPI FakeInfoBox(CHAR16 *, CHAR16 *, UINTN, EFI_EVENT *) {
  gLog.slots.push_back(4);
  return SlotStatus(4);
}
EFI_STATUS EFIAPI FakeMenu(EFI_HII_HANDLE, EFI_STRING_ID, EFI_STRING_ID, POST_MENU_ITEM *, UINT16, UINT16 *) {
  gLog.slots.push_back(5);
  return SlotStatus(5);
}
EFI_STATUS EFIAPI FakeMessageBoxEx(CHAR16 *, CHAR16 *, CHAR16 *, UINT32, UINT32, EFI_STRING_ID *, UINT16,
                                   POST_HOT_KEY *, UINT16, UINT8 *, POST_HOT_KEY *) {
  gLog.slots.push_back(6);
  return SlotStatus(6);
}
EFI_STATUS EFIAPI FakeProgressBox(UINT8, CHAR16 *, CHAR16 *, CHAR16 *, UINT8, VOID **, POST_HOT_KEY *) {
  gLog.slots.push_back(7);
  return SlotStatus(7);
}
EFI_STATUS EFIAPI FakeInputBox(EFI_HII_HANDLE, EFI_STRING_ID, POST_INPUT_FIELD *, UINT16, POST_INPUT_VALIDATE) {
  gLog.slots.push_back(8);
  return SlotStatus(8);
}
// Leaves slots alone so that the initialise call, made on each hand-over, does not hide which box
// slot ran.
EFI_STATUS EFIAPI FakeInitialize(EFI_HANDLE Image, EFI_SYSTEM_TABLE *Table) {
  gLog.initImage = Image;
  gLog.initTable = Table;
  return EFI_SUCCESS;
}
// Records one hand-over item. The engine is expected to pass Set as 1 each time, and the order of
// the calls is kept because the test compares it.
EFI_STATUS EFIAPI FakeSetData(UINT64 Index, UINT8 Set, VOID *Value, VOID *) {
  EXPECT_EQ(Set, 1);
  gLog.dataIndices.push_back(Index);
  gLog.dataValues.push_back(Value);
  // One index answers a warning, to show which hand-over status ConnectAltFrontEnd returns. A
  // warning is not an EFI error, and the members still reach their slots after it.
  return Index == ALT_FRONT_END_DATA_BOOT_LOGO_KEY ? EFI_WARN_STALE_DATA : EFI_SUCCESS;
}

// Filled by position, so the order must follow the protocol's declaration. The null entries are
// members these tests do not expect the engine to call.
ALT_FRONT_END_PROTOCOL gFake = {FakeMessageBox, FakeStartBar,   FakeStepBar, nullptr,        FakeInfoBox, FakeMenu,
                                FakeMessageBoxEx, FakeProgressBox, FakeInputBox, nullptr,     nullptr,     nullptr,
                                FakeInitialize, nullptr,        FakeSetData, nullptr};

// Gives each test a new emulated machine with the driver loaded. No front end is installed by
// default; a test that wants one calls InstallFake at the moment it should appear.
class PostServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<emu::Machine>();
    // The driver has to be loaded before the lookup below, which finds the protocol it installs. A
    // failed assertion here makes googletest skip the test body.
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    ASSERT_EQ(gBS->LocateProtocol(&gPostServicesProtocolGuid, nullptr, (VOID **)&ps_), EFI_SUCCESS);
    gLog = {};
  }
  // The handle is still null at the call, so the boot service creates a new one. The interface
  // registered is gFake itself, which lets a test compare gAltFrontEnd with its address.
  void InstallFake() {
    ASSERT_EQ(gBS->InstallProtocolInterface(&fakeHandle_, &gAltFrontEndProtocolGuid, EFI_NATIVE_INTERFACE, &gFake),
              EFI_SUCCESS);
  }
  // Returns a copy of the whole screen, so a frame taken earlier stays unchanged while later calls
  // draw.
  static std::vector<uint32_t> Frame() {
    return std::vector<uint32_t>(emu::console::FramePixels(),
                                 emu::console::FramePixels() + emu::console::ScreenWidth() * emu::console::ScreenHeight());
  }
  // Pixels lie row after row with no padding, so (x, y) is at y * width + x. The coordinates are
  // not range-checked.
  static uint32_t Pixel(uint32_t x, uint32_t y) { return emu::console::FramePixels()[y * emu::console::ScreenWidth() + x]; }
  // The colour is given in blue, green, red order: {0x10, 0x20, 0x30, 0} reads back through Pixel
  // as 0x00302010. A failed assertion leaves only this helper, not the calling test.
  static void Fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, EFI_GRAPHICS_OUTPUT_BLT_PIXEL colour) {
    ASSERT_EQ(gGraphicsOutput->Blt(gGraphicsOutput, &colour, EfiBltVideoFill, 0, 0, x, y, w, h, 0), EFI_SUCCESS);
  }
  std::unique_ptr<emu::Machine> machine_;
  POST_SERVICES_PROTOCOL *ps_ = nullptr;
  EFI_HANDLE fakeHandle_ = nullptr;
};

// One row per member: how it is called, the slot of the front end it goes to (-1: none) and
// what it answers with the front end present.
struct MemberCase {
  // The position in the services table, used only to name the row in a failure message.
  int member;
  // A std::function because some rows capture the test's local variables by reference.
  std::function<EFI_STATUS(POST_SERVICES_PROTOCOL *)> call;
  int slot;
  EFI_STATUS expected;
};

TEST_F(PostServicesTest, EveryMemberThroughTheTableWithTheFrontEndPresent) {
  InstallFake();
  // Lets the text members and the POST menu through their gates, and is also the value the member
  // 10 row expects back.
  gPostStatus = POST_STATUS_INITIALISED;
  // With quiet boot off, members 3 and 5 have nothing to act on and answer EFI_UNSUPPORTED.
  gQuietBoot = 0;
  EFI_STRING_ID buttons[1] = {56};
  POST_MENU_ITEM items[1] = {};
  POST_INPUT_FIELD fields[1] = {};
  UINT16 selection = 0;
  VOID *box = nullptr;
  // Written by the member 7 row and checked after the loop, as attribute is by the member 16 row.
  UINT64 column = 0, row = 0;
  UINT8 attribute = 0;
  CHAR16 title[] = u"Title";
  // The order of the rows matters: member 6 stores the cursor 3, 4 that member 7 reads, and member
  // 12 sets the attribute 0x1F that member 16 reads.
  const std::vector<MemberCase> cases = {
      {1, [](auto *p) { return p->ShowPostMessage((CHAR16 *)u"hello"); }, -1, EFI_SUCCESS},
      {2, [](auto *p) { return p->ShowPostMessageEx((CHAR16 *)u"hello", 1); }, -1, EFI_SUCCESS},
      {3, [](auto *p) { return p->ShowQuietBootText((CHAR16 *)u"x", 0, 0, 0, 0xFFFFFF, 0); }, -1, EFI_UNSUPPORTED},
      {4, [&](auto *p) { return p->ShowMessageBox(title, (CHAR16 *)u"m", 0, nullptr); }, 0, SlotStatus(0)},
      {5, [](auto *p) { return p->LeaveQuietBoot(); }, -1, EFI_UNSUPPORTED},
      {6, [](auto *p) { return p->SetPostCursor(3, 4); }, -1, EFI_SUCCESS},
      {7, [&](auto *p) { return p->GetPostCursor(&column, &row); }, -1, EFI_SUCCESS},
      {8, [](auto *p) { return p->StartProgressBar(10, 10, 100, 8, 7); }, 1, SlotStatus(1)},
      {9, [](auto *p) { return p->StepProgressBar(); }, 2, SlotStatus(2)},
      {10, [](auto *p) { return p->QueryPostState(); }, -1, (EFI_STATUS)POST_STATUS_INITIALISED},
      {11, [](auto *p) { return p->ShowInfoBox((CHAR16 *)u"t", (CHAR16 *)u"m", 0, nullptr); }, 4, SlotStatus(4)},
      {12, [](auto *p) { return p->SetPostAttribute(0x1F); }, -1, EFI_SUCCESS},
      {13, [&](auto *p) { return p->ShowPostMenu(nullptr, 78, 82, items, 1, &selection); }, 5, SlotStatus(5)},
      {14,
       [&](auto *p) {
         return p->ShowMessageBoxEx((CHAR16 *)u"t", (CHAR16 *)u"m", nullptr, 0, 4, buttons, 1, nullptr, 0, nullptr,
                                    nullptr);
       },
       6, SlotStatus(6)},
      {15, [&](auto *p) { return p->ShowProgressBox(1, (CHAR16 *)u"t", (CHAR16 *)u"m", nullptr, 0, &box, nullptr); },
       7, SlotStatus(7)},
      {16, [&](auto *p) { return p->GetPostAttribute(&attribute); }, -1, EFI_SUCCESS},
      {17, [&](auto *p) { return p->ShowInputBox(nullptr, 503, fields, 1, nullptr); }, 8, SlotStatus(8)},
  };
  // The exact indices and their order. Index 13 comes last, so its status is the one left at the
  // end of a hand-over.
  const std::vector<UINT64> handOver = {0, 3, 4, 5, 6, 7, 8, 9, 12, 13};
  for (const MemberCase &c : cases) {
    // Emptied for each row; otherwise the hand-overs of earlier rows would add up and the
    // comparisons below would fail.
    gLog.slots.clear();
    gLog.dataIndices.clear();
    gLog.dataValues.clear();
    gLog.initImage = nullptr;
    EXPECT_EQ(c.call(ps_), c.expected) << "member " << c.member;
    // Members the engine handles itself must not reach a box slot. Whether they hand data over is
    // not checked.
    if (c.slot < 0) {
      EXPECT_TRUE(gLog.slots.empty()) << "member " << c.member;
      continue;
    }
    // Comparing the whole vector catches a second slot call as well as a wrong one.
    EXPECT_EQ(gLog.slots, std::vector<int>{c.slot}) << "member " << c.member;
    // The engine's data goes over at every call, then the front end is initialised.
    EXPECT_EQ(gLog.dataIndices, handOver) << "member " << c.member;
    EXPECT_EQ(gLog.initImage, gImageHandle);
    EXPECT_EQ(gLog.initTable, gST);
  }
  // The log still holds the hand-over of the last row, member 17. Positions differ from indices:
  // position 1 is index 3, position 3 is index 5 and position 4 is index 6.
  EXPECT_EQ(gLog.dataValues[1], (VOID *)gLanguages);
  EXPECT_EQ(gLog.dataValues[3], (VOID *)&gPostStatus);
  EXPECT_EQ(gLog.dataValues[4], (VOID *)&gQuietBoot);
  EXPECT_EQ(column, 3u);
  EXPECT_EQ(row, 4u);
  EXPECT_EQ(attribute, 0x1F);
  EXPECT_EQ(ps_->RunPostFlow, &RunPostFlow);  // member 0 runs the whole POST flow: not called here
  EXPECT_EQ(ConnectAltFrontEnd(), EFI_WARN_STALE_DATA);  // the index-13 hand-over's status

  LOGO_INVALIDATE_PROTOCOL *logo = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gLogoInvalidateProtocolGuid, nullptr, (VOID **)&logo), EFI_SUCCESS);
  EXPECT_EQ(logo->InvalidateBootGraphics(), EFI_SUCCESS);
}

TEST_F(PostServicesTest, WithoutAFrontEndTheTextBoxRunsAndTheLookupIsRepeated) {
  VOID *box = nullptr;
  // The open call leaves its box in the variable, which the close call below needs to find it
  // again.
  ASSERT_EQ(ps_->ShowProgressBox(POST_PROGRESS_BOX_OPEN, (CHAR16 *)u"Flash", (CHAR16 *)u"Writing block", nullptr, 40,
                                 &box, nullptr),
            EFI_SUCCESS);
  EXPECT_TRUE(emu::console::ScreenContains(u"Writing block"));
  ASSERT_EQ(ps_->ShowProgressBox(POST_PROGRESS_BOX_CLOSE, nullptr, nullptr, nullptr, 0, &box, nullptr), EFI_SUCCESS);
  // A failed lookup leaves the pointer null, which is what lets a later call search again.
  EXPECT_EQ(gAltFrontEnd, nullptr);
  EXPECT_EQ(ConnectAltFrontEnd(), EFI_NOT_FOUND);
  // A front end that arrives later takes the next call.
  InstallFake();
  // The same open call as before now returns 0x707 from the fake instead of drawing a text box.
  EXPECT_EQ(ps_->ShowProgressBox(POST_PROGRESS_BOX_OPEN, (CHAR16 *)u"t", (CHAR16 *)u"m", nullptr, 0, &box, nullptr),
            SlotStatus(7));
  EXPECT_EQ(gAltFrontEnd, &gFake);
}

TEST_F(PostServicesTest, TextMembersAreRefusedBeforeTextOutputWhileSetupRunsAndOutOfTurn) {
  VOID *box = nullptr;
  UINT16 selection = 0;
  POST_MENU_ITEM items[1] = {};
  POST_INPUT_FIELD fields[1] = {};
  // A status that would let these members run, so the missing text output is the only ground for
  // the refusals below.
  gPostStatus = POST_STATUS_INITIALISED;
  // Kept so that it can be put back: the checks after the restore need text output present, or
  // they would be refused for the wrong reason.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *conOut = gST->ConOut;
  gST->ConOut = nullptr;
  EXPECT_EQ(ps_->ShowPostMessage((CHAR16 *)u"x"), EFI_NOT_READY);
  EXPECT_EQ(ps_->ShowPostMessageEx((CHAR16 *)u"x", 1), EFI_NOT_READY);
  EXPECT_EQ(ps_->ShowQuietBootText((CHAR16 *)u"x", 0, 0, 0, 0, 0), EFI_NOT_READY);
  EXPECT_EQ(ps_->ShowMessageBox((CHAR16 *)u"t", (CHAR16 *)u"m", 0, nullptr), EFI_NOT_READY);
  EXPECT_EQ(ps_->ShowInfoBox((CHAR16 *)u"t", (CHAR16 *)u"m", 0, nullptr), EFI_NOT_READY);
  EXPECT_EQ(ps_->ShowPostMenu(nullptr, 78, 82, items, 1, &selection), EFI_NOT_READY);
  EXPECT_EQ(ps_->ShowMessageBoxEx((CHAR16 *)u"t", (CHAR16 *)u"m", nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr,
                                  nullptr),
            EFI_NOT_READY);
  EXPECT_EQ(ps_->ShowProgressBox(1, (CHAR16 *)u"t", (CHAR16 *)u"m", nullptr, 0, &box, nullptr), EFI_NOT_READY);
  EXPECT_EQ(ps_->ShowInputBox(nullptr, 503, fields, 1, nullptr), EFI_NOT_READY);
  gST->ConOut = conOut;

  // The POST menu waits for the POST flow; POST text stops while setup runs.
  gPostStatus = POST_STATUS_LOGO_SCREEN;
  // Text output is back, so this refusal comes from the POST status alone.
  EXPECT_EQ(ps_->ShowPostMenu(nullptr, 78, 82, items, 1, &selection), EFI_NOT_READY);
  // Messages are still enabled here, so the second argument is what gets refused: 0 and 7 fail,
  // while 1 succeeds in the table test.
  EXPECT_EQ(ps_->ShowPostMessageEx((CHAR16 *)u"x", 0), EFI_UNSUPPORTED);
  EXPECT_EQ(ps_->ShowPostMessageEx((CHAR16 *)u"x", 7), EFI_UNSUPPORTED);
  gPostMessagesEnabled = 0;
  EXPECT_EQ(ps_->ShowPostMessage((CHAR16 *)u"x"), EFI_UNSUPPORTED);
  EXPECT_EQ(ps_->ShowPostMessageEx((CHAR16 *)u"x", 1), EFI_UNSUPPORTED);
  // Quiet boot is turned on so that the refusal below comes from the disabled messages, not from
  // quiet boot being off already.
  gQuietBoot = 1;
  EXPECT_EQ(ps_->LeaveQuietBoot(), EFI_UNSUPPORTED);
  EXPECT_EQ(gQuietBoot, 1);
  gPostMessagesEnabled = 1;
}

TEST_F(PostServicesTest, PostMessagesOfTheTextPostScreenReachTheConsole) {
  // The state that loading the driver leaves behind; the row numbers below depend on it.
  ASSERT_EQ(gPostStatus, (UINT64)POST_STATUS_TEXT_SCREEN);
  // The POST text starts below the board's logo (3 rows of the text screen).
  const int top = int(gPostTextTop);
  EXPECT_EQ(top, 3);
  EXPECT_EQ(ps_->ShowPostMessage((CHAR16 *)u"Checking drives"), EFI_SUCCESS);
  EXPECT_EQ(ps_->ShowPostMessage((CHAR16 *)u"Two drives found"), EFI_SUCCESS);
  // Only the length of the message is compared, 15 characters here, so the rest of the row does
  // not matter. With the top at 3, the messages land on rows 3, 4 and 5.
  EXPECT_EQ(emu::console::TextRow(top).substr(0, 15), u"Checking drives");
  EXPECT_EQ(emu::console::TextRow(top + 1).substr(0, 16), u"Two drives found");
  // The F8 hot key's message, during the hot-key wait.
  ASSERT_TRUE(emu::console::PushKeyByName("F8"));
  // The key is queued before this call because the poll takes it from the console.
  PollPostHotKeys(nullptr, nullptr);
  EXPECT_EQ(emu::console::TextRow(top + 2).substr(0, 21), u"Entering Boot Menu...");
  gBootFlow = 0;
}

TEST_F(PostServicesTest, CursorIsCheckedOnSetAndClippedToAShrunkenScreenOnGet) {
  // Sets the size directly, so valid columns are 0 to 99 and valid rows 0 to 30. The two refused
  // calls each go one past an end.
  gScreenColumns = 100;
  gScreenRows = 31;
  EXPECT_EQ(ps_->SetPostCursor(100, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(ps_->SetPostCursor(0, 31), EFI_UNSUPPORTED);
  ASSERT_EQ(ps_->SetPostCursor(90, 30), EFI_SUCCESS);
  // The stored cursor 90, 30 now lies outside the screen; reading it gives the last column and
  // row, 80 - 1 = 79 and 25 - 1 = 24.
  gScreenColumns = 80;
  gScreenRows = 25;
  UINT64 column = 0, row = 0;
  ASSERT_EQ(ps_->GetPostCursor(&column, &row), EFI_SUCCESS);
  EXPECT_EQ(column, 79u);
  EXPECT_EQ(row, 24u);
  EXPECT_EQ(gPostCursorColumn, 90u);  // the stored value is kept
  // Both outputs are required: a null for either one is refused.
  EXPECT_EQ(ps_->GetPostCursor(nullptr, &row), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ps_->GetPostCursor(&column, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(PostServicesTest, ProgressBarCutsTheWidthToWholeStepsAndDrawsOnlyOnceDrawable) {
  // Points at the engine's live record, so the test sees each change and can set Drawable itself.
  PROGRESS_BAR_RECORD *bar = ProgressBarRecord();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(ps_->StepProgressBar(), EFI_UNSUPPORTED);  // no bar yet
  // Zero steps cannot divide the width.
  EXPECT_EQ(ps_->StartProgressBar(0, 0, 100, 8, 0), EFI_INVALID_PARAMETER);
  // Six pixels over seven steps would give a step width of 0, so the bar could never advance.
  EXPECT_EQ(ps_->StartProgressBar(0, 0, 6, 8, 7), EFI_INVALID_PARAMETER);

  // 100 / 7 gives 14 whole pixels a step, and 14 * 7 = 98 is the width kept; the last 2 pixels are
  // dropped.
  ASSERT_EQ(ps_->StartProgressBar(100, 200, 100, 10, 7), EFI_SUCCESS);
  EXPECT_EQ(bar->StepWidth, 14u);
  EXPECT_EQ(bar->Width, 98u);
  EXPECT_EQ(bar->Position, 0u);
  EXPECT_EQ(bar->Active, 1);
  EXPECT_EQ(bar->Drawable, 0);

  // A background that is neither grey nor black, so anything the bar draws shows up.
  Fill(0, 0, 400, 400, {0x10, 0x20, 0x30, 0});
  const auto before = Frame();
  // The position moves even while drawing is held back, so progress made early is not lost.
  ASSERT_EQ(ps_->StepProgressBar(), EFI_SUCCESS);
  EXPECT_EQ(bar->Position, 14u);
  EXPECT_EQ(Frame(), before);  // the POST screen is not ready: nothing drawn

  // Set by hand in place of the POST screen becoming ready.
  bar->Drawable = 1;
  ASSERT_EQ(ps_->StepProgressBar(), EFI_SUCCESS);
  // The second step gives 14 + 14 = 28, so the filled part ends before x = 100 + 28 = 128. That is
  // why 110 is grey and 140 is black below.
  EXPECT_EQ(bar->Position, 28u);
  const uint32_t grey = 0x00C0C0C0, black = 0;
  EXPECT_EQ(Pixel(100, 200), grey);        // frame
  // The far corner is 100 + 98 - 1 = 197 and 200 + 10 - 1 = 209, counted from the shortened width.
  EXPECT_EQ(Pixel(197, 209), grey);        // frame, last pixel of the bar
  EXPECT_EQ(Pixel(110, 205), grey);        // filled part
  EXPECT_EQ(Pixel(140, 205), black);       // background beyond the position
  EXPECT_EQ(Pixel(198, 205), 0x00302010u);  // outside the 98-pixel bar

  // Restarting keeps the position and allocates nothing.
  const uint64_t mark = emu::core::PoolMark();
  ASSERT_EQ(ps_->StartProgressBar(100, 200, 100, 10, 7), EFI_SUCCESS);
  EXPECT_EQ(bar->Position, 28u);
  // No new live allocation since the mark means the restart kept using the existing record.
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u);
}

TEST_F(PostServicesTest, QuietBootTextDrawsOneGlyphRowAtItsPlacement) {
  ASSERT_NE(gGraphicsOutput, nullptr);
  // The text is drawn only in quiet boot; the last check of this test turns it off and expects a
  // refusal.
  gQuietBoot = 1;
  Fill(0, 0, 300, 100, {0x11, 0x11, 0x11, 0});
  auto before = Frame();
  // An empty string is a success that leaves the screen untouched.
  EXPECT_EQ(ps_->ShowQuietBootText((CHAR16 *)u"", 10, 20, 0, 0xFFFFFF, 0), EFI_SUCCESS);
  EXPECT_EQ(Frame(), before);

  const uint64_t mark = emu::core::PoolMark();
  // Two 8 by 16 glyphs at 10, 20 cover x 10 to 25 and y 20 to 35, the area counted below.
  ASSERT_EQ(ps_->ShowQuietBootText((CHAR16 *)u"HH", 10, 20, 0, 0xFFFFFF, 0x000000), EFI_SUCCESS);
  // Whatever the call allocates for drawing must be freed before it returns.
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u) << emu::core::DescribeLivePool(mark);
  int white = 0;
  for (uint32_t y = 20; y < 36; ++y)
    for (uint32_t x = 10; x < 26; ++x) white += Pixel(x, y) == 0x00FFFFFF;
  // A loose lower bound out of 256 pixels, so the test does not depend on the exact glyph shape.
  EXPECT_GT(white, 10);
  EXPECT_EQ(Pixel(9, 25), 0x00111111u);
  EXPECT_EQ(Pixel(26, 25), 0x00111111u);  // two 8-pixel glyphs wide
  // The bitmap is one 16-pixel row: the rows below it stay as they were.
  EXPECT_EQ(Pixel(12, 36), 0x00111111u);

  gQuietBoot = 0;
  EXPECT_EQ(ps_->ShowQuietBootText((CHAR16 *)u"HH", 10, 20, 0, 0xFFFFFF, 0), EFI_UNSUPPORTED);
}

TEST_F(PostServicesTest, RenderStringToBitmapGivesTheFirstRowToTheCaller) {
  UINTN width = 0, delta = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *bitmap = nullptr;
  const uint64_t mark = emu::core::PoolMark();
  // The foreground is red and the background blue, so the two can be told apart in the result.
  ASSERT_EQ(RenderStringToBitmap(u"AB", 0x00FF0000, 0x000000FF, &width, &bitmap, &delta), EFI_SUCCESS);
  EXPECT_EQ(width, 16u);
  // Counted in pixels: two glyphs of 8 give 16, where a count in bytes would be 64.
  EXPECT_EQ(delta, 16u);
  ASSERT_NE(bitmap, nullptr);
  bool red = false, blue = false;
  for (int i = 0; i < 16 * 16; ++i) {
    uint32_t p;
    // Copies the four colour bytes into one number without aliasing the structure. On a
    // little-endian machine it reads as 0x00RRGGBB, and the mask below drops the reserved byte.
    std::memcpy(&p, &bitmap[i], 4);
    red |= (p & 0xFFFFFF) == 0xFF0000;
    blue |= (p & 0xFFFFFF) == 0x0000FF;
  }
  // Red proves glyph pixels were drawn and blue that the background was filled in.
  EXPECT_TRUE(red && blue);
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 1u);  // the bitmap only
  // The bitmap belongs to the caller, who has to free it.
  FreePool(bitmap);
}

TEST_F(PostServicesTest, MessageBoxOverTheTextPostScreenLeavesTheGraphicsAsTheyWere) {
  ASSERT_NE(gGraphicsOutput, nullptr);
  Fill(0, 0, 200, 120, {0x00, 0x80, 0xFF, 0});  // a logo in the corner
  // Taken after the fill and before the box, so it is the picture the box has to restore.
  const auto before = Frame();
  gPostStatus = POST_STATUS_TEXT_SCREEN;
  // Queued in advance because the box waits for a key before it returns.
  ASSERT_TRUE(emu::console::PushKeyByName("Enter"));
  UINT8 button = 0xEE;
  ASSERT_EQ(ps_->ShowMessageBox((CHAR16 *)u"Note", (CHAR16 *)u"Keyboard error", 0, &button), EFI_SUCCESS);
  // Compares the whole screen, so remains of the box anywhere would fail the test.
  EXPECT_EQ(Frame(), before);
}

TEST_F(PostServicesTest, LeavingQuietBootBlanksTheGraphicsAndEndsQuietBoot) {
  gQuietBoot = 1;
  // White, so that the black pixel read after the call proves the screen was blanked.
  Fill(0, 0, 64, 64, {0xFF, 0xFF, 0xFF, 0});
  ASSERT_EQ(ps_->LeaveQuietBoot(), EFI_SUCCESS);
  EXPECT_EQ(gQuietBoot, 0);
  EXPECT_EQ(Pixel(5, 5), 0u);
  EXPECT_EQ(ps_->LeaveQuietBoot(), EFI_UNSUPPORTED);  // already off
}

}  // namespace
