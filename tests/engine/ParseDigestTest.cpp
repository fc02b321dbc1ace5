// The whole result of the form parse over a corpus of package lists, reduced to digests: the
// pages, every control record (defaults, goto targets, conditions as offsets into their
// packages), the variables, the form-set GUIDs, the parse's counters, status and trace, also
// after a run-time update of a parsed list. The corpus is the board's lists, generated form sets
// of every shape at small sizes (one, several at once, at the variable limit) and some thousands
// of deterministic mutations of them. A parser change that alters any result on any input fails
// here; PARSE_DIGESTS_PRINT=1 prints the table (for a change that is meant to alter results).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "emulator/board/BoardForms.h"
#include "emulator/core/Trace.h"
#include "emulator/machine/Machine.h"
#include "engine/EnginePackage.h"
#include "engine/FormSetChanges.h"
#include "engine/FormSetNotifications.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/RootGotos.h"
#include "engine/SetupData.h"
#include "platform/HiiPackages.h"
#include "platform/Protocol/HiiDatabase.h"
#include "tests/support/ResultDigest.h"
#include "tools/ifr/IfrBuilder.h"
#include "tools/strings/HiiPackageBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::Digest;

constexpr EFI_GUID kListGuid = {0x6D1F0A2B, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x00}};

// A pointer into one of the parse's packages as (entry, offset); anything else as a marker.
uint64_t PlaceOf(uint64_t address) {
  if (address == 0) return 0;
  for (UINTN i = 0; i < gFormSetEntryCount; ++i) {
    const FORMSET_ENTRY &entry = gFormSetEntries[i];
    auto start = reinterpret_cast<uint64_t>(entry.Package);
    if (entry.Package != nullptr && address >= start && address <= start + entry.PackageSize)
      return (static_cast<uint64_t>(i + 1) << 32) | (address - start);
  }
  auto refs = reinterpret_cast<uint64_t>(gRootGotoRefs);
  if (gRootGotoRefs != nullptr && address >= refs && address < refs + ROOT_GOTO_REF_COUNT * ROOT_GOTO_REF_SIZE)
    return (0xFFFEull << 32) | (address - refs);
  return 0xFFFFFFFFFFFFull;
}

