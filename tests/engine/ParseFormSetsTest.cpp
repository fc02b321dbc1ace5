// Form-set parsing on the emulated machine: IFR built with the IFR builder, installed in the
// HII database, parsed as setup entry would, and read back from the run-time tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "emulator/core/Core.h"
#include "emulator/machine/Machine.h"
#include "engine/FormSetChanges.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/PageData.h"
#include "engine/SetupData.h"
#include "platform/Protocol/HiiDatabase.h"
#include "tools/ifr/IfrBuilder.h"
#include "tests/support/FormSetInstall.h"
#include "tests/support/SmallSetupMachine.h"

namespace {

using tools::IfrBuilder;
using tools::IfrValue;
using tools::Question;

constexpr EFI_GUID kFormSet = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};
constexpr EFI_GUID kStore = {0x99999999, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 8}};
constexpr EFI_GUID kListGuid = {0x77777777, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 9}};

class ParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<emu::Machine>(testsupport::SmallSetupMachineOptions());
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    mark_ = emu::core::PoolMark();
  }
  void TearDown() override {
    FreeParsedForms();
    EXPECT_EQ(emu::core::GetPoolStatsSince(mark_).liveAllocations, 0u) << emu::core::DescribeLivePool(mark_);
  }
  EFI_HII_HANDLE Install(const tools::Bytes &forms, const tools::StringTable *strings = nullptr) {
    EFI_GUID listGuid = kListGuid;
    listGuid.Data1 += installed_++;  // the database keeps one list per GUID
    return testsupport::InstallFormPackageList(listGuid, forms, strings);
  }
  // Pages of the installed handle, in page order.
  std::vector<PAGE_INFO *> PagesOf(EFI_HII_HANDLE handle) {
    std::vector<PAGE_INFO *> pages;
    for (uint32_t i = 0; i < GetPageCount(); ++i) {
      PAGE_INFO *page = GetPageInfo(i);
      if (page != nullptr && page->HiiHandle == reinterpret_cast<UINT64>(handle)) pages.push_back(page);
    }
    return pages;
  }
  std::vector<CONTROL_INFO *> ControlsOf(PAGE_INFO *page) {
    std::vector<CONTROL_INFO *> controls;
    for (uint32_t i = 0; i < page->ControlCount; ++i) controls.push_back(::GetPageControl(page, i));
    return controls;
  }
  std::unique_ptr<emu::Machine> machine_;
  uint64_t mark_ = 0;
  uint32_t installed_ = 0;
};

