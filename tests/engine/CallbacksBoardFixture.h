// The board's callback driver installed on an emulated machine, its form set parsed as setup
// entry would and the variable cache built: the ground of the condition, goto and callback
// tests. Helpers find the callback page's controls and set question values in the cache.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "emulator/board/BoardCallbackDriver.h"
#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "engine/Conditions.h"
#include "engine/ControlCallbacks.h"
#include "engine/ExpressionStack.h"
#include "engine/FormSetChanges.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/IfrAccessors.h"
#include "engine/PageData.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/HiiDatabase.h"
#include "tests/support/SmallSetupMachine.h"
#include "tests/support/ParsedEngineState.h"
#include "tests/support/FormSetInstall.h"

namespace cbtest {

class BoardCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<emu::Machine>(testsupport::SmallSetupMachineOptions());
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    std::strcpy(gCurrentLanguage, "en-US");
    emu::board::InstallBoardCallbackDriver();
    ASSERT_NE(emu::board::BoardCallbackDriver().hiiHandle, nullptr);
    mark_ = emu::core::PoolMark();
    InstallExtra();
    ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
    ASSERT_EQ(BuildVariableCache(nullptr, nullptr), EFI_SUCCESS);
    gAccessLevel = 0;
  }
  void TearDown() override {
    testsupport::FreeParsedEngineState();
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
    emu::board::UninstallBoardCallbackDriver();
  }
  // Further package lists a test installs before the parse.
  virtual void InstallExtra() {}
  // A package list of the forms and strings, on no driver handle.
  static EFI_HII_HANDLE InstallFormSet(const EFI_GUID &listGuid, const tools::Bytes &forms, const tools::StringTable &strings) {
    return testsupport::InstallFormPackageList(listGuid, forms, &strings);
  }

  UINT64 Handle() const { return reinterpret_cast<UINT64>(emu::board::BoardCallbackDriver().hiiHandle); }
  uint32_t CallbackPage() const {
    for (uint32_t p = 0; p < GetPageCount(); ++p) {
      PAGE_INFO *page = GetPageInfo(p);
      if (page != nullptr && page->HiiHandle == Handle()) return p;
    }
    ADD_FAILURE() << "no page of the callback form set";
    return 0;
  }
  // The question's record; with Type, the record of that type in the question's scope (its
  // INCONSISTENT_IF or NO_SUBMIT_IF holder, which follows it).
  CONTROL_INFO *Control(uint16_t questionId, uint16_t type = 0) {
    PAGE_INFO *page = GetPageInfo(CallbackPage());
    bool seen = false;
    for (uint32_t i = 0; page != nullptr && i < page->ControlCount; ++i) {
      CONTROL_INFO *control = ::GetPageControl(page, i);
      if (control->QuestionId == questionId && control->OpcodeAddress != 0) {
        if (type == 0) return control;
        seen = true;
      } else if (seen && control->ControlType == type) {
        return control;
      }
    }
    ADD_FAILURE() << "no control for question " << questionId;
    return nullptr;
  }
  uint32_t VariableIndex() { return Control(emu::board::kQFeatureEnable)->VariableIndex; }
  template <typename T>
  void Set(size_t offset, T value) {
    ASSERT_EQ(WriteVariableBytes(VariableIndex(), offset, sizeof value, &value), EFI_SUCCESS);
  }
  template <typename T>
  T Get(size_t offset) {
    T value{};
    EXPECT_EQ(ReadVariableBytes(VariableIndex(), offset, sizeof value, &value, FALSE), EFI_SUCCESS);
    return value;
  }

  std::unique_ptr<emu::Machine> machine_;
  uint64_t mark_ = 0;
};

#define CB_OFFSET(field) offsetof(emu::board::CallbackSetup, field)

}  // namespace cbtest