class ParseDigest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    emu::MachineOptions options;
    options.boardForms = false;
    options.boardDrivers = false;
    machine_ = new emu::Machine(options);
    ASSERT_EQ(machine_->LoadDriver(), EFI_SUCCESS);
  }
  static void TearDownTestSuite() {
    delete machine_;
    machine_ = nullptr;
  }

  uint64_t HandleName(uint64_t handle) {
    if (handle == 0 || handle == PAGE_REMOVED_HANDLE) return handle;
    for (size_t i = 0; i < handles_.size(); ++i)
      if (reinterpret_cast<uint64_t>(handles_[i]) == handle) return 0x10000 + i;
    return 0xFFFFFFFFull;
  }

  // Everything the parse left in the run-time tables.
  void Serialise(Digest &d, EFI_STATUS status) {
    d.Put(status);
    d.Add(&gIfrParseStats, sizeof gIfrParseStats);
    d.Put(gDynamicPageCount);
    d.Put(gRootEntryCount);
    d.Put(gFormSetEntryCount);
    for (UINTN i = 0; gFormSetEntries != nullptr && i < gFormSetEntryCount; ++i) {
      const FORMSET_ENTRY &e = gFormSetEntries[i];
      d.Put(HandleName(e.HiiHandle));
      d.Put(e.Class);
      d.Put(e.SubClass);
      d.Put(e.Parsed);
      d.Put(static_cast<uint64_t>(e.PackageSize));
    }
    const UINT32 pages = GetPageCount();
    d.Put(pages);
    for (UINT32 p = 0; p < pages; ++p) {
      PAGE_INFO *page = GetPageInfo(p);
      if (page == nullptr) {
        d.Put(uint32_t{0xDEAD});
        continue;
      }
      PAGE_INFO head;
      std::memcpy(&head, page, sizeof head);
      head.HiiHandle = HandleName(head.HiiHandle);
      d.Add(&head, sizeof head);
      for (UINT32 c = 0; c < head.ControlCount; ++c) {
        CONTROL_INFO *control = ::GetPageControl(page, c);
        if (control == nullptr) {
          d.Put(uint32_t{0xBEEF});
          continue;
        }
        std::vector<uint8_t> record(ControlRecordLength(control));
        std::memcpy(record.data(), control, record.size());
        CONTROL_INFO fixed;
        std::memcpy(&fixed, record.data(), sizeof fixed);
        fixed.HiiHandle = HandleName(fixed.HiiHandle);
        fixed.OpcodeAddress = PlaceOf(fixed.OpcodeAddress);
        fixed.ConditionAddress = PlaceOf(fixed.ConditionAddress);
        std::memcpy(record.data(), &fixed, sizeof fixed);
        d.Add(record.data(), record.size());
      }
    }
    const UINT32 variables = GetVariableCount();
    d.Put(variables);
    for (UINT32 i = 0; i < variables; ++i) {
      VARIABLE_INFO *variable = GetVariableInfo(i);
      if (variable == nullptr) {
        d.Put(uint32_t{0xF00D});
        continue;
      }
      VARIABLE_INFO copy;
      std::memcpy(&copy, variable, sizeof copy);
      copy.HiiHandle = HandleName(copy.HiiHandle);
      d.Add(&copy, sizeof copy);
    }
    const UINT32 formSets = GetFormSetGuidCount();
    d.Put(formSets);
    for (UINT32 i = 0; i < formSets; ++i) {
      FORMSET_GUID_INFO *info = GetFormSetGuidInfo(i);
      if (info != nullptr) d.Add(info, sizeof *info);
    }
    // What the parse said (the limit messages, variables written); addresses left out.
    static const std::regex address("0x[0-9a-fA-F]{6,}");
    for (const std::string &line : emu::TraceLines()) {
      std::string plain = std::regex_replace(line, address, "0x?");
      d.Add(plain.data(), plain.size());
    }
  }

  EFI_HII_HANDLE Install(const Bytes &list) {
    EFI_HII_HANDLE handle = nullptr;
    if (EFI_ERROR(gHiiDatabase->NewPackageList(gHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                               nullptr, &handle)))
      return nullptr;
    return handle;
  }

  // Parses the lists installed together; with Update, replaces the first one's packages after
  // the parse and digests the run-time reparse too.
  void Parse(Digest &d, const std::vector<Bytes> &lists, const Bytes *update = nullptr) {
    handles_.clear();
    for (const Bytes &list : lists) handles_.push_back(Install(list));
    for (EFI_HII_HANDLE h : handles_) d.Put(h != nullptr);
    emu::ClearTrace();
    EFI_STATUS status = ParseAllFormSets();
    Serialise(d, status);
    if (update != nullptr && !handles_.empty() && handles_[0] != nullptr && !EFI_ERROR(status)) {
      emu::ClearTrace();
      EFI_STATUS updated = gHiiDatabase->UpdatePackageList(
          gHiiDatabase, handles_[0], reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(update->data()));
      d.Put(updated);
      HandlePackageNotifications();
      ApplyPendingFormChanges();
      Serialise(d, updated);
    }
    FreeParsedForms();
    PurgeFormPackageNotifications();
    for (EFI_HII_HANDLE h : handles_)
      if (h != nullptr) gHiiDatabase->RemovePackageList(gHiiDatabase, h);
    emu::ClearTrace();
  }

  // Compares with the recorded digest (not when another mutation count was asked for).
  void Check(const std::string &group, const Digest &d);

  static emu::Machine *machine_;
  std::vector<EFI_HII_HANDLE> handles_;
};

emu::Machine *ParseDigest::machine_;