TEST_F(ParseTest, EveryQuestionKindGetsItsRecord) {
  IfrBuilder b;
  b.FormSet(kFormSet, 1, 2).Varstore(kStore, 1, 64, "Setup");
  b.Form(1, 3);
  b.OneOf({10, 11, 0x100, 1, 4, EFI_IFR_FLAG_RESET_REQUIRED}, EFI_IFR_NUMERIC_SIZE_2)
      .OneOfOption(20, EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG, IfrValue::U16(7))
      .OneOfOption(21, 0, IfrValue::U16(8))
      .EndScope();
  b.Checkbox({12, 13, 0x101, 1, 6, EFI_IFR_FLAG_CALLBACK}, EFI_IFR_CHECKBOX_DEFAULT);
  b.NumericU32({14, 15, 0x102, 1, 8, EFI_IFR_FLAG_READ_ONLY}, 1, 100, 5).With([](IfrBuilder &s) {
    s.DefaultExpr(0, EFI_IFR_TYPE_OTHER, [](IfrBuilder &e) { e.Uint8(5); });
  });
  b.Password({16, 17, 0x103, 1, 12, 0}, 0, 20);
  b.String({18, 19, 0x104, 1, 52, 0}, 1, 8);
  b.Date({22, 23, 0x105, 1, 20, 0}, QF_DATE_STORAGE_TIME);
  b.Time({24, 25, 0x106, 1, 24, 0});
  b.Checkbox({26, 27, 0x107, 1, 7, 0}).With([](IfrBuilder &s) { s.CheckboxSwitch(); });
  b.Ref({28, 29, 0x108, 0, 0, 0}, 2);
  b.EndScope();
  b.Form(2, 30).Text(31, 32).EndScope();
  EFI_HII_HANDLE handle = Install(b.Finish());
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);

  auto pages = PagesOf(handle);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]->Flags & (PAGE_FLAG_HIDDEN | PAGE_FLAG_TOP_LEVEL), PAGE_FLAG_HIDDEN | PAGE_FLAG_TOP_LEVEL);
  EXPECT_EQ(pages[0]->TitleToken, 1);  // a top-level page shows the form set's title
  EXPECT_EQ(pages[1]->ParentPageIndex, pages[0]->PageIndex);
  auto controls = ControlsOf(pages[0]);
  ASSERT_EQ(controls.size(), 9u);

  struct Row {
    uint16_t type, qid, width;
    uint32_t flags;
  } rows[] = {
      {CONTROL_TYPE_ONE_OF, 0x100, 2, CONTROL_FLAG_PARSED | CONTROL_FLAG_RESET_REQUIRED},
      {CONTROL_TYPE_CHECKBOX, 0x101, 1, CONTROL_FLAG_PARSED | CONTROL_FLAG_INTERACTIVE},
      {CONTROL_TYPE_NUMERIC, 0x102, 4, CONTROL_FLAG_PARSED | CONTROL_FLAG_LOCKED},
      {CONTROL_TYPE_PASSWORD, 0x103, 0, CONTROL_FLAG_PARSED},
      {CONTROL_TYPE_STRING, 0x104, 0, CONTROL_FLAG_PARSED},
      {CONTROL_TYPE_DATE, 0x105, 0, CONTROL_FLAG_PARSED | (5u << CONTROL_FLAG_REFRESH_SHIFT)},
      {CONTROL_TYPE_TIME, 0x106, 0, CONTROL_FLAG_PARSED},
      {CONTROL_TYPE_CHECKBOX_EX, 0x107, 0, CONTROL_FLAG_PARSED},
      {CONTROL_TYPE_REF, 0x108, 0, CONTROL_FLAG_PARSED},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(controls[i]->ControlType, rows[i].type);
    EXPECT_EQ(controls[i]->QuestionId, rows[i].qid);
    EXPECT_EQ(controls[i]->DefaultWidth, rows[i].width);
    EXPECT_EQ(controls[i]->Flags, rows[i].flags);
    EXPECT_EQ(controls[i]->PageIndex, pages[0]->PageIndex);
    EXPECT_NE(controls[i]->OpcodeAddress, 0u);
  }
  // Defaults: both slots from the option, checkbox optimized only, VALUE{UINT8 5} as 4 bytes.
  EXPECT_EQ(ControlFailSafeDefault(controls[0])[0], 7);
  EXPECT_EQ(ControlOptimizedDefault(controls[0])[0], 7);
  EXPECT_EQ(ControlFailSafeDefault(controls[1])[0], 0);
  EXPECT_EQ(ControlOptimizedDefault(controls[1])[0], 1);
  uint32_t numericDefault;
  std::memcpy(&numericDefault, ControlOptimizedDefault(controls[2]), 4);
  EXPECT_EQ(numericDefault, 5u);
  EXPECT_EQ(controls[8]->DestinationPage, pages[1]->PageIndex);
  // Accessors on the parsed opcodes.
  const UINT8 *numeric = reinterpret_cast<const UINT8 *>(controls[2]->OpcodeAddress);
  EXPECT_EQ(GetQuestionMinimum(numeric), 1u);
  EXPECT_EQ(GetQuestionMaximum(numeric), 100u);
  EXPECT_EQ(GetNumericStep(numeric), 5u);
  EXPECT_EQ(GetQuestionStorageWidth(reinterpret_cast<const UINT8 *>(controls[3]->OpcodeAddress)), 40u);
  EXPECT_EQ(GetQuestionStorageOffsetForHandle(numeric, reinterpret_cast<UINT64>(handle)), 8u);
  UINT32 position = 0;
  EXPECT_EQ(FindControlByQuestionId(pages[0]->PageIndex, 0x104, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 4u);
  CONTROL_INFO *out = nullptr;
  EXPECT_EQ(GetPageControl(pages[0]->PageIndex, pages[0]->ControlCount, &out), EFI_INVALID_PARAMETER);
}

