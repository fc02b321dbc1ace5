// A small parsed page for the expression evaluator's tests: one page of one form set (its
// strings registered in the HII database), questions over one buffer variable whose working
// cache entry the test sets, and helpers that evaluate expression bytes built with IfrBuilder.
// The engine's tables are swapped for the fixture's own and put back at teardown.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "engine/ExpressionDefaults.h"
#include "engine/ExpressionEval.h"
#include "engine/ExpressionStack.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/IfrAccessors.h"
#include "engine/ModuleEntry.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiString.h"
#include "post/Languages.h"
#include "tools/ifr/IfrBuilder.h"

namespace exprtest {

using tools::Bytes;
using tools::IfrBuilder;

inline constexpr EFI_GUID kFormSetGuid = {0x3c1e7a52, 0x90d4, 0x4b6f, {0xa1, 0x2e, 0x55, 0x0b, 0x7d, 0x31, 0xc9, 0x04}};
inline constexpr EFI_GUID kOtherFormSetGuid = {0x3c1e7a52, 0x90d4, 0x4b6f, {0xa1, 0x2e, 0x55, 0x0b, 0x7d, 0x31, 0xc9, 0x05}};
inline constexpr uint16_t kStoreId = 1;
inline constexpr size_t kVariableSize = 64;

// Questions of the page: id, storage offset.
inline constexpr uint16_t kQU8 = 0x10;       // NUMERIC u8 at 0
inline constexpr uint16_t kQU32 = 0x11;      // NUMERIC u32 at 4
inline constexpr uint16_t kQCheck = 0x12;    // CHECKBOX at 8
inline constexpr uint16_t kQString = 0x13;   // STRING of 8 characters at 10 (16 bytes)
inline constexpr uint16_t kQU16 = 0x14;      // NUMERIC u16 at 26

struct Outcome {
  EFI_STATUS status = EFI_SUCCESS;
  EXPRESSION_VALUE value{};
  size_t consumed = 0;
  uint64_t Number() const { return ExprGetUint(&value); }
  bool Holds() const { return ExprIsTrue(&value); }
};

class ExpressionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(machine_.LoadDriver(), EFI_SUCCESS);
    savedLanguages_ = gLanguages;
    savedLanguageCount_ = gLanguageCount;
    gLanguages = nullptr;   // new strings go to the form set's own languages
    gLanguageCount = 0;
    std::memcpy(savedLanguage_, gCurrentLanguage, sizeof savedLanguage_);
    std::strcpy(gCurrentLanguage, "en-US");
    // The strings of the form set.
    strings_.Add("form set");
    tools::PackageListBuilder list(kFormSetGuid);
    list.AddStrings(strings_);
    Bytes bytes = list.Build();
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(bytes.data()),
                                           nullptr, &handle_),
              EFI_SUCCESS);
    SaveTables();
    mark_ = emu::core::PoolMark();
    BuildQuestions();
  }

  void TearDown() override {
    FreeExpressionStacks();
    ExprResetCollation();
    FreePool(cache_.Buffer);
    cache_ = {};
    for (auto &package : packages_) UnregisterIfrPackage(package.data());
    RestoreTables();
    gHiiDatabase->RemovePackageList(gHiiDatabase, handle_);
    gLanguages = savedLanguages_;
    gLanguageCount = savedLanguageCount_;
    std::memcpy(gCurrentLanguage, savedLanguage_, sizeof savedLanguage_);
    // The engine's teardown frees what the evaluation left in engine tables (the package
    // registry among them); nothing else may be left.
    CleanupSetupEngine(EFI_SUCCESS);
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
  }

  // ---- the page ----
  struct ControlSpec {
    uint16_t type;
    uint16_t questionId;
    const uint8_t *opcode;      // null for a condition holder
    const uint8_t *condition;
  };

  // Registers the opcodes as a package of their own and keeps them alive.
  const uint8_t *Register(const Bytes &opcodes) {
    packages_.push_back(opcodes);
    const Bytes &kept = packages_.back();
    EXPECT_EQ(RegisterIfrPackage(kept.data(), kept.size()), EFI_SUCCESS);
    return kept.data();
  }

  void BuildQuestions() {
    IfrBuilder b;
    size_t u8 = b.Offset();
    b.NumericU8({1, 1, kQU8, kStoreId, 0}, 0, 255);
    size_t u32 = b.Offset();
    b.NumericU32({1, 1, kQU32, kStoreId, 4}, 0, 0xFFFFFFFF);
    size_t check = b.Offset();
    b.Checkbox({1, 1, kQCheck, kStoreId, 8});
    size_t string = b.Offset();
    b.String({1, 1, kQString, kStoreId, 10}, 0, 8);
    size_t u16 = b.Offset();
    b.NumericU16({1, 1, kQU16, kStoreId, 26}, 0, 0xFFFF);
    const uint8_t *base = Register(b.Opcodes());
    controls_ = {{CONTROL_TYPE_NUMERIC, kQU8, base + u8, nullptr},
                 {CONTROL_TYPE_NUMERIC, kQU32, base + u32, nullptr},
                 {CONTROL_TYPE_CHECKBOX, kQCheck, base + check, nullptr},
                 {CONTROL_TYPE_STRING, kQString, base + string, nullptr},
                 {CONTROL_TYPE_NUMERIC, kQU16, base + u16, nullptr}};
    cache_.Buffer = AllocateZeroPool(kVariableSize);
    cache_.Size = kVariableSize;
    Publish();
  }

  void AddControl(const ControlSpec &spec) {
    controls_.push_back(spec);
    Publish();
  }

  // Rebuilds the page, control data, variable list and form-set GUID list from controls_.
  void Publish() {
    controlData_.assign(controls_.size() * sizeof(CONTROL_INFO), 0);
    for (size_t i = 0; i < controls_.size(); ++i) {
      CONTROL_INFO c{};
      c.HiiHandle = (UINT64)(UINTN)handle_;
      c.VariableIndex = 0;
      c.QuestionId = controls_[i].questionId;
      c.ControlType = controls_[i].type;
      c.PageIndex = 0;
      c.DestinationPage = CONTROL_NO_DESTINATION;
      c.Flags = CONTROL_FLAG_PARSED | CONTROL_FLAG_INTERACTIVE;
      c.OpcodeAddress = (UINT64)(UINTN)controls_[i].opcode;
      c.ConditionAddress = (UINT64)(UINTN)controls_[i].condition;
      std::memcpy(controlData_.data() + i * sizeof c, &c, sizeof c);
    }
    // gSetupData: page 0 of this form set, page 1 of another form set without controls.
    setup_.assign(2 * PAGE_HEAD_SIZE + controls_.size() * 4, 0);
    PAGE_INFO page{};
    page.HiiHandle = (UINT64)(UINTN)handle_;
    page.FormSetGuidIndex = 0;
    page.ControlCount = (UINT32)controls_.size();
    std::memcpy(setup_.data(), &page, sizeof page);
    for (size_t i = 0; i < controls_.size(); ++i) {
      uint32_t offset = (uint32_t)(i * sizeof(CONTROL_INFO));
      std::memcpy(setup_.data() + PAGE_HEAD_SIZE + i * 4, &offset, 4);
    }
    PAGE_INFO other{};
    other.HiiHandle = (UINT64)(UINTN)handle_;
    other.FormSetGuidIndex = 1;
    other.PageIndex = 1;
    std::memcpy(setup_.data() + PAGE_HEAD_SIZE + controls_.size() * 4, &other, sizeof other);
    pageList_ = {2, 0, (uint32_t)(PAGE_HEAD_SIZE + controls_.size() * 4)};

    variables_.assign(8 + sizeof(VARIABLE_INFO), 0);
    uint32_t head[2] = {1, 8};
    std::memcpy(variables_.data(), head, 8);
    VARIABLE_INFO variable{};
    variable.VarStoreId = kStoreId;
    variable.HiiHandle = (UINT64)(UINTN)handle_;
    variable.Size = kVariableSize;
    std::memcpy(variables_.data() + 8, &variable, sizeof variable);

    formSets_.assign(12 + 2 * sizeof(FORMSET_GUID_INFO), 0);
    uint32_t fsHead[3] = {2, 12, 12 + sizeof(FORMSET_GUID_INFO)};
    std::memcpy(formSets_.data(), fsHead, 12);
    FORMSET_GUID_INFO records[2] = {{kFormSetGuid, 0, 0}, {kOtherFormSetGuid, 0, 0}};
    std::memcpy(formSets_.data() + 12, records, sizeof records);

    gSetupData = setup_.data();
    gSetupDataSize = setup_.size();
    gPageList = reinterpret_cast<uint8_t *>(pageList_.data());
    gPageListSize = pageList_.size() * 4;
    gControlData = controlData_.data();
    gControlDataSize = controlData_.size();
    gVariableList = variables_.data();
    gVariableListSize = variables_.size();
    gFormSetGuidList = formSets_.data();
    gFormSetGuidListSize = formSets_.size();
    gVariableCache = &cache_;
    gVariableCacheCount = 1;
  }

  void SetBytes(size_t offset, const Bytes &bytes) {
    std::memcpy(static_cast<uint8_t *>(cache_.Buffer) + offset, bytes.data(), bytes.size());
  }
  Bytes GetBytes(size_t offset, size_t size) {
    const uint8_t *p = static_cast<const uint8_t *>(cache_.Buffer) + offset;
    return Bytes(p, p + size);
  }
  void SetString(size_t offset, const std::u16string &text) {
    std::memset(static_cast<uint8_t *>(cache_.Buffer) + offset, 0, 16);
    std::memcpy(static_cast<uint8_t *>(cache_.Buffer) + offset, text.data(), text.size() * 2);
  }

  // ---- evaluation ----
  // Evaluates the start opcode at Start of registered bytes as the control of question ThisId.
  Outcome EvaluateAt(const uint8_t *start, uint16_t thisId = kQU8) {
    CONTROL_INFO control{};
    control.HiiHandle = (UINT64)(UINTN)handle_;
    control.QuestionId = thisId;
    control.PageIndex = 0;
    control.ConditionAddress = (UINT64)(UINTN)start;
    Outcome out;
    UINTN consumed = 0;
    out.status = EvaluateExpression(&control, &out.value, &consumed);
    out.consumed = consumed;
    return out;
  }

  // VALUE { expr } END as a package of its own.
  Outcome Evaluate(const IfrBuilder::Body &expr, uint16_t thisId = kQU8) {
    IfrBuilder b;
    b.Value(expr);
    return EvaluateAt(Register(b.Opcodes()), thisId);
  }

  EFI_STRING_ID Str(const std::string &utf8) {
    // Tokens of the table were registered at SetUp; later ones go straight to the package.
    std::u16string text = tools::Utf8ToUcs2(utf8);
    EFI_STRING_ID token = 0;
    EXPECT_EQ(gHiiString->NewString(gHiiString, handle_, &token, "en-US", nullptr, (EFI_STRING)text.c_str(), nullptr),
              EFI_SUCCESS);
    return token;
  }

  std::u16string Text(const EXPRESSION_VALUE &value) {
    if (value.Type != EFI_IFR_TYPE_STRING) return u"<not a string>";
    CHAR16 *text = GetHiiString(handle_, ExprGetToken(&value), nullptr);
    if (text == nullptr) return u"<no text>";
    std::u16string out(reinterpret_cast<const char16_t *>(text));
    FreePool(text);
    return out;
  }

  emu::Machine machine_;
  tools::StringTable strings_{{"en-US"}};
  EFI_HII_HANDLE handle_ = nullptr;
  std::deque<Bytes> packages_;
  std::vector<ControlSpec> controls_;

 private:
  void SaveTables() {
    saved_ = {gSetupData, gSetupDataSize, gPageList, gPageListSize, gControlData, gControlDataSize, gVariableList,
              gVariableListSize, gFormSetGuidList, gFormSetGuidListSize, gVariableCache, gVariableCacheCount};
  }
  void RestoreTables() {
    gSetupData = saved_.setupData;
    gSetupDataSize = saved_.setupDataSize;
    gPageList = saved_.pageList;
    gPageListSize = saved_.pageListSize;
    gControlData = saved_.controlData;
    gControlDataSize = saved_.controlDataSize;
    gVariableList = saved_.variableList;
    gVariableListSize = saved_.variableListSize;
    gFormSetGuidList = saved_.formSetGuidList;
    gFormSetGuidListSize = saved_.formSetGuidListSize;
    gVariableCache = saved_.cache;
    gVariableCacheCount = saved_.cacheCount;
  }
  struct Saved {
    UINT8 *setupData;
    UINTN setupDataSize;
    UINT8 *pageList;
    UINTN pageListSize;
    UINT8 *controlData;
    UINTN controlDataSize;
    UINT8 *variableList;
    UINTN variableListSize;
    UINT8 *formSetGuidList;
    UINTN formSetGuidListSize;
    VARIABLE_CACHE_ENTRY *cache;
    UINTN cacheCount;
  } saved_{};

  VARIABLE_CACHE_ENTRY cache_{};
  Bytes setup_, controlData_, variables_, formSets_;
  std::vector<uint32_t> pageList_;
  LANGUAGE_ENTRY *savedLanguages_ = nullptr;
  UINTN savedLanguageCount_ = 0;
  CHAR8 savedLanguage_[CURRENT_LANGUAGE_SIZE]{};
  uint64_t mark_ = 0;
};

}  // namespace exprtest
