// The board state and board services protocols as the board's other drivers see them: what
// POST was asked for, the engine's variables by index (an index past the list is refused), the
// live cache buffers, the token message box, and the installers.
#include <gtest/gtest.h>

#include "emulator/console/Console.h"
#include "emulator/core/Core.h"
#include "engine/LoadDefaultsFlow.h"
#include "post/ConsoleStartup.h"
#include "post/PostFlow.h"
#include "post/PostServices.h"
#include "tests/post/BoardHooksFixture.h"

namespace boardtest {
namespace {

// The base fixture brings up the machine first, then the protocol is installed and looked up again
// as another driver would do it. The pointer is borrowed and is not freed.
class BoardServicesTest : public BoardHooksTest {
 protected:
  void SetUp() override {
    BoardHooksTest::SetUp();
    InstallBoardServicesProtocol();
    ASSERT_EQ(gBS->LocateProtocol(&gBoardServicesProtocolGuid, nullptr, reinterpret_cast<void **>(&services_)),
              EFI_SUCCESS);
  }
  BOARD_SERVICES_PROTOCOL *services_ = nullptr;
};

TEST_F(BoardServicesTest, BoardStateReportsWhatPostWasAskedFor) {
  BOARD_STATE_PROTOCOL *state = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gBoardStateProtocolGuid, nullptr, reinterpret_cast<void **>(&state)), EFI_SUCCESS);
  // Both outputs start with values that are not results, so the zeros below prove that they are
  // written even when the answer is EFI_NOT_READY.
  UINT8 setup = 0xEE;
  UINT32 flow = 0xEEEE;
  EXPECT_EQ(state->ReportBoardState(&setup, &flow), EFI_NOT_READY);
  EXPECT_EQ(setup, 0);
  EXPECT_EQ(flow, 0u);
  // DEL typed at POST counts at once, without waiting for the poll timer.
  ASSERT_TRUE(emu::console::PushKeyByName("Del"));
  EXPECT_EQ(state->ReportBoardState(&setup, &flow), EFI_SUCCESS);
  EXPECT_EQ(setup, 1);
  // Stopping also clears the global timer handle, so a null handle means that no poll timer is
  // running.
  state->StopPostPollTimer();
  EXPECT_EQ(gPostPollTimer, nullptr);
}

TEST_F(BoardServicesTest, VariablesByIndexAreRefusedPastTheList) {
  const UINT32 count = GetVariableCount();
  UINT16 value = 42;
  // "count" itself is the first bad index, since valid ones end at count - 1. The largest UINT32
  // is tried too, where adding 1 would wrap to 0.
  for (UINT32 bad : {count, count + 1, 0xFFFFFFFFu}) {
    EXPECT_EQ(services_->SetNvramVariableByIndex(bad, &value, sizeof value), EFI_INVALID_PARAMETER) << bad;
    UINTN size = 99;
    // A refused read returns null and sets the size to 0, so the 99 must not survive.
    EXPECT_EQ(services_->GetNvramVariableByIndex(bad, &size), nullptr) << bad;
    EXPECT_EQ(size, 0u);
  }
  ASSERT_EQ(services_->SetNvramVariableByIndex(VAR_INDEX_BOOT_TIMEOUT, &value, sizeof value), EFI_SUCCESS);
  UINTN size = 0;
  // The returned buffer comes from the pool and belongs to the caller, which frees it below. It is
  // separate from the cache buffer, which is checked after the free.
  auto *stored = static_cast<UINT16 *>(services_->GetNvramVariableByIndex(VAR_INDEX_BOOT_TIMEOUT, &size));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(*stored, 42);
  FreePool(stored);
  EXPECT_EQ(*static_cast<UINT16 *>(gVariableCache[VAR_INDEX_BOOT_TIMEOUT].Buffer), 42) << "the cache follows";

  BOARD_VARIABLE_TABLES tables{};
  ASSERT_EQ(services_->GetVariableTables(&tables), EFI_SUCCESS);
  // The tables hand out the engine's own arrays, not copies, so the pointers must be identical.
  EXPECT_EQ(tables.VariableCache, gVariableCache);
  EXPECT_EQ(tables.VariableList, gVariableList);
}

