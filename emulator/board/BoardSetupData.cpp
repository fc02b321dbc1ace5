/*
 * Assembles the board's compiled setup data in one pass: a table of variables, three form sets,
 * three pages of controls and a list of special GUIDs go into a SetupDataBuilder, whose Build()
 * returns the bytes. The parts refer to one another by number. A control names its variable by
 * position in the table, a page names its form set by the index AddFormSet returned, and the root
 * page's gotos name their targets by the order of the AddPage calls. The order of rows and calls
 * is therefore part of the data, not a matter of style.
 */
#include "emulator/board/BoardSetupData.h"

#include <string>

#include "tools/setupdata/SetupDataBuilder.h"

namespace emu::board {

namespace {

constexpr EFI_GUID kGlobalVariableGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr EFI_GUID kLegacyOrderGuid = {0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
// This GUID and the next one repeat kBootManagerVariableGuid and kDriverManagerVariableGuid of the
// header, so a change to one copy needs the same change in the other.
constexpr EFI_GUID kBootManagerGuid = {0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}};
constexpr EFI_GUID kDriverManagerGuid = {0xC0B4FB05, 0x15E5, 0x4588, {0x9F, 0xE9, 0xB3, 0xD3, 0x9C, 0x06, 0x77, 0x15}};
constexpr EFI_GUID kBootNowGuid = {0x052E6EB0, 0xF240, 0x42C5, {0x83, 0x09, 0x45, 0x87, 0x45, 0x45, 0xC6, 0xB4}};
constexpr EFI_GUID kSystemAccessGuid = {0xE770BB69, 0xBCB4, 0x4D04, {0x9E, 0x97, 0x23, 0xFF, 0x94, 0x56, 0xFE, 0xAC}};
constexpr EFI_GUID kDriveSecurityGuid = {0x3DD0DE67, 0x02D7, 0x4129, {0x91, 0x4A, 0x9F, 0x37, 0x7C, 0xC3, 0x4B, 0x0D}};
constexpr EFI_GUID kCheckUserPasswordGuid = {0xEF08280A, 0xBC68, 0x491B, {0xAB, 0x3B, 0x59, 0x25, 0x62, 0xDA, 0xE5, 0x83}};
constexpr EFI_GUID kDriverHealthGuid = {0x58279C2D, 0xFB19, 0x466E, {0xB4, 0x2E, 0xCD, 0x43, 0x70, 0x16, 0xDC, 0x25}};
// The same value as kSecureBootSetupGuid in BoardSecureBoot.h; the two must stay equal if they are
// to name the same thing.
constexpr EFI_GUID kMainFormSetGuid = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};

// UEFI attribute bits: 1 is non-volatile, 2 boot service access, 4 runtime access. So 7 is all
// three, 6 lacks only non-volatile and 3 lacks only runtime.
constexpr uint32_t kNvBsRt = 7;
constexpr uint32_t kBs = 2;
constexpr uint32_t kBsRt = 6;
constexpr uint32_t kNvBs = 3;
constexpr uint32_t kCacheOnly = VARIABLE_FLAG_NEVER_READ | VARIABLE_FLAG_NEVER_WRITE;

struct VariableRow {
  const EFI_GUID *guid;
  const char16_t *name;
  uint32_t attributes;
  uint32_t flags;
  uint16_t size;
};

// A row's position is its variable index, so rows must keep the order of the numbered list in the
// header; a row put in the middle shifts the index of those after it. The array bound catches a
// surplus row at compile time, but a missing one leaves a last row with a null guid, which
// BuildBoardSetupData would dereference.
const VariableRow kVariables[kBoardVariableCount] = {
    {&kBoardSetupVariableGuid, u"Setup", kNvBsRt, VARIABLE_FLAG_EFI_VARSTORE, kBoardSetupVariableSize},
    {&kGlobalVariableGuid, u"PlatformLang", kNvBsRt, 0, 6},
    {&kGlobalVariableGuid, u"Timeout", kNvBsRt, 0, 2},
    {&kBoardSetupVariableGuid, u"UserDefaults", kNvBsRt, 0, 2048},
    {&kBoardSetupVariableGuid, u"SetupItemList", kBs, kCacheOnly, 4},
    {&kBoardSetupVariableGuid, u"OLMBVXSetup", kNvBsRt, 0, 81},
    {&kDriveSecurityGuid, u"IDESecDev", kBs, 0, 146},
    {&kGlobalVariableGuid, u"BootOrder", kNvBsRt, 0, 64},
    {&kLegacyOrderGuid, u"LegacyDevOrder", kNvBsRt, 0, 256},
    {&kBoardSetupVariableGuid, u"BootOptionEdit", kBs, kCacheOnly, 2},
    {&kLegacyOrderGuid, u"LegacyDev", kBs, 0, 2},
    {&kBootManagerGuid, u"BootManager", kBs, 0, 2},
    {&kBootNowGuid, u"BootNowCount", kBs, 0, 2},
    {&kLegacyOrderGuid, u"LegacyGroup", kBs, 0, 2},
    {&kGlobalVariableGuid, u"BootOptionSupport", kBsRt, 0, 4},
    {&kLegacyGroupDevicesGuid, u"LegacyGroupDevs", kBs, kCacheOnly, 2},
    {&kSystemAccessGuid, u"SystemAccess", kBs, 0, 1},
    {&kDriverHealthGuid, u"DrvHealthCtrlCnt", kBs, 0, 8},
    {&kBoardSetupVariableGuid, u"DynamicPageCount", kNvBsRt, 0, 2},
    {&kBoardSetupVariableGuid, u"BbsPopupCalled", kBs, 0, 1},
    {&kCheckUserPasswordGuid, u"CheckUserPSW", kBs, 0, 1},
    {&kBootManagerGuid, u"DisabledDevs", kNvBs, 0, 256},
    {&kDriverManagerGuid, u"DriverManager", kBs, 0, 2},
    {&kGlobalVariableGuid, u"DriverOrder", kNvBsRt, 0, 64},
    {&kBoardSetupVariableGuid, u"DefaultBootOrder", kNvBsRt, 0, 64},
    {&kBoardSetupVariableGuid, u"DriverOptionEdit", kBs, kCacheOnly, 2},
    {&kBoardSetupVariableGuid, u"DefaultDriverOrder", kNvBsRt, 0, 64},
    {&kBoardSetupVariableGuid, u"DefaultLegacyDevOrder", kNvBsRt, 0, 256},
    {&kBoardSetupVariableGuid, u"BootFlow", kNvBsRt, 0, 4},
    {&kBoardSetupVariableGuid, u"TPMBootFlow", kNvBsRt, 0, 4},
    {&kBoardSetupVariableGuid, u"CMOSfailflag", kNvBsRt, 0, 1},
};

// Fills the head fields that the controls share. The destination starts as none, so a goto has to
// set its page afterwards. Further flags must be OR-ed in, or the parsed bit and the access value
// 1 are lost.
setupdata::ControlSpec Control(uint16_t type, uint16_t prompt, uint16_t help, uint32_t variable, uint16_t questionId) {
  setupdata::ControlSpec control;
  control.head.ControlType = type;
  control.head.PromptToken = prompt;
  control.head.HelpToken = help;
  control.head.VariableIndex = variable;
  control.head.QuestionId = questionId;
  control.head.DestinationPage = CONTROL_NO_DESTINATION;
  control.head.Flags = CONTROL_FLAG_PARSED | (1u << CONTROL_FLAG_ACCESS_SHIFT);
  return control;
}

}  // namespace