TEST_F(ParseTest, VariableStoresOfTheThreeKinds) {
  tools::StringTable strings;
  EFI_STRING_ID first = strings.Add("FanMode");
  EFI_STRING_ID second = strings.Add("FanDuty");
  IfrBuilder b;
  b.FormSet(kFormSet, 1, 2);
  b.Varstore(kStore, 1, 32, "Buffered");
  b.VarstoreEfi(2, kStore, 7, 16, "Direct");
  b.VarstoreNameValue(3, kListGuid);
  b.Form(1, 3);
  b.Checkbox({4, 5, 0x10, 3, first, 0});
  b.NumericU16({4, 5, 0x11, 3, second, 0}, 0, 10);
  b.Checkbox({4, 5, 0x12, 2, 3, 0});
  b.EndScope();
  uint32_t before = GetVariableCount();
  EFI_HII_HANDLE handle = Install(b.Finish(), &strings);
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  // Setup (missing for this GUID), two stores, the name/value store and its second name.
  ASSERT_EQ(GetVariableCount(), before + 5);
  VARIABLE_INFO *setup = GetVariableInfo(before);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(setup->Name)), u"Setup");
  EXPECT_EQ(setup->Attributes, 7u);
  VARIABLE_INFO *buffered = GetVariableInfo(before + 1);
  EXPECT_EQ(buffered->Flags, 0u);
  EXPECT_EQ(buffered->Size, 32u);
  VARIABLE_INFO *direct = GetVariableInfo(before + 2);
  EXPECT_EQ(direct->Flags, VARIABLE_FLAG_EFI_VARSTORE);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(direct->Name)), u"Direct");
  VARIABLE_INFO *nameValue = GetVariableInfo(before + 3);
  EXPECT_EQ(nameValue->Flags, VARIABLE_FLAG_NAME_VALUE);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(nameValue->Name)), u"FanMode");
  EXPECT_EQ(nameValue->Size, 1u);
  VARIABLE_INFO *secondName = GetVariableInfo(before + 4);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(secondName->Name)), u"FanDuty");
  EXPECT_EQ(secondName->Size, 2u);
  auto controls = ControlsOf(PagesOf(handle)[0]);
  EXPECT_EQ(controls[0]->VariableIndex, before + 3);
  EXPECT_EQ(controls[1]->VariableIndex, before + 4);
  EXPECT_EQ(controls[2]->VariableIndex, before + 2);
  // A name/value question addresses its value from 0.
  EXPECT_EQ(GetQuestionStorageOffsetForHandle(reinterpret_cast<const UINT8 *>(controls[0]->OpcodeAddress),
                                              reinterpret_cast<UINT64>(handle)),
            0u);
}

// A checkbox is an extended one when the switch GUID stands anywhere in its own scope: after
// its defaults, inside a nested scope; not another GUID, nor a switch after the scope's END.
TEST_F(ParseTest, CheckboxesWithTheSwitchInTheirScopeAreExtended) {
  using Scope = std::function<void(IfrBuilder &)>;
  const struct {
    const char *name;
    Scope scope;   // null: the checkbox opens no scope
    bool switchAfter;
    uint16_t type;
  } cases[] = {
      {"switch first", [](IfrBuilder &s) { s.CheckboxSwitch().Default(0, IfrValue::Bool(true)); }, false,
       CONTROL_TYPE_CHECKBOX_EX},
      {"switch after the defaults",
       [](IfrBuilder &s) { s.Default(0, IfrValue::Bool(true)).Locked().CheckboxSwitch(); }, false, CONTROL_TYPE_CHECKBOX_EX},
      {"switch in a nested scope",
       [](IfrBuilder &s) { s.SuppressIf().EqIdVal(0x10, 1).CheckboxSwitch().EndScope(); }, false, CONTROL_TYPE_CHECKBOX_EX},
      {"another GUID", [](IfrBuilder &s) { s.GuidLabel(4).Default(0, IfrValue::Bool(false)); }, false, CONTROL_TYPE_CHECKBOX},
      {"switch after the END", [](IfrBuilder &s) { s.Default(0, IfrValue::Bool(false)); }, true, CONTROL_TYPE_CHECKBOX},
      {"no scope", nullptr, false, CONTROL_TYPE_CHECKBOX},
  };
  IfrBuilder b;
  b.FormSet(kFormSet, 1, 2).Varstore(kStore, 1, 64, "Setup");
  b.Form(1, 3);
  EFI_QUESTION_ID id = 0x10;
  for (const auto &c : cases) {
    b.Checkbox({4, 5, id, 1, static_cast<uint16_t>(id - 0x10), 0});
    if (c.scope) b.With(c.scope);
    if (c.switchAfter) b.CheckboxSwitch();
    ++id;
  }
  b.EndScope();
  EFI_HII_HANDLE handle = Install(b.Finish());
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  auto controls = ControlsOf(PagesOf(handle)[0]);
  ASSERT_EQ(controls.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(controls[i]->ControlType, cases[i].type) << cases[i].name;
}

// A value's record keeps the first 39 characters of its name, whether the text is short, fits
// the reader's small buffer or is longer than it.
TEST_F(ParseTest, NameValueRecordsKeepTheFirstCharactersOfLongNames) {
  const std::string shortName = "FanMode";
  const std::string overRecord = std::string(60, 'a') + "Duty";
  const std::string overBuffer = std::string(200, 'b') + "Curve";
  tools::StringTable strings;
  std::vector<EFI_STRING_ID> tokens;
  for (const std::string *name : {&shortName, &overRecord, &overBuffer}) tokens.push_back(strings.Add(*name));
  IfrBuilder b;
  b.FormSet(kFormSet, 1, 2);
  b.VarstoreNameValue(3, kListGuid);
  b.Form(1, 3);
  EFI_QUESTION_ID id = 0x10;
  for (EFI_STRING_ID token : tokens) b.Checkbox({4, 5, id++, 3, token, 0});
  b.EndScope();
  EFI_HII_HANDLE handle = Install(b.Finish(), &strings);
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  auto controls = ControlsOf(PagesOf(handle)[0]);
  ASSERT_EQ(controls.size(), 3u);
  const std::string *names[] = {&shortName, &overRecord, &overBuffer};
  for (size_t i = 0; i < 3; ++i) {
    const VARIABLE_INFO *variable = GetVariableInfo(controls[i]->VariableIndex);
    ASSERT_NE(variable, nullptr);
    const std::string kept = names[i]->substr(0, VARIABLE_NAME_CHARS - 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(variable->Name)), std::u16string(kept.begin(), kept.end()))
        << "name " << i;
  }
}

