// The setup-data records: the compiled data's validation and walks (built with the setup-data
// builder, and corrupted), the control record lengths, the run-time pieces and their limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "emulator/board/BoardSetupData.h"
#include "engine/FormSetChanges.h"
#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace {

// A pool of the C heap and a console that records its text, so that the records can be tested
// without the machine.
std::set<void *> gLivePool;
// Output is appended, so a message printed twice shows up as doubled text. SetUp empties it,
// because this global outlives each test's fixture.
std::u16string gConsoleText;

// Notes each block in gLivePool, which lets TearDown see what was not freed. malloc does not clear
// the memory, so code under test cannot count on zeros. EFIAPI must stay on these fakes: they are
// called through the firmware tables, and another calling convention would mix up the arguments.
EFI_STATUS EFIAPI FakeAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  *Buffer = std::malloc(Size);
  gLivePool.insert(*Buffer);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeFreePool(VOID *Buffer) {
  gLivePool.erase(Buffer);
  std::free(Buffer);
  return EFI_SUCCESS;
}
// No other driver's protocol exists in this fake firmware.
EFI_STATUS EFIAPI FakeLocateProtocol(EFI_GUID *, VOID *, VOID **Interface) {
  // The output is cleared along with the error, so a caller never sees a stale pointer.
  if (Interface) *Interface = nullptr;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI FakeOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *Text) {
  gConsoleText += Text;
  return EFI_SUCCESS;
}

// Points gBS and gST at tables inside the fixture. Just three boot services and OutputString are
// filled in; the other entries are null, so code under test that starts to use another service
// needs a fake for it here.
class SetupDataRecords : public ::testing::Test {
 protected:
  // A page under construction from its empty 40-byte first allocation, which it returns.
  static std::vector<uint8_t> StartPage(UINT8 **Page, UINTN *Capacity, UINTN *Used) {
    PAGE_INFO head{};
    std::vector<uint8_t> first(PAGE_FIRST_ALLOCATION, 0);
    std::memcpy(first.data(), &head, sizeof(head));
    // The caller must pass a null page with capacity and used at 0, which makes this append the
    // first allocation. All 40 bytes become capacity, but only the 32-byte head counts as used, so
    // the first control offset lands directly behind the head.
    EXPECT_EQ(AppendToGrowableBuffer(Page, Capacity, Used, first.data(), first.size()), EFI_SUCCESS);
    return first;
  }
  void SetUp() override {
    bs_.AllocatePool = FakeAllocatePool;
    bs_.FreePool = FakeFreePool;
    bs_.LocateProtocol = FakeLocateProtocol;
    conOut_.OutputString = FakeOutputString;
    st_.ConOut = &conOut_;
    st_.BootServices = &bs_;
    gBS = &bs_;
    gST = &st_;
    gConsoleText.clear();
  }
  // The order matters: the pieces and tables are released while gBS still points to the fake pool,
  // then the pool is checked, and only then are the globals cleared. gReparseInProgress is reset
  // because a test that leaves it at 1 would change how the next one appends records.
  void TearDown() override {
    FreeGrowablePieces();
    ResetSetupDataTables();
    gReparseInProgress = 0;
    EXPECT_TRUE(gLivePool.empty());
    gBS = nullptr;
    gST = nullptr;
  }
  // gBS and gST point into these members, which die with the fixture; that is why TearDown sets
  // both pointers to null.
  EFI_BOOT_SERVICES bs_{};
  EFI_SYSTEM_TABLE st_{};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL conOut_{};
};

constexpr EFI_GUID kGuidA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

// Makes a control whose defaults are easy to tell apart: 0xA1 for fail-safe, 0xB2 for optimized
// and 0xC3 for the extra ones, so reading the wrong default shows in the value. The extra defaults
// get the ids 1, 2 and so on. A width of 0 leaves all of them empty.
setupdata::ControlSpec ControlWithDefaults(uint16_t type, size_t width, size_t extra, UINT64 handle = 0) {
  setupdata::ControlSpec control;
  control.head.ControlType = type;
  control.head.HiiHandle = handle;
  control.failSafe.assign(width, 0xA1);
  control.optimized.assign(width, 0xB2);
  for (size_t i = 0; i < extra; ++i) control.extraDefaults.push_back({static_cast<uint16_t>(i + 1), std::vector<uint8_t>(width, 0xC3)});
  return control;
}

