// Shared by the Config Routing tests: the driver loaded on an emulated machine, and a fake
// driver (a handle with a vendor device path, a recording HII Config Access and a package list)
// that sits behind the emulator's real Config Routing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "engine/CallbackContext.h"
#include "engine/ConfigRoutingAccess.h"
#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/HiiConfigRouting.h"
#include "platform/Protocol/HiiDatabase.h"
#include "tools/setupdata/SetupDataBuilder.h"
#include "tools/strings/HiiPackageBuilder.h"

namespace crtest {

// Puts a recording driver behind Config Routing, so tests can compare the strings the engine sends
// with text built separately here. Calls arrive at FakeDriver's static entries, which find their
// object through Holder, note the engine's call state in See and answer from the public fields a
// test has set. ConfigRoutingTest loads the machine first, since installing the fake needs boot
// services and the HII database, and takes the pool mark after that. The GUID constants, their hex
// strings and the path bytes in Install describe the same data and must change together.
inline constexpr EFI_GUID kOwnFormSet = {0x0BADF00D, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2}};
// The first three fields are little-endian in memory, so 0x01234567 becomes 67452301, 0x89AB
// becomes ab89 and 0xCDEF becomes efcd, while the last eight bytes keep their order.
inline constexpr EFI_GUID kStoreGuid = {0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};
// The store GUID's bytes in memory order, as the header carries them.
inline const std::u16string kStoreGuidHex = u"67452301ab89efcd1032547698badcfe";
// Serves both as the GUID inside the vendor node and as the GUID of the fake's package list.
inline constexpr EFI_GUID kFakePathGuid = {0xAABBCCDD, 0x1122, 0x3344, {0x55, 0x66, 0x77, 0x88, 0x99, 0x00, 0xA1, 0xB2}};
// The fake's device path: a hardware vendor node (01 04, length 20) and the end node.
inline const std::u16string kFakePathHex = u"01041400" u"ddccbbaa22114433556677889900a1b2" u"7fff0400";

// A null pointer becomes an empty string, so a call without text can still be recorded.
inline std::u16string Str(const CHAR16 *text) { return text ? std::u16string(text) : std::u16string(); }

// Each character becomes four digits, highest first: 'S' (0x0053) gives 0053. The name is
// therefore written as numbers, unlike the GUID and path, which are written byte by byte in memory
// order.
inline std::u16string HexName(const std::u16string &name) {
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  for (char16_t c : name)
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
  return out;
}

// The header the engine must build for a store of the fake driver.
inline std::u16string ExpectedHeader(const std::u16string &name) {
  // All digits are lower case, so an exact comparison with this text also fixes the case the
  // engine has to use.
  return u"GUID=" + kStoreGuidHex + u"&NAME=" + HexName(name) + u"&PATH=" + kFakePathHex;
}

// The results of an extract are freed by whoever asked for them, so they must come from the pool
// and not from a C++ string. Gives null when the allocation fails.
inline CHAR16 *PoolCopy(const std::u16string &text) {
  void *p = nullptr;
  if (gBS->AllocatePool(EfiBootServicesData, (text.size() + 1) * sizeof(CHAR16), &p) != EFI_SUCCESS) return nullptr;
  std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(CHAR16));
  return static_cast<CHAR16 *>(p);
}

// The configuration header at the start of a request: up to the end of its PATH digits.
inline std::u16string HeaderOf(const std::u16string &request) {
  size_t at = request.find(u"&PATH=");
  // Without a PATH the whole request is taken as the header.
  if (at == std::u16string::npos) return request;
  // Steps over the six characters of "&PATH=", then runs to the first character that is not a hex
  // digit, such as the '&' before the next element.
  at += 6;
  while (at < request.size() && std::isxdigit(static_cast<int>(request[at]))) at++;
  return request.substr(0, at);
}