// Questions that name the same value share its record, whichever token holds the name, and
// each name/value store keeps records of its own for the same names; buffer questions between
// them keep their store.
TEST_F(ParseTest, NameValueQuestionsShareARecordPerStoreAndName) {
  tools::StringTable strings;
  EFI_STRING_ID mode = strings.Add("FanMode");
  EFI_STRING_ID duty = strings.Add("FanDuty");
  EFI_STRING_ID modeAgain = strings.Add("FanMode");
  EFI_GUID otherGuid = kListGuid;
  otherGuid.Data1 += 0x100;
  IfrBuilder b;
  b.FormSet(kFormSet, 1, 2);
  b.Varstore(kStore, 1, 32, "Buffered");
  b.VarstoreNameValue(3, kListGuid);
  b.VarstoreNameValue(4, otherGuid);
  b.Form(1, 3);
  const struct {
    EFI_VARSTORE_ID store;
    EFI_STRING_ID name;
  } questions[] = {{3, mode}, {3, duty}, {3, mode}, {1, 0}, {3, duty}, {4, duty}, {3, modeAgain}, {4, mode}, {4, duty}, {3, duty}};
  EFI_QUESTION_ID id = 0x10;
  for (const auto &q : questions) b.Checkbox({4, 5, id++, q.store, q.name, 0});
  b.EndScope();
  uint32_t before = GetVariableCount();
  EFI_HII_HANDLE handle = Install(b.Finish(), &strings);
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  // Setup, the buffer store, store 3 (FanMode) and its FanDuty, store 4 (FanDuty) and its FanMode.
  ASSERT_EQ(GetVariableCount(), before + 6);
  const uint32_t buffered = before + 1, mode3 = before + 2, duty3 = before + 4, duty4 = before + 3, mode4 = before + 5;
  const uint32_t expected[] = {mode3, duty3, mode3, buffered, duty3, duty4, mode3, mode4, duty4, duty3};
  auto controls = ControlsOf(PagesOf(handle)[0]);
  ASSERT_EQ(controls.size(), std::size(expected));
  for (size_t i = 0; i < controls.size(); ++i) EXPECT_EQ(controls[i]->VariableIndex, expected[i]) << "question " << i;
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(GetVariableInfo(mode4)->Name)), u"FanMode");
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(GetVariableInfo(duty3)->Name)), u"FanDuty");
}

// Package lists whose name/value stores share a GUID, an id and names share the store's record,
// which each list's store takes over in turn, but a question never lands on a value record that
// another list's question named.
TEST_F(ParseTest, NameValueRecordsOfOneListAreNotFoundFromAnother) {
  tools::StringTable strings;
  EFI_STRING_ID mode = strings.Add("FanMode");
  EFI_STRING_ID duty = strings.Add("FanDuty");
  const auto formSet = [&](EFI_QUESTION_ID id, std::vector<EFI_STRING_ID> names) {
    IfrBuilder b;
    b.FormSet(kFormSet, 1, 2).VarstoreNameValue(3, kStore);
    b.Form(1, 3);
    for (EFI_STRING_ID name : names) b.Checkbox({4, 5, id++, 3, name, 0});
    return b.Finish();
  };
  EFI_HII_HANDLE first = Install(formSet(0x10, {mode, duty, mode}), &strings);
  EFI_HII_HANDLE second = Install(formSet(0x20, {duty, mode, duty}), &strings);
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  std::vector<std::u16string> names;
  std::vector<bool> ownHandle;
  for (EFI_HII_HANDLE handle : {first, second})
    for (CONTROL_INFO *control : ControlsOf(PagesOf(handle)[0])) {
      const VARIABLE_INFO *variable = GetVariableInfo(control->VariableIndex);
      ASSERT_NE(variable, nullptr);
      names.emplace_back(reinterpret_cast<const char16_t *>(variable->Name));
      ownHandle.push_back(variable->HiiHandle == reinterpret_cast<UINT64>(handle));
    }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"FanDuty", u"FanDuty", u"FanDuty", u"FanDuty", u"FanMode", u"FanDuty"}));
  EXPECT_EQ(ownHandle, (std::vector<bool>{false, true, false, true, true, true}));
}