// A small compiled image: root page with two controls, a second page, three variables, two
// form sets, one special record.
setupdata::SetupDataBuilder SmallImage() {
  // The builder is returned, not the bytes, because the tests also need LastLayout, which
  // describes the image of the last Build.
  setupdata::SetupDataBuilder builder;
  builder.SetFormSetGuid(kGuidA);
  builder.AddVariable(kGuidA, u"Setup", 7, VARIABLE_FLAG_EFI_VARSTORE, 32);
  builder.AddVariable(kGuidA, u"Second", 7, 0, 4);
  builder.AddVariable(kGuidA, u"Third", 3, 0, 2);
  setupdata::PageSpec root;
  root.controls = {ControlWithDefaults(CONTROL_TYPE_TEXT, 0, 0), ControlWithDefaults(CONTROL_TYPE_ONE_OF, 2, 1)};
  builder.AddPage(root);
  setupdata::PageSpec second;
  second.head.FormId = 0x2713;
  second.controls = {ControlWithDefaults(CONTROL_TYPE_NUMERIC, 4, 2)};
  builder.AddPage(second);
  builder.AddFormSet(kGuidA);
  // This second form set carries a form package length of 0x400, the value that is later read back
  // through package entry 0.
  builder.AddFormSet(gRootGotoFormSetGuid, 0, 0, 0x400);
  builder.AddSpecialGuid(kGuidA, u"BootOrder", 0, SPECIAL_KIND_BOOT_OPTION);
  return builder;
}

// The value is copied bytewise, so the offset need not be aligned. It goes in the machine's own
// byte order, the same in which the engine reads it.
void PutU32(std::vector<uint8_t> &data, size_t at, uint32_t value) { std::memcpy(data.data() + at, &value, 4); }
uint32_t ReadU32At(const std::vector<uint8_t> &data, size_t at) {
  uint32_t value;
  std::memcpy(&value, data.data() + at, 4);
  return value;
}

TEST_F(SetupDataRecords, ControlLengthsAndEightByteAlignment) {
  struct Case {
    size_t width, extra, length;
  };
  // A record is a 64-byte head, two defaults of the given width, and for each extra default a
  // 2-byte id plus its value. The last row is 64 + 2 * 4 + 2 * (2 + 4) = 84.
  const Case cases[] = {
      {0, 0, 64},            // no defaults
      {2, 1, 72},            // 2-byte ONE_OF with one DEFAULT: 64 + 4 + 4
      {1, 0, 66},
      {4, 2, 64 + 8 + 12},
  };
  std::vector<uint32_t> offsets;
  for (const auto &c : cases) {
    auto record = setupdata::SetupDataBuilder::ControlRecord(ControlWithDefaults(CONTROL_TYPE_ONE_OF, c.width, c.extra));
    ASSERT_EQ(record.size(), c.length) << "w=" << c.width << " n=" << c.extra;
    // The length has to follow from the record's own fields, since the engine gets no separate
    // size when it walks the control data.
    EXPECT_EQ(ControlRecordLength(reinterpret_cast<const CONTROL_INFO *>(record.data())), c.length);
    uint32_t offset = 0;
    ASSERT_EQ(AppendControlRecord(record.data(), record.size(), &offset), EFI_SUCCESS);
    EXPECT_EQ(offset % 8, 0u);
    EXPECT_EQ(std::memcmp(gControlData + offset, record.data(), record.size()), 0);
    offsets.push_back(offset);
  }
  // Only the third record needs padding behind it: it starts at 136 and is 66 bytes long, so it
  // ends at 202 and the next one moves up to 208.
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 64, 136, 208}));
}

