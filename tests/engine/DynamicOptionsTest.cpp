// The run-time option lists of the board's boot-priority form set: which rows are special, the
// options written for the language, the boot order, the driver order and a legacy group, and
// that filling a list again writes the same bytes with the same strings.
#include "tests/engine/BootOptionsFixture.h"

#include "emulator/board/BoardForms.h"
#include "engine/FormSetParse.h"
#include "engine/HiiStrings.h"
#include "engine/IfrAccessors.h"
#include "engine/SetupData.h"
#include "platform/Ifr.h"
#include "post/DynamicOptions.h"
#include "post/Languages.h"
#include "post/LegacyDevOrder.h"
#include "tests/support/ParsedEngineState.h"

namespace bootopts {
namespace {

struct Option {
  EFI_STRING_ID token;
  uint8_t flags;
  uint16_t value;
};

class DynamicOptionsTest : public BootOptionsTest {
 protected:
  void SetUp() override {
    BootOptionsTest::SetUp();
    ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
    InitPlatformLanguages();
    ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
  }
  void TearDown() override {
    testsupport::FreeParsedEngineState();
    BootOptionsTest::TearDown();
  }
  // A private copy of the control with that question id, as the front end makes one per row.
  static CONTROL_INFO Control(UINT16 questionId) {
    for (UINT32 p = 0; p < GetPageCount(); ++p) {
      PAGE_INFO *page = GetPageInfo(p);
      for (UINT32 c = 0; page != nullptr && c < page->ControlCount; ++c) {
        CONTROL_INFO *control = GetPageControl(page, c);
        if (control != nullptr && control->QuestionId == questionId && control->OpcodeAddress != 0) return *control;
      }
    }
    ADD_FAILURE() << "no control " << questionId;
    return CONTROL_INFO{};
  }
  // The question opcode and its options up to the END.
  static Bytes Written(const CONTROL_INFO &control) {
    const uint8_t *q = reinterpret_cast<const uint8_t *>(control.OpcodeAddress);
    size_t at = q[1] & 0x7F;
    while (q[at] != EFI_IFR_END_OP) at += q[at + 1] & 0x7F;
    return Bytes(q, q + at + 2);
  }
  static std::vector<Option> Options(const CONTROL_INFO &control) {
    std::vector<Option> options;
    const Bytes bytes = Written(control);
    for (size_t at = bytes[1] & 0x7F; bytes[at] == EFI_IFR_ONE_OF_OPTION_OP; at += bytes[at + 1] & 0x7F)
      options.push_back({uint16_t(bytes[at + 2] | bytes[at + 3] << 8), bytes[at + 4], uint16_t(bytes[at + 6] | bytes[at + 7] << 8)});
    return options;
  }
  static std::u16string String(const CONTROL_INFO &control, EFI_STRING_ID token) {
    CHAR16 *text = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(control.HiiHandle), token, nullptr);
    std::u16string s = Text(text);
    FreePool(text);
    return s;
  }
};

TEST_F(DynamicOptionsTest, RowsAreSpecialByTheVariableTheirConditionTests) {
  struct Case {
    UINT16 questionId;
    UINT32 kind;   // 0: not special
  } cases[] = {{0x610, SPECIAL_KIND_LANGUAGE},      {0x611, SPECIAL_KIND_BOOT_OPTION},
               {0x612, SPECIAL_KIND_BOOT_SELECTION}, {0x613, SPECIAL_KIND_DRIVER_ORDER},
               {0x620, SPECIAL_KIND_BOOT_SELECTION}, {0x205, 0} /* a Setup row under a Setup condition */};
  for (const Case &c : cases) {
    CONTROL_INFO control = Control(c.questionId);
    UINT16 key = 0x1234;
    SPECIAL_GUID_INFO *record = FindSpecialControl(&control, &key);
    if (c.kind == 0) {
      EXPECT_EQ(record, nullptr) << c.questionId;
      EXPECT_EQ(key, SPECIAL_CONTROL_KEY_NONE);
      continue;
    }
    ASSERT_NE(record, nullptr) << c.questionId;
    EXPECT_EQ(record->ActionKind, c.kind) << c.questionId;
    EXPECT_EQ(key, 0u) << c.questionId;
  }
}

TEST_F(DynamicOptionsTest, EachListIsWrittenInFullAndASecondFillWritesTheSameBytes) {
  ASSERT_GE(gLanguageCount, 2u);
  SelectLegacyGroup(0);   // Boot0003, the SATA disk's group
  ASSERT_NE(gCurrentLegacyOption, nullptr);
  struct Case {
    const char *name;
    UINT16 questionId;
    EFI_STATUS (*fill)(CONTROL_INFO *, UINTN);
  } cases[] = {
      {"language", 0x610, [](CONTROL_INFO *c, UINTN) { return FillLanguageOptions(c); }},
      {"boot order", 0x611, FillBootOrderOptions},
      {"driver order", 0x613, FillDriverOrderOptions},
      {"legacy group", 0x620, FillLegacyGroupOptions},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CONTROL_INFO control = Control(c.questionId);
    ASSERT_EQ(c.fill(&control, 1), EFI_SUCCESS);
    const Bytes first = Written(control);
    const CONTROL_INFO once = control;
    ASSERT_EQ(c.fill(&control, 1), EFI_SUCCESS);
    EXPECT_EQ(Written(control), first);
    EXPECT_EQ(control.HiiHandle, once.HiiHandle);
    EXPECT_EQ(control.HelpToken, once.HelpToken);
    EXPECT_EQ(control.PromptToken, once.PromptToken);
  }

  // The boot order: every option in table order, the current one the default, then "Disabled".
  CONTROL_INFO boot = Control(0x611);
  ASSERT_EQ(FillBootOrderOptions(&boot, 2), EFI_SUCCESS);
  std::vector<Option> options = Options(boot);
  ASSERT_EQ(options.size(), gBootOptionCount + 1);
  for (UINTN i = 0; i < gBootOptionCount; ++i) {
    EXPECT_EQ(options[i].value, gBootOptions[i].OptionNumber);
    EXPECT_EQ(options[i].flags, i == 2 ? 0x11 : 0x01);
    EXPECT_EQ(String(boot, options[i].token), Text(GetBootOptionName(&gBootOptions[i])));
  }
  EXPECT_EQ(options.back().value, gDisabledBootValue);
  EXPECT_EQ(String(boot, options.back().token), u"Disabled");
  EXPECT_EQ(boot.HelpToken, GetHelpToken(reinterpret_cast<const UINT8 *>(boot.OpcodeAddress)));

  // A changed name keeps its token, with the new text.
  const EFI_STRING_ID pxe = options[2].token;
  CHAR16 *old = gBootOptions[2].Description;
  static CHAR16 renamed[] = u"PXE (renamed)";
  gBootOptions[2].Description = renamed;
  ASSERT_EQ(FillBootOrderOptions(&boot, 0), EFI_SUCCESS);
  EXPECT_EQ(Options(boot)[2].token, pxe);
  EXPECT_EQ(String(boot, pxe), u"PXE (renamed)");
  gBootOptions[2].Description = old;

  // The language: a value per language, the texts the languages' own names, the question's
  // own texts moved to the engine's package.
  CONTROL_INFO language = Control(0x610);
  ASSERT_EQ(FillLanguageOptions(&language), EFI_SUCCESS);
  options = Options(language);
  ASSERT_EQ(options.size(), gLanguageCount);
  EXPECT_EQ(language.HiiHandle, reinterpret_cast<UINT64>(gEngineHiiHandle));
  EXPECT_EQ(String(language, options[1].token), Text(gLanguages[1].DisplayName));
  EXPECT_EQ(String(language, language.PromptToken), u"System Language");
}

TEST_F(DynamicOptionsTest, ALegacyRowAddressesItsGroupsEntryFromOneBaseAtEveryFill) {
  SelectLegacyGroup(2);   // Boot0005, the CD group, third in "LegacyDevOrder"
  BOOT_OPTION *cd = gCurrentLegacyOption;
  ASSERT_NE(cd, nullptr);
  ASSERT_EQ(cd->LegacyGroupOffset, 16u);
  CONTROL_INFO row = Control(0x620);
  const UINT16 base = GetQuestionStorageOffsetForHandle(reinterpret_cast<const UINT8 *>(row.OpcodeAddress), row.HiiHandle);
  for (int fill = 0; fill < 3; ++fill) {
    ASSERT_EQ(FillLegacyGroupOptions(&row, 0), EFI_SUCCESS);
    EXPECT_EQ(GetQuestionStorageOffsetForHandle(reinterpret_cast<const UINT8 *>(row.OpcodeAddress), row.HiiHandle),
              base + 16 + 6)
        << fill;
  }
  std::vector<Option> options = Options(row);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].value, 2u);
  EXPECT_EQ(options[0].flags, 0x11);
  EXPECT_EQ(String(row, options[0].token), u"USB SATA Device 1 CD/DVD ROM");
  EXPECT_EQ(options[1].value, gDisabledBootValue);
  // The row's position reads the group's one device; nothing lies above or below it.
  UINT16 value = 0;
  EXPECT_EQ(GetAdjacentLegacyDevice(&row, TRUE, &value), EFI_SUCCESS);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(GetAdjacentLegacyDevice(&row, FALSE, &value), EFI_SUCCESS);
  EXPECT_EQ(value, 2u);
  // Without a current group there is nothing to list.
  gCurrentLegacyOption = nullptr;
  EXPECT_EQ(FillLegacyGroupOptions(&row, 0), EFI_NOT_READY);
}

}  // namespace
}  // namespace bootopts