// Lookups gathered for a stretch of work follow the variable list when it is set again
// meanwhile, as a reparse in a driver's callback does: a name/value store that is gone no
// longer addresses its questions from 0.
TEST_F(ParseTest, StorageOffsetLookupsFollowTheVariableListWhenItIsSetAgain) {
  tools::StringTable strings;
  EFI_STRING_ID name = strings.Add("FanMode");
  IfrBuilder b;
  b.FormSet(kFormSet, 1, 2).VarstoreNameValue(3, kListGuid);
  b.Form(1, 3).Checkbox({4, 5, 0x10, 3, name, 0}).EndScope();
  EFI_HII_HANDLE handle = Install(b.Finish(), &strings);
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  // A checkbox of store 3 whose VarStoreInfo is 0x20.
  const UINT8 question[14] = {EFI_IFR_CHECKBOX_OP, 14, 4, 0, 5, 0, 0x11, 0, 3, 0, 0x20, 0, 0, 0};
  const auto offset = [&] { return GetQuestionStorageOffsetForHandle(question, reinterpret_cast<UINT64>(handle)); };
  ASSERT_TRUE(BeginStorageOffsetLookups());
  EXPECT_EQ(offset(), 0u);
  ASSERT_TRUE(BeginStorageOffsetLookups());   // a stretch inside the first
  EndStorageOffsetLookups();
  EXPECT_EQ(offset(), 0u);
  FreeParsedForms();   // the list is the compiled one again, without the form set's stores
  EXPECT_EQ(offset(), 0x20u);
  EndStorageOffsetLookups();
  EXPECT_EQ(offset(), 0x20u);
}

TEST_F(ParseTest, VarstoreNameLongerThanTheFieldIsRefused) {
  IfrBuilder b;
  b.FormSet(kFormSet, 1, 2).Varstore(kStore, 1, 8, std::string(40, 'N'));
  b.Form(1, 3).Checkbox({4, 5, 0x10, 1, 0, 0}).EndScope();
  uint32_t before = GetVariableCount();
  Install(b.Finish());
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  EXPECT_EQ(GetVariableCount(), before + 1);  // only the form set's Setup
  EXPECT_EQ(gIfrParseStats.RefusedVarStores, 1u);
}

TEST_F(ParseTest, RootGotoAndDynamicPageCount) {
  IfrBuilder b;
  b.FormSet(kFormSet, 1, 2).Form(1, 3).Text(4, 5).EndScope();
  Install(b.Finish());
  IfrBuilder other;  // another class: not parsed, not counted
  other.FormSet(kStore, 1, 2, {kListGuid}).Form(1, 3).EndScope();
  Install(other.Finish());
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  uint64_t count = 0;
  UINT32 attributes = 0;
  UINTN size = sizeof(count);
  static EFI_GUID guid = {0xB63BF800, 0xF267, 0x4F55, {0x92, 0x17, 0xE9, 0x7F, 0xB3, 0xB6, 0x98, 0x46}};
  ASSERT_EQ(gRT->GetVariable((CHAR16 *)u"DynamicPageCount", &guid, &attributes, &size, &count), EFI_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS);
  // The root page: a 0 offset, then the goto to the form set's first page.
  PAGE_INFO *root = GetPageInfo(0);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->ControlCount, 2u);
  CONTROL_INFO *gotoControl = ::GetPageControl(root, 1);
  EXPECT_EQ(gotoControl->ControlType, CONTROL_TYPE_REF);
  EXPECT_EQ(gotoControl->DestinationPage, 1u);
  EXPECT_EQ(gotoControl->Flags, CONTROL_FLAG_PARSED);
}