std::vector<uint8_t> BuildBoardSetupData() {
  setupdata::SetupDataBuilder builder;
  builder.SetFormSetGuid(kEngineFormSetGuid);
  for (const auto &row : kVariables) builder.AddVariable(*row.guid, row.name, row.attributes, row.flags, row.size);

  const uint32_t engineFormSet = builder.AddFormSet(kEngineFormSetGuid);
  const uint32_t mainFormSet = builder.AddFormSet(kMainFormSetGuid, 0, 0, 0x1800);
  const uint32_t advancedFormSet = builder.AddFormSet(kBoardAdvancedFormSetGuid, 1, 0, 0x0C00);

  // Root page: gotos to the two compiled pages and the boot time-out.
  setupdata::PageSpec root;
  // The index is the one the builder handed out, narrowed to the 16 bits of the page head.
  root.head.FormSetGuidIndex = static_cast<uint16_t>(engineFormSet);
  root.head.FormId = 1;
  root.head.TitleToken = 3;
  auto mainGoto = Control(CONTROL_TYPE_REF, 0x10, 0x11, 0, 0);
  // Pages count from 0 in the order they are added: root is 0, main 1, advanced 2. A page added
  // between them means new numbers here.
  mainGoto.head.DestinationPage = 1;
  auto advancedGoto = Control(CONTROL_TYPE_REF, 0x12, 0x13, 0, 0);
  advancedGoto.head.DestinationPage = 2;
  auto timeout = Control(CONTROL_TYPE_NUMERIC, 0x14, 0x15, VAR_INDEX_BOOT_TIMEOUT, 0x1001);
  // Defaults are raw bytes, low byte first, as wide as the question's value: {10, 0} is 0x000A, 10
  // seconds, and {3, 0} is 3. A default of 300 would be {0x2C, 0x01}.
  timeout.failSafe = {10, 0};
  timeout.optimized = {3, 0};
  root.controls = {mainGoto, advancedGoto, timeout};
  builder.AddPage(root);

  setupdata::PageSpec main;
  main.head.FormSetGuidIndex = static_cast<uint16_t>(mainFormSet);
  main.head.FormId = 0x2713;
  main.head.TitleToken = 0x20;
  main.head.Flags = PAGE_FLAG_TOP_LEVEL;
  main.controls = {Control(CONTROL_TYPE_SUBTITLE, 0x21, 0, 0, 0), Control(CONTROL_TYPE_TEXT, 0x22, 0x23, 0, 0)};
  builder.AddPage(main);

  setupdata::PageSpec advanced;
  advanced.head.FormSetGuidIndex = static_cast<uint16_t>(advancedFormSet);
  advanced.head.FormId = 0x3000;
  advanced.head.TitleToken = 0x30;
  advanced.head.Flags = PAGE_FLAG_TOP_LEVEL;
  auto oneOf = Control(CONTROL_TYPE_ONE_OF, 0x31, 0x32, VAR_INDEX_SETUP, 0x2001);
  oneOf.failSafe = {0, 0};
  oneOf.optimized = {1, 0};
  // The extra entry numbered 2 carries the same two bytes as the optimized default, value 1.
  oneOf.extraDefaults = {{2, {1, 0}}};
  auto checkbox = Control(CONTROL_TYPE_CHECKBOX, 0x33, 0x34, VAR_INDEX_SETUP, 0x2002);
  // A checkbox value is one byte, unlike the two bytes of the one-of above.
  checkbox.failSafe = {0};
  checkbox.optimized = {1};
  checkbox.head.Flags |= CONTROL_FLAG_RESET_REQUIRED;
  advanced.controls = {oneOf, checkbox};
  builder.AddPage(advanced);

  // The first four entries match a row of kVariables in both GUID and name, so a rename there has
  // to be made here too.
  builder.AddSpecialGuid(kBootManagerGuid, u"BootManager", 0, SPECIAL_KIND_BOOT_OPTION);
  builder.AddSpecialGuid(kDriverManagerGuid, u"DriverManager", 0, SPECIAL_KIND_DRIVER_ORDER);
  builder.AddSpecialGuid(kLegacyOrderGuid, u"LegacyDev", 0, SPECIAL_KIND_BOOT_SELECTION);
  builder.AddSpecialGuid(kLegacyGroupDevicesGuid, u"LegacyGroupDevs", 0, SPECIAL_KIND_BOOT_SELECTION);
  builder.AddSpecialGuid(kGlobalVariableGuid, u"PlatformLangCodes", 0, SPECIAL_KIND_LANGUAGE);
  builder.AddSpecialGuid(kDriverHealthGuid, u"DriverHealth", 0, SPECIAL_KIND_DRIVER_HEALTH_COUNT);
  return builder.Build();
}

}  // namespace emu::board