// Install registers the addresses of holder_.access and the path_ bytes, so the object must stay
// in place, neither moved nor copied elsewhere, for as long as the machine may call it.
class FakeDriver {
 public:
  // access must stay the first member: Self turns the protocol pointer back into a Holder, which
  // works only while both have the same address.
  struct Holder {
    EFI_HII_CONFIG_ACCESS_PROTOCOL access;
    FakeDriver *self;
  };

  // What the last calls saw.
  std::vector<std::u16string> extracts, routes;
  // Gains one entry per call of any kind, while the two context fields below keep just the latest
  // call's values.
  std::vector<UINT8> inDriverCallSeen;
  EFI_HII_HANDLE contextHandleSeen = nullptr;
  UINT32 contextIndexSeen = 0;
  struct CallbackCall {
    EFI_BROWSER_ACTION action;
    EFI_QUESTION_ID question;
    UINT8 type;
    EFI_IFR_TYPE_VALUE value;
  };
  std::vector<CallbackCall> callbacks;

  // The answer: the request's header followed by `answerBody`, or `answerWhole` when set.
  std::u16string answerBody;
  std::u16string answerWhole;
  // A flag of its own, so that an empty answerWhole can be given as the answer too.
  bool useWhole = false;
  EFI_STATUS extractStatus = EFI_SUCCESS;
  EFI_STATUS routeStatus = EFI_SUCCESS;
  EFI_STATUS callbackStatus = EFI_SUCCESS;

  // Null makes the boot service create a new handle and store it here during Install.
  EFI_HANDLE handle = nullptr;
  EFI_HII_HANDLE hii = nullptr;

  void Install(const std::map<uint16_t, std::u16string> &strings = {{1, u"Fake"}}) {
    holder_.access = {Extract, Route, Callback};
    holder_.self = this;
    // Four bytes of node header, sixteen of GUID and four of end node make 24 bytes, hence the 48
    // digits of kFakePathHex.
    path_ = {0x01, 0x04, 0x14, 0x00, 0xDD, 0xCC, 0xBB, 0xAA, 0x22, 0x11, 0x44, 0x33,
             0x55, 0x66, 0x77, 0x88, 0x99, 0x00, 0xA1, 0xB2, 0x7F, 0xFF, 0x04, 0x00};
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &gEfiDevicePathProtocolGuid, path_.data(),
                                                     &gEfiHiiConfigAccessProtocolGuid, &holder_.access, nullptr),
              EFI_SUCCESS);
    EFI_GUID listGuid = kFakePathGuid;
    // The list goes onto the handle created just above, which ties hii to this driver's device
    // path and config access.
    hiibuild::Bytes list = hiibuild::MakePackageList(listGuid, {hiibuild::MakeSimpleStringPackage("en-US", strings)});
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                           handle, &hii),
              EFI_SUCCESS);
  }

 private:
  static FakeDriver *Self(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
    return reinterpret_cast<const Holder *>(This)->self;
  }
  // Each entry runs this before it looks at its scripted status, so refused calls are recorded as
  // well.
  void See() {
    inDriverCallSeen.push_back(gInDriverCall);
    contextHandleSeen = GetCallbackHiiHandle();
    contextIndexSeen = GetCallbackVariableIndex();
  }
  static EFI_STATUS EFIAPI Extract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Request,
                                   EFI_STRING *Progress, EFI_STRING *Results) {
    FakeDriver *d = Self(This);
    d->See();
    std::u16string request = Str(Request);
    d->extracts.push_back(request);
    *Progress = Request;
    *Results = nullptr;
    // On failure Progress stays at the start of the request and Results stays null, leaving no
    // string for anyone to free.
    if (d->extractStatus != EFI_SUCCESS) return d->extractStatus;
    *Results = PoolCopy(d->useWhole ? d->answerWhole : HeaderOf(request) + d->answerBody);
    *Progress = Request + request.size();
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Route(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Configuration,
                                 EFI_STRING *Progress) {
    FakeDriver *d = Self(This);
    d->See();
    // Nothing is stored: a later extract still answers from the scripted fields, not from what was
    // routed.
    d->routes.push_back(Str(Configuration));
    *Progress = Configuration;
    return d->routeStatus;
  }
  static EFI_STATUS EFIAPI Callback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                    EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                    EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
    FakeDriver *d = Self(This);
    d->See();
    // The value is copied because the caller's may change after the call. Value must not be null,
    // whereas ActionRequest may be.
    d->callbacks.push_back({Action, QuestionId, Type, *Value});
    // Set whatever callbackStatus says, so a failing callback carries a request too.
    if (ActionRequest) *ActionRequest = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
    return d->callbackStatus;
  }

  Holder holder_{};
  std::vector<uint8_t> path_;
};

