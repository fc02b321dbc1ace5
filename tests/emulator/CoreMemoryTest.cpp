// Pool accounting, pages, the memory map, CRC-32 and table headers, configuration tables and
// the miscellaneous services.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulator/core/Clock.h"
#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"

namespace {

// Each test gets its own system table from SetUp and calls the boot services through `bs`,
// checking the returned status against what the emulator's own accounting, trace and clock report.
// The order of calls carries much of the meaning: a size query comes before the real call, a mark
// before the allocations it measures, a free before the second free that must fail. Pool records
// are kept apart from the table and survive its destruction, so pool tests count from a mark
// instead of assuming an empty pool.
class CoreMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    st = emu::core::CreateSystemTable();
    bs = st->BootServices;
  }
  void TearDown() override { emu::core::DestroySystemTable(); }

  EFI_SYSTEM_TABLE *st = nullptr;
  EFI_BOOT_SERVICES *bs = nullptr;
};

TEST_F(CoreMemory, PoolAccountingReportsWhatIsLeftAfterTeardown) {
  // Counting starts here, so blocks left over from earlier allocations do not disturb the totals
  // below.
  uint64_t mark = emu::core::PoolMark();
  void *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 10, &a), EFI_SUCCESS);
  ASSERT_EQ(bs->AllocatePool(EfiRuntimeServicesData, 32, &b), EFI_SUCCESS);
  // A zero-byte request is valid: it yields a real pointer that has to be freed like the others.
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 0, &c), EFI_SUCCESS);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
  // Not zero-filled: a recognisable pattern instead.
  std::vector<uint8_t> pattern(10, 0xAF);
  EXPECT_EQ(memcmp(a, pattern.data(), 10), 0);

  auto since = emu::core::GetPoolStatsSince(mark);
  // Three blocks are live, the empty one included, and the bytes are the requested sizes: 10 + 32
  // + 0 = 42, with no rounding or header added.
  EXPECT_EQ(since.liveAllocations, 3u);
  EXPECT_EQ(since.liveBytes, 42u);
  // This query is by type and takes no mark, so the figure holds as long as no other runtime data
  // block is live.
  EXPECT_EQ(emu::core::GetPoolStats(EfiRuntimeServicesData).liveBytes, 32u);

  // `b` is deliberately left out here, as it plays the leak that the rest of the test follows.
  ASSERT_EQ(bs->FreePool(a), EFI_SUCCESS);
  ASSERT_EQ(bs->FreePool(c), EFI_SUCCESS);
  emu::core::DestroySystemTable();
  // The leak outlives the teardown and is described with its order number and type.
  since = emu::core::GetPoolStatsSince(mark);
  EXPECT_EQ(since.liveAllocations, 1u);
  EXPECT_EQ(since.liveBytes, 32u);
  std::string text = emu::core::DescribeLivePool(mark);
  // Order numbers run on from the mark: `a` is mark + 1, `b` is mark + 2 and `c` is mark + 3, so
  // the surviving block must carry mark + 2.
  EXPECT_NE(text.find("#" + std::to_string(mark + 2) + " RuntimeServicesData 32 bytes"), std::string::npos) << text;
  EXPECT_NE(text.find("1 live pool allocations, 32 bytes"), std::string::npos) << text;

  EXPECT_EQ(emu::core::BootServices(), nullptr);
  // The old `bs` went away with its table, so both pointers are fetched again before any further
  // service call. TearDown then has this second table to destroy.
  st = emu::core::CreateSystemTable();
  bs = st->BootServices;
  // A block allocated under the first table can still be freed through the second.
  ASSERT_EQ(bs->FreePool(b), EFI_SUCCESS);
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u);
}

