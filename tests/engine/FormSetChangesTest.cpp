// Form sets that change while setup runs: the HII Database's notifications queued, reduced and
// applied as the main loop applies them, on the emulated machine with form sets made by the IFR
// builder.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "emulator/machine/Machine.h"
#include "engine/FormSetChanges.h"
#include "engine/FormSetJoin.h"
#include "engine/FormSetNotifications.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/RefreshEvents.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "frontend/FrontEndServices.h"
#include "platform/Protocol/HiiDatabase.h"
#include "tests/support/ParsedEngineState.h"
#include "tests/support/SmallSetupMachine.h"
#include "tools/ifr/IfrBuilder.h"

// The front end's side, played here: menu tabs are the page indices, reopened forms are noted.
static std::vector<UINT32> gReopened;
PAGE_NODE *FindMenuTabByForm(UINT32 PageIndex) { return reinterpret_cast<PAGE_NODE *>((UINTN)PageIndex); }
PAGE_NODE *OpenFormByIndex(UINT32 PageIndex) {
  gReopened.push_back(PageIndex);
  return nullptr;
}

namespace {

using tools::IfrBuilder;
using tools::IfrValue;

constexpr EFI_GUID kFormSet = {0x51515151, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};
constexpr EFI_GUID kStore = {0x52525252, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 8}};
constexpr EFI_GUID kListGuid = {0x53535353, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 9}};
constexpr EFI_GUID kRefreshGroup = {0x54545454, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 10}};

// Form 1: a checkbox (refreshed by an event group), a goto to form 2 and, when asked, one to
// form 3; form 2: `form2Texts` texts; form 3 when asked.
tools::Bytes Forms(EFI_STRING_ID prompt, int form2Texts = 1, bool form3 = false) {
  IfrBuilder b;
  b.FormSet(kFormSet, 1, 2).Varstore(kStore, 1, 8, "Store");
  b.Form(1, 3);
  b.Checkbox({prompt, 5, 0x100, 1, 0, 0}).With([](IfrBuilder &s) { s.RefreshId(kRefreshGroup); });
  b.Ref({6, 7, 0x101, 0, 0, 0}, 2);
  if (form3) b.Ref({8, 9, 0x102, 0, 0, 0}, 3);
  b.EndScope();
  b.Form(2, 10);
  for (int i = 0; i < form2Texts; ++i) b.Text((EFI_STRING_ID)(11 + i), 0);
  b.EndScope();
  if (form3) b.Form(3, 20).Text(21, 0).EndScope();
  return b.Finish();
}

tools::Bytes List(const tools::Bytes &forms, EFI_GUID guid = kListGuid) {
  tools::PackageListBuilder list(guid);
  list.AddForms(forms);
  return list.Build();
}

class FormSetChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<emu::Machine>(testsupport::SmallSetupMachineOptions());
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
    handle_ = Install(List(Forms(4)));
    ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
    ASSERT_EQ(BuildVariableCache(nullptr, nullptr), EFI_SUCCESS);
    pages_ = PagesOf(handle_);
    ASSERT_EQ(pages_.size(), 2u);
    pageCount_ = GetPageCount();
    ASSERT_EQ(gDynamicPageCount, 1u);
    gReopened.clear();
  }
  void TearDown() override {
    FreePool(gRemovedMenuTabs);
    gRemovedMenuTabs = nullptr;
    gRemovedMenuTabCount = 0;
    gReopenRequest = {};
    gCurrentPageIndex = 0;
    testsupport::FreeParsedEngineState();
  }
  EFI_HII_HANDLE Install(const tools::Bytes &list) {
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, (EFI_HII_PACKAGE_LIST_HEADER *)list.data(), nullptr, &handle),
              EFI_SUCCESS);
    return handle;
  }
  void Update(EFI_HII_HANDLE handle, const tools::Bytes &list) {
    ASSERT_EQ(gHiiDatabase->UpdatePackageList(gHiiDatabase, handle, (EFI_HII_PACKAGE_LIST_HEADER *)list.data()),
              EFI_SUCCESS);
  }
  // Page indices of the handle's pages, in page order.
  std::vector<UINT32> PagesOf(EFI_HII_HANDLE handle) {
    std::vector<UINT32> pages;
    for (UINT32 i = 1; i < GetPageCount(); ++i) {
      PAGE_INFO *page = GetPageInfo(i);
      if (page != nullptr && page->HiiHandle == (UINT64)(UINTN)handle) pages.push_back(i);
    }
    return pages;
  }
  // Page records are packed: fields are read by value.
  UINT64 HandleOf(UINT32 page) { return GetPageInfo(page)->HiiHandle; }
  UINT16 ParentOf(UINT32 page) { return GetPageInfo(page)->ParentPageIndex; }
  CONTROL_INFO *Control(UINT32 page, UINT32 position) { return ::GetPageControl(GetPageInfo(page), position); }
  UINT64 StoredCount() {
    UINT64 count = 0;
    UINTN size = sizeof count;
    EFI_GUID guid = {0xB63BF800, 0xF267, 0x4F55, {0x92, 0x17, 0xE9, 0x7F, 0xB3, 0xB6, 0x98, 0x46}};
    EXPECT_EQ(gRT->GetVariable((CHAR16 *)u"DynamicPageCount", &guid, nullptr, &size, &count), EFI_SUCCESS);
    return count;
  }
  // Whether an address lies in the package copy that the handle's entry holds now.
  bool InEntryPackage(UINT64 address) {
    FORMSET_ENTRY *entry = FindFormSetEntry((UINT64)(UINTN)handle_);
    return entry != nullptr && entry->Package != nullptr && address >= (UINT64)(UINTN)entry->Package &&
           address < (UINT64)(UINTN)(entry->Package + entry->PackageSize);
  }
  UINTN LiveRefreshEvents() {
    UINTN live = 0;
    for (UINTN i = 0; gRefreshEvents != nullptr && i < gRefreshEventCount; ++i) live += gRefreshEvents[i].Event != nullptr;
    return live;
  }
  UINT32 RootGotosOf(EFI_HII_HANDLE handle) {
    PAGE_INFO *root = GetPageInfo(0);
    UINT32 gotos = 0;
    for (UINT32 c = 0; c < root->ControlCount; ++c) {
      CONTROL_INFO *control = ::GetPageControl(root, c);
      gotos += control != nullptr && control->ControlType == CONTROL_TYPE_REF && control->HiiHandle == (UINT64)(UINTN)handle;
    }
    return gotos;
  }

  std::unique_ptr<emu::Machine> machine_;
  EFI_HII_HANDLE handle_ = nullptr;
  std::vector<UINT32> pages_;
  UINT32 pageCount_ = 0;
};

TEST_F(FormSetChanges, SplittingAndJoiningAgainGivesTheSameLists) {
  GetPageInfo(pages_[1])->ParentPageIndex = 77;  // a change made in the joined list is kept
  auto copy = [](const UINT8 *list, UINTN size) { return std::vector<UINT8>(list, list + size); };
  std::vector<UINT8> pageList = copy(gPageList, gPageListSize), variables = copy(gVariableList, gVariableListSize),
                     formSets = copy(gFormSetGuidList, gFormSetGuidListSize);
  ASSERT_EQ(SplitSetupTables(), EFI_SUCCESS);
  ASSERT_EQ(FinishFormSetGuidList(), EFI_SUCCESS);
  ASSERT_EQ(FinishVariableList(), EFI_SUCCESS);
  ASSERT_EQ(FinishPageList(), EFI_SUCCESS);
  EXPECT_EQ(copy(gPageList, gPageListSize), pageList);
  EXPECT_EQ(copy(gVariableList, gVariableListSize), variables);
  EXPECT_EQ(copy(gFormSetGuidList, gFormSetGuidListSize), formSets);
  EXPECT_EQ(ParentOf(pages_[1]), 77);
}

TEST_F(FormSetChanges, AReplacedFormSetIsParsedOnceIntoItsOldPages) {
  EXPECT_EQ(LiveRefreshEvents(), 1u);
  // Records of handle 0 that are live: the first one (the root page's empty entries name it)
  // and the root page's own; the reparse must not take them.
  auto rootRecords = [] {
    std::vector<UINT8> bytes(gControlData, gControlData + sizeof(CONTROL_INFO));
    PAGE_INFO *root = GetPageInfo(0);
    for (UINT32 c = 0; c < root->ControlCount; ++c) {
      const UINT8 *control = (const UINT8 *)::GetPageControl(root, c);
      bytes.insert(bytes.end(), control, control + sizeof(CONTROL_INFO));
    }
    return bytes;
  };
  std::vector<UINT8> root = rootRecords();
  Update(handle_, List(Forms(40)));  // a removal and an addition of the forms package
  ASSERT_NE(gPackageNotifications, nullptr);
  EXPECT_EQ(gPackageNotifications->Count, 2u);
  HandlePackageNotifications();
  EXPECT_EQ(gPackageNotifications->Count, 0u);
  EXPECT_FALSE(gPackageNotificationPending);

  EXPECT_EQ(PagesOf(handle_), pages_);
  EXPECT_EQ(GetPageCount(), pageCount_);
  CONTROL_INFO *checkbox = Control(pages_[0], 0);
  EXPECT_EQ(checkbox->PromptToken, 40);  // the new forms
  EXPECT_EQ(checkbox->PageIndex, pages_[0]);
  EXPECT_TRUE(InEntryPackage(checkbox->OpcodeAddress));
  EXPECT_EQ(Control(pages_[0], 1)->DestinationPage, pages_[1]);
  EXPECT_EQ(ParentOf(pages_[1]), pages_[0]);
  EXPECT_EQ(Control(pages_[1], 0)->PageIndex, pages_[1]);
  EXPECT_EQ(LiveRefreshEvents(), 1u);  // the old question's event went, the new one's came
  EXPECT_EQ(RootGotosOf(handle_), 1u);
  EXPECT_EQ(rootRecords(), root);
  EXPECT_EQ(gDynamicPageCount, 1u);
  EXPECT_EQ(StoredCount(), 1u);
  EXPECT_FALSE(gReparseInProgress);
}