// ---- the corpus ---------------------------------------------------------------------------

std::vector<Bytes> BoardLists() { return emu::board::BuildBoardFormPackageLists(); }

Bytes Shape(size_t kb, uint32_t seed, size_t n, tools::LargeFormSetShape::Mix mix, int stores, int names,
            EFI_STRING_ID strings) {
  return testsupport::DigestShape(kListGuid, kb, seed, n, mix, stores, names, strings);
}

// The generated shapes: the benchmark's and the fuzz seeds' at small sizes.
std::vector<std::pair<std::string, std::vector<Bytes>>> Shapes() {
  using Mix = tools::LargeFormSetShape::Mix;
  std::vector<std::pair<std::string, std::vector<Bytes>>> shapes;
  for (size_t kb : {1, 4, 16, 48}) {
    shapes.push_back({"large-" + std::to_string(kb), {Shape(kb, 7, 1, Mix::Board, 8, 16, 4000)}});
    shapes.push_back({"strings-" + std::to_string(kb), {Shape(kb, 9, 1, Mix::Strings, 8, 16, 4000)}});
    shapes.push_back({"seedlike-" + std::to_string(kb), {Shape(kb, 3, 1, Mix::Board, 2, 4, 40)}});
    shapes.push_back({"seedlike-strings-" + std::to_string(kb), {Shape(kb, 4, 1, Mix::Strings, 2, 4, 40)}});
  }
  std::vector<Bytes> many;
  for (size_t i = 0; i < 6; ++i) many.push_back(Shape(8, static_cast<uint32_t>(11 + i), i + 2, Mix::Board, 2, 4, 600));
  shapes.push_back({"many-8x6", many});
  // More names than the variable list holds: the limit path.
  shapes.push_back({"limit-64", {Shape(64, 5, 1, Mix::Board, 8, 400, 4000)}});
  return shapes;
}

// Offset and size of the list's first forms package.
bool FormsRange(const Bytes &list, size_t *at, size_t *size) {
  for (const hiibuild::PackageSpan &package : hiibuild::ListPackages(list))
    if (package.type == EFI_HII_PACKAGE_FORMS) {
      *at = package.offset;
      *size = package.length;
      return true;
    }
  return false;
}

struct Random {
  uint64_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 11);
  }
  size_t Below(size_t n) { return n == 0 ? 0 : Next() % n; }
};

// One mutation of a list's forms package (its headers kept, so that the database takes it): bytes
// changed, length bytes and scope bits flipped, opcodes removed, doubled or cut short, ENDs put in.
Bytes Mutate(const Bytes &list, Random &random) {
  Bytes out = list;
  size_t at, size;
  if (!FormsRange(out, &at, &size) || size < 8) return out;
  const size_t body = at + 4;   // after the forms package header
  auto end = [&] { return at + size; };
  auto resize = [&](ptrdiff_t delta) {
    size = static_cast<size_t>(static_cast<ptrdiff_t>(size) + delta);
    uint32_t word = static_cast<uint32_t>(size) | (EFI_HII_PACKAGE_FORMS << 24);
    std::memcpy(out.data() + at, &word, 4);
    uint32_t total = static_cast<uint32_t>(out.size());
    std::memcpy(out.data() + 16, &total, 4);
  };
  int edits = 1 + static_cast<int>(random.Below(4));
  for (int e = 0; e < edits; ++e) {
    size_t pos = body + random.Below(end() - body);
    switch (random.Below(7)) {
      case 0: out[pos] = static_cast<uint8_t>(random.Next()); break;
      case 1: out[pos] ^= static_cast<uint8_t>(1u << random.Below(8)); break;
      case 2: if (pos + 1 < end()) out[pos + 1] ^= 0x80; break;                        // scope bit
      case 3: if (pos + 1 < end()) out[pos + 1] = static_cast<uint8_t>((out[pos + 1] & 0x80) | random.Below(40)); break;
      case 4: {   // an END put in
        const uint8_t endOp[2] = {EFI_IFR_END_OP, 2};
        out.insert(out.begin() + static_cast<ptrdiff_t>(pos), endOp, endOp + 2);
        resize(2);
        break;
      }
      case 5: {   // a run of bytes removed
        size_t n = 1 + random.Below(24);
        if (pos + n > end()) n = end() - pos;
        out.erase(out.begin() + static_cast<ptrdiff_t>(pos), out.begin() + static_cast<ptrdiff_t>(pos + n));
        resize(-static_cast<ptrdiff_t>(n));
        break;
      }
      default: {   // a run of bytes doubled
        size_t n = 1 + random.Below(48);
        if (pos + n > end()) n = end() - pos;
        Bytes run(out.begin() + static_cast<ptrdiff_t>(pos), out.begin() + static_cast<ptrdiff_t>(pos + n));
        out.insert(out.begin() + static_cast<ptrdiff_t>(pos), run.begin(), run.end());
        resize(static_cast<ptrdiff_t>(n));
        break;
      }
    }
    if (size < 8) break;
  }
  return out;
}