TEST_F(SetupDataRecords, ControlDataGrowsPastItsFirstSizeAndReusesFreedRecordsOnReparse) {
  auto record = setupdata::SetupDataBuilder::ControlRecord(ControlWithDefaults(CONTROL_TYPE_ONE_OF, 2, 1, 0x1234));  // 72
  uint32_t offset = 0;
  // 56 records of 72 bytes take 4,032 bytes and still fit the first 4,096; the 57th needs 4,104
  // and forces the growth.
  for (int i = 0; i < 60; ++i) ASSERT_EQ(AppendControlRecord(record.data(), record.size(), &offset), EFI_SUCCESS);
  EXPECT_EQ(offset, 59u * 72);
  EXPECT_EQ(gControlDataPiece.Capacity, 8192u);  // 4,096 then one step of 4,096
  // Record 30 was written before the buffer grew, so its handle shows that the old content was
  // carried over. gControlData is read again here because growing can move the buffer, and an
  // older pointer into it would be stale.
  EXPECT_EQ(reinterpret_cast<CONTROL_INFO *>(gControlData + 30 * 72)->HiiHandle, 0x1234u);

  // A freed record (handle 0, freed page) of the same length is taken again during a reparse;
  // a live one of handle 0 (a root-page control) is not.
  reinterpret_cast<CONTROL_INFO *>(gControlData + 5 * 72)->HiiHandle = 0;
  // Record 5 comes earlier, has the right length and also handle 0. The search must pass over it
  // and take record 10, which proves that the freed page mark is tested and not the handle alone.
  reinterpret_cast<CONTROL_INFO *>(gControlData + 10 * 72)->HiiHandle = 0;
  reinterpret_cast<CONTROL_INFO *>(gControlData + 10 * 72)->PageIndex = CONTROL_FREED_PAGE;
  gReparseInProgress = 1;
  ASSERT_EQ(AppendControlRecord(record.data(), record.size(), &offset), EFI_SUCCESS);
  EXPECT_EQ(offset, 10u * 72);
  auto other = setupdata::SetupDataBuilder::ControlRecord(ControlWithDefaults(CONTROL_TYPE_ONE_OF, 0, 0));
  ASSERT_EQ(AppendControlRecord(other.data(), other.size(), &offset), EFI_SUCCESS);
  // The end of the data is still at 60 * 72 = 4,320, because the append before this one filled a
  // freed place and added nothing.
  EXPECT_EQ(offset, 60u * 72);  // no freed record of 64 bytes: appended
}

// A big form set appends tens of thousands of records and page offsets: the pieces double, so
// the buffers move a few times in all rather than once every fixed step.
TEST_F(SetupDataRecords, ControlDataAndPageOffsetsGrowByDoubling) {
  auto record = setupdata::SetupDataBuilder::ControlRecord(ControlWithDefaults(CONTROL_TYPE_ONE_OF, 2, 1, 0x1234));  // 72
  UINT8 *page = nullptr;
  UINTN capacity = 0, used = 0;
  StartPage(&page, &capacity, &used);
  // The sets collect the different buffer addresses. An address that the heap hands out again
  // counts once, so a set's size can be lower than the number of moves but not higher.
  std::set<const void *> recordBuffers, pageBuffers;
  const uint32_t count = 20000;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = 0;
    ASSERT_EQ(AppendControlRecord(record.data(), record.size(), &offset), EFI_SUCCESS);
    ASSERT_EQ(AppendToGrowableBuffer(&page, &capacity, &used, &offset, 4), EFI_SUCCESS);
    recordBuffers.insert(gControlDataPiece.Buffer);
    pageBuffers.insert(page);
  }
  EXPECT_EQ(gControlDataPiece.Used, count * 72u);
  // From 4,096, nine doublings give 2,097,152 bytes, enough for 20,000 * 72 = 1,440,000, so ten
  // buffers are the limit. Steps of a fixed 4,096 bytes would need about 352.
  EXPECT_LE(recordBuffers.size(), 10u);   // 4 KB doubled up to 1.4 MB
  EXPECT_LE(pageBuffers.size(), 12u);     // 40 bytes, 168, then doubled up to 80 KB
  // Bounds the unused space: the capacity stays below twice what is used, plus one growth step.
  EXPECT_LT(gControlDataPiece.Capacity, 2 * gControlDataPiece.Used + CONTROL_DATA_GROWTH);
  // Nobody sets the count by hand: each append to the page raises ControlCount, so it must equal
  // the number of offsets.
  EXPECT_EQ(reinterpret_cast<PAGE_INFO *>(page)->ControlCount, count);
  EXPECT_EQ(GetPageControlOffsets(reinterpret_cast<PAGE_INFO *>(page))[count - 1], (count - 1) * 72u);
  EXPECT_EQ(reinterpret_cast<CONTROL_INFO *>(gControlData + (count - 1) * 72u)->HiiHandle, 0x1234u);
  // This page belongs to the test and is not one of the pieces that TearDown releases; left out,
  // it would fail the empty-pool check there.
  FreePool(page);
}

