// The control base's style attributes: what each number sets, the walk's order and end, and
// values of every size the lists may carry.
#include <string>

#include "emulator/board/BoardImages.h"
#include "emulator/core/Core.h"
#include "gui/CursorWidget.h"
#include "gui/ImageCache.h"
#include "tests/gui/controls/ControlFixture.h"

namespace {

using controltest::CPropertyList;

// Property lists go into one control through ApplyStyleProperties, and the results are read back
// from the control's fields, its frame view and its content view; the hover test drives the view
// directly instead. The control is created under content_ before a test body runs and dropped
// before the base fixture comes down. Within one test it is reused, so numbers, ids and GUIDs from
// an earlier apply still stand when a later list does not mention them, whereas texts do not. The
// image tests build on the same fixture and add an image provider and the image cache.
class ControlStyle : public controltest::ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    // Make leaves the creator's reference with the test, so the pointer stays valid until Drop
    // releases it in TearDown.
    control_ = Make(content_);
  }
  void TearDown() override {
    // The control has to go while the view tree around it still exists, because Drop takes its
    // view out of the parent before releasing it.
    Drop(control_);
    ControlFixture::TearDown();
  }
  // Null turns into a visible marker, because a string cannot be built from a null pointer and a
  // missing text must not compare equal to an empty one.
  std::u16string Text(const CHAR16 *Text) { return Text != nullptr ? (const char16_t *)Text : u"<none>"; }
  CControl *control_ = nullptr;
};

TEST_F(ControlStyle, NumbersThatStoreAValue) {
  // The slot is an address rather than a value, so it can be read after the apply has written to
  // it.
  struct Case {
    UINT32 attribute;
    UINT32 *slot;
  } cases[] = {
      {305, &control_->mTextColors[CONTROL_LOOK_NORMAL]},       {306, &control_->mBackgroundColors[CONTROL_LOOK_NORMAL]},
      {310, &control_->mFontSize},                              {312, &control_->mAlignment},
      {314, &control_->mTextColors[CONTROL_LOOK_FOCUS]},        {315, &control_->mTextColors[CONTROL_LOOK_INACTIVE]},
      {316, &control_->mTextColors[CONTROL_LOOK_HOVER]},        {317, &control_->mTextColors[CONTROL_LOOK_HOVER_FOCUS]},
      {336, &control_->mBackgroundColors[CONTROL_LOOK_FOCUS]},  {337, &control_->mBackgroundColors[CONTROL_LOOK_HOVER]},
      {338, &control_->mBackgroundColors[CONTROL_LOOK_HOVER_FOCUS]},
      {339, &control_->mBackgroundColors[CONTROL_LOOK_INACTIVE]},
      {340, &control_->mContainerParameters[0]},                {347, &control_->mContainerParameters[7]},
      {1000, &control_->mBorderColors[CONTROL_LOOK_NORMAL]},    {1002, &control_->mBorderColors[CONTROL_LOOK_INACTIVE]},
      {1004, &control_->mBorderColors[CONTROL_LOOK_HOVER_FOCUS]}, {1005, &control_->mFillColors[CONTROL_LOOK_NORMAL]},
      {1009, &control_->mFillColors[CONTROL_LOOK_HOVER_FOCUS]},  {1024, &control_->mSelectedTextColor},
  };
  for (const Case &c : cases) {
    CPropertyList list;
    // Adding the attribute number makes each value unique, so one that lands in the wrong slot is
    // noticed: 305 is 0x131 and stores 0xA0000131.
    list.U32(c.attribute, 0xA0000000u + c.attribute);
    control_->ApplyStyleProperties(list.Head());
    EXPECT_EQ(*c.slot, 0xA0000000u + c.attribute) << c.attribute;
  }
  // The view still carries the values of the first two cases. The later lists set colours for
  // other looks, such as 314 and 336, and those must not reach the view here.
  EXPECT_EQ(control_->GetView()->GetForegroundColor(), 0xA0000000u + 305);
  EXPECT_EQ(control_->GetView()->GetBackgroundColor(), 0xA0000000u + 306);

  // Icon references: GUIDs 377-381 and ids 382-386, in the icons' own order.
  const EFI_GUID guid = {0x11223344, 0x5566, 0x7788, {9, 10, 11, 12, 13, 14, 15, 16}};
  CPropertyList icons;
  // GUID and id are paired by the same offset: i = 4 gives attributes 381 and 386 and the id 44.
  for (UINT32 i = 0; i < CONTROL_ICONS; ++i) icons.Add(377 + i, &guid, 16).U16(382 + i, (UINT16)(40 + i));
  control_->ApplyStyleProperties(icons.Head());
  for (UINT32 i = 0; i < CONTROL_ICONS; ++i) {
    EXPECT_EQ(control_->mIcons[i].Id, 40 + i);
    EXPECT_EQ(control_->mIcons[i].Package.Data1, 0x11223344u);
  }
  // The inactive icon comes last, at index 4, while among the border colours inactive is third, at
  // 1002. The two orders cannot share an index.
  EXPECT_EQ(control_->mIcons[CONTROL_ICON_INACTIVE].Id, 44);
}