size_t MutationCount() {
  const char *text = std::getenv("PARSE_DIGEST_MUTATIONS");
  return text != nullptr ? std::strtoul(text, nullptr, 10) : 120;
}

// Expected digests, one per group of the corpus.
const std::map<std::string, uint64_t> kExpected = {
    {"board-0", 0x82f564b6be6c1b6dull},
    {"board-1", 0x913408dfc56dce06ull},
    {"board-2", 0x29a2847ad23d9de5ull},
    {"board-3", 0xea7309498d47a175ull},
    {"board-4", 0xd578d0e2df98ad76ull},
    {"board-all", 0xf3cd8270c2ab8bb4ull},
    {"large-1", 0x21c2d08de01b1c21ull},
    {"strings-1", 0xe896c0950073caa3ull},
    {"seedlike-1", 0xc28424fa5311fd99ull},
    {"seedlike-strings-1", 0x142472a8f1590590ull},
    {"large-4", 0x760150337dbd495full},
    {"strings-4", 0xc6fc848c3e64c0c7ull},
    {"seedlike-4", 0xd163b58fcc92c4b5ull},
    {"seedlike-strings-4", 0x189d92afc2b424e3ull},
    {"large-16", 0x9a9b85dd100534e3ull},
    {"strings-16", 0x83d3dd1dc69f8c97ull},
    {"seedlike-16", 0x5b21800c973ce2d6ull},
    {"seedlike-strings-16", 0x535de1a04a7673b3ull},
    {"large-48", 0x1b35b89b49022a9bull},
    {"strings-48", 0xd8db7de337c813fdull},
    {"seedlike-48", 0xf285838011c4c6ffull},
    {"seedlike-strings-48", 0xc6dadc977c38c226ull},
    {"many-8x6", 0x938650fdedee3d5eull},
    {"limit-64", 0x001ffa0a89d2d4f2ull},
    {"mutated-board-0", 0xd35e2d8f49555d0aull},
    {"mutated-board-1", 0x7c25f575edcf4bd9ull},
    {"mutated-board-2", 0xe2ef6538bef7a428ull},
    {"mutated-board-3", 0xcc1c9edfd238e577ull},
    {"mutated-board-4", 0xe97c99fbc0363db3ull},
    {"mutated-seedlike-1", 0x7647f675910ac186ull},
    {"mutated-seedlike-strings-1", 0xbfe4ec2120887e18ull},
    {"mutated-seedlike-4", 0x03aa0058c3dcd978ull},
    {"mutated-seedlike-strings-4", 0x8d98251d312ee199ull},
    {"mutated-seedlike-16", 0x07796203855d02a5ull},
    {"mutated-seedlike-strings-16", 0xd85498454043a0e0ull},
    {"update-board-0", 0x3ae3fc93932e3eaaull},
    {"update-board-1", 0x9c394f89488a91d3ull},
    {"update-board-2", 0x736980bf59246d4eull},
    {"update-board-3", 0x59fb774fc2555feeull},
    {"update-board-4", 0xeccb4dfe4a2132f5ull},
    {"update-seedlike-1", 0x6d27f14a7682ade9ull},
    {"update-seedlike-strings-1", 0x798c665d8d281272ull},
    {"update-seedlike-4", 0x11ce0a946c56ddd9ull},
    {"update-seedlike-strings-4", 0x93ded376e49857f6ull},
    {"update-seedlike-16", 0x057a7204ba5456abull},
    {"update-seedlike-strings-16", 0x2e9c40a412bacbb9ull},
};