// Broken packages: parsed without a crash, the bad part counted.
TEST_F(ParseTest, MalformedPackagesAreCountedNotFollowed) {
  struct Case {
    const char *name;
    std::function<tools::Bytes()> build;
    uint32_t IFR_PARSE_STATS::*counter;
  } cases[] = {
      {"zero length", [] {
         IfrBuilder b;
         b.FormSet(kFormSet, 1, 2).Form(1, 3).RawOp(EFI_IFR_TEXT_OP, {4, 0, 5, 0, 0, 0}, false, 0);
         return b.Finish(tools::FinishOptions{false});
       }, &IFR_PARSE_STATS::MalformedWalks},
      {"length past the end", [] {
         IfrBuilder b;
         b.FormSet(kFormSet, 1, 2).Form(1, 3).RawOp(EFI_IFR_TEXT_OP, {4, 0, 5, 0}, false, 100);
         return b.Finish(tools::FinishOptions{false});
       }, &IFR_PARSE_STATS::MalformedWalks},
      {"short question", [] {
         IfrBuilder b;
         b.FormSet(kFormSet, 1, 2).Form(1, 3).RawOp(EFI_IFR_NUMERIC_OP, {1, 0, 2, 0, 3, 0});
         return b.Finish();
       }, &IFR_PARSE_STATS::ShortOpcodes},
      {"unknown opcode", [] {
         IfrBuilder b;
         b.FormSet(kFormSet, 1, 2).Form(1, 3).RawOp(0xC7, {1, 2, 3}).Text(4, 5);
         return b.Finish();
       }, &IFR_PARSE_STATS::UnknownOpcodes},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EFI_HII_HANDLE handle = Install(c.build());
    EXPECT_EQ(ParseAllFormSets(), EFI_SUCCESS);
    EXPECT_EQ(gIfrParseStats.*(c.counter), 1u);
    gHiiDatabase->RemovePackageList(gHiiDatabase, handle);
  }
}

TEST_F(ParseTest, SubmitOverARefCycleEnds) {
  IfrBuilder b;
  b.FormSet(kFormSet, 1, 2).VarstoreEfi(1, kStore, 7, 4, "Cycle");
  b.Form(1, 3).Ref({4, 5, 0x10, 0, 0, 0}, 2).Checkbox({4, 5, 0x11, 1, 0, 0}).EndScope();
  b.Form(2, 3).Ref({4, 5, 0x12, 0, 0, 0}, 1).EndScope();
  EFI_HII_HANDLE handle = Install(b.Finish());
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  auto pages = PagesOf(handle);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(SubmitFormValues(pages[0]->PageIndex), EFI_SUCCESS);
  EXPECT_TRUE(IsPageVisited(pages[1]->PageIndex));
  ClearVisitedPages();
  EXPECT_EQ(DiscardFormValues(pages[1]->PageIndex), EFI_SUCCESS);
  ClearVisitedPages();
}

// More forms than the form-id table first holds: REF targets that appear before their FORM,
// a target that no form has, the later of two referring forms as parent, and a cycle cut.
TEST_F(ParseTest, ManyFormsKeepTheirTargetsAndParents) {
  constexpr uint16_t kForms = 150;
  IfrBuilder b;
  b.FormSet(kFormSet, 1, 2);
  uint16_t qid = 0x100;
  b.Form(1, 3);
  for (uint16_t f = 2; f <= kForms; ++f) b.Ref({4, 5, qid++, 0, 0, 0}, f);
  b.Ref({4, 5, qid++, 0, 0, 0}, 0x7777);   // no such form
  b.EndScope();
  for (uint16_t f = 2; f <= kForms; ++f) {
    b.Form(f, 3);
    if (f == kForms - 1) b.Ref({4, 5, qid++, 0, 0, 0}, kForms);
    if (f == kForms) b.Ref({4, 5, qid++, 0, 0, 0}, kForms - 1);
    b.EndScope();
  }
  EFI_HII_HANDLE handle = Install(b.Finish());
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  auto pages = PagesOf(handle);
  ASSERT_EQ(pages.size(), kForms);
  auto page = [&](uint16_t form) { return pages[form - 1]->PageIndex; };
  auto refs = ControlsOf(pages[0]);
  ASSERT_EQ(refs.size(), kForms);
  for (uint16_t f = 2; f <= kForms; ++f) EXPECT_EQ(refs[f - 2]->DestinationPage, page(f)) << "form " << f;
  EXPECT_EQ(refs[kForms - 1]->DestinationPage, 0u);   // a form id no form has names page 0
  for (uint16_t f = 2; f < kForms - 1; ++f) EXPECT_EQ(pages[f - 1]->ParentPageIndex, page(1)) << "form " << f;
  // 149 and 150 refer to each other: 149 takes the later referrer, 150's parent closed the circle.
  EXPECT_EQ(pages[kForms - 2]->ParentPageIndex, page(kForms));
  EXPECT_EQ(pages[kForms - 1]->ParentPageIndex, page(1));
}

