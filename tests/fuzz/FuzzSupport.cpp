/*
 * Builds the one emulated machine of the process on first use and gives the fuzz targets access to
 * its services. Input bytes are wrapped as a package list, installed in the machine's HII database
 * and removed again by handle. Because the machine outlives each input, a pool check and a
 * variable snapshot bracket the work, so one input's leftovers are caught or undone before the
 * next. The machine has to exist before the database is first looked up or a pool mark is taken.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "engine/Defaults.h"
#include "engine/VariableCache.h"
#include "platform/HiiPackages.h"
#include "platform/Protocol/HiiDatabase.h"

namespace fuzz {

// The options count only on the first call. The static pointer is shared by both callers below, so
// a later call with other options still gets the first machine.
static emu::Machine &SharedMachine(const emu::MachineOptions &options) {
  // Never destroyed: the driver has no unload, and its blocks live to the end of the process.
  static emu::Machine *machine = [&] {
    auto *m = new emu::Machine(options);
    if (EFI_ERROR(m->LoadDriver())) {
      std::fprintf(stderr, "fuzz: the driver did not load\n");
      std::abort();
    }
    emu::DiscardTrace();  // nobody reads it: formatting each input's lines costs more than the input
    return m;
  }();
  return *machine;
}

emu::Machine &BoardMachine() { return SharedMachine(emu::MachineOptions{}); }

emu::Machine &BareMachine() {
  emu::MachineOptions options;
  options.boardForms = false;
  options.boardDrivers = false;
  return SharedMachine(options);
}

EFI_BOOT_SERVICES *Bs() { return emu::core::BootServices(); }
EFI_RUNTIME_SERVICES *Rt() { return emu::core::SystemTable()->RuntimeServices; }

// The list length sits at offset 16, after the GUID. A wrapped input of 10 bytes becomes 20
// (header) + 10 + 4 (end package) = 34, and 34 is written there once the list is complete.
std::vector<uint8_t> AsPackageList(const uint8_t *data, size_t size) {
  if (size >= sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    uint32_t length;
    std::memcpy(&length, data + 16, 4);
    if (length == size) return std::vector<uint8_t>(data, data + size);
  }
  std::vector<uint8_t> list(sizeof(EFI_HII_PACKAGE_LIST_HEADER), 0);
  list[0] = 0x46;
  list.insert(list.end(), data, data + size);
  const uint8_t end[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
  list.insert(list.end(), end, end + 4);
  uint32_t length = static_cast<uint32_t>(list.size());
  std::memcpy(list.data() + 16, &length, 4);
  return list;
}

// The lookup runs once and a null result is kept too, so the machine must be loaded before the
// first call.
static EFI_HII_DATABASE_PROTOCOL *Database() {
  static EFI_HII_DATABASE_PROTOCOL *database = [] {
    EFI_HII_DATABASE_PROTOCOL *found = nullptr;
    Bs()->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<void **>(&found));
    return found;
  }();
  return database;
}

EFI_HII_HANDLE InstallPackageList(const std::vector<uint8_t> &list) {
  EFI_HII_HANDLE handle = nullptr;
  if (Database() == nullptr) return nullptr;
  if (EFI_ERROR(Database()->NewPackageList(Database(), reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                           nullptr, &handle)))
    return nullptr;
  return handle;
}

void RemovePackageList(EFI_HII_HANDLE handle) {
  if (handle != nullptr && Database() != nullptr) Database()->RemovePackageList(Database(), handle);
}

// Blocks taken before the mark are not counted, so anything meant to outlive the input must be
// allocated before the scope begins.
InputScope::InputScope(Kept kept) : mark_(emu::core::PoolMark()), kept_(kept) {}

// Matches by address against each entry's current buffer; a cache that is not built has null
// entries and is skipped.
static bool HeldByCaches(const void *block) {
  const struct {
    VARIABLE_CACHE_ENTRY *entries;
    UINTN count;
  } caches[] = {{gVariableCache, gVariableCacheCount},
                {gOptimizedDefaults, gOptimizedDefaultsCount},
                {gFailSafeDefaults, gFailSafeDefaultsCount}};
  for (const auto &cache : caches)
    for (UINTN i = 0; cache.entries != nullptr && i < cache.count; ++i)
      if (cache.entries[i].Buffer == block) return true;
  return false;
}

InputScope::~InputScope() {
  emu::ClearTrace();
  size_t left = 0;
  for (void *block : emu::core::LivePoolBlocksSince(mark_))
    if (kept_ != Kept::CacheBuffers || !HeldByCaches(block)) ++left;
  if (left == 0) return;
  std::fprintf(stderr, "fuzz: %zu pool blocks left behind:\n%s\n", left, emu::core::DescribeLivePool(mark_).c_str());
  std::abort();
}

VariableSnapshot::VariableSnapshot() : variables_(emu::runtime::List()) {}

namespace {
const emu::runtime::Variable *FindIn(const std::vector<emu::runtime::Variable> &list, const emu::runtime::Variable &v) {
  for (const auto &candidate : list)
    if (candidate.name == v.name && std::memcmp(&candidate.guid, &v.guid, sizeof(EFI_GUID)) == 0) return &candidate;
  return nullptr;
}
}  // namespace

// Works from one listing taken up front, so erasing does not disturb the loop. Unchanged variables
// are not rewritten.
void VariableSnapshot::Restore() const {
  const auto now = emu::runtime::List();
  for (const auto &v : now)
    if (FindIn(variables_, v) == nullptr) emu::runtime::Erase(v.name, v.guid);
  for (const auto &then : variables_) {
    const emu::runtime::Variable *current = FindIn(now, then);
    if (current == nullptr || current->attributes != then.attributes || current->data != then.data)
      emu::runtime::Put(then.name, then.guid, then.attributes, then.data);
  }
}

// Clamping to what is left keeps the range inside the input: asking for 500 with 10 left gives 10.
std::vector<uint8_t> Reader::Bytes(size_t n) {
  size_t take = n < Left() ? n : Left();
  std::vector<uint8_t> out(data_ + at_, data_ + at_ + take);
  at_ += take;
  return out;
}

std::vector<uint8_t> Reader::Rest() { return Bytes(Left()); }

// An odd last byte stays unread: 5 bytes give two characters and the terminator.
std::vector<CHAR16> Reader::RestAsText() {
  std::vector<CHAR16> text;
  while (Left() >= 2) text.push_back(U16());
  text.push_back(0);
  return text;
}

}  // namespace fuzz
