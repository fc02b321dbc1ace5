// End to end on the emulated board: edits made through the engine's cache and by a driver's
// BrowserCallback from inside its own Config Access Callback are saved, and storage afterwards
// holds exactly those edits; a driver's SendForm from an event notification reaches the setup
// entry and gets its task priority back.
#include "tests/engine/FormBrowserFixture.h"

#include <map>

#include "engine/SaveFlows.h"

namespace fbtest {
namespace {

using namespace emu::board;

std::map<std::pair<std::u16string, std::string>, Bytes> Nvram() {
  std::map<std::pair<std::u16string, std::string>, Bytes> all;
  for (const emu::runtime::Variable &v : emu::runtime::List()) all[{v.name, emu::runtime::GuidText(v.guid)}] = v.data;
  return all;
}

class FormBrowserScenarioTest : public FormBrowserTest {
 protected:
  CONTROL_INFO *CallbackControl(EFI_QUESTION_ID question) {
    for (uint32_t p = 0; p < GetPageCount(); ++p) {
      PAGE_INFO *page = GetPageInfo(p);
      if (page->HiiHandle != reinterpret_cast<UINT64>(BoardCallbackDriver().hiiHandle)) continue;
      for (uint32_t i = 0; i < page->ControlCount; ++i)
        if (GetPageControl(page, i)->QuestionId == question) return GetPageControl(page, i);
    }
    ADD_FAILURE() << "no control " << question;
    return nullptr;
  }
};

TEST_F(FormBrowserScenarioTest, CacheEditsAndADriversBrowserCallbackAreSavedAndNothingElse) {
  const auto nvramBefore = Nvram();
  const Bytes advancedBefore = AdvancedConfigBytes();
  const uint32_t setupIndex = FindVariable(u"Setup", kBoardSetupVariableGuid);
  const uint32_t callbackIndex = FindVariable(kCallbackStoreName, kCallbackStoreGuid);

  // The user's edits, as the controls write them.
  const uint8_t virtualization = DefaultBoardSetup().Virtualization ^ 1;
  ASSERT_EQ(WriteVariableBytes(setupIndex, offsetof(BoardSetup, Virtualization), 1, (void *)&virtualization), EFI_SUCCESS);
  const uint16_t threshold = DefaultCallbackSetup().Threshold + 5;
  ASSERT_EQ(WriteVariableBytes(callbackIndex, offsetof(CallbackSetup, Threshold), 2, (void *)&threshold), EFI_SUCCESS);

  // The callback driver reads the browser's copy of the advanced store and changes one byte of
  // it while its Callback runs.
  const uint8_t display = advancedBefore[offsetof(AdvancedConfig, PrimaryDisplay)] == 2 ? 1 : 2;
  std::u16string retrieved;
  EFI_STATUS submitted = EFI_NOT_STARTED;
  SetBoardCallbackObserver([&](const CallbackCall &) {
    if (submitted != EFI_NOT_STARTED) return;
    CHAR16 buffer[512];
    UINTN size = sizeof buffer;
    const CHAR16 *name = reinterpret_cast<const CHAR16 *>(kAdvancedConfigName);
    if (gFormBrowser2.BrowserCallback(&gFormBrowser2, &size, buffer, TRUE, &kAdvancedConfigGuid, name) == EFI_SUCCESS)
      retrieved = reinterpret_cast<const char16_t *>(buffer);
    std::u16string change = u"OFFSET=20&WIDTH=1&VALUE=0";
    change += static_cast<char16_t>(u'0' + display);
    size = (change.size() + 1) * 2;
    submitted = gFormBrowser2.BrowserCallback(&gFormBrowser2, &size, reinterpret_cast<CHAR16 *>(change.data()), FALSE,
                                              &kAdvancedConfigGuid, name);
  });
  ScriptBoardCallback(kQSensor, EFI_BROWSER_ACTION_RETRIEVE, {EFI_SUCCESS, EFI_BROWSER_ACTION_REQUEST_NONE, {}});
  EXPECT_EQ(InvokeControlCallback(CallbackControl(kQSensor), kQSensor, CALLBACK_RETRIEVE), EFI_SUCCESS);
  SetBoardCallbackObserver(nullptr);
  EXPECT_EQ(submitted, EFI_SUCCESS);
  EXPECT_EQ(retrieved.rfind(u"OFFSET=0&WIDTH=60&VALUE=", 0), 0u);
  EXPECT_EQ(AdvancedConfigBytes(), advancedBefore);   // nothing is stored before the save

  ASSERT_TRUE(SaveAllChanges());

  auto nvramAfter = Nvram();
  auto expected = nvramBefore;
  const std::string boardGuid = emu::runtime::GuidText(kBoardSetupVariableGuid);
  const std::string callbackGuid = emu::runtime::GuidText(kCallbackStoreGuid);
  expected[{u"Setup", boardGuid}][offsetof(BoardSetup, Virtualization)] = virtualization;
  std::memcpy(&expected[{kCallbackStoreName, callbackGuid}][offsetof(CallbackSetup, Threshold)], &threshold, 2);
  // The board counts the save.
  expected[{u"SetUpdateCountVar", "81C76078-BFDE-4368-9790-570914C01A65"}] = {1, 0, 0, 0};
  for (const auto &[key, data] : nvramAfter) {
    auto it = expected.find(key);
    if (it == expected.end()) {
      ADD_FAILURE() << "new variable " << std::string(key.first.begin(), key.first.end());
    } else {
      EXPECT_EQ(data, it->second) << std::string(key.first.begin(), key.first.end());
    }
  }
  EXPECT_EQ(nvramAfter.size(), expected.size());
  Bytes advancedExpected = advancedBefore;
  advancedExpected[offsetof(AdvancedConfig, PrimaryDisplay)] = display;
  EXPECT_EQ(AdvancedConfigBytes(), advancedExpected);
}

// The board's form sets come from their drivers: after the setup entry's preparation the
// routed stores show what the drivers hold, and a save without an edit writes nothing.
TEST_F(FormBrowserScenarioTest, ASaveAfterTheSetupEntryWithoutAnEditChangesNothing) {
  const auto nvramBefore = Nvram();
  const Bytes advancedBefore = AdvancedConfigBytes();
  InvokeAllControlCallbacks(CALLBACK_FORM_OPEN);
  ASSERT_EQ(BuildDefaultsCaches(), EFI_SUCCESS);
  ASSERT_EQ(BuildVariableCache(nullptr, gOptimizedDefaults), EFI_SUCCESS);
  InvokeAllControlCallbacks(CALLBACK_RETRIEVE);
  EXPECT_EQ(Cached(AdvancedIndex()), advancedBefore);
  EXPECT_EQ(Cached(FindVariable(u"FanProfile", kPlatformNvGuid)), NameValueBytes(u"FanProfile"));

  ASSERT_TRUE(SaveAllChanges());
  auto expected = nvramBefore;
  // The board counts every save.
  expected[{u"SetUpdateCountVar", "81C76078-BFDE-4368-9790-570914C01A65"}] = {1, 0, 0, 0};
  EXPECT_EQ(Nvram(), expected);
  EXPECT_EQ(AdvancedConfigBytes(), advancedBefore);
}

struct DriverCall {
  EFI_STATUS status = EFI_NOT_STARTED;
  EFI_TPL tplAfter = 0;
};

// A driver's notification function that shows its forms through the Form Browser.
VOID EFIAPI ShowDriverForms(EFI_EVENT, VOID *Context) {
  auto *call = static_cast<DriverCall *>(Context);
  EFI_FORM_BROWSER2_PROTOCOL *browser = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, reinterpret_cast<void **>(&browser))))
    return;
  EFI_HII_HANDLE handle = BoardCallbackDriver().hiiHandle;
  EFI_GUID formSet = kBoardCallbackFormSetGuid;
  call->status = browser->SendForm(browser, &handle, 1, &formSet, 0, nullptr, nullptr);
  call->tplAfter = emu::core::CurrentTpl();
}

TEST_F(FormBrowserScenarioTest, SendFormFromADriverReachesTheSetupEntry) {
  DriverCall call;
  EFI_EVENT event = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ShowDriverForms, &call, &event), EFI_SUCCESS);
  ASSERT_EQ(gBS->SignalEvent(event), EFI_SUCCESS);
  gBS->CloseEvent(event);
  // The graphical front end is not there yet, so the entry answers EFI_NOT_FOUND.
  EXPECT_EQ(call.status, EFI_NOT_FOUND);
  EXPECT_EQ(call.tplAfter, TPL_CALLBACK);
  ASSERT_FALSE(gProbe.empty());
  EXPECT_EQ(gProbe.back().inSetup, 1);
  EXPECT_EQ(gProbe.back().tpl, TPL_APPLICATION);
  EXPECT_EQ(gProbe.back().handles, std::vector<EFI_HII_HANDLE>{BoardCallbackDriver().hiiHandle});
  EXPECT_EQ(emu::core::CurrentTpl(), TPL_APPLICATION);
  EXPECT_EQ(gInSetup, 0);
}

}  // namespace
}  // namespace fbtest