// Thousands of live blocks, freed in an order unlike their allocation: each one stays known
// (its size, a second free refused) until it is freed, whatever was freed around it.
TEST_F(CoreMemory, EveryLiveBlockStaysKnownWhileOthersComeAndGo) {
  const uint64_t mark = emu::core::PoolMark();
  std::vector<void *> blocks(5000, nullptr);
  // Sizes run from 16 to 112 bytes and follow from the index alone, so the expected size of any
  // block can be recomputed later without storing it.
  for (size_t i = 0; i < blocks.size(); ++i) ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 16 + i % 97, &blocks[i]), EFI_SUCCESS);
  // Every third block first, then the others from the end.
  std::vector<size_t> order;
  for (size_t i = 0; i < blocks.size(); i += 3) order.push_back(i);
  // The test happens before the decrement, so the body sees 4999 down to 0 and the unsigned index
  // is never used after it wraps.
  for (size_t i = blocks.size(); i-- > 0;)
    if (i % 3 != 0) order.push_back(i);
  size_t left = blocks.size(), bytes = 0;
  for (size_t i = 0; i < blocks.size(); ++i) bytes += 16 + i % 97;
  for (size_t step = 0; step < order.size(); ++step) {
    const size_t i = order[step];
    ASSERT_EQ(emu::core::PoolBlockSize(blocks[i]), 16 + i % 97) << "block " << i;
    ASSERT_EQ(bs->FreePool(blocks[i]), EFI_SUCCESS);
    // The second free comes at once, before another allocation could be given the same address and
    // make the call valid.
    ASSERT_EQ(bs->FreePool(blocks[i]), EFI_INVALID_PARAMETER);
    --left;
    bytes -= 16 + i % 97;
    // The full check walks all remaining blocks, so it runs at every 500th step, ten times in all,
    // rather than after each free.
    if (step % 500 == 0) {
      const emu::core::PoolStats stats = emu::core::GetPoolStatsSince(mark);
      ASSERT_EQ(stats.liveAllocations, left);
      ASSERT_EQ(stats.liveBytes, bytes);
      // A size of 0 would mean that the block is no longer known, although it has not been freed
      // yet.
      for (size_t k = step + 1; k < order.size(); ++k) ASSERT_NE(emu::core::PoolBlockSize(blocks[order[k]]), 0u);
    }
  }
  EXPECT_EQ(emu::core::GetPoolStatsSince(mark).liveAllocations, 0u);
}

// A pointer is accepted by FreePool only if it is exactly the start of a live block; a refusal
// must leave the pool usable for the calls that follow.
TEST_F(CoreMemory, BadPoolCallsAreRefused) {
  int onStack = 0;
  void *block = nullptr;
  EXPECT_EQ(bs->FreePool(&onStack), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(emu::TraceContains("not a live pool allocation"));
  EXPECT_EQ(bs->FreePool(nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 16, &block), EFI_SUCCESS);
  EXPECT_EQ(bs->FreePool(static_cast<uint8_t *>(block) + 8), EFI_INVALID_PARAMETER);  // inside a block
  ASSERT_EQ(bs->FreePool(block), EFI_SUCCESS);
  EXPECT_EQ(bs->FreePool(block), EFI_INVALID_PARAMETER);  // twice

  for (auto type : {EfiConventionalMemory, EfiPersistentMemory, EfiMaxMemoryType})
    EXPECT_EQ(bs->AllocatePool(type, 16, &block), EFI_INVALID_PARAMETER) << type;
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, 16, nullptr), EFI_INVALID_PARAMETER);
  // The size is 8 below the top of the UINTN range, so adding a header or rounding up could wrap
  // to a small number. The request has to fail instead of returning a tiny block.
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, ~UINTN(0) - 7, &block), EFI_OUT_OF_RESOURCES);
  // `block` still held the freed address after the double free above, so null here shows that a
  // refused allocation clears the output.
  EXPECT_EQ(block, nullptr);
}

TEST_F(CoreMemory, PagesAndMemoryMap) {
  EFI_PHYSICAL_ADDRESS address = 0;
  ASSERT_EQ(bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, &address), EFI_SUCCESS);
  EXPECT_EQ(address % EFI_PAGE_SIZE, 0u);
  // Writing all three pages shows that the whole range is backed by usable memory, not just its
  // first page.
  memset(reinterpret_cast<void *>(address), 0, 3 * EFI_PAGE_SIZE);
  EXPECT_EQ(emu::core::GetPageStats().livePages, 3u);
  // An unaligned address is a bad parameter, while an aligned one that does not start an
  // allocation is merely not found. Freeing the last two of three pages falls in the second group:
  // a range is released whole.
  EXPECT_EQ(bs->FreePages(address + 1, 3), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->FreePages(address + EFI_PAGE_SIZE, 2), EFI_NOT_FOUND);
  ASSERT_EQ(bs->FreePages(address, 3), EFI_SUCCESS);
  EXPECT_EQ(bs->FreePages(address, 3), EFI_NOT_FOUND);

  // With AllocateMaxAddress the variable works both ways: it holds the highest acceptable address
  // going in and the allocated address coming out.
  EFI_PHYSICAL_ADDRESS below4g = 0xFFFFFFFF;
  ASSERT_EQ(bs->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &below4g), EFI_SUCCESS);
  EXPECT_LE(below4g, 0xFFFFFFFFu);
  EXPECT_EQ(bs->FreePages(below4g, 1), EFI_SUCCESS);

  UINTN size = 0, key = 0, descriptorSize = 0;
  UINT32 version = 0;
  // The first call, with size 0 and no buffer, fails on purpose: it reports the size needed for
  // the second.
  ASSERT_EQ(bs->GetMemoryMap(&size, nullptr, &key, &descriptorSize, &version), EFI_BUFFER_TOO_SMALL);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(descriptorSize, sizeof(EFI_MEMORY_DESCRIPTOR));
  std::vector<uint8_t> map(size);
  ASSERT_EQ(
      bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.data()), &key, &descriptorSize, &version),
      EFI_SUCCESS);
  EXPECT_EQ(version, 1u);
  // Descriptors are sorted and do not overlap.
  auto *d = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.data());
  // Indexing `d` as an array is valid because the descriptor size was checked above to equal the
  // struct size; otherwise the stride would have to be `descriptorSize` bytes.
  for (size_t k = 1; k < size / descriptorSize; ++k)
    EXPECT_GE(d[k].PhysicalStart, d[k - 1].PhysicalStart + d[k - 1].NumberOfPages * EFI_PAGE_SIZE) << k;
}