// The form-id table reads every REF of the form set, also those the form's walk passes over
// inside a question's scope: the form such a REF names is the child of the REF's page. A REF
// that comes before its form's page is built still gets that page as its destination.
TEST_F(ParseTest, RefsInsideQuestionScopesPlaceTheirForms) {
  IfrBuilder b;
  b.FormSet(kFormSet, 1, 2).VarstoreEfi(1, kStore, 7, 4, "Scoped");
  b.Form(1, 3).Ref({4, 5, 0x10, 0, 0, 0}, 2).Ref({4, 5, 0x11, 0, 0, 0}, 3).EndScope();
  b.Form(2, 3).Checkbox({4, 5, 0x12, 1, 0, 0}).With([](IfrBuilder &e) { e.Ref({4, 5, 0x13, 0, 0, 0}, 3); });
  b.EndScope();
  b.Form(3, 3).Text(4, 5, 0).EndScope();
  EFI_HII_HANDLE handle = Install(b.Finish());
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  auto pages = PagesOf(handle);
  ASSERT_EQ(pages.size(), 3u);
  auto refs = ControlsOf(pages[0]);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0]->DestinationPage, pages[1]->PageIndex);
  EXPECT_EQ(refs[1]->DestinationPage, pages[2]->PageIndex);
  EXPECT_EQ(pages[1]->ParentPageIndex, pages[0]->PageIndex);
  EXPECT_EQ(pages[2]->ParentPageIndex, pages[1]->PageIndex);   // the checkbox's REF, not form 1's
  EXPECT_EQ(pages[2]->Flags & (PAGE_FLAG_HIDDEN | PAGE_FLAG_TOP_LEVEL), 0u);
}

TEST(ParseDates, DaysPerMonthAndLeapYears) {
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
  EXPECT_EQ(DaysInMonth(2023, 0), 0);
}

// Compiled data whose root page has no controls, and whose first control record (of a page
// whose form set is not installed) holds an interactive question with offsets for addresses.
// The record that stands at control-data offset 0 after the parse, which the root page's
// gotos name, is rebased like every other copy: nothing points outside a package.
TEST(CompiledSetupData, EveryCopiedRecordIsRebased) {
  setupdata::SetupDataBuilder builder;
  builder.SetFormSetGuid(testsupport::kOwnFormSetGuid);
  builder.AddVariable(testsupport::kOwnFormSetGuid, u"Setup", 7, VARIABLE_FLAG_EFI_VARSTORE, 16);
  builder.AddPage(setupdata::PageSpec{});
  setupdata::PageSpec away;
  away.head.FormSetGuidIndex = 1;
  away.head.ParentPageIndex = 1;   // not a root entry
  setupdata::ControlSpec question;
  question.head.ControlType = CONTROL_TYPE_ONE_OF;
  question.head.QuestionId = 0x77;
  question.head.Flags = CONTROL_FLAG_PARSED | CONTROL_FLAG_INTERACTIVE;
  question.head.OpcodeAddress = 0x40;
  question.head.ConditionAddress = 0x10;
  question.failSafe = {1, 0};
  question.optimized = {1, 0};
  away.controls = {question};
  builder.AddPage(away);
  builder.AddFormSet(testsupport::kOwnFormSetGuid);
  builder.AddFormSet(kStore, 0, 0, 0x100);   // installed nowhere
  emu::MachineOptions options;
  options.setupData = builder.Build();
  options.boardForms = false;
  emu::Machine machine(options);
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  IfrBuilder b;   // an installed form set: its root goto names offset 0
  b.FormSet(kFormSet, 1, 2).Form(1, 3).Text(4, 5).EndScope();
  testsupport::InstallFormPackageList(kListGuid, b.Finish(), nullptr);
  ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);

  EXPECT_EQ(GetPageInfo(0)->HiiHandle, 0u);
  for (uint32_t p = 0; p < GetPageCount(); ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    for (uint32_t i = 0; i < page->ControlCount; ++i) {
      SCOPED_TRACE(testing::Message() << "page " << p << " control " << i);
      CONTROL_INFO *control = ::GetPageControl(page, i);
      ASSERT_NE(control, nullptr);
      for (UINT64 address : {control->OpcodeAddress, control->ConditionAddress})
        EXPECT_TRUE(address == 0 || FindIfrPackageEnd(reinterpret_cast<const UINT8 *>(address)) != nullptr);
    }
  }
  const CONTROL_INFO *first = reinterpret_cast<const CONTROL_INFO *>(gControlData);
  EXPECT_EQ(ControlRecordLength(first), sizeof(CONTROL_INFO));   // only its head was copied
  UINT32 position = 0;
  EXPECT_EQ(FindControlByQuestionId(0, 0x77, &position), EFI_NOT_FOUND);
  FreeParsedForms();
}