inline std::vector<uint8_t> SmallSetupData() {
  setupdata::SetupDataBuilder builder;
  builder.SetFormSetGuid(kOwnFormSet);
  builder.SetApplicationTokens(7, 8, 9);
  builder.AddVariable(kOwnFormSet, u"Setup", 7, VARIABLE_FLAG_EFI_VARSTORE, 16);
  builder.AddVariable(kOwnFormSet, u"PlatformLang", 7, 0, 6);
  // The one variable here under kStoreGuid, the GUID that ExpectedHeader and MakeVariable use.
  builder.AddVariable(kStoreGuid, u"Routed", 7, 0, 8);
  builder.AddPage(setupdata::PageSpec{});
  builder.AddFormSet(kOwnFormSet);
  return builder.Build();
}

inline VARIABLE_INFO MakeVariable(const std::u16string &name, uint32_t flags, EFI_HII_HANDLE hii, uint16_t size,
                                  const EFI_GUID &guid = kStoreGuid) {
  VARIABLE_INFO v{};
  v.VendorGuid = guid;
  // A longer name is cut, which leaves the last character of the zeroed field as the terminator.
  std::memcpy(v.Name, name.c_str(), std::min<size_t>(name.size(), VARIABLE_NAME_CHARS - 1) * sizeof(CHAR16));
  v.Attributes = 7;
  v.Flags = flags;
  v.HiiHandle = reinterpret_cast<UINT64>(hii);
  v.Size = size;
  return v;
}

// The driver loaded on a machine with a small compiled data set and the fake driver installed.
class ConfigRoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::MachineOptions options;
    options.setupData = SmallSetupData();
    machine_ = std::make_unique<emu::Machine>(options);
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    ASSERT_NE(gHiiConfigRouting, nullptr);
    InstallFake();
    // Taken after the fake is installed, so its handle and package list don't count as leaks.
    mark_ = emu::core::PoolMark();
  }
  // A derived fixture can override this to install other strings or drivers, still ahead of the
  // pool mark.
  virtual void InstallFake() { fake.Install(); }
  void TearDown() override {
    // Strings from PoolCopy count as well, so this also checks that each answer the fake gave was
    // freed.
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
    // Both are globals that outlive the test, so error paths have to restore them just as
    // successful calls do.
    EXPECT_EQ(gInDriverCall, 0);
    EXPECT_EQ(GetCallbackContextDepth(), 0u);
  }

  // Reads through the engine and frees the engine's buffer; empty on failure.
  EFI_STATUS Read(VARIABLE_INFO *v, UINTN offset, UINTN size, std::vector<uint8_t> *bytes) {
    VOID *buffer = nullptr;
    EFI_STATUS status = ReadVariableThroughConfigRouting(v, &buffer, offset, size);
    bytes->clear();
    if (buffer != nullptr) {
      // Memory may come back only with success; a failing read that still hands out a buffer fails
      // the test.
      EXPECT_EQ(status, EFI_SUCCESS);
      bytes->assign(static_cast<uint8_t *>(buffer), static_cast<uint8_t *>(buffer) + size);
      gBS->FreePool(buffer);
    }
    return status;
  }

  // Declared before machine_ and so destroyed after it: the machine never outlives the protocol
  // structures it points to.
  FakeDriver fake;
  std::unique_ptr<emu::Machine> machine_;
  uint64_t mark_ = 0;
};

}  // namespace crtest
