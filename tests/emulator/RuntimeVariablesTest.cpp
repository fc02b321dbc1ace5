// Variable services of the emulated runtime: the UEFI rules of GetVariable, SetVariable and
// GetNextVariableName, and the NVRAM file (persistence, interrupted saves, corrupt files).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "emulator/core/RunEnd.h"
#include "emulator/core/Trace.h"
#include "emulator/runtime/Runtime.h"

namespace {

namespace rt = emu::runtime;
namespace fs = std::filesystem;

// The bits are 1, 2 and 4, so attr=7 in the trace lines below is all three together and attr=6 is
// BS | RT, a set without NV.
constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE, BS = EFI_VARIABLE_BOOTSERVICE_ACCESS,
                 RT = EFI_VARIABLE_RUNTIME_ACCESS;
// Each field has its own digits, so the trace text 11111111-2222-3333-4455-66778899AABB shows that
// they are printed in the right order. It is not const because the services take a plain EFI_GUID
// pointer.
EFI_GUID kGuidA = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};
// The GUID UEFI reserves for its own global variables, BootOrder among them. Here it serves as the
// second namespace, in which a name from kGuidA may appear again.
EFI_GUID kGuidB = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

// Gives each test its own folder and NVRAM file and a fresh runtime on it. Tests change the store
// through the service table in rs_, and look at the result through rt::Find, rt::List or the raw
// file.
class RuntimeVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/rtvarsXXXXXX";
    // The returned pointer leads into the local array; the assignment to a std::string copies the
    // name before the array goes away.
    folder_ = mkdtemp(pattern);
    path_ = folder_ + "/nvram.bin";
    // Done before Start, so that TraceContains cannot match a line left by an earlier test.
    emu::ClearTrace();
    Start();
  }
  void TearDown() override {
    rt::Destroy();
    fs::remove_all(folder_);
  }
  // "@" stands for the test's own file, because a default argument cannot name the member path_.
  // An empty path is passed on as it is and selects a store without a file.
  void Start(std::string path = "@") {
    rt::Options options;
    options.nvramPath = path == "@" ? path_ : path;
    // Small enough to fill within a test: four values of 900 bytes make 3600, a fifth would make
    // 4500 and go over 4096.
    options.nonVolatileStorageSize = 4096;
    options.maximumVariableSize = 1024;
    rs_ = rt::Create(options);
  }
  // Destroy drops the store in memory, so what a test finds afterwards was read back from path_.
  // It returns to that file even after a Start with another path.
  void Restart() {
    rt::Destroy();
    Start();
  }
  // Name, data and GUID are taken by value because SetVariable wants writable pointers. The size
  // counts bytes without a terminator, so "hello" gives 5. Empty data becomes size 0 with a null
  // pointer, which is the delete form unless the append bit is set.
  EFI_STATUS Set(std::u16string name, UINT32 attributes, std::string data, EFI_GUID guid = kGuidA) {
    return rs_->SetVariable(name.data(), &guid, attributes, data.size(), data.empty() ? nullptr : data.data());
  }
  // The value, or "<missing>".
  std::string Value(std::u16string name, EFI_GUID guid = kGuidA) {
    // Asks the store directly and not GetVariable, so a fault in that service cannot hide or fake
    // the result of a write.
    auto v = rt::Find(name, guid);
    return v ? std::string(v->data.begin(), v->data.end()) : "<missing>";
  }
  // A file that cannot be opened gives an empty vector, the same as a file of no bytes; use
  // fs::exists to tell them apart.
  std::vector<uint8_t> FileBytes() {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The stream is flushed and closed when it leaves scope, so a Start after this call reads the
  // complete file.
  void WriteFile(const std::vector<uint8_t> &bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::string folder_, path_;
  // Replaced by each Start. The pointer belongs to the runtime made there and must not be used
  // between rt::Destroy and the next Start.
  EFI_RUNTIME_SERVICES *rs_ = nullptr;
};

TEST_F(RuntimeVariables, TableHeaderCarriesSignatureAndCrc) {
  EXPECT_EQ(rs_->Hdr.Signature, EFI_RUNTIME_SERVICES_SIGNATURE);
  EXPECT_EQ(rs_->Hdr.HeaderSize, sizeof(EFI_RUNTIME_SERVICES));
  EFI_RUNTIME_SERVICES copy = *rs_;
  // The CRC is defined over the table with its own CRC field at zero, so the test clears that
  // field in a copy and leaves the live table alone.
  copy.Hdr.CRC32 = 0;
  EXPECT_EQ(rs_->Hdr.CRC32, crc32(0, reinterpret_cast<const Bytef *>(&copy), sizeof copy));
}

TEST_F(RuntimeVariables, GetVariableSizeQueryAndErrors) {
  ASSERT_EQ(Set(u"Setup", NV | BS | RT, "hello"), EFI_SUCCESS);
  EXPECT_TRUE(emu::TraceContains("variable: set Setup 11111111-2222-3333-4455-66778899AABB attr=7 size=5"));

  // With a size of 0 no data could be copied, so the null buffer is accepted here. The same null
  // is an error further down, where the size of 8 would hold the 5 bytes.
  UINTN size = 0;
  UINT32 attributes = 0;
  EXPECT_EQ(rs_->GetVariable(const_cast<CHAR16 *>(u"Setup"), &kGuidA, &attributes, &size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(attributes, NV | BS | RT);  // also on the size query

  // The zeros do two jobs: they show that the short read of 4 copied nothing, and they end the
  // text after the 5 bytes of "hello", which are stored without a terminator.
  char buffer[8] = {};
  size = 4;
  EXPECT_EQ(rs_->GetVariable(const_cast<CHAR16 *>(u"Setup"), &kGuidA, nullptr, &size, buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(buffer[0], 0) << "nothing is copied into a short buffer";
  // The size goes in as capacity and comes out as the variable's length, so it is set again before
  // the call.
  size = sizeof buffer;
  EXPECT_EQ(rs_->GetVariable(const_cast<CHAR16 *>(u"Setup"), &kGuidA, nullptr, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::string(buffer), "hello");

  size = sizeof buffer;
  EXPECT_EQ(rs_->GetVariable(const_cast<CHAR16 *>(u"Setup"), &kGuidA, nullptr, &size, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(rs_->GetVariable(const_cast<CHAR16 *>(u"Setup"), &kGuidB, nullptr, &size, buffer), EFI_NOT_FOUND);
  // A name that is only the beginning of a stored one does not match: the whole name and the GUID
  // must both agree.
  EXPECT_EQ(rs_->GetVariable(const_cast<CHAR16 *>(u"Setu"), &kGuidA, nullptr, &size, buffer), EFI_NOT_FOUND);
  EXPECT_EQ(rs_->GetVariable(nullptr, &kGuidA, nullptr, &size, buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rs_->GetVariable(const_cast<CHAR16 *>(u"Setup"), nullptr, nullptr, &size, buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rs_->GetVariable(const_cast<CHAR16 *>(u"Setup"), &kGuidA, nullptr, nullptr, buffer),
            EFI_INVALID_PARAMETER);
}

// Each row is one SetVariable call on a variable that does not exist yet. NV alone carries no
// access bit and so counts as a delete, while RT without BS is a bad combination. The 1100 bytes
// of the last row exceed the limit of 1024 set in Start.
TEST_F(RuntimeVariables, SetVariableAttributeRules) {
  struct Case {
    const char *what;
    UINT32 attributes;
    std::string data;
    EFI_STATUS expected;
  } cases[] = {
      {"boot-service only", BS, "x", EFI_SUCCESS},
      {"runtime needs boot-service access", RT, "x", EFI_INVALID_PARAMETER},
      {"non-volatile runtime needs boot-service access", NV | RT, "x", EFI_INVALID_PARAMETER},
      {"no access attributes means delete: nothing to delete", NV, "x", EFI_NOT_FOUND},
      {"authenticated write", NV | BS | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, "x", EFI_UNSUPPORTED},
      {"time-based authenticated write", NV | BS | RT | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, "x",
       EFI_UNSUPPORTED},
      {"unknown attribute bit", BS | 0x100, "x", EFI_INVALID_PARAMETER},
      {"hardware error record without runtime access", NV | BS | EFI_VARIABLE_HARDWARE_ERROR_RECORD, "x",
       EFI_INVALID_PARAMETER},
      {"deleting a variable that does not exist", NV | BS, "", EFI_NOT_FOUND},
      {"larger than the maximum variable size", BS, std::string(1100, 'z'), EFI_INVALID_PARAMETER},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Set(u"Var", c.attributes, c.data), c.expected) << c.what;
    // A refused call must also leave nothing behind, so the variable may exist only after
    // EFI_SUCCESS.
    EXPECT_EQ(rt::Find(u"Var", kGuidA).has_value(), c.expected == EFI_SUCCESS) << c.what;
    // Keeps the rows independent. If "Var" from the first row stayed, the row with NV alone would
    // find something to delete and succeed instead of giving EFI_NOT_FOUND.
    rt::Erase(u"Var", kGuidA);
  }
  EXPECT_EQ(Set(u"", BS, "x"), EFI_INVALID_PARAMETER);
  // A null pointer goes only with size 0; four bytes from nowhere are refused.
  EXPECT_EQ(rs_->SetVariable(const_cast<CHAR16 *>(u"Var"), &kGuidA, BS, 4, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rs_->SetVariable(nullptr, &kGuidA, BS, 0, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(RuntimeVariables, ExistingVariableKeepsItsAttributesUntilDeleted) {
  ASSERT_EQ(Set(u"Order", NV | BS | RT, "12"), EFI_SUCCESS);
  // Both sets of attributes here would do for a new variable. They are refused because the first
  // lacks NV and the second lacks RT, compared with what is stored.
  EXPECT_EQ(Set(u"Order", BS | RT, "34"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Set(u"Order", NV | BS, "34"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Value(u"Order"), "12");
  // A refusal is traced, but not as a change.
  EXPECT_TRUE(emu::TraceContains("variable: SetVariable Order 11111111-2222-3333-4455-66778899AABB attr=6 size=2 refused"));
  EXPECT_FALSE(emu::TraceContains("variable: set Order 11111111-2222-3333-4455-66778899AABB attr=6"));
  EXPECT_EQ(Set(u"Order", NV | BS | RT, "345"), EFI_SUCCESS);
  EXPECT_EQ(Value(u"Order"), "345");

  // Delete by DataSize 0 (whatever the attributes), then by Attributes 0.
  EXPECT_EQ(Set(u"Order", BS, ""), EFI_SUCCESS);
  EXPECT_EQ(Value(u"Order"), "<missing>");
  EXPECT_TRUE(emu::TraceContains("variable: delete Order 11111111-2222-3333-4455-66778899AABB"));
  // BS alone was not allowed while the old variable existed. It is accepted now because the delete
  // dropped the attributes with the value.
  ASSERT_EQ(Set(u"Order", BS, "ab"), EFI_SUCCESS);
  // Attributes of 0 delete even though data is given; the data is not stored.
  EXPECT_EQ(Set(u"Order", 0, "ignored"), EFI_SUCCESS);
  EXPECT_EQ(Value(u"Order"), "<missing>");
  EXPECT_EQ(Set(u"Order", 0, ""), EFI_NOT_FOUND);
}

TEST_F(RuntimeVariables, AppendWriteAddsToTheEnd) {
  constexpr UINT32 kAppend = EFI_VARIABLE_APPEND_WRITE;
  EXPECT_EQ(Set(u"Log", NV | BS | kAppend, "ab"), EFI_SUCCESS) << "append creates a missing variable";
  EXPECT_EQ(Set(u"Log", NV | BS | kAppend, "cd"), EFI_SUCCESS);
  // Without the append bit the same empty data would delete the variable.
  EXPECT_EQ(Set(u"Log", NV | BS | kAppend, ""), EFI_SUCCESS) << "appending nothing neither fails nor deletes";
  EXPECT_EQ(Value(u"Log"), "abcd");
  EXPECT_EQ(rt::Find(u"Log", kGuidA)->attributes, NV | BS) << "the append bit is not stored";
  // The append bit is left out of the comparison with the stored attributes, but the missing NV
  // still counts.
  EXPECT_EQ(Set(u"Log", BS | kAppend, "ef"), EFI_INVALID_PARAMETER);
  // The file has to hold the joined value and not just the last piece written.
  Restart();
  EXPECT_EQ(Value(u"Log"), "abcd");
}

TEST_F(RuntimeVariables, GetNextVariableNameWalksEveryVariableOnce) {
  ASSERT_EQ(Set(u"A", BS, "1"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"BootOrder", NV | BS | RT, "2", kGuidB), EFI_SUCCESS);
  ASSERT_EQ(Set(u"A", NV | BS, "3", kGuidB), EFI_SUCCESS);  // same name, other GUID
  ASSERT_EQ(Set(u"AVeryLongVariableNameThatOutgrowsTheFirstBuffer", BS, "4"), EFI_SUCCESS);

  // The driver's way: a small buffer that grows on EFI_BUFFER_TOO_SMALL.
  std::vector<CHAR16> buffer(2, 0);
  // Sizes are in bytes and a CHAR16 takes two, so the walk begins with 4 bytes, just enough for
  // "A" and its terminator. "BootOrder" needs 20 and the long name 96; met in that order, they
  // make the buffer grow twice.
  UINTN capacity = buffer.size() * 2;
  EFI_GUID guid = {};
  // The GUID is part of the key because two variables are called "A". Data1 is enough to tell
  // kGuidA from kGuidB.
  std::set<std::pair<std::u16string, uint32_t>> seen;
  int growths = 0;
  for (;;) {
    UINTN size = capacity;
    EFI_STATUS status = rs_->GetNextVariableName(&size, buffer.data(), &guid);
    if (status == EFI_BUFFER_TOO_SMALL) {
      ASSERT_GT(size, capacity);
      // resize keeps the old contents, and it must: the last name in the buffer is the position
      // the walk continues from. The reported size is in bytes, hence the halving.
      buffer.resize(size / 2, 0);
      capacity = size;
      ++growths;
      continue;
    }
    if (status == EFI_NOT_FOUND) break;
    ASSERT_EQ(status, EFI_SUCCESS);
    // The size on success counts the terminator: "A" gives 4.
    EXPECT_EQ(size, (std::u16string(buffer.data()).size() + 1) * 2);
    EXPECT_TRUE(seen.insert({std::u16string(buffer.data()), guid.Data1}).second) << "a variable came twice";
    ASSERT_LT(seen.size(), 10u);
  }
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_GE(growths, 2);
  // The end stays the end.
  UINTN size = capacity;
  EXPECT_EQ(rs_->GetNextVariableName(&size, buffer.data(), &guid), EFI_NOT_FOUND);
}

TEST_F(RuntimeVariables, GetNextVariableNameRefusesBadInput) {
  ASSERT_EQ(Set(u"Known", BS, "1"), EFI_SUCCESS);
  CHAR16 name[16] = u"Known";
  EFI_GUID guid = kGuidB;  // the name exists, but under another GUID
  UINTN size = sizeof name;
  EXPECT_EQ(rs_->GetNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER);
  // Seven letters and the terminator make 16 bytes. The GUID on the next line is the right one
  // again, so only the name is wrong.
  memcpy(name, u"Unknown", 16);
  guid = kGuidA;
  EXPECT_EQ(rs_->GetNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER);
  // No terminator within the size the caller gives.
  memcpy(name, u"Known", 12);
  // Ten bytes cover the five letters of "Known" but not the terminator behind them, although it is
  // there in the array.
  size = 10;
  EXPECT_EQ(rs_->GetNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER);
  // With the full size back, name and GUID are a valid position. Each null below is then the only
  // thing wrong.
  size = sizeof name;
  EXPECT_EQ(rs_->GetNextVariableName(nullptr, name, &guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rs_->GetNextVariableName(&size, nullptr, &guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rs_->GetNextVariableName(&size, name, nullptr), EFI_INVALID_PARAMETER);
  // The last variable is followed by EFI_NOT_FOUND.
  EXPECT_EQ(rs_->GetNextVariableName(&size, name, &guid), EFI_NOT_FOUND);
}

TEST_F(RuntimeVariables, StorageLimitsAndQueryVariableInfo) {
  UINT64 maxStorage = 0, remaining = 0, maxVariable = 0;
  ASSERT_EQ(rs_->QueryVariableInfo(NV | BS | RT, &maxStorage, &remaining, &maxVariable), EFI_SUCCESS);
  EXPECT_EQ(maxStorage, 4096u);
  EXPECT_EQ(remaining, 4096u);
  EXPECT_EQ(maxVariable, 1024u);
  ASSERT_EQ(Set(u"Big", NV | BS, std::string(900, 'b')), EFI_SUCCESS);
  ASSERT_EQ(rs_->QueryVariableInfo(NV | BS, &maxStorage, &remaining, &maxVariable), EFI_SUCCESS);
  // Strictly less than 3196: the store charges more than the 900 data bytes. How much more is left
  // open here.
  EXPECT_LT(remaining, 4096u - 900u);
  // Volatile variables draw from their own pool.
  UINT64 volatileRemaining = 0;
  ASSERT_EQ(rs_->QueryVariableInfo(BS, &maxStorage, &volatileRemaining, &maxVariable), EFI_SUCCESS);
  EXPECT_EQ(volatileRemaining, maxStorage);

  EFI_STATUS status = EFI_SUCCESS;
  int written = 0;
  // "Big" is already stored, so at most three more values of 900 bytes fit and the fourth at the
  // latest is refused. The refused round is counted too, which makes written 4 at most.
  for (char c = 'C'; c < 'Z' && status == EFI_SUCCESS; ++c, ++written)
    status = Set(std::u16string(1, char16_t(c)), NV | BS, std::string(900, c));
  EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
  EXPECT_LT(written, 6);

  EXPECT_EQ(rs_->QueryVariableInfo(RT, &maxStorage, &remaining, &maxVariable), EFI_INVALID_PARAMETER);
  // SetVariable reads attributes of 0 as a delete; a query with them names no kind of storage and
  // is refused.
  EXPECT_EQ(rs_->QueryVariableInfo(0, &maxStorage, &remaining, &maxVariable), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rs_->QueryVariableInfo(NV | BS, nullptr, &remaining, &maxVariable), EFI_INVALID_PARAMETER);
}

TEST_F(RuntimeVariables, NonVolatileVariablesSurviveARestart) {
  ASSERT_EQ(Set(u"Setup", NV | BS | RT, "persist"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Temp", BS | RT, "volatile"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Gone", NV | BS, "x"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Gone", NV | BS, ""), EFI_SUCCESS);
  auto bytes = FileBytes();
  // The least a store file can hold: 16 bytes before the first record and the 4-byte CRC at the
  // end.
  ASSERT_GE(bytes.size(), 20u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "BVXNVRAM");
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));

  Restart();
  EXPECT_EQ(Value(u"Setup"), "persist");
  EXPECT_EQ(rt::Find(u"Setup", kGuidA)->attributes, NV | BS | RT);
  EXPECT_EQ(Value(u"Temp"), "<missing>");
  EXPECT_EQ(Value(u"Gone"), "<missing>");

  // A missing file is an empty store, and memory-only mode writes no file.
  rt::Destroy();
  fs::remove(path_);
  Start("");
  EXPECT_TRUE(rt::List().empty());
  EXPECT_EQ(Set(u"Setup", NV | BS, "x"), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(path_));
}

// A reset while the k-th record of the new file is being written leaves the file of the
// previous SetVariable: every variable old or new as of a whole call, never torn.
TEST_F(RuntimeVariables, InterruptedSaveLeavesThePreviousStore) {
  // The new file has three records. 0 to 2 stop the save among them, 3 and 4 after the last one,
  // and even then the old file must still be the one in force.
  for (int k = 0; k <= 4; ++k) {
    SCOPED_TRACE("interrupted after " + std::to_string(k) + " records");
    rt::Destroy();
    fs::remove(path_);
    Start();
    ASSERT_EQ(Set(u"A", NV | BS, "a-old"), EFI_SUCCESS);
    ASSERT_EQ(Set(u"B", NV | BS, "b-old"), EFI_SUCCESS);
    ASSERT_EQ(Set(u"C", NV | BS, "c-old"), EFI_SUCCESS);
    // Makes the previous store differ from the first one: the restart must find the new A together
    // with the old B.
    ASSERT_EQ(Set(u"A", NV | BS, "a-new"), EFI_SUCCESS);
    // Set only now, because the four saves above have to complete.
    rt::InterruptSaveAfter(k);
    try {
      Set(u"B", NV | BS, "b-new, longer than before");
      ADD_FAILURE() << "the save was not interrupted";
    } catch (const emu::RunEnded &end) {
      EXPECT_EQ(end.kind, emu::RunEnded::kReset);
    }
    EXPECT_EQ(Value(u"B"), "b-old") << "the store in memory is the one before the interrupted write";
    Restart();
    EXPECT_EQ(Value(u"A"), "a-new");
    EXPECT_EQ(Value(u"B"), "b-old");
    EXPECT_EQ(Value(u"C"), "c-old");
    // What an interrupted save leaves behind must not be taken for a damaged store.
    EXPECT_FALSE(fs::exists(path_ + ".corrupt"));
    EXPECT_FALSE(fs::exists(path_ + ".tmp")) << "the unfinished save is cleared at start";
  }
}

TEST_F(RuntimeVariables, FailedWritesChangeNothing) {
  ASSERT_EQ(Set(u"Zero", NV | BS, "0"), EFI_SUCCESS);
  // One more write succeeds, which "First" uses up; the ones after it fail until the count is set
  // to -1. "Zero" was saved before this and does not count.
  rt::FailWriteAfter(1);
  EXPECT_EQ(Set(u"First", NV | BS, "1"), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Second", NV | BS, "2"), EFI_DEVICE_ERROR);
  EXPECT_EQ(Set(u"First", NV | BS, "changed"), EFI_DEVICE_ERROR);
  // A delete of a non-volatile variable has to rewrite the file too, so it fails like any other
  // write and the variable stays.
  EXPECT_EQ(Set(u"Zero", NV | BS, ""), EFI_DEVICE_ERROR);
  EXPECT_EQ(Set(u"First", NV | BS, ""), EFI_DEVICE_ERROR);
  EXPECT_EQ(Set(u"Volatile", BS, "v"), EFI_SUCCESS) << "volatile variables need no flash write";
  EXPECT_EQ(Value(u"Second"), "<missing>");
  EXPECT_EQ(Value(u"First"), "1");
  EXPECT_EQ(Value(u"Zero"), "0");
  // A delete that failed puts the variable back where it was: the enumeration order stays.
  std::vector<std::u16string> names;
  for (const rt::Variable &v : rt::List()) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Zero", u"First", u"Volatile"}));
  rt::FailWriteAfter(-1);
  Restart();
  // The file still holds the last save that succeeded, in which "First" was "1".
  EXPECT_EQ(Value(u"First"), "1");
  EXPECT_EQ(Value(u"Second"), "<missing>");
}

TEST_F(RuntimeVariables, CorruptFileIsSetAsideAndTheStoreStartsEmpty) {
  ASSERT_EQ(Set(u"Setup", NV | BS, "payload"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Other", NV | BS, "more"), EFI_SUCCESS);
  const std::vector<uint8_t> good = FileBytes();
  // Cuts off the last four bytes, computes the CRC of the rest and appends it low byte first, so
  // 0x12345678 is stored as 78 56 34 12. Without it the CRC check would hide the checks for magic,
  // version, count and lengths.
  auto withCrc = [](std::vector<uint8_t> b) {  // re-seals a file whose body was changed
    b.resize(b.size() - 4);
    uint32_t crc = crc32(0, b.data(), static_cast<uInt>(b.size()));
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return b;
  };
  struct Case {
    const char *what;
    // Works on its own copy of the good file, so damages do not add up. Byte 8 is in the version
    // and byte 12 in the record count, which is 2 here. The first record starts at 16 with its
    // name length, and 0x7F in the top byte of that makes the length huge.
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> damage;
  } cases[] = {
      {"empty", [](auto) { return std::vector<uint8_t>{}; }},
      {"truncated", [](auto b) { b.resize(b.size() - 7); return b; }},
      {"a data byte flipped", [](auto b) { b[b.size() - 6] ^= 1; return b; }},
      {"bad magic", [&](auto b) { b[0] = 'X'; return withCrc(b); }},
      {"unknown version", [&](auto b) { b[8] = 9; return withCrc(b); }},
      {"count larger than the records", [&](auto b) { b[12] = 3; return withCrc(b); }},
      {"count smaller than the records", [&](auto b) { b[12] = 1; return withCrc(b); }},
      {"name length past the end", [&](auto b) { b[16 + 3] = 0x7F; return withCrc(b); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    rt::Destroy();
    // A file left from the round before would satisfy the check below by itself, and would push
    // the new one to ".corrupt.1".
    fs::remove(path_ + ".corrupt");
    WriteFile(c.damage(good));
    emu::ClearTrace();
    Start();
    EXPECT_TRUE(rt::List().empty());
    EXPECT_TRUE(fs::exists(path_ + ".corrupt"));
    // The refused file is moved and not copied, so the path is free for the next save.
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_TRUE(emu::TraceContains("corrupt"));
  }
  // Refused files are kept side by side, and whoever runs the emulator is told.
  fs::remove(path_ + ".corrupt");
  for (const char *aside : {".corrupt", ".corrupt.1"}) {
    rt::Destroy();
    WriteFile({'b', 'a', 'd'});
    ::testing::internal::CaptureStderr();
    Start();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("corrupt"), std::string::npos);
    EXPECT_NE(said.find(path_ + aside), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(path_ + aside));
  }
  EXPECT_TRUE(fs::exists(path_ + ".corrupt")) << "the first refused file is still there";
  fs::remove(path_ + ".corrupt");
  fs::remove(path_ + ".corrupt.1");
  // The re-sealed original still loads: the cases above fail for their damage alone.
  rt::Destroy();
  WriteFile(withCrc(good));
  Start();
  EXPECT_EQ(Value(u"Setup"), "payload");
  EXPECT_EQ(Value(u"Other"), "more");
}

}  // namespace