TEST_F(SetupDataRecords, VariableListRefusesTheThreeHundredthWithOneMessage) {
  // The same record is added again and again, so the list does not refuse duplicates; only the
  // count limits it.
  VARIABLE_INFO variable = setupdata::SetupDataBuilder::MakeVariable(kGuidA, u"V", 7, 0, 1);
  for (UINT32 i = 0; i < MAX_SETUP_VARIABLES; ++i) {
    ASSERT_EQ(AppendVariableRecord(&variable), EFI_SUCCESS);
    ASSERT_EQ(gLastAddedVariableIndex, i);
  }
  // Checked before the refused append, so the text compared below can come from that one call
  // alone.
  EXPECT_TRUE(gConsoleText.empty());
  EXPECT_EQ(AppendVariableRecord(&variable), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(gConsoleText, u"Reached BVX Maximum supported variables\r\n");
  // The refused record leaves no trace: there are still 299 offsets of 4 bytes, and the last index
  // stays at 298.
  EXPECT_EQ(gVariableOffsetsPiece.Used / 4, 299u);
  EXPECT_EQ(gLastAddedVariableIndex, 298u);
}

TEST_F(SetupDataRecords, PageBuffersAndPageRecordsGrowByTheirSteps) {
  // A page under construction: 40 bytes, then 128-byte steps; each append counts a control.
  UINT8 *page = nullptr;
  UINTN capacity = 0, used = 0;
  std::vector<uint8_t> first = StartPage(&page, &capacity, &used);
  EXPECT_EQ(capacity, 40u);
  EXPECT_EQ(used, 32u);
  // Two offsets fill the page up to its 40 bytes. The third needs 44, so the capacity grows by 128
  // to 168.
  for (UINT32 offset : {0x10u, 0x20u, 0x30u}) ASSERT_EQ(AppendToGrowableBuffer(&page, &capacity, &used, &offset, 4), EFI_SUCCESS);
  EXPECT_EQ(capacity, 168u);
  EXPECT_EQ(used, 44u);
  EXPECT_EQ(reinterpret_cast<PAGE_INFO *>(page)->ControlCount, 3u);
  EXPECT_EQ(GetPageControlOffsets(reinterpret_cast<PAGE_INFO *>(page))[2], 0x30u);
  FreePool(page);

  // Lengths up to 4,096 take one block. Above that the step is the whole blocks in the length plus
  // one, so 5,000 gives 8,192, and an exact 8,192 gives 12,288, although an exact 4,096 stays at
  // one block.
  for (auto [length, step] : {std::pair<UINTN, UINTN>{100, 4096}, {4096, 4096}, {5000, 8192}, {8192, 12288}})
    EXPECT_EQ(PageRecordsGrowth(length), step) << length;

  // Entry 0 of the page offsets is held for the root page.
  std::vector<uint8_t> big(5000, 0);
  // The first record is 40 bytes long, which is why the second one starts at offset 40.
  ASSERT_EQ(AppendPageRecord(first.data(), 40), EFI_SUCCESS);
  ASSERT_EQ(AppendPageRecord(big.data(), big.size()), EFI_SUCCESS);
  // Three entries of 4 bytes: the one held for the root page and one for each appended record.
  EXPECT_EQ(gPageOffsetsPiece.Used, 12u);
  const UINT32 *offsets = reinterpret_cast<const UINT32 *>(gPageOffsetsPiece.Buffer);
  EXPECT_EQ(offsets[1], 0u);
  EXPECT_EQ(offsets[2], 40u);
  // The first record brings 4,096 bytes. The second would end at 5,040, so the buffer grows by the
  // step for a length of 5,000, which is 8,192.
  EXPECT_EQ(gPageRecordsPiece.Capacity, 4096u + 8192u);
}

TEST_F(SetupDataRecords, CompiledAndJoinedOffsetBases) {
  auto builder = SmallImage();
  auto data = builder.Build();
  // The layout is a reference into the builder and describes the Build above, so the builder has
  // to live as long as it is used.
  const auto &layout = builder.LastLayout();
  ASSERT_EQ(ValidateSetupData(data.data(), data.size()), EFI_SUCCESS);
  // Binding does not copy: the checks below find the getters' pointers inside this vector, so it
  // must stay alive and unmoved while they are used.
  BindCompiledSetupData(data.data(), data.size());

  // Compiled: pages from the header, controls from the control data, variables from their list.
  ASSERT_EQ(GetPageCount(), 2u);
  EXPECT_EQ(reinterpret_cast<UINT8 *>(GetPageInfo(1)), data.data() + layout.pageOffsets[1]);
  EXPECT_EQ(GetPageInfo(1)->FormId, 0x2713);
  CONTROL_INFO *control = GetPageControl(GetPageInfo(0), 1);
  // A control's place is the sum of two offsets: where the control data starts in the image, and
  // the control's own offset within that data.
  EXPECT_EQ(reinterpret_cast<UINT8 *>(control), data.data() + layout.controlDataOffset + layout.controlOffsets[0][1]);
  EXPECT_EQ(control->ControlType, CONTROL_TYPE_ONE_OF);
  EXPECT_EQ(ControlOptimizedDefault(control)[0], 0xB2);
  // The page has controls 0 and 1; an index equal to the count gives null and not the bytes behind
  // the list.
  EXPECT_EQ(GetPageControl(GetPageInfo(0), 2), nullptr);
  ASSERT_EQ(GetVariableCount(), 3u);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(GetVariableInfo(2)->Name)), u"Third");
  EXPECT_EQ(GetVariableInfo(3), nullptr);
  ASSERT_EQ(GetFormSetGuidCount(), 2u);
  EXPECT_TRUE(EngineGuidEqual(&GetFormSetGuidInfo(1)->Guid, &gRootGotoFormSetGuid));
  ASSERT_EQ(GetPackageInfoCount(), 1u);  // entry 0 belongs to form-set record 1
  EXPECT_EQ(GetPackageInfoEntry(0)->FormPackageLength, 0x400u);
  ASSERT_EQ(GetSpecialGuidCount(), 1u);
  EXPECT_EQ(GetSpecialGuidRecord(0)->ActionKind, (UINT32)SPECIAL_KIND_BOOT_OPTION);

  // Joined: the page offsets count from the joined list itself.
  std::vector<uint8_t> joined(12 + 2 * 32, 0);
  // The joined list starts with the count and two offsets, 12 bytes in all, so the first 32-byte
  // page head stands at 12 and the second at 44.
  PutU32(joined, 0, 2);
  PutU32(joined, 4, 12);
  PutU32(joined, 8, 44);
  PAGE_INFO page{};
  page.FormId = 0x77;
  std::memcpy(joined.data() + 44, &page, sizeof(page));
  // The compiled lists stay bound meanwhile. The form id 0x77 appears only in the joined list, so
  // it tells which of the two lists answered.
  gSetupData = gPageList = joined.data();
  gSetupDataSize = gPageListSize = joined.size();
  EXPECT_EQ(GetPageInfo(1)->FormId, 0x77);
  EXPECT_EQ(GetPageInfo(2), nullptr);

  // Freeing the parsed forms returns to the compiled lists.
  FreeParsedForms();
  EXPECT_EQ(GetPageInfo(1)->FormId, 0x2713);
}