TEST_F(BoardServicesTest, LookupGivesTheLiveCacheBuffer) {
  void *data = nullptr;
  UINTN size = 0;
  ASSERT_EQ(services_->LookupSetupVariableData(BOARD_PLATFORM_SETUP_NAME, &gBoardPlatformSetupGuid, &data, &size),
            EFI_SUCCESS);
  EXPECT_EQ(data, gVariableCache[setupIndex_].Buffer);
  EXPECT_EQ(size, BOARD_PLATFORM_SETUP_SIZE);
  // Writing through the returned pointer changes the cache directly: the 7 is visible through
  // CachedSetup with no set call between. Such a pointer must not be freed by the caller.
  static_cast<uint8_t *>(data)[SETUP_CSM_REQUEST_OFFSET] = 7;
  EXPECT_EQ(CachedSetup(SETUP_CSM_REQUEST_OFFSET), 7);
  // The name is right but the GUID belongs to another variable, so a lookup has to match both.
  EXPECT_EQ(services_->LookupSetupVariableData(BOARD_PLATFORM_SETUP_NAME, &gSecureBootSetupGuid, &data, &size),
            EFI_NOT_FOUND);
  EXPECT_EQ(services_->LookupSetupVariableData(u"NoSuchVariable", &gBoardPlatformSetupGuid, &data, &size),
            EFI_NOT_FOUND);
}

// The replacement message box is a plain function with no context argument, so what it was shown
// is kept in globals for the test to read.
std::u16string gBoxTitle, gBoxMessage;
EFI_STATUS EFIAPI AnswerSecondButton(CHAR16 *title, CHAR16 *message, UINT32, UINT8 *chosen) {
  gBoxTitle = title;
  gBoxMessage = message;
  *chosen = 1;
  return EFI_SUCCESS;
}

TEST_F(BoardServicesTest, TheTokenMessageBoxAnswersTheButtonOr0xFF) {
  // The real message box is put back at the end. The checks in between are EXPECT and not ASSERT,
  // so a failed one cannot leave the test before that happens.
  POST_SERVICES_SHOW_MESSAGE_BOX saved = gPostServices.ShowMessageBox;
  gPostServices.ShowMessageBox = AnswerSecondButton;
  BOARD_MESSAGE_REQUEST request{};
  request.HiiHandle = ~0ull;   // the system's own strings
  request.TitleToken = 123;
  request.MessageToken = 124;
  // The answer is the button index that the replacement stored, 1 for the second button.
  EXPECT_EQ(services_->ShowTokenMessageBox(&request, 2), 1);
  EXPECT_EQ(gBoxTitle, u"Driver Health");
  EXPECT_EQ(gBoxMessage, u"Proceed with Reconnecting the Controller");
  // The title still resolves, so the missing message alone is enough to fail the call. The null
  // request below gives the same result.
  request.MessageToken = 0x7FFF;   // no such string
  EXPECT_EQ(services_->ShowTokenMessageBox(&request, 2), BOARD_MESSAGE_BOX_FAILED);
  EXPECT_EQ(services_->ShowTokenMessageBox(nullptr, 2), BOARD_MESSAGE_BOX_FAILED);
  gPostServices.ShowMessageBox = saved;
  // Members 6 and 8 without a running front end.
  EXPECT_EQ(services_->Reserved6(), EFI_SUCCESS);
  EXPECT_EQ(services_->LaunchOcProfilePage(nullptr), EFI_LOAD_ERROR) << "no USB drive";
}

TEST_F(BoardServicesTest, TheOptimizedDefaultsLoadWithoutAQuestion) {
  ASSERT_EQ(BuildDefaultsCaches(), EFI_SUCCESS);
  // The board's "Quiet Boot" (its "Setup" byte 1) defaults to on.
  UINT8 quietBoot = 0;
  // Cleared first, so the 1 found afterwards must come from the defaults and not from an earlier
  // value. The defaults caches have to exist before the load.
  ASSERT_EQ(WriteVariableBytes(VAR_INDEX_SETUP, 1, 1, &quietBoot), EFI_SUCCESS);
  services_->LoadOptimizedDefaultsNow();
  EXPECT_EQ(static_cast<UINT8 *>(gVariableCache[VAR_INDEX_SETUP].Buffer)[1], 1);
}

TEST_F(BoardServicesTest, EachFrontEndBuildOffersTheServicesAgainOnOneInstance) {
  // The fixture has already installed the protocol once. Clearing the trace here means that the
  // install entry checked below comes from the second call, while the handle count shows that no
  // second instance was added.
  emu::ClearTrace();
  InstallBoardServicesProtocol();
  EXPECT_EQ(emu::core::HandlesWithProtocol(gBoardServicesProtocolGuid).size(), 1u);
  EXPECT_EQ(emu::core::HandlesWithProtocol(gBoardServicesProtocolGuid)[0], gImageHandle);
  EXPECT_TRUE(emu::TraceContains("install {56A12F31-1AE8-47E8-AB28-4AAF6BDAA834}"));
}

}  // namespace
}  // namespace boardtest
