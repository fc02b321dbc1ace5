// The emulated board with its forms and the callback driver, parsed and cached as at setup
// entry, for the Form Browser protocol and setup-entry tests. A platform-data probe records what
// the engine's state was while the version line was rewritten, which SendForm and
// RunSetupFrontEnd both do: the second call sees setup running.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/board/BoardCallbackDriver.h"
#include "emulator/board/BoardDrivers.h"
#include "emulator/board/BoardSetupData.h"
#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/CallbackContext.h"
#include "engine/ConfigRoutingAccess.h"
#include "engine/ControlCallbacks.h"
#include "engine/Defaults.h"
#include "engine/ExpressionStack.h"
#include "engine/ExpressionValue.h"
#include "engine/FormBrowser.h"
#include "engine/FormSetChanges.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/PlatformData.h"
#include "platform/Protocol/PostServices.h"
#include "post/ConsoleStartup.h"
#include "textui/TextDraw.h"
#include "tests/support/ParsedEngineState.h"

namespace fbtest {

using Bytes = std::vector<uint8_t>;

struct ProbeSample {
  UINT8 inSetup;
  EFI_TPL tpl;
  // A copy of the handle list, so the sample keeps its contents when the engine's array changes
  // later.
  std::vector<EFI_HII_HANDLE> handles;
  bool guidKept;
  bool inSendForm;
};
// Samples in call order. The vector is global because the protocol function has no fixture
// pointer, so SetUp has to empty it for each test.
inline std::vector<ProbeSample> gProbe;
// Set: the probe, once inside setup, calls SendForm again (a driver's callback would) and keeps
// the answer.
inline bool gProbeNests = false;
// Keeps its starting value if the nested call never happens, which lets a test tell that apart
// from a refusal.
inline EFI_STATUS gNestedStatus = EFI_NOT_STARTED;
// Records the state and then answers EFI_NOT_FOUND, so the caller gets no data from it. The sample
// is stored before any nested SendForm, which keeps the outer call's sample ahead of those the
// nested call may add.
inline EFI_STATUS EFIAPI ProbeGetItem(PLATFORM_DATA_PROTOCOL *, UINTN, VOID **, UINTN *) {
  ProbeSample sample{gInSetup, emu::core::CurrentTpl(), {}, gParseFormSetGuid != nullptr, gParseInSendForm != 0};
  for (UINTN i = 0; i < gParseHandleCount; ++i) sample.handles.push_back(gParseHandles[i]);
  gProbe.push_back(sample);
  if (gProbeNests && gInSetup && !sample.handles.empty()) {
    // Cleared before the call: a nested SendForm may reach this probe again and would otherwise
    // recurse without end.
    gProbeNests = false;
    EFI_HII_HANDLE handle = sample.handles[0];
    gNestedStatus = gFormBrowser2.SendForm(&gFormBrowser2, &handle, 1, nullptr, 0, nullptr, nullptr);
  }
  return EFI_NOT_FOUND;
}
inline PLATFORM_DATA_PROTOCOL gProbeProtocol = {nullptr, nullptr, nullptr, ProbeGetItem};

// Two entries per box, title then message, so box n is at 2n and 2n + 1.
inline std::vector<std::u16string> gBoxes;
// Copies both texts and returns at once without waiting for a key. The UINT8 result is left
// unwritten.
inline EFI_STATUS EFIAPI RecordBox(CHAR16 *Title, CHAR16 *Message, UINT32, UINT8 *) {
  gBoxes.emplace_back(reinterpret_cast<char16_t *>(Title));
  gBoxes.emplace_back(reinterpret_cast<char16_t *>(Message));
  return EFI_SUCCESS;
}

class FormBrowserTest : public testing::Test {
 protected:
  // The order matters: gBS and the protocols exist once the machine and driver are up, and the
  // probe must be installed before a test can trigger it.
  void SetUp() override {
    machine_ = std::make_unique<emu::Machine>(emu::MachineOptions{});
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    std::strcpy(gCurrentLanguage, "en-US");
    emu::board::InstallBoardCallbackDriver();
    ASSERT_EQ(gBS->LocateProtocol(&gPostServicesProtocolGuid, nullptr, reinterpret_cast<void **>(&post_)), EFI_SUCCESS);
    post_->ShowMessageBox = RecordBox;
    gBoxes.clear();
    gProbe.clear();
    gProbeNests = false;
    gNestedStatus = EFI_NOT_STARTED;
    EFI_HANDLE probeHandle = nullptr;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&probeHandle, &gPlatformDataProtocolGuid, &gProbeProtocol, nullptr),
              EFI_SUCCESS);
    // The POST screen and the glyph-width cache are prepared once per boot and kept.
    if (!gPostScreenReady) {
      InitPostScreen();
      gPostScreenReady = 1;
    }
    GetStringDisplayWidth(u"x");
    // Taken after the lasting allocations above, which would otherwise count as leaks, and before
    // parsing, so that everything parsed must be freed again.
    mark_ = emu::core::PoolMark();
    if (Parse()) {
      ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
      ASSERT_EQ(BuildVariableCache(nullptr, nullptr), EFI_SUCCESS);
    }
  }
  void TearDown() override {
    testsupport::FreeParsedEngineState();
    ResetCallbackContext();
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
    emu::board::ClearBoardCallbackScripts();
    // An observer may capture a test's local variables by reference, so it must not outlive the
    // test.
    emu::board::SetBoardCallbackObserver(nullptr);
    emu::board::UninstallBoardCallbackDriver();
  }
  // Override to return false for a test that needs the engine before any form set is parsed.
  virtual bool Parse() const { return true; }

  // Name and GUID must both match, and the first hit wins. A miss marks the test as failed but
  // still returns 0, which is also a valid index, so later failures may be mere consequences.
  static uint32_t FindVariable(const char16_t *name, const EFI_GUID &guid) {
    for (uint32_t i = 0; i < GetVariableCount(); ++i) {
      VARIABLE_INFO *record = GetVariableInfo(i);
      if (record != nullptr && std::u16string(reinterpret_cast<const char16_t *>(record->Name)) == name &&
          std::memcmp(&record->VendorGuid, &guid, sizeof guid) == 0)
        return i;
    }
    ADD_FAILURE() << "no variable record";
    return 0;
  }
  static uint32_t AdvancedIndex() {
    return FindVariable(emu::board::kAdvancedConfigName, emu::board::kAdvancedConfigGuid);
  }
  // Returns a copy, so a snapshot stays unchanged by later edits. An entry without a buffer gives
  // an empty vector. The index must be a valid one, such as FindVariable returns.
  static Bytes Cached(uint32_t index) {
    const VARIABLE_CACHE_ENTRY &entry = gVariableCache[index];
    const auto *p = static_cast<const uint8_t *>(entry.Buffer);
    return p == nullptr ? Bytes{} : Bytes(p, p + entry.Size);
  }
  // BrowserCallback as a driver calls it, with gInCallback set as during its Callback.
  static EFI_STATUS Call(UINTN *size, CHAR16 *results, bool retrieve, const EFI_GUID *guid, const char16_t *name) {
    // Saved and restored, not simply cleared, so a call made while a callback is already running
    // leaves the flag set.
    UINT8 was = gInCallback;
    gInCallback = 1;
    EFI_STATUS status = gFormBrowser2.BrowserCallback(&gFormBrowser2, size, results, retrieve, guid,
                                                      reinterpret_cast<const CHAR16 *>(name));
    gInCallback = was;
    return status;
  }
  // Asks twice: size 0 must yield EFI_BUFFER_TOO_SMALL and the needed byte count, then the text is
  // fetched. A failure comes back as a marker text that shows up in the test's comparison.
  static std::u16string Retrieve(const EFI_GUID &guid, const char16_t *name) {
    UINTN size = 0;
    if (Call(&size, nullptr, true, &guid, name) != EFI_BUFFER_TOO_SMALL) return u"<no size>";
    std::u16string text(size / 2, u'\0');
    if (Call(&size, reinterpret_cast<CHAR16 *>(text.data()), true, &guid, name) != EFI_SUCCESS) return u"<failed>";
    // Drops the terminator included in the size: for a two-character text, size is 6, giving 3
    // units, of which 2 remain.
    text.resize(text.size() - 1);
    return text;
  }
  // The size is in bytes and includes the terminator, so 9 characters give 20. The text is taken
  // by value because the protocol wants a writable buffer.
  static EFI_STATUS Submit(const EFI_GUID &guid, const char16_t *name, std::u16string results) {
    UINTN size = (results.size() + 1) * 2;
    return Call(&size, reinterpret_cast<CHAR16 *>(results.data()), false, &guid, name);
  }

  std::unique_ptr<emu::Machine> machine_;
  POST_SERVICES_PROTOCOL *post_ = nullptr;
  uint64_t mark_ = 0;
};

}  // namespace fbtest