void ParseDigest::Check(const std::string &group, const Digest &d) {
  if (std::getenv("PARSE_DIGESTS_PRINT") != nullptr)
    std::printf("    {\"%s\", 0x%016llxull},\n", group.c_str(), static_cast<unsigned long long>(d.value));
  if (MutationCount() != 120) return;
  auto expected = kExpected.find(group);
  if (expected == kExpected.end()) {
    ADD_FAILURE() << "no recorded digest for " << group;
    return;
  }
  EXPECT_EQ(d.value, expected->second) << "the parse's result changed for " << group;
}

// ---- the checks ---------------------------------------------------------------------------

TEST_F(ParseDigest, BoardListsAloneAndTogether) {
  std::vector<Bytes> board = BoardLists();
  for (size_t i = 0; i < board.size(); ++i) {
    Digest d;
    Parse(d, {board[i]});
    Check("board-" + std::to_string(i), d);
  }
  Digest all;
  Parse(all, board);
  Check("board-all", all);
}

TEST_F(ParseDigest, GeneratedShapes) {
  for (const auto &[name, lists] : Shapes()) {
    Digest d;
    Parse(d, lists);
    Check(name, d);
  }
}

TEST_F(ParseDigest, MutatedInputs) {
  std::vector<std::pair<std::string, Bytes>> seeds;
  std::vector<Bytes> board = BoardLists();
  for (size_t i = 0; i < board.size(); ++i) seeds.push_back({"board-" + std::to_string(i), board[i]});
  for (const auto &[name, lists] : Shapes())
    if (lists.size() == 1 && lists[0].size() < 24 * 1024) seeds.push_back({name, lists[0]});
  const size_t count = MutationCount();
  for (size_t s = 0; s < seeds.size(); ++s) {
    Random random{0x9E3779B97F4A7C15ull ^ (s * 0x100000001b3ull)};
    Digest d;
    for (size_t m = 0; m < count; ++m) Parse(d, {Mutate(seeds[s].second, random)});
    Check("mutated-" + seeds[s].first, d);
  }
}

// A parsed list replaced at run time by the same list mutated: the reparse reuses the freed
// pages and records.
TEST_F(ParseDigest, RunTimeUpdates) {
  std::vector<std::pair<std::string, Bytes>> seeds;
  std::vector<Bytes> board = BoardLists();
  for (size_t i = 0; i < board.size(); ++i) seeds.push_back({"board-" + std::to_string(i), board[i]});
  for (const auto &[name, lists] : Shapes())
    if (lists.size() == 1 && lists[0].size() < 24 * 1024) seeds.push_back({name, lists[0]});
  const size_t count = MutationCount() / 4 + 1;
  for (size_t s = 0; s < seeds.size(); ++s) {
    Random random{0xC2B2AE3D27D4EB4Full ^ (s * 0x100000001b3ull)};
    Digest d;
    for (size_t m = 0; m < count; ++m) {
      Bytes update = m == 0 ? seeds[s].second : Mutate(seeds[s].second, random);
      Parse(d, {seeds[s].second}, &update);
    }
    Check("update-" + seeds[s].first, d);
  }
}

}  // namespace
