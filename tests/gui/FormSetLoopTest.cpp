// Form sets installed, changed and removed while the main loop runs: a scenario script puts
// package lists made by the IFR builder into the HII database at set times, and the loop applies
// each change between two iterations.
#include <filesystem>
#include <fstream>

#include "engine/FormSetChanges.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "tests/gui/LoopFixture.h"
#include "tests/support/ParsedEngineState.h"
#include "tools/ifr/IfrBuilder.h"

static std::vector<UINT32> gReopened;
PAGE_NODE *OpenFormByIndex(UINT32 PageIndex) {
  gReopened.push_back(PageIndex);
  return nullptr;
}

namespace {

constexpr EFI_GUID kDemoFormSet = {0x61616161, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};
constexpr EFI_GUID kDemoStore = {0x62626262, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 8}};
constexpr EFI_GUID kDemoList = {0x63636363, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 9}};

// Two forms (a checkbox and a goto, then a text), and with `extra` a third form of its own.
std::string WriteDemoList(const std::string &Name, bool Extra) {
  tools::IfrBuilder b;
  b.FormSet(kDemoFormSet, 1, 2).Varstore(kDemoStore, 1, 8, "Demo");
  b.Form(1, 3).Checkbox({4, 5, 0x100, 1, 0, 0}).Ref({6, 7, 0x101, 0, 0, 0}, 2).EndScope();
  b.Form(2, 8).Text(9, 0).EndScope();
  if (Extra) b.Form(3, 10).Text(11, 0).EndScope();
  tools::PackageListBuilder list(kDemoList);
  list.AddForms(b.Finish());
  tools::Bytes bytes = list.Build();
  std::string folder = std::string(GUI_TEST_OUTPUT_DIR) + "/formsets";
  std::filesystem::create_directories(folder);
  std::string path = folder + "/" + Name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
  return path;
}

class FormSetLoop : public guitest::LoopFixture {
 protected:
  void SetUp() override {
    LoopFixture::SetUp();
    ASSERT_EQ(ParseAllFormSets(), EFI_SUCCESS);
    ASSERT_EQ(BuildVariableCache(nullptr, nullptr), EFI_SUCCESS);
    gReopened.clear();
  }
  void TearDown() override {
    gCurrentPageIndex = 0;
    gReopenRequest = {};
    FreePool(gRemovedMenuTabs);
    gRemovedMenuTabs = nullptr;
    gRemovedMenuTabCount = 0;
    testsupport::FreeParsedEngineState();  // while the machine's pool is there
    LoopFixture::TearDown();
  }
  // The demo form set's pages, by their handles now.
  struct Pages {
    std::vector<UINT32> live, removed;
  };
  Pages DemoPages() {
    Pages pages;
    for (UINT32 i = 1; i < GetPageCount(); ++i) {
      PAGE_INFO *page = GetPageInfo(i);
      FORMSET_GUID_INFO *formSet = page == nullptr ? nullptr : GetFormSetGuidInfo(page->FormSetGuidIndex);
      if (formSet == nullptr || !EngineGuidEqual(&formSet->Guid, &kDemoFormSet)) continue;
      UINT64 handle = page->HiiHandle;
      if (handle == PAGE_REMOVED_HANDLE) pages.removed.push_back(i);
      else if (handle != 0) pages.live.push_back(i);
    }
    return pages;
  }
};

TEST_F(FormSetLoop, APackageListInstalledChangedAndRemovedDuringTheLoop) {
  std::string first = WriteDemoList("demo-two-forms.hii", false);
  std::string second = WriteDemoList("demo-three-forms.hii", true);
  UINT32 pages = GetPageCount();
  UINT64 dynamic = gDynamicPageCount;
  Script("wait 20\n"
         "formset-install demo " + first + "\n"
         "wait 20\n"
         "formset-update demo " + second + "\n"
         "wait 20\n"
         "formset-remove demo\n");
  // Looks at the tables every 10 ms, in the middle of each phase.
  std::vector<Pages> seen;
  std::vector<UINT64> counts;
  guitest::CTicker sampler([&] {
    seen.push_back(DemoPages());
    counts.push_back(gDynamicPageCount);
    // The front end shows the demo's second page once it is there.
    if (seen.back().live.size() >= 2 && gCurrentPageIndex == 0) gCurrentPageIndex = seen.back().live[1];
    if (seen.size() == 8) app_->mQuit = 1;
  });
  ASSERT_GE(app_->AddPeriodicTimer(&sampler, 10), 0);
  app_->Run();
  ASSERT_EQ(seen.size(), 8u);
  std::vector<UINT32> two = {pages, pages + 1}, three = {pages, pages + 1, pages + 2};
  // 10 ms: nothing yet; 30 ms: installed; 50 ms: changed in place, one form more; 70 ms: removed.
  EXPECT_TRUE(seen[0].live.empty());
  EXPECT_EQ(seen[2].live, two);
  EXPECT_EQ(seen[4].live, three);
  EXPECT_TRUE(seen[6].live.empty());
  EXPECT_EQ(seen[6].removed, three);  // until the list comes back or a change is applied
  EXPECT_EQ(counts[0], dynamic);
  EXPECT_EQ(counts[2], dynamic + 1);
  EXPECT_EQ(counts[4], dynamic + 1);
  EXPECT_EQ(counts[6], dynamic);
  // The page shown went with the change and was opened again in its place.
  EXPECT_EQ(gReopened, std::vector<UINT32>{pages + 1});
  // Its removal for good leaves the front end a request to leave it.
  EXPECT_EQ(gReopenRequest.Pending, 1);
  EXPECT_EQ(gReopenRequest.FormId, 2);
  EXPECT_EQ(gRemovedMenuTabCount, 0u);  // the front end here has no menu tabs
}

}  // namespace