TEST_F(SetupDataRecords, CorruptedCompiledDataIsRefused) {
  auto builder = SmallImage();
  const auto good = builder.Build();
  const auto layout = builder.LastLayout();
  // The untouched image has to pass first; otherwise every refusal below could have a cause other
  // than the damage done to it.
  ASSERT_EQ(ValidateSetupData(good.data(), good.size()), EFI_SUCCESS);

  const uint32_t size = static_cast<uint32_t>(good.size());
  struct Corruption {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> apply;
  };
  // Each row damages one thing in a good image. The bare numbers 40 to 60 are the places of the
  // header's offset fields. A list begins with a 4-byte count followed by its offsets, so list + 4
  // is the first entry and list + 8 the second. A page's control offsets begin 32 bytes into its
  // record.
  const Corruption corruptions[] = {
      {"shorter than the header", [](auto &d) { d.resize(40); }},
      {"application record past the end", [&](auto &d) { PutU32(d, 40, size - 4); }},
      {"page list past the end", [&](auto &d) { PutU32(d, 44, size); }},
      {"page count too large", [&](auto &d) { PutU32(d, layout.pageListOffset, 0x10000); }},
      {"no root page", [&](auto &d) { PutU32(d, layout.pageListOffset, 0); }},
      {"page offset past the end", [&](auto &d) { PutU32(d, layout.pageListOffset + 8, size - 16); }},
      {"page control count too large",
       [&](auto &d) { PutU32(d, layout.pageOffsets[1] + offsetof(PAGE_INFO, ControlCount), 0x4000000); }},
      {"control offset past the end", [&](auto &d) { PutU32(d, layout.pageOffsets[1] + 32, size); }},
      {"control defaults overlap the end",
       [&](auto &d) {
         // With a width of 0x8000 the two defaults alone take 65,536 bytes, far more than this
         // small image has left.
         uint16_t wide = 0x8000;
         std::memcpy(d.data() + layout.controlDataOffset + layout.controlOffsets[1][0] + 58, &wide, 2);
       }},
      {"control data offset past the end", [&](auto &d) { PutU32(d, 48, size + 1); }},
      {"variable count too large", [&](auto &d) { PutU32(d, layout.variableListOffset, 1000); }},
      {"more than 299 compiled variables", [&](auto &d) {
         // 300 offsets that all name the first record: in bounds, but over the limit.
         std::vector<uint8_t> list(4 + 300 * 4 + 128, 0);
         // The count is one above the limit of 299. Each offset counts from the start of the list,
         // so all of them give 4 + 300 * 4 = 1,204, where the single 128-byte record begins.
         PutU32(list, 0, 300);
         for (int i = 0; i < 300; ++i) PutU32(list, 4 + 4 * i, 4 + 300 * 4);
         // This has to come before the insert: the list will start at the present end of the data,
         // and afterwards d.size() would point behind it.
         PutU32(d, 52, static_cast<uint32_t>(d.size()));
         d.insert(d.end(), list.begin(), list.end());
       }},
      {"variable record past the end", [&](auto &d) { PutU32(d, layout.variableListOffset + 12, size); }},
      {"package information after its end", [&](auto &d) { PutU32(d, 56, layout.specialGuidListOffset + 8); }},
      {"special list past the end", [&](auto &d) { PutU32(d, 60, size - 2); }},
      {"form-set count too large", [&](auto &d) { PutU32(d, layout.formSetGuidListOffset, 0x20000000); }},
      {"form-set records overlap the end", [&](auto &d) { d.resize(d.size() - 4); }},
      {"form-set first record past the end", [&](auto &d) { PutU32(d, layout.formSetGuidListOffset + 4, size); }},
      // What the engine follows: compiled records name no run-time handle and no address
      // beyond a package, and stand where their fields can be read in place.
      {"page with an HII handle", [&](auto &d) { d[layout.pageOffsets[0]] = 1; }},
      {"control with an HII handle", [&](auto &d) { d[layout.controlDataOffset + layout.controlOffsets[0][1]] = 1; }},
      {"control opcode beyond any package",
       [&](auto &d) { PutU32(d, layout.controlDataOffset + layout.controlOffsets[1][0] + 40, 0x1000000); }},
      {"control condition beyond any package",
       [&](auto &d) { PutU32(d, layout.controlDataOffset + layout.controlOffsets[1][0] + 52, 1); }},
      {"variable with an HII handle",
       [&](auto &d) { d[layout.variableListOffset + ReadU32At(d, layout.variableListOffset + 4) + 112] = 1; }},
      {"misaligned variable record",
       [&](auto &d) { PutU32(d, layout.variableListOffset + 4, ReadU32At(d, layout.variableListOffset + 4) + 2); }},
      {"misaligned control record", [&](auto &d) { PutU32(d, layout.pageOffsets[1] + 32, layout.controlOffsets[1][0] + 4); }},
      {"misaligned page record", [&](auto &d) { PutU32(d, layout.pageListOffset + 8, layout.pageOffsets[1] + 4); }},
      // The engine writes its tokens into the application record and handles into the variable
      // records: those bytes may belong to no page or control record.
      {"application record over the page list", [&](auto &d) { PutU32(d, 40, layout.pageListOffset - 2); }},
      {"application record over a page head", [&](auto &d) { PutU32(d, 40, layout.pageOffsets[1]); }},
      {"application record over a control record",
       [&](auto &d) { PutU32(d, 40, layout.controlDataOffset + layout.controlOffsets[1][0]); }},
      {"application record over a variable record",
       [&](auto &d) { PutU32(d, 40, layout.variableListOffset + ReadU32At(d, layout.variableListOffset + 4)); }},
  };
  for (const auto &corruption : corruptions) {
    // Every row starts from a new copy, so damages do not add up and each refusal belongs to the
    // row named in the message.
    auto data = good;
    corruption.apply(data);
    EXPECT_EQ(ValidateSetupData(data.data(), data.size()), EFI_VOLUME_CORRUPTED) << corruption.what;
  }
  // The same data at an odd address.
  std::vector<uint8_t> shifted(good.size() + 1);
  // A vector's storage starts at an aligned address, so one byte further on is always odd. The
  // content is the good image, which leaves the address as the only reason to refuse it.
  std::memcpy(shifted.data() + 1, good.data(), good.size());
  EXPECT_EQ(ValidateSetupData(shifted.data() + 1, good.size()), EFI_VOLUME_CORRUPTED);
}

