// Goto destinations by REF length, with missing targets and a cycle of REFs between form sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/ExpressionEval.h"
#include "engine/GotoTargets.h"
#include "platform/Protocol/DevicePathToText.h"
#include "tests/engine/CallbacksBoardFixture.h"

namespace cbtest {
namespace {

using tools::IfrBuilder;

constexpr EFI_GUID kGotoFormSet = {0x2468ACE0, 0x1357, 0x49BD, {0x8A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71}};
constexpr EFI_GUID kUnknownFormSet = {0x2468ACE0, 0x1357, 0x49BD, {0x8A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x72}};

// The emulator has no Device Path To Text protocol; this one writes a path's bytes in hex,
// which is all a match of device-path texts needs.
CHAR16 *EFIAPI HexPathText(const EFI_DEVICE_PATH_PROTOCOL *Path, BOOLEAN, BOOLEAN) {
  std::u16string text;
  const UINT8 *at = reinterpret_cast<const UINT8 *>(Path);
  for (int nodes = 0; nodes < 64; ++nodes) {
    UINT16 length = static_cast<UINT16>(at[2] | (at[3] << 8));
    if (length < 4) break;
    for (UINT16 i = 0; i < length; ++i) text += u"0123456789ABCDEF"[at[i] >> 4], text += u"0123456789ABCDEF"[at[i] & 15];
    if (at[0] == END_DEVICE_PATH_TYPE) break;
    at += length;
  }
  CHAR16 *out = static_cast<CHAR16 *>(AllocateZeroPool((text.size() + 1) * sizeof(CHAR16)));
  std::copy(text.begin(), text.end(), out);
  return out;
}
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL gHexPathText = {HexPathText, HexPathText};

class GotoTest : public BoardCallbackTest {
 protected:
  void InstallExtra() override {
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &gEfiDevicePathToTextProtocolGuid, EFI_NATIVE_INTERFACE, &gHexPathText),
              EFI_SUCCESS);
    tools::StringTable strings;
    EFI_STRING_ID t = strings.Add("goto"), dp = strings.Add("VenHw(00000000-0000-0000-0000-000000000000)");
    EFI_STRING_ID driverPath = strings.Add(CallbackDriverPathText());
    IfrBuilder b;
    b.FormSet(kGotoFormSet, t, t);
    b.Form(1, t);
    b.Ref({t, 0, 0x700, 0, 0, 0}, 2);                                                     // REF
    b.Ref2({t, 0, 0x701, 0, 0, 0}, 2, 0x720);                                             // REF2
    b.Ref3({t, 0, 0x702, 0, 0, 0}, 1, emu::board::kQLimit, emu::board::kBoardCallbackFormSetGuid);  // REF3 elsewhere
    b.Ref3({t, 0, 0x703, 0, 0, 0}, 2, 0x720, kUnknownFormSet);                            // REF3, no such form set
    b.Ref4({t, 0, 0x704, 0, 0, 0}, 2, 0x720, kGotoFormSet, dp);                           // REF4, no driver matches
    b.Ref5({t, 0, 0x705, 0, 0, 0}).With([](IfrBuilder &q) {                               // REF5: 13 bytes, the
      q.Default(EFI_HII_DEFAULT_CLASS_STANDARD, tools::IfrValue::Ref(0x720, 2, kGotoFormSet, 0));  // value refers
    });
    const EFI_GUID &callback = emu::board::kBoardCallbackFormSetGuid;
    b.Ref4({t, 0, 0x706, 0, 0, 0}, 1, emu::board::kQLimit, callback, driverPath);         // REF4 to a driver's form
    b.Ref4({t, 0, 0x707, 0, 0, 0}, 9, 0, callback, driverPath);                           // its form 9: none
    b.Ref5({t, 0, 0x708, 0, 0, 0}).With([&](IfrBuilder &q) {                              // REF5 by device path
      q.Default(EFI_HII_DEFAULT_CLASS_STANDARD, tools::IfrValue::Ref(emu::board::kQLimit, 1, callback, driverPath));
    });
    b.EndScope();
    b.Form(2, t);
    b.NumericU8({t, 0, 0x720, 0, 0, 0}, 0, 1);
    b.Ref3({t, 0, 0x721, 0, 0, 0}, 1, 0, kGotoFormSet);                                   // back to form 1: a cycle
    b.EndScope();
    b.EndScope();
    handle_ = InstallFormSet(kGotoFormSet, b.Finish(), strings);
  }
  // The device-path text of the callback driver, as the engine converts it.
  static std::string CallbackDriverPathText() {
    EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
    CHAR16 *text = nullptr;
    EXPECT_EQ(GetHandleDevicePath(emu::board::BoardCallbackDriver().hiiHandle, &path), EFI_SUCCESS);
    EXPECT_EQ(DevicePathToText(path, &text), EFI_SUCCESS);
    std::string ascii;
    for (const CHAR16 *c = text; c != nullptr && *c != 0; ++c) ascii.push_back(static_cast<char>(*c));
    FreePool(text);
    return ascii;
  }
  struct Row {
    uint16_t question;
    uint32_t destination;
    uint16_t targetQuestion;
  };
  std::vector<Row> Rows() {
    UINT64 own = reinterpret_cast<UINT64>(handle_);
    uint32_t form1 = PageOf(own, 1), form2 = PageOf(own, 2), callback = CallbackPage();
    return {
        {0x700, form2, 0},                      // the parser's destination stays
        {0x701, form2, 0x720},                  // and the target question
        {0x702, callback, emu::board::kQLimit}, // another form set's form
        {0x703, form2, 0x720},                  // unknown form set: the form of the own form set
        {0x704, form1, 0x720},                  // no driver's device path matches: the goto's page
        {0x705, form2, 0x720},                  // the question's reference value
        {0x706, callback, emu::board::kQLimit}, // the form of the driver whose device path matches
        {0x707, callback, 0},                   // no such form there: the driver's first page
        {0x708, callback, emu::board::kQLimit}, // the reference value names the driver's form
    };
  }
  void ExpectRows(uint32_t form1) {
    for (const Row &row : Rows()) {
      SCOPED_TRACE(testing::Message() << "question " << std::hex << row.question);
      CONTROL_INFO *ref = Ref(form1, row.question);
      EXPECT_EQ(ref->DestinationPage, row.destination);
      EXPECT_EQ(ref->RefQuestionId, row.targetQuestion);
    }
  }
  uint32_t PageOf(UINT64 handle, uint16_t formId) {
    for (uint32_t p = 0; p < GetPageCount(); ++p) {
      PAGE_INFO *page = GetPageInfo(p);
      if (page != nullptr && page->HiiHandle == handle && page->FormId == formId) return p;
    }
    ADD_FAILURE() << "no form " << formId;
    return 0;
  }
  CONTROL_INFO *Ref(uint32_t page, uint16_t questionId) {
    uint32_t position = 0;
    EXPECT_EQ(FindControlByQuestionId(page, questionId, &position), EFI_SUCCESS);
    return ::GetPageControl(GetPageInfo(page), position);
  }
  EFI_HII_HANDLE handle_ = nullptr;
};

