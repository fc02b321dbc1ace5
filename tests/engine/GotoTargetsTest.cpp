// Goto destinations by REF length, with missing targets and a cycle of REFs between form sets.
#include <gtest/gtest.h>

#include "engine/GotoTargets.h"
#include "tests/engine/CallbacksBoardFixture.h"

namespace cbtest {
namespace {

using tools::IfrBuilder;

constexpr EFI_GUID kGotoFormSet = {0x2468ACE0, 0x1357, 0x49BD, {0x8A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71}};
constexpr EFI_GUID kUnknownFormSet = {0x2468ACE0, 0x1357, 0x49BD, {0x8A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x72}};

class GotoTest : public BoardCallbackTest {
 protected:
  void InstallExtra() override {
    tools::StringTable strings;
    EFI_STRING_ID t = strings.Add("goto"), dp = strings.Add("VenHw(00000000-0000-0000-0000-000000000000)");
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
    b.EndScope();
    b.Form(2, t);
    b.NumericU8({t, 0, 0x720, 0, 0, 0}, 0, 1);
    b.Ref3({t, 0, 0x721, 0, 0, 0}, 1, 0, kGotoFormSet);                                   // back to form 1: a cycle
    b.EndScope();
    b.EndScope();
    handle_ = InstallFormSet(kGotoFormSet, b.Finish(), strings);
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

TEST_F(GotoTest, EachRefLengthFindsItsDestination) {
  UINT64 own = reinterpret_cast<UINT64>(handle_);
  uint32_t form1 = PageOf(own, 1), form2 = PageOf(own, 2), callback = CallbackPage();
  struct Row {
    uint16_t question;
    uint32_t destination;
    uint16_t targetQuestion;
  } rows[] = {
      {0x700, form2, 0},                      // the parser's destination stays
      {0x701, form2, 0x720},                  // and the target question
      {0x702, callback, emu::board::kQLimit}, // another form set's form
      {0x703, form2, 0x720},                  // unknown form set: the form of the own form set
      {0x704, form1, 0x720},                  // no driver's device path matches: the goto's page
      {0x705, form2, 0x720},                  // the question's reference value
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << "question " << std::hex << row.question);
    CONTROL_INFO *ref = Ref(form1, row.question);
    ASSERT_EQ(ResolveGotoTarget(form1, ref), EFI_SUCCESS);
    EXPECT_EQ(ref->DestinationPage, row.destination);
    EXPECT_EQ(ref->RefQuestionId, row.targetQuestion);
  }
  EXPECT_EQ(GetPageInfo(callback)->ParentPageIndex, form1);   // placed under the goto's page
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