TEST_F(ControlStyle, ViewGeometryAndSwitches) {
  CView *view = control_->GetView(), *content = control_->GetContentView();
  CPropertyList list;
  // The position travels as unsigned bits, 0xFFFFFFF9 for -7, and has to come back as a signed
  // coordinate.
  list.U32(301, (UINT32)-7).U32(302, 20).U32(303, 130).U32(304, 35).U32(322, 6).U32(323, 4).U8(329, 128);
  list.U8(335, 1).U8(366, 1).U8(393, 1).U8(394, 1).U8(395, 1).U8(409, 1).U8(330, 1);
  control_->ApplyStyleProperties(list.Head());
  EXPECT_EQ(view->GetX(), -7);
  EXPECT_EQ(view->GetY(), 20);
  EXPECT_EQ(view->GetWidth(), 130);
  EXPECT_EQ(view->GetHeight(), 35);
  // One margin attribute reaches both views, but only the content view moves to it: the frame view
  // keeps the x of -7 from 301 while the content starts at 6.
  EXPECT_EQ(view->GetMarginX(), 6);
  EXPECT_EQ(content->GetMarginX(), 6);
  EXPECT_EQ(content->GetX(), 6);
  EXPECT_EQ(view->GetMarginY(), 4);
  EXPECT_EQ(content->GetY(), 4);
  EXPECT_EQ(view->GetAlpha(), 128);
  EXPECT_EQ(view->IsFocusable(), 1);
  EXPECT_EQ(view->GetHighlightPath(), 1);
  EXPECT_EQ(view->GetFill() + view->GetBorder() + view->GetShadow(), 3);
  EXPECT_EQ(view->GetForwardsCommands(), 1);
  // Attribute 330 only sets the flag; the height of 35 from 304 stands because nothing has sized
  // the view to its children yet.
  EXPECT_EQ(view->GetSizeToContentHeight(), 1);
  // Switches off again, and the size-to-content pair.
  CPropertyList off;
  // The first list left 335, 393 and 409 on, so these zeros show that the value decides, not the
  // mere presence of the record.
  off.U8(335, 0).U8(393, 0).U8(409, 0).U8(331, 1).U8(332, 1);
  control_->ApplyStyleProperties(off.Head());
  EXPECT_EQ(view->IsFocusable(), 0);
  EXPECT_EQ(view->GetFill(), 0);
  EXPECT_EQ(view->GetForwardsCommands(), 0);
  EXPECT_EQ(view->GetSizeToContentWidth(), 1);
  EXPECT_EQ(view->GetSizeToContent(), 1);
}