TEST_F(FormSetChanges, AListMadeAndRemovedBeforeTheLoopLeavesNoTrace) {
  EFI_GUID other = kListGuid;
  other.Data1 += 1;
  EFI_HII_HANDLE added = Install(List(Forms(4), other));
  ASSERT_EQ(gHiiDatabase->RemovePackageList(gHiiDatabase, added), EFI_SUCCESS);
  EXPECT_EQ(gPackageNotifications->Count, 2u);
  HandlePackageNotifications();
  EXPECT_EQ(gPackageNotifications->Count, 0u);
  EXPECT_EQ(GetPageCount(), pageCount_);
  EXPECT_EQ(gFormSetEntryCount, 2u);  // A's and the engine's own
  EXPECT_EQ(gDynamicPageCount, 1u);

  // Installed and left: a new form set of its own at the end of the pages.
  EFI_HII_HANDLE kept = Install(List(Forms(4), other));
  HandlePackageNotifications();
  std::vector<UINT32> pages = PagesOf(kept);
  EXPECT_EQ(pages, (std::vector<UINT32>{pageCount_, pageCount_ + 1}));
  EXPECT_EQ(Control(pages[0], 1)->DestinationPage, pages[1]);
  EXPECT_EQ(gDynamicPageCount, 2u);
  EXPECT_EQ(StoredCount(), 2u);
}

TEST_F(FormSetChanges, AFormSetRemovedForGoodLetsGoOfItsPackage) {
  gCurrentPageIndex = pages_[1];  // the front end shows its second page
  std::vector<CONTROL_INFO *> controls = {Control(pages_[0], 0), Control(pages_[0], 1), Control(pages_[1], 0)};
  ASSERT_EQ(gHiiDatabase->RemovePackageList(gHiiDatabase, handle_), EFI_SUCCESS);
  HandlePackageNotifications();
  for (UINT32 page : pages_) EXPECT_EQ(HandleOf(page), PAGE_REMOVED_HANDLE);
  for (CONTROL_INFO *control : controls) {
    EXPECT_EQ(control->HiiHandle, 0u);
    EXPECT_EQ(control->OpcodeAddress, 0u);
    EXPECT_EQ(control->ConditionAddress, 0u);
  }
  EXPECT_EQ(LiveRefreshEvents(), 0u);
  FORMSET_ENTRY *entry = FindFormSetEntry((UINT64)(UINTN)handle_);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Package, nullptr);
  for (UINT32 v = 0; v < GetVariableCount(); ++v) EXPECT_NE(GetVariableInfo(v)->HiiHandle, (UINT64)(UINTN)handle_) << v;
  // The front end hears of both menu tabs and of the page it shows.
  ASSERT_EQ(gRemovedMenuTabCount, 2u);
  EXPECT_EQ(gRemovedMenuTabs[0], FindMenuTabByForm(pages_[0]));
  EXPECT_EQ(gRemovedMenuTabs[1], FindMenuTabByForm(pages_[1]));
  EXPECT_EQ(gReopenRequest.HiiHandle, (UINT64)(UINTN)handle_);
  EXPECT_EQ(gReopenRequest.FormId, 2);
  EXPECT_EQ(gReopenRequest.Pending, 1);
  EXPECT_EQ(gDynamicPageCount, 0u);
  EXPECT_EQ(StoredCount(), 0u);

  // It never comes back: the next application of pending changes leaves pages without a form
  // set, and the front end is sent to the page that lists the form sets.
  gDefaultParentPage = 0;
  EXPECT_EQ(ApplyPendingFormChanges(), EFI_SUCCESS);
  for (UINT32 page : pages_) EXPECT_EQ(HandleOf(page), 0u);
  EXPECT_EQ(gReopened, std::vector<UINT32>{0});
  EXPECT_EQ(gReopenRequest.Pending, 0);
}

