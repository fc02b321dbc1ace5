// Variable services (UEFI 2.x section 8.2) and the NVRAM file that keeps the non-volatile ones.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "emulator/core/RunEnd.h"
#include "emulator/core/StatusText.h"
#include "emulator/core/Trace.h"
#include "emulator/core/Ucs2.h"
#include "emulator/runtime/RuntimeInternal.h"

namespace emu::runtime {
namespace {

constexpr uint32_t kNv = EFI_VARIABLE_NON_VOLATILE;
constexpr uint32_t kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr uint32_t kRt = EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint32_t kHr = EFI_VARIABLE_HARDWARE_ERROR_RECORD;
constexpr uint32_t kEnhancedAuth = 0x80;  // EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS
constexpr uint32_t kAuthBits =
    EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | kEnhancedAuth;
constexpr uint32_t kKnownBits = kNv | kBs | kRt | kHr | kAuthBits | EFI_VARIABLE_APPEND_WRITE;
// An append flag is dropped before storing, and Parse refuses a record that carries a bit outside
// this set.
constexpr uint32_t kStoredBits = kNv | kBs | kRt | kHr;

// What a variable costs in its store: a header as a flash store would keep, the name with its
// NUL and the data.
constexpr uint64_t kRecordOverhead = 64;

constexpr char kMagic[8] = {'B', 'V', 'X', 'N', 'V', 'R', 'A', 'M'};
constexpr uint32_t kFormatVersion = 1;
// Longest name read from a caller's pointer; a longer one has lost its terminator.
constexpr size_t kMaxNameChars = 32 * 1024;

// The state shared by the services and the direct C++ calls. Volatile and non-volatile variables
// sit together in vars, and their order there is the order in which GetNextVariableName walks
// them.
struct Store {
  bool active = false;
  Options options;
  std::vector<Variable> vars;
  // At -1 no fault is armed. A positive value counts down by one at each save and 0 makes saves
  // fail, so 2 lets two saves through and refuses those after them until FailWriteAfter is called
  // again.
  int writesBeforeFailure = -1;
  // At -1 no interruption is armed. Unlike the failure counter it works once: Save sets it back to
  // -1 as it fires.
  int interruptAfterRecords = -1;
};
Store gStore;

bool SameGuid(const EFI_GUID &a, const EFI_GUID &b) { return memcmp(&a, &b, sizeof a) == 0; }

// A four-character name with 10 bytes of data costs 64 + (4 + 1) * 2 + 10 = 84 bytes.
uint64_t Cost(const std::u16string &name, size_t dataSize) {
  return kRecordOverhead + (name.size() + 1) * 2 + dataSize;
}

// Name and GUID together identify a variable, so equal names under different GUIDs are separate
// entries. The result points into vars and goes stale once an element is added or erased.
std::vector<Variable>::iterator FindIn(std::vector<Variable> &vars, const std::u16string &name, const EFI_GUID &guid) {
  for (auto it = vars.begin(); it != vars.end(); ++it)
    if (it->name == name && SameGuid(it->guid, guid)) return it;
  return vars.end();
}

// Counted afresh at each call, so an undone change leaves no running total to correct.
uint64_t UsedBytes(const std::vector<Variable> &vars, bool nonVolatile) {
  uint64_t used = 0;
  for (const auto &v : vars)
    if (((v.attributes & kNv) != 0) == nonVolatile) used += Cost(v.name, v.data.size());
  return used;
}

// ---- the file ----

void PutU32(std::vector<uint8_t> &out, uint32_t v) {
  // Low byte first, whatever the host's order: 0x12345678 is stored as 78 56 34 12. GetU32
  // reverses it.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The caller must have checked that four bytes are there. Each byte is widened before its shift,
// so a top byte of 0x80 or more does not land in the sign bit of an int.
uint32_t GetU32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Crc32(const uint8_t *data, size_t size) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

// The whole file for the non-volatile variables of vars; recordEnds receives the offset after
// each record.
std::vector<uint8_t> Serialize(const std::vector<Variable> &vars, std::vector<size_t> *recordEnds) {
  // The fixed part takes 16 bytes: the magic at 0, the version at 8 and the record count at 12.
  // Records follow from 16, and a checksum of four bytes ends the file. Parse and the interrupted
  // save both rely on these offsets.
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  PutU32(out, kFormatVersion);
  uint32_t count = 0;
  // The count stands before the records in the file, so it needs a pass of its own. It must apply
  // the same test as the loop below, or Parse would run into the checksum or find bytes left over.
  for (const auto &v : vars) count += (v.attributes & kNv) ? 1 : 0;
  PutU32(out, count);
  for (const auto &v : vars) {
    if (!(v.attributes & kNv)) continue;
    // The length is in 16-bit characters, not bytes, and no terminator is written.
    PutU32(out, static_cast<uint32_t>(v.name.size()));
    for (char16_t c : v.name) {
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
    const auto *g = reinterpret_cast<const uint8_t *>(&v.guid);
    out.insert(out.end(), g, g + sizeof(EFI_GUID));
    PutU32(out, v.attributes);
    PutU32(out, static_cast<uint32_t>(v.data.size()));
    out.insert(out.end(), v.data.begin(), v.data.end());
    // Save cuts the image at one of these offsets to imitate a power loss between two records.
    if (recordEnds) recordEnds->push_back(out.size());
  }
  // The checksum covers everything before it, header included, so it has to be appended last.
  PutU32(out, Crc32(out.data(), out.size()));
  return out;
}

// Parses a whole file; on failure returns false with the reason.
bool Parse(const std::vector<uint8_t> &file, std::vector<Variable> &vars, std::string &why) {
  const size_t size = file.size();
  // 20 bytes is the smallest file possible: 8 of magic, then version, count and checksum at 4
  // each, with no records. The comma expressions here and below set the reason and then return
  // false.
  if (size < sizeof kMagic + 12) return why = "shorter than its header", false;
  if (memcmp(file.data(), kMagic, sizeof kMagic) != 0) return why = "bad magic", false;
  const uint32_t version = GetU32(&file[8]);
  // Tested ahead of the checksum, so that a file in another format is reported by its version and
  // not as damaged.
  if (version != kFormatVersion) return why = "unknown version " + std::to_string(version), false;
  const uint32_t stored = GetU32(&file[size - 4]);
  if (stored != Crc32(file.data(), size - 4)) return why = "checksum mismatch", false;
  const uint32_t count = GetU32(&file[12]);
  // The checksum is left out of the range for records. Each step below checks the space before it
  // moves pos, so pos never passes end and end - pos cannot wrap round.
  const size_t end = size - 4;
  size_t pos = 16;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string at = "record " + std::to_string(i);
    if (end - pos < 4) return why = at + " past the end", false;
    const uint32_t nameLength = GetU32(&file[pos]);
    pos += 4;
    if (nameLength == 0) return why = at + " has an empty name", false;
    // Halving the space left avoids doubling nameLength in 32 bits, where 0x80000000 * 2 would
    // wrap to 0 and pass the test.
    if ((end - pos) / 2 < nameLength) return why = at + " name past the end", false;
    Variable v;
    for (uint32_t k = 0; k < nameLength; ++k, pos += 2) v.name.push_back(char16_t(file[pos] | file[pos + 1] << 8));
    // ReadName stops at the first NUL, so a caller of the services could never ask for such a
    // name.
    if (v.name.find(u'\0') != std::u16string::npos) return why = at + " name holds a NUL", false;
    // The fixed fields after the name need 24 bytes: 16 for the GUID, 4 for the attributes and 4
    // for the data length.
    if (end - pos < sizeof(EFI_GUID) + 8) return why = at + " past the end", false;
    memcpy(&v.guid, &file[pos], sizeof(EFI_GUID));
    pos += sizeof(EFI_GUID);
    v.attributes = GetU32(&file[pos]);
    const uint32_t dataLength = GetU32(&file[pos + 4]);
    pos += 8;
    // A record must be non-volatile and have boot service access, with no append or authentication
    // bits.
    if ((v.attributes & ~kStoredBits) || !(v.attributes & kNv) || !(v.attributes & kBs))
      return why = at + " has bad attributes", false;
    // Empty data means deletion in both Put and SetVariable, so a stored variable has at least one
    // byte.
    if (dataLength == 0) return why = at + " has no data", false;
    if (end - pos < dataLength) return why = at + " data past the end", false;
    v.data.assign(file.begin() + pos, file.begin() + pos + dataLength);
    pos += dataLength;
    // FindIn returns the first match, so a second record with the same name and GUID could never
    // be reached. The search covers whatever vars held on entry as well, so callers should pass it
    // empty.
    if (FindIn(vars, v.name, v.guid) != vars.end()) return why = at + " repeats a name", false;
    vars.push_back(std::move(v));
  }
  if (pos != end) return why = "bytes after the last record", false;
  return true;
}

// A single write may take fewer bytes than asked, so the loop goes on from where it stopped. A
// call interrupted by a signal is repeated, and a result of 0 counts as failure, since retrying it
// could loop for ever.
bool WriteAll(int fd, const uint8_t *data, size_t size) {
  while (size) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A rename changes the folder, so the folder has to be synced as well for the new name to survive
// a power loss. This is best effort: the new file is already in place, and an error here does not
// fail the save.
void SyncFolder(const std::string &path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name such as nvram.bin has no parent part and lies in the current folder.
  if (folder.empty()) folder = ".";
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Writes the non-volatile part of vars as the new store. False when the write fails (the old
// file then stays as it was).
bool Save(const std::vector<Variable> &vars, bool injectFaults) {
  if (!injectFaults) {
    // Direct writes from C++ take no part in the fault injection.
    const int failure = gStore.writesBeforeFailure, interrupt = gStore.interruptAfterRecords;
    // With both counters at -1 the nested call finds no fault armed. Restoring them afterwards
    // means that a direct write neither sets off a fault nor uses up one of the counted saves.
    gStore.writesBeforeFailure = gStore.interruptAfterRecords = -1;
    const bool ok = Save(vars, true);
    gStore.writesBeforeFailure = failure, gStore.interruptAfterRecords = interrupt;
    return ok;
  }
  // Tested before the path is looked at, so the injected failure works for a store without a file
  // too. The counter stays at 0, and later saves fail as well.
  if (gStore.writesBeforeFailure == 0) {
    Trace("variable", "write of the NVRAM store failed (injected fault)");
    return false;
  }
  if (gStore.writesBeforeFailure > 0) --gStore.writesBeforeFailure;

  const std::string &path = gStore.options.nvramPath;
  const int interruptAfter = gStore.interruptAfterRecords;
  // Without a file there is nothing to write, and a save succeeds at once. An armed interruption
  // still ends the run here.
  if (path.empty()) {
    if (interruptAfter >= 0) {
      gStore.interruptAfterRecords = -1;
      EndRun(RunEnded::kReset, EfiResetCold, "power lost while saving the variable store");
    }
    return true;
  }
  // The store's image is made only for a file to hold it.
  std::vector<size_t> recordEnds;
  const std::vector<uint8_t> bytes = Serialize(vars, &recordEnds);

  // The new image is built beside the old file because rename replaces a file in one step only
  // within the same file system. Until then the old file is untouched.
  const std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    Trace("variable", "cannot create %s: %s", temp.c_str(), strerror(errno));
    return false;
  }
  if (interruptAfter >= 0) {
    // Power lost part-way: some records reached the new file, the rename never happened.
    gStore.interruptAfterRecords = -1;
    // The 16 bytes are the file's header, the least that an interrupted save leaves behind.
    size_t upTo = 16;
    if (interruptAfter > 0 && !recordEnds.empty())
      upTo = recordEnds[std::min<size_t>(static_cast<size_t>(interruptAfter), recordEnds.size()) - 1];
    WriteAll(fd, bytes.data(), upTo);
    close(fd);
    Trace("variable", "save interrupted after %d records", interruptAfter);
    EndRun(RunEnded::kReset, EfiResetCold, "power lost while saving the variable store");
  }
  // The contents must reach the disk before the rename. Otherwise a power loss could leave the
  // final name on a file whose data was never written.
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even when the write
  // failed. Its own error counts too, as some file systems report a failed write only then.
  ok = (close(fd) == 0) && ok;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    Trace("variable", "cannot write %s: %s", path.c_str(), strerror(errno));
    // Done after the trace, because unlink may change the errno that the message shows.
    unlink(temp.c_str());
    return false;
  }
  SyncFolder(path);
  return true;
}

// Where a refused NVRAM file is set aside: FILE.corrupt, or FILE.corrupt.N when earlier refused
// files already took the names before it (each refused file is kept).
std::string FreeAsideName(const std::string &path) {
  std::error_code ec;
  std::string aside = path + ".corrupt";
  // An error from exists reads as false and ends the search, so a folder that cannot be examined
  // does not cause an endless loop.
  for (unsigned n = 1; std::filesystem::exists(aside, ec); ++n) aside = path + ".corrupt." + std::to_string(n);
  return aside;
}

void Load() {
  const std::string &path = gStore.options.nvramPath;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    Trace("variable", "NVRAM path %s is a folder: empty store, nothing is kept", path.c_str());
    fprintf(stderr, "setup-emu: the NVRAM path %s is a folder; the variables live in memory only\n", path.c_str());
    return;
  }
  const std::string temp = path + ".tmp";
  if (std::filesystem::exists(temp, ec)) {
    // A save that never finished; the file it was meant to replace is still whole.
    std::filesystem::remove(temp, ec);
    Trace("variable", "removed the unfinished save %s", temp.c_str());
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Trace("variable", "no NVRAM file %s: empty store", path.c_str());
    return;
  }
  // The extra parentheses around the first argument keep the compiler from taking this line for a
  // function declaration.
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Parse may have filled part of the list before it fails. Reading into a local list keeps those
  // records out of the store, which then stays empty.
  std::vector<Variable> vars;
  std::string why;
  if (!Parse(file, vars, why)) {
    // A refused file has to leave its path, since the next save would rename a new file over it.
    const std::string aside = FreeAsideName(path);
    std::filesystem::rename(path, aside, ec);
    Trace("variable", "NVRAM file %s is corrupt (%s): refused, kept as %s, starting with an empty store",
          path.c_str(), why.c_str(), aside.c_str());
    // Whoever runs the emulator learns it too: the run goes on with none of the saved settings.
    fprintf(stderr, "setup-emu: NVRAM file %s is corrupt (%s); kept as %s, starting with an empty store\n",
            path.c_str(), why.c_str(), aside.c_str());
    return;
  }
  gStore.vars = std::move(vars);
  Trace("variable", "loaded %zu variables from %s", gStore.vars.size(), path.c_str());
}

// ---- services ----

bool ReadName(const CHAR16 *p, std::u16string &out) {
  out.clear();
  for (size_t i = 0; p[i]; ++i) {
    if (i >= kMaxNameChars) return false;
    out.push_back(p[i]);
  }
  return true;
}

// One change to the store, made in place and undone when its save fails or a power loss ends
// the run part-way through it: a write costs the variable it changes, not a copy of the store.
class StoreChange {
 public:
  void Erase(std::vector<Variable>::iterator it) {
    // A position is kept and not the iterator, which erase makes invalid.
    index_ = static_cast<size_t>(it - gStore.vars.begin());
    // Moved out first, because erase shifts the later elements down over this one.
    old_ = std::move(*it);
    gStore.vars.erase(it);
    kind_ = Kind::kErased;
  }
  void Update(std::vector<Variable>::iterator it, uint32_t attributes, std::vector<uint8_t> data) {
    index_ = static_cast<size_t>(it - gStore.vars.begin());
    // Name and GUID do not change in an update, so only these two fields are kept for Undo.
    old_.attributes = it->attributes;
    old_.data = std::move(it->data);
    it->attributes = attributes;
    it->data = std::move(data);
    kind_ = Kind::kUpdated;
  }
  void Add(Variable variable) {
    // New variables go to the end, so existing ones keep their place in the enumeration and Undo
    // just has to drop the last element.
    gStore.vars.push_back(std::move(variable));
    kind_ = Kind::kAdded;
  }
  void Undo() {
    switch (kind_) {
      case Kind::kErased:
        // Put back at its old position, so the order seen through GetNextVariableName is the same
        // as before the write.
        gStore.vars.insert(gStore.vars.begin() + static_cast<std::ptrdiff_t>(index_), std::move(old_));
        break;
      case Kind::kUpdated:
        gStore.vars[index_].attributes = old_.attributes;
        gStore.vars[index_].data = std::move(old_.data);
        break;
      case Kind::kAdded:
        gStore.vars.pop_back();
        break;
      case Kind::kNone:
        break;
    }
    // Makes a second Undo do nothing.
    kind_ = Kind::kNone;
  }

 private:
  enum class Kind { kNone, kErased, kUpdated, kAdded };
  Kind kind_ = Kind::kNone;
  size_t index_ = 0;
  Variable old_{};
};

// Keeps a change made to the store: saves the store first when a non-volatile variable changed,
// and leaves the store as it was when the save fails.
EFI_STATUS Commit(StoreChange &change, bool nonVolatile, bool injectFaults = true) {
  // The file holds no volatile variables, so their changes need no save. Callers must pass true
  // also when the variable was non-volatile before the change, or its old record would stay in the
  // file.
  if (!nonVolatile) return EFI_SUCCESS;
  bool saved = false;
  try {
    // The change is already in gStore.vars, so the image being saved is the new state. The two
    // failure paths below take it back out of memory.
    saved = Save(gStore.vars, injectFaults);
  } catch (...) {
    change.Undo();   // the run ends with the store it had before this write
    throw;
  }
  if (saved) return EFI_SUCCESS;
  change.Undo();
  return EFI_DEVICE_ERROR;
}

}  // namespace

std::string GuidText(const EFI_GUID &g) {
  // The text has 36 characters and a terminator, which fits in 40.
  char text[40];
  snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
           g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::optional<Variable> Find(const std::u16string &name, const EFI_GUID &guid) {
  auto it = FindIn(gStore.vars, name, guid);
  if (it == gStore.vars.end()) return std::nullopt;
  // The caller gets a copy, which later writes to the store do not affect.
  return *it;
}

// Direct access from C++: empty data deletes, and the attribute rules and storage limits of
// SetVariable are not applied.
void Put(const std::u16string &name, const EFI_GUID &guid, uint32_t attributes, std::vector<uint8_t> data) {
  auto it = FindIn(gStore.vars, name, guid);
  const bool found = it != gStore.vars.end();
  // Read before the change, since Erase makes the iterator invalid and Update overwrites the
  // attributes.
  const bool wasNv = found && (it->attributes & kNv);
  const bool traced = TraceKept();
  const std::string text = traced ? Utf8FromUcs2(name) : std::string();
  StoreChange change;
  if (data.empty()) {
    if (!found) return;
    change.Erase(it);
    if (traced) Trace("variable", "delete %s %s", text.c_str(), GuidText(guid).c_str());
  } else {
    if (traced)
      Trace("variable", "set %s %s attr=%x size=%zu", text.c_str(), GuidText(guid).c_str(), attributes, data.size());
    if (found)
      change.Update(it, attributes, std::move(data));
    else
      change.Add(Variable{name, guid, attributes, std::move(data)});
  }
  // A variable that turns from non-volatile to volatile, or is deleted, must be saved too, so that
  // its record leaves the file. The last argument keeps injected faults away from this save.
  Commit(change, wasNv || (attributes & kNv), false);
}

bool Erase(const std::u16string &name, const EFI_GUID &guid) {
  if (FindIn(gStore.vars, name, guid) == gStore.vars.end()) return false;
  // Empty data selects deletion in Put. The attributes of 0 do no harm, as Put looks at the old
  // ones to decide whether to save.
  Put(name, guid, 0, {});
  return true;
}

std::vector<Variable> List() { return gStore.vars; }

// 0 makes the next save fail, 3 lets three through first, and a negative number disarms the fault.
void FailWriteAfter(int n) { gStore.writesBeforeFailure = n < 0 ? -1 : n; }
// With 0 the interrupted file gets its header and no records. A negative number disarms the
// interruption.
void InterruptSaveAfter(int variablesWritten) { gStore.interruptAfterRecords = variablesWritten < 0 ? -1 : variablesWritten; }

namespace detail {

void VariablesStart(const Options &options) {
  // Starting from a fresh Store also disarms faults left from an earlier run. The options must be
  // in place before Load, which takes the path from gStore.
  gStore = Store{};
  gStore.active = true;
  gStore.options = options;
  if (!options.nvramPath.empty()) Load();
}

// Nothing is saved here, because each change to a non-volatile variable was already saved by
// Commit.
void VariablesStop() { gStore = Store{}; }

EFI_STATUS EFIAPI GetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
                              VOID *Data) {
  // A null Data is not refused yet: a caller may pass it with a size of 0 to learn the size it
  // needs.
  if (!VariableName || !VendorGuid || !DataSize) return EFI_INVALID_PARAMETER;
  std::u16string name;
  if (!ReadName(VariableName, name)) return EFI_INVALID_PARAMETER;
  auto it = FindIn(gStore.vars, name, *VendorGuid);
  if (it == gStore.vars.end()) return EFI_NOT_FOUND;
  // Attributes are returned with EFI_BUFFER_TOO_SMALL as well as with success.
  if (Attributes) *Attributes = it->attributes;
  if (*DataSize < it->data.size()) {
    *DataSize = it->data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  // Reached once the given size is large enough, so a null pointer here is an error and not a size
  // query.
  if (!Data) return EFI_INVALID_PARAMETER;
  memcpy(Data, it->data.data(), it->data.size());
  *DataSize = it->data.size();
  if (TraceKept())
    Trace("variable", "read %s %s size=%zu", Utf8FromUcs2(name).c_str(), GuidText(*VendorGuid).c_str(),
          it->data.size());
  return EFI_SUCCESS;
}

// No position is kept between calls. The caller passes back the previous name and GUID, an empty
// name starts the walk, and the answer is the next element of vars.
EFI_STATUS EFIAPI GetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid) {
  if (!VariableNameSize || !VariableName || !VendorGuid) return EFI_INVALID_PARAMETER;
  // The previous name must end within the buffer the caller describes.
  const size_t chars = *VariableNameSize / sizeof(CHAR16);
  size_t length = 0;
  while (length < chars && VariableName[length]) ++length;
  // No terminator was found inside the buffer. A size of 0 or 1 ends here as well, since it has no
  // room for even an empty name.
  if (length == chars) return EFI_INVALID_PARAMETER;
  size_t next = 0;
  if (length) {
    auto it = FindIn(gStore.vars, std::u16string(VariableName, length), *VendorGuid);
    // The previous variable must still exist, so a caller that deletes the one just returned has
    // to start again from an empty name.
    if (it == gStore.vars.end()) return EFI_INVALID_PARAMETER;
    next = static_cast<size_t>(it - gStore.vars.begin()) + 1;
  }
  if (next >= gStore.vars.size()) return EFI_NOT_FOUND;
  const Variable &v = gStore.vars[next];
  // The size is in bytes with the terminator: a name of four characters needs 10.
  const UINTN need = (v.name.size() + 1) * sizeof(CHAR16);
  if (*VariableNameSize < need) {
    *VariableNameSize = need;
    // Name and GUID are left alone here, so the caller can repeat the call with a larger buffer
    // and the same previous name.
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(VariableName, v.name.data(), v.name.size() * sizeof(CHAR16));
  VariableName[v.name.size()] = 0;
  *VendorGuid = v.guid;
  *VariableNameSize = need;
  return EFI_SUCCESS;
}

}  // namespace detail

namespace {

// SetVariable once its pointers are known to be usable; traces what it changed.
EFI_STATUS SetVariableChecked(const std::u16string &name, const std::string &text, const std::string &guidText,
                              EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize, VOID *Data) {
  if (Attributes & ~kKnownBits) return EFI_INVALID_PARAMETER;
  if (Attributes & kAuthBits) return EFI_UNSUPPORTED;  // no authenticated variables here
  if ((Attributes & kRt) && !(Attributes & kBs)) return EFI_INVALID_PARAMETER;
  // A hardware error record must be non-volatile and accessible both at boot and at runtime.
  if ((Attributes & kHr) && (Attributes & (kNv | kBs | kRt)) != (kNv | kBs | kRt)) return EFI_INVALID_PARAMETER;

  const bool append = Attributes & EFI_VARIABLE_APPEND_WRITE;
  const uint32_t attributes = Attributes & kStoredBits;
  const bool noAccess = (attributes & (kBs | kRt)) == 0;
  std::vector<Variable> &vars = gStore.vars;
  auto it = FindIn(vars, name, *VendorGuid);

  // DataSize 0 or no access attributes delete (UEFI 8.2), except for an append.
  if (!append && (DataSize == 0 || noAccess)) {
    if (it == vars.end()) return EFI_NOT_FOUND;
    // Taken before the erase, after which the iterator is no longer valid.
    const bool nonVolatile = it->attributes & kNv;
    StoreChange change;
    change.Erase(it);
    EFI_STATUS status = Commit(change, nonVolatile);
    if (!EFI_ERROR(status)) Trace("variable", "delete %s %s", text.c_str(), guidText.c_str());
    return status;
  }
  // Only an append gets this far without access bits, as other writes without them were handled as
  // deletions.
  if (noAccess) return EFI_INVALID_PARAMETER;
  const bool found = it != vars.end();
  // Attributes cannot be changed by a write; the caller has to delete the variable first. The
  // append flag is already masked out, so it does not upset this comparison.
  if (found && it->attributes != attributes) return EFI_INVALID_PARAMETER;
  if (append && DataSize == 0) return EFI_SUCCESS;  // nothing to add

  const auto *bytes = static_cast<const uint8_t *>(Data);
  std::vector<uint8_t> data;
  // Appending to a variable that does not exist creates it. The joined data is built in a copy, so
  // a refusal by the limits below leaves the store untouched.
  if (append && found) data = it->data;
  data.insert(data.end(), bytes, bytes + DataSize);
  // The limit applies to the name with its terminator plus the whole data after an append, not
  // just to the bytes added.
  if ((name.size() + 1) * 2 + data.size() > gStore.options.maximumVariableSize) return EFI_INVALID_PARAMETER;

  const bool nonVolatile = attributes & kNv;
  const uint64_t pool = nonVolatile ? gStore.options.nonVolatileStorageSize : gStore.options.volatileStorageSize;
  uint64_t used = UsedBytes(vars, nonVolatile);
  // The old record gives its space back. With a pool of 1000, 900 used and an old cost of 100, a
  // new cost of 150 fits, since 800 + 150 = 950. The attributes matched above, so the old record
  // is counted in the same pool.
  if (found) used -= Cost(it->name, it->data.size());
  if (used + Cost(name, data.size()) > pool) return EFI_OUT_OF_RESOURCES;
  StoreChange change;
  if (found)
    change.Update(it, attributes, std::move(data));
  else
    change.Add(Variable{name, *VendorGuid, attributes, std::move(data)});
  EFI_STATUS status = Commit(change, nonVolatile);
  if (!EFI_ERROR(status))
    Trace("variable", "set %s %s attr=%x size=%zu", text.c_str(), guidText.c_str(), Attributes,
          static_cast<size_t>(DataSize));
  return status;
}

}  // namespace

namespace detail {

EFI_STATUS EFIAPI SetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                              VOID *Data) {
  std::u16string name;
  // The null tests stand before ReadName, which reads through the pointer. A null Data is accepted
  // with size 0, as a deletion needs no data.
  if (!VariableName || !VendorGuid || (DataSize && !Data) || !ReadName(VariableName, name)) {
    Trace("variable", "SetVariable refused: invalid parameter (null pointer or unterminated name)");
    return EFI_INVALID_PARAMETER;
  }
  // Only the trace reads these.
  const bool traced = TraceKept();
  const std::string text = traced ? Utf8FromUcs2(name) : std::string();
  const std::string guidText = traced ? GuidText(*VendorGuid) : std::string();
  // An empty name is refused here because GetNextVariableName uses it to start an enumeration.
  EFI_STATUS status = name.empty() ? EFI_INVALID_PARAMETER
                                   : SetVariableChecked(name, text, guidText, VendorGuid, Attributes, DataSize, Data);
  // Refusals are traced apart from the "set"/"delete" lines, which only record changes.
  if (EFI_ERROR(status))
    Trace("variable", "SetVariable %s %s attr=%x size=%zu refused: %s", text.c_str(), guidText.c_str(), Attributes,
          static_cast<size_t>(DataSize), StatusName(status));
  return status;
}

EFI_STATUS EFIAPI QueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                    UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize) {
  if (!MaximumVariableStorageSize || !RemainingVariableStorageSize || !MaximumVariableSize)
    return EFI_INVALID_PARAMETER;
  if ((Attributes & ~kKnownBits) || !(Attributes & kBs)) return EFI_INVALID_PARAMETER;
  if ((Attributes & kHr) && (Attributes & (kNv | kRt)) != (kNv | kRt)) return EFI_INVALID_PARAMETER;
  if (Attributes & kAuthBits) return EFI_UNSUPPORTED;
  const bool nonVolatile = Attributes & kNv;
  const uint64_t pool = nonVolatile ? gStore.options.nonVolatileStorageSize : gStore.options.volatileStorageSize;
  // Variables from the file or from Put are not held to the pool size, so the use may exceed it.
  // The remaining space is then given as 0 and does not wrap to a huge number.
  const uint64_t used = UsedBytes(gStore.vars, nonVolatile);
  *MaximumVariableStorageSize = pool;
  *RemainingVariableStorageSize = used < pool ? pool - used : 0;
  *MaximumVariableSize = gStore.options.maximumVariableSize;
  return EFI_SUCCESS;
}

}  // namespace detail

std::vector<uint8_t> SerializeNvramFile(const std::vector<Variable> &vars) { return Serialize(vars, nullptr); }

// Pass vars empty: entries already in it count as repeats. After a failure it may hold the records
// read before the bad one.
bool ParseNvramFile(const std::vector<uint8_t> &file, std::vector<Variable> &vars, std::string &why) {
  return Parse(file, vars, why);
}

}  // namespace emu::runtime