TEST_F(ControlStyle, OrderDuplicatesUnknownNumbersAndTheEnd) {
  CView *view = control_->GetView();
  // The width set by 303 stands until the view next sizes itself to its children.
  CPropertyList list;
  // Numbers 307 and 2000 stand before both 310 records, so a walk that stopped at either would
  // never store a font size.
  list.U32(303, 200).U8(331, 1).U32(307, 1).U32(2000, 5).U32(310, 12).U32(310, 14);
  control_->ApplyStyleProperties(list.Head());
  EXPECT_EQ(view->GetWidth(), 200);
  EXPECT_EQ(control_->mFontSize, 14u);  // the later record wins
  EXPECT_EQ(control_->mContainerParameters[0], 0xFFFFFFFFu);  // 340 absent: -1
  // The control keeps the address of the caller's list, not a copy.
  EXPECT_EQ(control_->mPropertyList, list.Head());

  // A record numbered 0xAFAFAFAF (or 0) ends the walk.
  for (UINT32 mark : {0xAFAFAFAFu, 0u}) {
    CPropertyList marked;
    // The 20 ahead of the mark is stored and the 30 behind it is never reached.
    marked.U32(310, 20).U32(mark, 0).U32(310, 30);
    control_->ApplyStyleProperties(marked.Head());
    EXPECT_EQ(control_->mFontSize, 20u) << mark;
  }
  // No list: the texts go, nothing else changes.
  CPropertyList titled;
  // Ten bytes are the five characters without a terminator.
  titled.Text(308, u"Title", 10);
  control_->ApplyStyleProperties(titled.Head());
  ASSERT_NE(control_->mTitle, nullptr);
  control_->ApplyStyleProperties(nullptr);
  EXPECT_EQ(control_->mTitle, nullptr);
  EXPECT_EQ(control_->mPropertyList, nullptr);
  // The 20 dates from the marked lists above; neither the titled list nor the null one touched it.
  EXPECT_EQ(control_->mFontSize, 20u);
}