TEST_F(FormSetChanges, AFormThatChangedShapeOrIsNewGoesToTheEnd) {
  // Form 1 gains a goto to form 3 and form 2 a second text (other control counts), form 3 is
  // new: all three are appended, and the removed pages that nothing took are left without a
  // form set.
  Update(handle_, List(Forms(4, 2, true)));
  HandlePackageNotifications();
  std::vector<UINT32> pages = PagesOf(handle_);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages, (std::vector<UINT32>{pageCount_, pageCount_ + 1, pageCount_ + 2}));
  for (UINT32 old : pages_) EXPECT_EQ(HandleOf(old), 0u);  // nothing took them
  EXPECT_EQ(Control(pages[0], 1)->DestinationPage, pages[1]);
  EXPECT_EQ(Control(pages[0], 2)->DestinationPage, pages[2]);
  EXPECT_EQ(ParentOf(pages[2]), pages[0]);

}

TEST_F(FormSetChanges, AFormThatKeepsItsShapeKeepsItsPlaceAmongNewOnes) {
  // Form 2 keeps its count; form 1 gains a goto (new shape), form 3 is new: form 1 and form 3
  // go to the end, form 2 stays, and the gotos follow each page where it went.
  Update(handle_, List(Forms(4, 1, true)));
  HandlePackageNotifications();
  std::vector<UINT32> pages = PagesOf(handle_);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0], pages_[1]);  // form 2 in its old place
  UINT32 form1 = pageCount_, form3 = pageCount_ + 1;
  EXPECT_EQ(pages[1], form1);
  EXPECT_EQ(pages[2], form3);
  EXPECT_EQ(+GetPageInfo(form1)->FormId, 1);
  EXPECT_EQ(Control(form1, 1)->DestinationPage, pages_[1]);
  EXPECT_EQ(Control(form1, 2)->DestinationPage, form3);
  EXPECT_EQ(ParentOf(pages_[1]), form1);
  EXPECT_EQ(Control(pages_[1], 0)->PageIndex, pages_[1]);
  EXPECT_EQ(HandleOf(pages_[0]), 0u);
}

TEST_F(FormSetChanges, TwoQueuedRemovalsOfOneListCountOnce) {
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(FormPackageNotify(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, handle_, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK),
              EFI_SUCCESS);
  EXPECT_EQ(ReducePackageNotifications(), EFI_SUCCESS);
  EXPECT_EQ(gPackageNotifications->Count, 1u);
  HandlePackageNotifications();
  EXPECT_EQ(gDynamicPageCount, 0u);
  // A reduction that leaves nothing answers so.
  EFI_HII_HANDLE unknown = reinterpret_cast<EFI_HII_HANDLE>(0x777);
  ASSERT_EQ(FormPackageNotify(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, unknown, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK),
            EFI_SUCCESS);
  EXPECT_EQ(ReducePackageNotifications(), EFI_ABORTED);
}

TEST_F(FormSetChanges, TheShownPageRemovedComesBackAndIsReopened) {
  gCurrentPageIndex = pages_[0];
  // The forms go first (the loop sees the removal alone) ...
  ASSERT_EQ(FormPackageNotify(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, handle_, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK),
            EFI_SUCCESS);
  HandlePackageNotifications();
  EXPECT_TRUE(gReparseInProgress);
  EXPECT_EQ(gReopenRequest.Pending, 1);
  EXPECT_TRUE(gReopened.empty());
  // ... and come back with the next update, whose removal is the same one again.
  Update(handle_, List(Forms(4)));
  HandlePackageNotifications();
  EXPECT_EQ(PagesOf(handle_), pages_);
  EXPECT_EQ(gReopened, std::vector<UINT32>{pages_[0]});
  EXPECT_EQ(gReopenRequest.Pending, 0);
  EXPECT_EQ(gDynamicPageCount, 1u);
  EXPECT_FALSE(gReparseInProgress);
}

TEST_F(FormSetChanges, FormsAddedWithoutARemovalReplaceThePagesInPlace) {
  // An addition alone (its removal was never seen): the old pages go as for a removal first.
  ASSERT_EQ(FormPackageNotify(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, handle_, EFI_HII_DATABASE_NOTIFY_ADD_PACK),
            EFI_SUCCESS);
  HandlePackageNotifications();
  EXPECT_EQ(PagesOf(handle_), pages_);
  EXPECT_EQ(GetPageCount(), pageCount_);
  EXPECT_EQ(RootGotosOf(handle_), 1u);
  EXPECT_EQ(gDynamicPageCount, 1u);
}

}  // namespace