// The join of the page list resolves every goto through lookups built for it; one goto at a
// time, each lookup walks the pages. Both give the same destinations.
TEST_F(GotoTest, EachRefLengthFindsItsDestination) {
  uint32_t form1 = PageOf(reinterpret_cast<UINT64>(handle_), 1), callback = CallbackPage();
  ExpectRows(form1);
  EXPECT_EQ(GetPageInfo(callback)->ParentPageIndex, form1);   // placed under the goto's page

  for (const Row &row : Rows()) ASSERT_EQ(ResolveGotoTarget(form1, Ref(form1, row.question)), EFI_SUCCESS);
  ExpectRows(form1);
  EXPECT_EQ(ResolveGotoTarget(form1, Control(emu::board::kQLimit)), EFI_UNSUPPORTED);   // no REF
}

TEST_F(GotoTest, RefCycleLeavesNoCircleOfParents) {
  UINT64 own = reinterpret_cast<UINT64>(handle_);
  uint32_t form1 = PageOf(own, 1), form2 = PageOf(own, 2);
  ResolveAllGotoTargets();
  EXPECT_EQ(Ref(form2, 0x721)->DestinationPage, form1);
  // Walking up from either page ends.
  for (uint32_t start : {form1, form2}) {
    uint32_t at = start, steps = 0;
    while (GetPageInfo(at)->ParentPageIndex != 0 && steps++ < GetPageCount()) at = GetPageInfo(at)->ParentPageIndex;
    EXPECT_LE(steps, GetPageCount()) << "page " << start;
  }
}

}  // namespace
}  // namespace cbtest