// A question's INCONSISTENT_IF and NO_SUBMIT_IF become records after the question's own, each
// with the condition it sits in: itself, or a holder or SUPPRESS_IF around it in the scope.
TEST_F(ParseTest, QuestionHoldersBecomeRecordsWithTheirConditions) {
  struct Holder {
    uint16_t type;
    uint8_t conditionOp;   // the condition is the first opcode of this kind from the question on
    int conditionIndex;    // ... or the holder itself (-1)
  };
  struct Case {
    const char *name;
    std::function<void(IfrBuilder &)> scope;
    std::vector<Holder> holders;
  };
  const Case cases[] = {
      {"one holder",
       [](IfrBuilder &s) { s.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::String(5)).NoSubmitIf(6).True().EndScope(); },
       {{CONTROL_TYPE_NO_SUBMIT_IF, 0, -1}}},
      {"two holders and a default with an expression",
       [](IfrBuilder &s) {
         s.DefaultExpr(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_OTHER, [](IfrBuilder &e) { e.Uint8(1); });
         s.InconsistentIf(6).False().EndScope().NoSubmitIf(7).True().EndScope();
       },
       {{CONTROL_TYPE_INCONSISTENT_IF, 0, -1}, {CONTROL_TYPE_NO_SUBMIT_IF, 0, -1}}},
      {"a holder inside a SUPPRESS_IF",
       [](IfrBuilder &s) { s.SuppressIf().False().NoSubmitIf(6).True().EndScope().EndScope(); },
       {{CONTROL_TYPE_NO_SUBMIT_IF, EFI_IFR_SUPPRESS_IF_OP, 0}}},
      {"a holder inside a holder",
       [](IfrBuilder &s) { s.InconsistentIf(6).False().NoSubmitIf(7).True().EndScope().EndScope(); },
       {{CONTROL_TYPE_INCONSISTENT_IF, 0, -1}, {CONTROL_TYPE_NO_SUBMIT_IF, EFI_IFR_INCONSISTENT_IF_OP, 0}}},
      {"five holders",
       [](IfrBuilder &s) {
         for (int i = 0; i < 5; ++i) s.NoSubmitIf(static_cast<EFI_STRING_ID>(6 + i)).True().EndScope();
       },
       std::vector<Holder>(5, Holder{CONTROL_TYPE_NO_SUBMIT_IF, 0, -1})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IfrBuilder b;
    b.FormSet(kFormSet, 1, 2).Varstore(kStore, 1, 64, "Setup");
    b.Form(1, 3);
    b.String({10, 11, 0x100, 1, 0, 0}, 1, 8).With(c.scope);
    b.Text(12, 13);
    b.EndScope();
    EFI_HII_HANDLE handle = Install(b.Finish());
    ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
    auto pages = PagesOf(handle);
    ASSERT_EQ(pages.size(), 1u);
    auto controls = ControlsOf(pages[0]);
    ASSERT_EQ(controls.size(), c.holders.size() + 2);
    EXPECT_EQ(controls[0]->ControlType, CONTROL_TYPE_STRING);
    EXPECT_EQ(controls.back()->ControlType, CONTROL_TYPE_TEXT);
    // The holders in the question's scope, in order, and the opcodes they may sit in.
    const UINT8 *question = reinterpret_cast<const UINT8 *>(controls[0]->OpcodeAddress);
    std::vector<const UINT8 *> holderOps;
    for (const UINT8 *at = question; at[0] != EFI_IFR_TEXT_OP; at += at[1] & 0x7F)
      if (at[0] == EFI_IFR_INCONSISTENT_IF_OP || at[0] == EFI_IFR_NO_SUBMIT_IF_OP) holderOps.push_back(at);
    ASSERT_EQ(holderOps.size(), c.holders.size());
    for (size_t i = 0; i < c.holders.size(); ++i) {
      SCOPED_TRACE(i);
      const CONTROL_INFO *holder = controls[1 + i];
      EXPECT_EQ(holder->ControlType, c.holders[i].type);
      EXPECT_EQ(holder->OpcodeAddress, 0u);
      EXPECT_EQ(holder->PageIndex, pages[0]->PageIndex);
      const UINT8 *condition = holderOps[i];
      if (c.holders[i].conditionIndex >= 0) {
        condition = question;
        while (condition[0] != c.holders[i].conditionOp) condition += condition[1] & 0x7F;
      }
      EXPECT_EQ(holder->ConditionAddress, reinterpret_cast<UINT64>(condition));
    }
    FreeParsedForms();
  }
}

}  // namespace