TEST_F(CoreMemory, Crc32AndTableHeaders) {
  char text[] = "123456789";
  UINT32 crc = 0;
  ASSERT_EQ(bs->CalculateCrc32(text, 9, &crc), EFI_SUCCESS);
  // This is the standard check value of CRC-32 for the nine digits; the length 9 leaves out the
  // terminating zero.
  EXPECT_EQ(crc, 0xCBF43926u);
  EXPECT_EQ(bs->CalculateCrc32(text, 0, &crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->CalculateCrc32(nullptr, 9, &crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->CalculateCrc32(text, 9, nullptr), EFI_INVALID_PARAMETER);

  // The checksum covers the header with its own CRC32 field set to zero. The work is done on a
  // copy, so checking a live table does not change it.
  auto headerCrcHolds = [&](EFI_TABLE_HEADER *hdr) {
    std::vector<uint8_t> copy(hdr->HeaderSize);
    memcpy(copy.data(), hdr, hdr->HeaderSize);
    reinterpret_cast<EFI_TABLE_HEADER *>(copy.data())->CRC32 = 0;
    UINT32 expected = 0;
    bs->CalculateCrc32(copy.data(), copy.size(), &expected);
    return expected == hdr->CRC32;
  };
  EXPECT_EQ(st->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
  EXPECT_EQ(st->Hdr.HeaderSize, sizeof(EFI_SYSTEM_TABLE));
  EXPECT_EQ(bs->Hdr.Signature, EFI_BOOT_SERVICES_SIGNATURE);
  EXPECT_TRUE(headerCrcHolds(&st->Hdr));
  EXPECT_TRUE(headerCrcHolds(&bs->Hdr));
  EXPECT_EQ(std::u16string(st->FirmwareVendor), u"BVX Emulator");
  EXPECT_EQ(st->ConIn, nullptr);
  EXPECT_EQ(st->RuntimeServices, nullptr);

  // The machine fills the consoles later and re-seals the header.
  st->ConsoleInHandle = st;
  EXPECT_FALSE(headerCrcHolds(&st->Hdr));
  // The size passed must cover the whole table, not just its header, as the checksum runs over
  // HeaderSize bytes.
  emu::core::UpdateTableCrc(&st->Hdr, sizeof *st);
  EXPECT_TRUE(headerCrcHolds(&st->Hdr));
}

// The counter is global because the notify function is registered without a context; the test
// resets it before use.
int gTableEvents = 0;
VOID EFIAPI CountTableEvent(EFI_EVENT, VOID *) { ++gTableEvents; }

TEST_F(CoreMemory, ConfigurationTablesAddReplaceRemove) {
  EFI_GUID g1 = {0xaaaa0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EFI_GUID g2 = {0xaaaa0002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
  int t1 = 0, t1b = 0, t2 = 0;
  gTableEvents = 0;
  EFI_EVENT e = nullptr;
  // The event joins the group named by `g1`, so changes to the `g2` table must not reach it.
  ASSERT_EQ(bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountTableEvent, nullptr, &g1, &e), EFI_SUCCESS);

  EXPECT_EQ(bs->InstallConfigurationTable(&g1, nullptr), EFI_NOT_FOUND);
  ASSERT_EQ(bs->InstallConfigurationTable(&g1, &t1), EFI_SUCCESS);
  ASSERT_EQ(bs->InstallConfigurationTable(&g2, &t2), EFI_SUCCESS);
  // Installing under a known GUID replaces the pointer in place: the count stays 2 and `g1` keeps
  // slot 0.
  ASSERT_EQ(bs->InstallConfigurationTable(&g1, &t1b), EFI_SUCCESS);
  ASSERT_EQ(st->NumberOfTableEntries, 2u);
  EXPECT_EQ(st->ConfigurationTable[0].VendorTable, &t1b);
  EXPECT_EQ(st->ConfigurationTable[1].VendorTable, &t2);
  ASSERT_EQ(bs->InstallConfigurationTable(&g1, nullptr), EFI_SUCCESS);
  ASSERT_EQ(st->NumberOfTableEntries, 1u);
  // Removing slot 0 closes the gap, so `g2` moves down from slot 1.
  EXPECT_EQ(memcmp(&st->ConfigurationTable[0].VendorGuid, &g2, sizeof g2), 0);
  EXPECT_EQ(bs->InstallConfigurationTable(nullptr, &t1), EFI_INVALID_PARAMETER);
  // The three are the add, the replacement and the removal of `g1`. The failed removal at the
  // start and the install of `g2` signal nothing here.
  EXPECT_EQ(gTableEvents, 3);  // the table's GUID names an event group
}

TEST_F(CoreMemory, MiscServicesAndHooks) {
  char buffer[] = "abcdefgh";
  // Source and target share bytes 2 to 4, so the copy must act as if the source were read first.
  // "abcde" lands at offset 2 and gives "ababcdeh"; a plain forward byte loop would give
  // "abababah".
  bs->CopyMem(buffer + 2, buffer, 5);  // overlapping
  EXPECT_STREQ(buffer, "ababcdeh");
  bs->SetMem(buffer, 3, 'z');
  EXPECT_STREQ(buffer, "zzzbcdeh");

  UINT64 first = 0, second = 0;
  ASSERT_EQ(bs->GetNextMonotonicCount(&first), EFI_SUCCESS);
  ASSERT_EQ(bs->GetNextMonotonicCount(&second), EFI_SUCCESS);
  EXPECT_GT(second, first);
  EXPECT_EQ(bs->GetNextMonotonicCount(nullptr), EFI_INVALID_PARAMETER);

  uint64_t before = emu::Clock::NowNs();
  ASSERT_EQ(bs->Stall(1500), EFI_SUCCESS);
  // Stall takes microseconds and the clock counts nanoseconds, so 1500 becomes 1,500,000. The
  // comparison can be exact because the time is virtual.
  EXPECT_EQ(emu::Clock::NowNs() - before, 1'500'000u);
  EXPECT_EQ(bs->SetWatchdogTimer(0, 0, 0, nullptr), EFI_SUCCESS);

  EFI_HANDLE image = nullptr;
  UINTN exitSize = 0;
  // The image services have no implementation until hooks are set, and report that as unsupported.
  EXPECT_EQ(bs->LoadImage(TRUE, nullptr, nullptr, nullptr, 0, &image), EFI_UNSUPPORTED);
  EXPECT_EQ(bs->StartImage(image, &exitSize, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(bs->ExitBootServices(image, 0), EFI_UNSUPPORTED);
  emu::core::ImageHooks hooks;
  hooks.startImage = [](EFI_HANDLE, UINTN *, CHAR16 **) -> EFI_STATUS { return EFI_SECURITY_VIOLATION; };
  emu::core::SetImageHooks(hooks);
  // The unusual status can only have come from the hook, which proves that the call was forwarded
  // and its result passed back unchanged.
  EXPECT_EQ(bs->StartImage(image, &exitSize, nullptr), EFI_SECURITY_VIOLATION);

  EFI_GUID guid = {0xbbbb0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  int iface = 0;
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(bs->InstallProtocolInterface(&h, &guid, EFI_NATIVE_INTERFACE, &iface), EFI_SUCCESS);
  // A valid handle with no driver to connect gives not found, whereas an address that is no handle
  // is a bad parameter. Disconnecting when nothing is connected counts as success.
  EXPECT_EQ(bs->ConnectController(h, nullptr, nullptr, TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(bs->ConnectController(&iface, nullptr, nullptr, TRUE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->DisconnectController(h, nullptr, nullptr), EFI_SUCCESS);

  // Named GUIDs read well in the trace; others can add names.
  emu::core::RegisterGuidName(guid, "TestThing");
  EXPECT_EQ(emu::core::GuidDisplay(guid), "TestThing {BBBB0001-0000-0000-0000-000000000001}");
  EXPECT_EQ(emu::core::GuidName(emu::core::kEventGroupReadyToBoot), "ReadyToBootGroup");
}

}  // namespace
