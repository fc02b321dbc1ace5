// A form set as stock firmware ships it: a driver on its own handle with a device path and
// Config Access, its "Setup" EFI varstore, and beside the stored questions value questions,
// a password and an action with the callback flag and no storage (variable-store id 0). The
// driver answers every callback with success or "not found", as such drivers do. The user's
// edit of "Setup" is saved, and nothing reads or writes storage for the other questions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/ControlCallbacks.h"
#include "engine/DefaultStores.h"
#include "engine/Defaults.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/SaveFlows.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "tests/support/FormSetInstall.h"
#include "tests/support/ParsedEngineState.h"
#include "tests/support/SmallSetupMachine.h"
#include "tests/support/VariableCacheBytes.h"
#include "textui/TextDraw.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tools::IfrBuilder;
using tools::IfrValue;

constexpr EFI_GUID kStockFormSet = {0x6D2E43A1, 0x0C5B, 0x4E7F, {0x91, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x7F, 0x80}};
constexpr EFI_VARSTORE_ID kSetupStore = 1;
constexpr uint16_t kNoOffset = 0xFFFF;   // what compilers emit as the offset of no storage
constexpr EFI_QUESTION_ID kStored = 0x1001, kMode = 0x1002, kLevel = 0x1003, kPassword = 0x1004, kAction = 0x1005,
                          kToggle = 0x1006, kBeyond = 0x1007;

// The stock driver: records each call and answers CHANGING with success, the rest with
// "not found", leaving the value as it came.
struct StockDriver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL access{};
  std::vector<uint8_t> path;
  EFI_HANDLE handle = nullptr;
  std::vector<std::pair<EFI_BROWSER_ACTION, EFI_QUESTION_ID>> calls;
};
StockDriver *gDriver;

EFI_STATUS EFIAPI StockCallback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION Action,
                                EFI_QUESTION_ID QuestionId, UINT8, EFI_IFR_TYPE_VALUE *,
                                EFI_BROWSER_ACTION_REQUEST *Request) {
  gDriver->calls.emplace_back(Action, QuestionId);
  *Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  return Action == EFI_BROWSER_ACTION_CHANGING ? EFI_SUCCESS : EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI NotMine(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING Request, EFI_STRING *Progress,
                          EFI_STRING *Results) {
  *Progress = Request;
  if (Results != nullptr) *Results = nullptr;
  return EFI_NOT_FOUND;   // an EFI varstore: the browser reads the variable itself
}
EFI_STATUS EFIAPI NotMineRoute(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING Configuration,
                               EFI_STRING *Progress) {
  *Progress = Configuration;
  return EFI_NOT_FOUND;
}

// Fillers: further buffer stores, with ids from 2 on; the last one's question is kBeyond.
tools::Bytes StockForms(tools::StringTable &s, unsigned Fillers) {
  EFI_STRING_ID t = s.Add("Stock"), off = s.Add("Off"), on = s.Add("On");
  IfrBuilder b;
  b.FormSet(kStockFormSet, t, t);
  b.VarstoreEfi(kSetupStore, testsupport::kOwnFormSetGuid, 7, 16, "Setup");
  for (unsigned i = 0; i < Fillers; ++i) {
    EFI_GUID guid = kStockFormSet;
    guid.Data1 = i;
    b.Varstore(guid, static_cast<EFI_VARSTORE_ID>(2 + i), 4, "Filler");
  }
  b.Form(1, t);
  b.OneOf({t, 0, kStored, kSetupStore, 2, 0}, EFI_IFR_NUMERIC_SIZE_1)
      .OneOfOption(off, EFI_IFR_OPTION_DEFAULT, IfrValue::U8(0))
      .OneOfOption(on, 0, IfrValue::U8(1))
      .EndScope();
  b.OneOf({t, 0, kMode, 0, kNoOffset, EFI_IFR_FLAG_CALLBACK}, EFI_IFR_NUMERIC_SIZE_1)
      .OneOfOption(off, EFI_IFR_OPTION_DEFAULT, IfrValue::U8(0))
      .OneOfOption(on, 0, IfrValue::U8(1))
      .EndScope();
  b.NumericU16({t, 0, kLevel, 0, kNoOffset, EFI_IFR_FLAG_CALLBACK}, 0, 100).With([](IfrBuilder &q) {
    q.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::U16(50));
  });
  b.Password({t, 0, kPassword, 0, 0, EFI_IFR_FLAG_CALLBACK}, 0, 20);
  b.Action({t, 0, kAction, 0, 0, EFI_IFR_FLAG_CALLBACK}, 0);
  b.Checkbox({t, 0, kToggle, 0, kNoOffset, EFI_IFR_FLAG_CALLBACK}, EFI_IFR_CHECKBOX_DEFAULT);
  b.ResetButton(t, 0, EFI_HII_DEFAULT_CLASS_STANDARD);
  if (Fillers != 0)
    b.NumericU8({t, 0, kBeyond, static_cast<EFI_VARSTORE_ID>(1 + Fillers), 0, EFI_IFR_FLAG_CALLBACK}, 0, 9);
  b.EndScope();
  return b.Finish();
}

class NoStorageQuestionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<emu::Machine>(testsupport::SmallSetupMachineOptions());
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    std::strcpy(gCurrentLanguage, "en-US");
    gDriver = &driver_;
    driver_.access = {NotMine, NotMineRoute, StockCallback};
    const EFI_GUID vendor = kStockFormSet;
    driver_.path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
    driver_.path.insert(driver_.path.end(), reinterpret_cast<const uint8_t *>(&vendor),
                        reinterpret_cast<const uint8_t *>(&vendor) + sizeof vendor);
    driver_.path.insert(driver_.path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&driver_.handle, &gEfiDevicePathProtocolGuid, driver_.path.data(),
                                                     &gEfiHiiConfigAccessProtocolGuid, &driver_.access, nullptr),
              EFI_SUCCESS);
    tools::StringTable strings;
    const tools::Bytes forms = StockForms(strings, Fillers());
    hii_ = testsupport::InstallFormPackageList(kStockFormSet, forms, &strings, driver_.handle);
    for (size_t i = 0; i < 16; ++i) setupBefore_.push_back(static_cast<uint8_t>(0xA0 + i));
    setupBefore_[2] = 0;
    emu::runtime::Put(u"Setup", testsupport::kOwnFormSetGuid, 7, setupBefore_);
    GetStringDisplayWidth(u"x");   // the glyph-width cache of the limit's message box is kept
    mark_ = emu::core::PoolMark();
    ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
    ASSERT_EQ(BuildVariableCache(nullptr, nullptr), EFI_SUCCESS);
    ASSERT_EQ(BuildDefaultsCaches(), EFI_SUCCESS);
  }
  void TearDown() override {
    testsupport::FreeParsedEngineState();
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
    gHiiDatabase->RemovePackageList(gHiiDatabase, hii_);
    gBS->UninstallMultipleProtocolInterfaces(driver_.handle, &gEfiDevicePathProtocolGuid, driver_.path.data(),
                                             &gEfiHiiConfigAccessProtocolGuid, &driver_.access, nullptr);
    gDriver = nullptr;
  }
  virtual unsigned Fillers() const { return 0; }
  CONTROL_INFO *Question(EFI_QUESTION_ID id) {
    for (uint32_t p = 0; p < GetPageCount(); ++p) {
      PAGE_INFO *page = GetPageInfo(p);
      if (page->HiiHandle != reinterpret_cast<UINT64>(hii_)) continue;
      for (uint32_t i = 0; i < page->ControlCount; ++i) {
        CONTROL_INFO *control = ::GetPageControl(page, i);
        if (control->QuestionId == id && control->OpcodeAddress != 0) return control;
      }
    }
    ADD_FAILURE() << "no question " << id;
    return nullptr;
  }

  std::unique_ptr<emu::Machine> machine_;
  StockDriver driver_;
  EFI_HII_HANDLE hii_ = nullptr;
  Bytes setupBefore_;
  uint64_t mark_ = 0;
};

TEST_F(NoStorageQuestionsTest, CallbacksTouchNoStorageAndTheUsersEditIsSaved) {
  ASSERT_EQ(Question(kStored)->VariableIndex, VAR_INDEX_SETUP);
  for (EFI_QUESTION_ID id : {kMode, kLevel, kPassword, kAction, kToggle})
    EXPECT_EQ(Question(id)->VariableIndex, VARIABLE_INDEX_NONE) << id;

  InvokeAllControlCallbacks(CALLBACK_FORM_OPEN);
  InvokeAllControlCallbacks(CALLBACK_RETRIEVE);
  const uint8_t on = 1;
  ASSERT_EQ(WriteVariableBytes(VAR_INDEX_SETUP, 2, 1, const_cast<uint8_t *>(&on)), EFI_SUCCESS);
  for (EFI_QUESTION_ID id : {kMode, kLevel, kToggle, kAction}) {
    SaveControlOldValue(Question(id));
    EXPECT_EQ(InvokeControlCallback(Question(id), id, CALLBACK_CHANGING), EFI_SUCCESS) << id;
  }
  SaveControlNewValue(Question(kPassword), reinterpret_cast<const CHAR16 *>(u"secret"));
  EXPECT_EQ(InvokeControlCallback(Question(kPassword), kPassword, CALLBACK_CHANGING), EFI_SUCCESS);
  // The defaults of a no-storage question go nowhere either.
  EXPECT_EQ(LoadPageDefaultStore(Question(kStored), EFI_HII_DEFAULT_CLASS_STANDARD), EFI_SUCCESS);
  EXPECT_EQ(driver_.calls.size(), 5u + 5u + 5u * 2);   // open, retrieve, changing and changed

  Bytes expected = setupBefore_;
  expected[2] = on;
  EXPECT_EQ(testsupport::EntryBytes(VAR_INDEX_SETUP), expected);
  EXPECT_EQ(testsupport::EntryBytes(gOptimizedDefaults, VAR_INDEX_SETUP).size(), 16u);
  ASSERT_TRUE(SaveAllChanges());
  EXPECT_EQ(testsupport::Stored(u"Setup", testsupport::kOwnFormSetGuid), expected);
}

// A store beyond the variable list's last place: its question has no storage either.
class StoreBeyondTheLimitTest : public NoStorageQuestionsTest {
 protected:
  unsigned Fillers() const override { return MAX_SETUP_VARIABLES; }
};

TEST_F(StoreBeyondTheLimitTest, ItsQuestionsHaveNoStorage) {
  EXPECT_EQ(GetVariableCount(), static_cast<UINT32>(MAX_SETUP_VARIABLES));
  CONTROL_INFO *beyond = Question(kBeyond);
  ASSERT_NE(beyond, nullptr);
  EXPECT_EQ(beyond->VariableIndex, VARIABLE_INDEX_NONE);
  EXPECT_EQ(InvokeControlCallback(beyond, kBeyond, CALLBACK_CHANGING), EFI_SUCCESS);
  EXPECT_EQ(testsupport::EntryBytes(VAR_INDEX_SETUP), setupBefore_);
  gBS->Stall(21 * 1000 * 1000);   // the limit's message box closes itself after 20 s
}

}  // namespace