TEST_F(ControlStyle, ValuesOfEverySize) {
  CView *view = control_->GetView();
  // Numbers are read by their own size and zero-extended.
  UINT8 one = 0xF0;
  // Read as little-endian this is 0x100000012, and a 32-bit field keeps the low half, 0x12.
  UINT8 eight[8] = {0x12, 0, 0, 0, 1, 0, 0, 0};
  UINT8 three[3] = {0x11, 0x22, 0x33};
  CPropertyList numbers;
  numbers.Add(310, &one, 1).Add(312, eight, 8).Add(305, three, 3).Add(302, &one, 1);
  control_->ApplyStyleProperties(numbers.Head());
  EXPECT_EQ(control_->mFontSize, 0xF0u);
  EXPECT_EQ(control_->mAlignment, 0x12u);
  EXPECT_EQ(control_->mTextColors[CONTROL_LOOK_NORMAL], 0x332211u);
  // Zero extension makes the byte 240; sign extension would have put the view at -16.
  EXPECT_EQ(view->GetY(), 0xF0);

  // Empty records are skipped; a two-byte switch counts as on when any byte is set.
  UINT16 high = 0x0100;
  CPropertyList empty;
  empty.Add(310, nullptr, 0).Add(301, nullptr, 0).Add(393, &high, 2).Add(367, nullptr, 0).Add(308, nullptr, 0);
  control_->ApplyStyleProperties(empty.Head());
  EXPECT_EQ(control_->mFontSize, 0xF0u);
  EXPECT_EQ(view->GetFill(), 1);
  EXPECT_EQ(Text(control_->mTitle), u"");

  // Texts are copied by their size and always terminated, also when the list's bytes are not.
  const char16_t unterminated[8] = {u'L', u'o', u'n', u'g', u'N', u'a', u'm', u'e'};
  CPropertyList texts;
  // The sizes are in bytes: 16 covers the eight characters with no terminator, 3 ends in the
  // middle of a character, and 26 is twelve characters plus their terminator.
  texts.Text(308, unterminated, 16).Text(309, u"S\u4E2D", 3).Text(313, u"file://a.png", 26);
  control_->ApplyStyleProperties(texts.Head());
  EXPECT_EQ(Text(control_->mTitle), u"LongName");
  // Three bytes: one character, the low byte of another, then the terminator.
  EXPECT_EQ(Text(control_->mFontName), u"S\u002D");
  EXPECT_EQ(Text(control_->mImagePaths[CONTROL_LOOK_NORMAL]), u"file://a.png");

  // GUIDs need their 16 bytes.
  const EFI_GUID guid = {0xCAFEF00D, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  CPropertyList shortGuid;
  // With 8 or 15 bytes the record is ignored as a whole, so not even Data1, which would fit, is
  // taken over.
  shortGuid.Add(368, &guid, 8).Add(378, &guid, 15);
  control_->ApplyStyleProperties(shortGuid.Head());
  EXPECT_EQ(control_->mImages[CONTROL_LOOK_FOCUS].Package.Data1, gSetupImagePackageGuid.Data1);
  EXPECT_EQ(control_->mIcons[CONTROL_ICON_FOCUS].Package.Data1, gSetupImagePackageGuid.Data1);
  CPropertyList fullGuid;
  // GUID and id attributes run in parallel from 367 and 372, so 368 pairs with 373 and 371 with
  // 376. The focus pair sends its GUID first, the other its id first.
  fullGuid.Add(368, &guid, 16).U16(373, 9).U16(376, 3).Add(371, &guid, 16);
  control_->ApplyStyleProperties(fullGuid.Head());
  EXPECT_EQ(control_->mImages[CONTROL_LOOK_FOCUS].Package.Data1, 0xCAFEF00Du);
  EXPECT_EQ(control_->mImages[CONTROL_LOOK_FOCUS].Id, 9);
  EXPECT_EQ(control_->mImages[CONTROL_LOOK_HOVER_FOCUS].Id, 3);
  EXPECT_EQ(control_->mImages[CONTROL_LOOK_HOVER_FOCUS].Package.Data1, 0xCAFEF00Du);
}

// Each apply frees the texts of the last one; colours, ids and GUIDs stay.
// The setup program's own images come from the board's image provider.
class ControlImages : public ControlStyle {
 protected:
  void SetUp() override {
    ControlStyle::SetUp();
    emu::board::InstallImageProvider();
  }
  // The control goes first, as its view may still show a cached bitmap; then the cache, and last
  // the provider that supplies the images.
  void TearDown() override {
    ControlStyle::TearDown();
    CImageCache::DestroyInstance();
    emu::board::UninstallImageProvider();
  }
  // Repeated lookups of an id give the same bitmap, so the tests can compare pointers instead of
  // pixels.
  CBitmap *PackageImage(UINT16 Id) { return CImageCache::GetInstance()->GetByPackageId(&gSetupImagePackageGuid, Id); }
};

TEST_F(ControlImages, ImagesAreShownAsTheirAttributesArrive) {
  CView *view = control_->GetView();
  // An id without the package GUID shows nothing until the GUID comes, in either order.
  CPropertyList guidOnly;
  guidOnly.Add(367, &gSetupImagePackageGuid, 16);
  control_->ApplyStyleProperties(guidOnly.Head());
  EXPECT_EQ(view->GetImage(), nullptr);  // id 0: nothing shown
  CPropertyList both;
  both.U16(372, CURSOR_IMAGE_HAND).Add(367, &gSetupImagePackageGuid, 16);
  control_->ApplyStyleProperties(both.Head());
  ASSERT_NE(view->GetImage(), nullptr);
  // Without this check the next one would also pass if both lookups ended at the placeholder.
  EXPECT_NE(view->GetImage(), CImageCache::GetInstance()->GetPlaceholder());
  EXPECT_EQ(view->GetImage(), PackageImage(CURSOR_IMAGE_HAND));
  // The last image attribute of the list decides; a path that cannot be loaded shows the
  // placeholder.
  CPropertyList later;
  // Attribute 373 belongs to the focus look, yet it changes the view's image on arrival. It has no
  // GUID record here, so the lookup uses the setup package GUID that look already holds.
  later.U16(373, CURSOR_IMAGE_ARROW).Text(326, u"file://missing.png", 36);
  control_->ApplyStyleProperties(later.Head());
  EXPECT_EQ(view->GetImage(), CImageCache::GetInstance()->GetPlaceholder());
  CPropertyList arrow;
  // The same two records in reverse order, so only their order can explain the different result.
  arrow.Text(326, u"file://missing.png", 36).U16(373, CURSOR_IMAGE_ARROW);
  control_->ApplyStyleProperties(arrow.Head());
  EXPECT_EQ(view->GetImage(), PackageImage(CURSOR_IMAGE_ARROW));
  EXPECT_EQ(control_->mImages[CONTROL_LOOK_FOCUS].Id, CURSOR_IMAGE_ARROW);
}

TEST_F(ControlImages, TheHandIsShownOverControlsThatReport) {
  CView *cursor = compositor_->mCursorView;
  ASSERT_NE(cursor, nullptr);
  CView *view = control_->GetView();
  // The hand needs a callback, a focusable control and user data that is neither 0 nor all ones;
  // each failing case breaks exactly one of these.
  struct Case {
    bool callback;
    UINT64 data;
    UINT8 focusable;
    bool hand;
  } cases[] = {{true, 5, 1, true}, {false, 5, 1, false}, {true, 0, 1, false}, {true, ~0ull, 1, false}, {true, 5, 0, false}};
  for (const Case &c : cases) {
    // Resetting the cursor keeps a hand left by an earlier case from passing for this one.
    cursor->SetImageById(&gSetupImagePackageGuid, CURSOR_IMAGE_ARROW);
    control_->SetCallback(c.callback ? controltest::RecordReport : nullptr);
    control_->SetUserData(c.data);
    control_->SetFocusable(c.focusable);
    view->OnHoverEnter(0, 0, 0, view);
    EXPECT_EQ(cursor->GetImage(), PackageImage(c.hand ? CURSOR_IMAGE_HAND : CURSOR_IMAGE_ARROW)) << c.data;
    view->OnHoverLeave(0, 0, 0, view);
    EXPECT_EQ(cursor->GetImage(), PackageImage(CURSOR_IMAGE_ARROW)) << c.data;
  }
}

TEST_F(ControlStyle, ReapplyingFreesTheEarlierTexts) {
  // The control was created before this mark, so only the lists and what the applies allocate are
  // counted.
  uint64_t mark = emu::core::PoolMark();
  {
    // The inner scope frees the lists' own records before the count, leaving only what the control
    // still holds.
    CPropertyList list;
    list.Text(308, u"One", 8).Text(309, u"Font", 10).Text(313, u"a", 4).Text(324, u"b", 4).Text(326, u"c", 4);
    list.Text(327, u"d", 4).U32(1001, 0xFF00FF00).U16(372, 5);
    control_->ApplyStyleProperties(list.Head());
    // The second apply replaces all six texts; any that were not freed first would show up in the
    // count below.
    control_->ApplyStyleProperties(list.Head());
    CPropertyList colourOnly;
    // A list without texts clears the last copies, so nothing should remain allocated while the
    // control is still alive.
    colourOnly.U32(316, 1);
    control_->ApplyStyleProperties(colourOnly.Head());
    EXPECT_EQ(control_->mTitle, nullptr);
    for (CHAR16 *path : control_->mImagePaths) EXPECT_EQ(path, nullptr);
    EXPECT_EQ(control_->mBorderColors[CONTROL_LOOK_FOCUS], 0xFF00FF00u);
    EXPECT_EQ(control_->mImages[CONTROL_LOOK_NORMAL].Id, 5);
  }
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u) << emu::core::DescribeLivePool(mark);
}

}  // namespace
