// What setup entry's engine-data build leaves behind, reduced to digests: the three variable
// caches (working, optimized and fail-safe defaults), the variables in storage and every package
// list of the HII database as it exports (the callbacks add strings), over the board alone and
// with generated form sets of the benchmark's shapes, after a first and a second build. A change
// to how the data is built that alters any of it fails here; ENGINE_DATA_DIGESTS_PRINT=1 prints
// the table (for a change that is meant to alter results).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/Defaults.h"
#include "engine/FormBrowser.h"
#include "engine/FormSetChanges.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/HiiDatabase.h"
#include "tests/support/ParsedEngineState.h"
#include "tests/support/ResultDigest.h"
#include "tools/ifr/IfrBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::Digest;

constexpr EFI_GUID kListGuid = {0x7A2E1B3C, 0x4D5E, 0x4F60, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x01}};

void AddCache(Digest &d, const VARIABLE_CACHE_ENTRY *cache, UINTN count) {
  d.Put(static_cast<uint64_t>(cache == nullptr ? 0xFFFFFFFF : count));
  for (UINTN i = 0; cache != nullptr && i < count; ++i) {
    d.Put(static_cast<uint64_t>(cache[i].Size));
    if (cache[i].Buffer != nullptr) d.Add(cache[i].Buffer, static_cast<size_t>(cache[i].Size));
  }
}

// Every list in registration order, as the database exports it.
void AddDatabase(Digest &d) {
  UINTN size = 0;
  EFI_STATUS status = gHiiDatabase->ExportPackageLists(gHiiDatabase, nullptr, &size, nullptr);
  d.Put(status);
  if (status != EFI_BUFFER_TOO_SMALL) return;
  Bytes image(size);
  status = gHiiDatabase->ExportPackageLists(gHiiDatabase, nullptr, &size,
                                            reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(image.data()));
  d.Put(status);
  d.Put(static_cast<uint64_t>(size));
  d.Add(image.data(), image.size());
}

void AddStorage(Digest &d) {
  for (UINT32 i = 0; i < GetVariableCount(); ++i) {
    VARIABLE_INFO *variable = GetVariableInfo(i);
    if (variable == nullptr) continue;
    auto stored = emu::runtime::Find(reinterpret_cast<const char16_t *>(variable->Name), variable->VendorGuid);
    d.Put(stored.has_value());
    if (stored) d.Add(stored->data.data(), stored->data.size());
  }
}

// Builds the engine data twice with the lists installed next to the board's form sets, then
// frees it and takes the lists out again.
uint64_t BuildTwice(const std::vector<Bytes> &lists) {
  Digest d;
  std::vector<EFI_HII_HANDLE> handles;
  for (const Bytes &list : lists) {
    EFI_HII_HANDLE handle = nullptr;
    d.Put(gHiiDatabase->NewPackageList(gHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                       nullptr, &handle));
    handles.push_back(handle);
  }
  for (int pass = 0; pass < 2; ++pass) {
    d.Put(InitializeEngineData());
    d.Put(GetVariableCount());
    d.Put(GetPageCount());
    AddCache(d, gVariableCache, gVariableCacheCount);
    AddCache(d, gOptimizedDefaults, gOptimizedDefaultsCount);
    AddCache(d, gFailSafeDefaults, gFailSafeDefaultsCount);
    AddStorage(d);
    AddDatabase(d);
    testsupport::FreeParsedEngineState();
  }
  for (EFI_HII_HANDLE handle : handles)
    if (handle != nullptr) gHiiDatabase->RemovePackageList(gHiiDatabase, handle);
  return d.value;
}

Bytes Shape(size_t kb, uint32_t seed, size_t n, tools::LargeFormSetShape::Mix mix, int stores, int names,
            EFI_STRING_ID strings) {
  return testsupport::DigestShape(kListGuid, kb, seed, n, mix, stores, names, strings);
}

// The benchmark's shapes at small sizes.
std::vector<std::pair<std::string, std::vector<Bytes>>> Shapes() {
  using Mix = tools::LargeFormSetShape::Mix;
  tools::LargeFormSetShape defaults;
  std::vector<std::pair<std::string, std::vector<Bytes>>> shapes;
  for (size_t kb : {4, 32, 128}) {
    shapes.push_back({"large-" + std::to_string(kb),
                      {Shape(kb, 7, 1, Mix::Board, defaults.bufferStores, defaults.nameValueNames, defaults.strings)}});
    shapes.push_back({"strings-" + std::to_string(kb),
                      {Shape(kb, 5, 1, Mix::Strings, defaults.bufferStores, defaults.nameValueNames, defaults.strings)}});
  }
  std::vector<Bytes> many;
  for (size_t i = 0; i < 6; ++i) many.push_back(Shape(8, static_cast<uint32_t>(11 + i), i + 2, Mix::Board, 2, 4, 600));
  shapes.push_back({"many-8x6", many});
  return shapes;
}

// Expected digests, one per group.
const std::map<std::string, uint64_t> kExpected = {
    {"board", 0xa988129099520726ull},
    {"board+large-4", 0x35693f39abeffd2aull},
    {"board+strings-4", 0x5936d9808567375eull},
    {"board+large-32", 0x423fce2c4c550c42ull},
    {"board+strings-32", 0x709900f94765efa5ull},
    {"board+large-128", 0xabe2bede9d7c53fcull},
    {"board+strings-128", 0xfd87ecfcbb487335ull},
    {"board+many-8x6", 0xc61584edaa41e05bull},
};

void Check(const std::string &group, uint64_t value) {
  if (std::getenv("ENGINE_DATA_DIGESTS_PRINT") != nullptr)
    std::printf("    {\"%s\", 0x%016llxull},\n", group.c_str(), static_cast<unsigned long long>(value));
  auto expected = kExpected.find(group);
  if (expected == kExpected.end()) {
    ADD_FAILURE() << "no recorded digest for " << group;
    return;
  }
  EXPECT_EQ(value, expected->second) << "the engine data changed for " << group;
}

// One machine with the board's form sets and drivers: the board alone, then each shape with it.
TEST(EngineDataDigest, BoardAndGeneratedShapes) {
  emu::Machine machine;
  ASSERT_EQ(machine.LoadDriver(), EFI_SUCCESS);
  Check("board", BuildTwice({}));
  for (const auto &[name, lists] : Shapes()) Check("board+" + name, BuildTwice(lists));
}

}  // namespace