TEST_F(SetupDataRecords, RootGotoTableMatchesItsEightRowsButNotTheZeroRow) {
  const UINT16 forms[] = {0x2713, 0x2714, 0x2719, 0x271A, 0x271D, 0x271F, 0x2721, 0x2722};
  // The result is the row's index in the table, so the order of the forms matters here. The third
  // argument is 0x55 for all eight, and the rows match all the same.
  for (INTN row = 0; row < 8; ++row) EXPECT_EQ(FindRootGotoEntry(&gRootGotoFormSetGuid, forms[row], 0x55), row);
  // 0x2715 lies between listed forms, so a lookup by range would accept it; the form id has to
  // match exactly.
  EXPECT_EQ(FindRootGotoEntry(&gRootGotoFormSetGuid, 0x2715, 0), -1);
  EXPECT_EQ(FindRootGotoEntry(&kGuidA, 0x2713, 0), -1);
  // A zeroed GUID and form id would equal the table's zero row, so this shows that the row does
  // not count as a match.
  const EFI_GUID zero{};
  EXPECT_EQ(FindRootGotoEntry(&zero, 0, 0), -1);
}

TEST_F(SetupDataRecords, BoardDataHoldsTheFixedVariablesAndTheMainFormSet) {
  auto data = emu::board::BuildBoardSetupData();
  ASSERT_EQ(ValidateSetupData(data.data(), data.size()), EFI_SUCCESS);
  BindCompiledSetupData(data.data(), data.size());
  // Asserted before the lookups by index, because GetVariableInfo gives null for an index past the
  // end and the lines below read through its result.
  ASSERT_GE(GetVariableCount(), 31u);
  // These variables are reached by fixed index and not by name, so a variable put in the wrong
  // place in the board's data would make the engine read another one's record. The loop below
  // compares the names to catch this.
  const std::pair<UINT32, std::u16string> fixed[] = {
      {VAR_INDEX_SETUP, u"Setup"},           {VAR_INDEX_LANGUAGE, u"PlatformLang"},
      {VAR_INDEX_BOOT_TIMEOUT, u"Timeout"},  {VAR_INDEX_PASSWORDS, u"OLMBVXSetup"},
      {VAR_INDEX_DRIVE_SECURITY, u"IDESecDev"}, {VAR_INDEX_BOOT_ORDER, u"BootOrder"},
      {VAR_INDEX_LEGACY_DEV_ORDER, u"LegacyDevOrder"}, {VAR_INDEX_BOOT_MANAGER, u"BootManager"},
      {VAR_INDEX_BOOT_NOW_COUNT, u"BootNowCount"}, {VAR_INDEX_DYNAMIC_PAGE_COUNT, u"DynamicPageCount"},
      {VAR_INDEX_DRIVER_MANAGER, u"DriverManager"}, {VAR_INDEX_DRIVER_ORDER, u"DriverOrder"},
  };
  for (const auto &[index, name] : fixed)
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(GetVariableInfo(index)->Name)), name) << index;
  EXPECT_EQ(GetVariableInfo(VAR_INDEX_SETUP)->Flags & VARIABLE_FLAG_EFI_VARSTORE, VARIABLE_FLAG_EFI_VARSTORE);
  EXPECT_EQ(GetVariableInfo(VAR_INDEX_SETUP)->Attributes, 7u);

  bool mainFormSet = false;
  // The main form set may stand at any index, so all records are searched and the results are
  // joined with |=.
  for (UINT32 i = 0; i < GetFormSetGuidCount(); ++i)
    mainFormSet |= EngineGuidEqual(&GetFormSetGuidInfo(i)->Guid, &gRootGotoFormSetGuid) != 0;
  EXPECT_TRUE(mainFormSet);
  // Form-set record 0 has no package entry, so there is one entry fewer than there are records.
  EXPECT_EQ(GetPackageInfoCount(), GetFormSetGuidCount() - 1);
  EXPECT_GE(GetPageInfo(0)->ControlCount, 1u);
}

}  // namespace
