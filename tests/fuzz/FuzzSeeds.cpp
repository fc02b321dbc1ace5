// Writes the seed inputs of one fuzz target into a folder, made with the project's own builders
// so that they follow the formats as the code writes them today.
// usage: fuzz_seeds TARGET FOLDER
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "emulator/board/BoardBootOptions.h"
#include "emulator/board/BoardDefaults.h"
#include "emulator/board/BoardForms.h"
#include "emulator/board/BoardSetupData.h"
#include "emulator/machine/Machine.h"
#include "emulator/runtime/Runtime.h"
#include "engine/ConfigRoutingAccess.h"
#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "engine/SetupPassword.h"
#include "platform/Ifr.h"
#include "platform/PiFirmwareFile.h"
#include "tools/fv/FvBuilder.h"
#include "tools/ifr/IfrBuilder.h"
#include "tools/nvarimage/NvarImageBuilder.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;

// Turns a target name into a set of named byte strings and writes each as NAME.bin. The name is
// looked up in a table of builder functions, so only the chosen target's seeds are made; the
// builders return bytes and main does the writing. Where a fuzz target reads lengths, mode bytes
// or tokens from the front of its input, the builder puts them there, so the two layouts must
// change together. The configuration and NVRAM file seeds also share one machine with the driver
// loaded, because they read state that exists only after loading.
constexpr EFI_GUID kSeedList = {0x46A0B1C2, 0xD3E4, 0x4F50, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};

// Package lists of the board and generated form sets of every shape, small enough for the
// parse target's limit.
Seeds ParseSeeds() {
  Seeds seeds;
  auto board = emu::board::BuildBoardFormPackageLists();
  for (size_t i = 0; i < board.size(); ++i) seeds.push_back({"board-" + std::to_string(i), board[i]});
  // Runs from 1 to 8 over the two mixes and four sizes, so no two generated lists share a seed.
  uint32_t seed = 1;
  for (auto mix : {tools::LargeFormSetShape::Mix::Board, tools::LargeFormSetShape::Mix::Strings}) {
    for (size_t kb : {1, 4, 16, 40}) {
      tools::LargeFormSetShape shape;
      shape.mix = mix;
      shape.strings = 40;
      shape.bufferStores = 2;
      shape.nameValueNames = 4;
      std::string name = std::string(mix == tools::LargeFormSetShape::Mix::Board ? "board-mix-" : "strings-mix-") +
                         std::to_string(kb) + "k";
      seeds.push_back({name, tools::GenerateLargePackageList(kb * 1024, seed++, kSeedList, shape)});
    }
  }
  return seeds;
}

// Low byte first: 0x1234 is stored as 34 12.
void PutU16(Bytes &out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }

// Adds no terminator, so callers can append more fields or text directly: u"abc" becomes the six
// bytes 61 00 62 00 63 00.
Bytes Ucs2(const std::u16string &text) {
  Bytes out;
  for (char16_t c : text) PutU16(out, c);
  return out;
}

// The board's machine with the driver loaded, for seeds that need what the engine writes.
emu::Machine &LoadedMachine() {
  // Built on the first call and never deleted, so later calls get the same machine and the engine
  // data read through it stays valid until the process ends.
  static emu::Machine *machine = [] {
    auto *m = new emu::Machine(emu::MachineOptions{});
    m->LoadDriver();
    return m;
  }();
  return *machine;
}

Seeds SetupDataSeeds() {
  setupdata::SetupDataBuilder empty;
  return {{"board", emu::board::BuildBoardSetupData()}, {"empty", empty.Build()}};
}

Seeds NvramStoreSeeds() {
  tools::nvar::Variable chained;
  chained.name = u"Chained";
  chained.guid = emu::board::kBoardSetupVariableGuid;
  chained.value = {1, 2, 3, 4};
  chained.asciiName = true;
  chained.checksum = true;
  // Two updates after the first value give this variable three values in succession, so a reader
  // has a chain to follow rather than a single record.
  chained.updates = {{5, 6, 7, 8}, {9, 10, 11, 12}};
  tools::nvar::Variable inlineGuid;
  inlineGuid.name = u"Setup";
  inlineGuid.guid = emu::board::kBoardSetupVariableGuid;
  inlineGuid.value = Bytes(16, 0x5A);
  inlineGuid.inlineGuid = true;
  tools::nvar::NvarImageBuilder shapes;
  shapes.Add(chained).Add(inlineGuid).FreeSpace(64);
  return {{"std-defaults", emu::board::BuildStdDefaultsImage()},
          {"mfg-defaults", emu::board::BuildMfgDefaultsImage()},
          {"shapes", shapes.Build().bytes}};
}

// Boot0000, BootOrder and Key0000 after their lengths, then LegacyDevOrder.
Bytes LoadOptionInput(const Bytes &boot, const Bytes &order, const Bytes &key, const Bytes &legacy) {
  // The first three parts carry a 16-bit length because their ends could not be found otherwise;
  // LegacyDevOrder needs none, as it runs to the end of the input. A part must stay below 65536
  // bytes, or its stored length would no longer match the bytes appended.
  Bytes out;
  for (const Bytes *part : {&boot, &order, &key}) {
    PutU16(out, static_cast<uint16_t>(part->size()));
    Append(out, *part);
  }
  Append(out, legacy);
  return out;
}

Seeds LoadOptionSeeds() {
  Seeds seeds;
  // The whole boot order goes into every seed of this target; the seeds differ only in the option
  // placed as Boot0000.
  Bytes order;
  for (const auto &[number, option] : emu::board::BoardBootOptionList()) PutU16(order, number);
  // F8-like key option: KeyData with one key, the CRC left 0, boot option 0, then the key.
  Bytes key = {0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0, 0, 0};
  // The key itself is a scan code followed by a Unicode character, which is 0 for a function key.
  // With the ten bytes before it the key option is 14 bytes long.
  PutU16(key, 0x12);
  PutU16(key, 0);
  for (const auto &[number, option] : emu::board::BoardBootOptionList())
    seeds.push_back({"board-" + std::to_string(number),
                     LoadOptionInput(emu::board::EncodeLoadOption(option), order, key, emu::board::BoardLegacyDevOrder())});
  return seeds;
}

// The hashed slot of a password as the engine writes it (a cheap iteration count).
Bytes HashedSlot(const std::u16string &password, uint32_t iterations) {
  // Only a to z are folded to upper case, so "abc" is hashed as 41 00 42 00 43 00, while digits
  // and other characters go in unchanged.
  Bytes text;
  for (char16_t c : password) PutU16(text, c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
  // The slot is a four-byte tag, the iteration count low byte first (2 gives 02 00 00 00), the
  // salt, then the hash.
  Bytes slot = {'P', 'B', 'K', 0x01};
  for (int i = 0; i < 4; ++i) slot.push_back(static_cast<uint8_t>(iterations >> (8 * i)));
  Bytes salt(SETUP_PASSWORD_SALT_SIZE);
  // A fixed pattern (1, 8, 15, ...) instead of random bytes keeps the seed identical from run to
  // run.
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(i * 7 + 1);
  Append(slot, salt);
  Bytes hash(32);
  PKCS5_PBKDF2_HMAC(reinterpret_cast<const char *>(text.data()), static_cast<int>(text.size()), salt.data(),
                    static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(), static_cast<int>(hash.size()),
                    hash.data());
  // Just the leading SETUP_PASSWORD_HASH_SIZE bytes of the 32-byte result are stored, so that
  // constant must not exceed 32.
  slot.insert(slot.end(), hash.begin(), hash.begin() + SETUP_PASSWORD_HASH_SIZE);
  return slot;
}

Seeds PasswordRecordSeeds() {
  const std::u16string typed = u"abc";
  // The leading byte counts characters, not bytes: 3 here, followed by six bytes of text. The
  // record therefore starts at offset 7.
  Bytes input = {static_cast<uint8_t>(typed.size())};
  Append(input, Ucs2(typed));
  Bytes none = input;
  // A record of zeros stands for no password set.
  none.resize(input.size() + SETUP_PASSWORD_RECORD_SIZE, 0);
  Bytes hashed = input;
  // The first slot is made from the same text that the input types, so this seed reaches a
  // successful match; the second holds a different password and count.
  Append(hashed, HashedSlot(typed, 2));
  Append(hashed, HashedSlot(u"admin", 3));
  hashed.push_back(1);
  Bytes legacy = input;
  Bytes slot(SETUP_PASSWORD_SLOT_SIZE, 0);
  for (size_t j = 0; j < typed.size(); ++j) {
    // The older form folds to upper case by subtracting 32, which holds only for lower-case
    // letters, then XORs with the position times the key, cut to 16 bits. At position 0 the
    // product is 0, so 'a' is stored as plain 0x41.
    uint16_t c = static_cast<uint16_t>((typed[j] - 32) ^ (j * SETUP_PASSWORD_LEGACY_KEY));
    slot[2 * j] = static_cast<uint8_t>(c);
    slot[2 * j + 1] = static_cast<uint8_t>(c >> 8);
  }
  Append(legacy, slot);
  // Zero padding fills the second slot and the rest of the record, so only the first password is
  // set.
  legacy.resize(input.size() + SETUP_PASSWORD_RECORD_SIZE, 0);
  Bytes shortRecord = none;
  // One byte less than a full record, to reach the size check from just below.
  shortRecord.resize(input.size() + SETUP_PASSWORD_RECORD_SIZE - 1);
  return {{"none", none}, {"hashed", hashed}, {"legacy", legacy}, {"short", shortRecord}};
}

// A token to look up, then a string package (or a package list).
Seeds HiiStringSeeds() {
  Seeds seeds;
  auto packages = emu::board::BuildBoardFormPackages();
  int n = 0;
  for (const auto *driver : {&packages.setup, &packages.advanced})
    for (const auto &strings : driver->strings) {
      Bytes input;
      // The token moves on with each package: 3 for the first, 4 for the next.
      PutU16(input, static_cast<uint16_t>(3 + n));
      Append(input, strings);
      seeds.push_back({"board-strings-" + std::to_string(n++), input});
    }
  tools::StringTable table;
  table.Add("Main", "Principal");
  table.Add(std::vector<std::string>{"Boot \u00e9", "D\u00e9marrage"});
  for (const auto &strings : table.Packages()) {
    Bytes input;
    PutU16(input, 1);
    Append(input, strings);
    // The counter carries on from the board's packages, so table numbers do not start at 0.
    seeds.push_back({"table-" + std::to_string(n++), input});
  }
  return seeds;
}

// Mode byte, a number, then the string.
Bytes ConfigInput(uint8_t mode, uint16_t number, const std::u16string &text) {
  Bytes out = {mode};
  PutU16(out, number);
  Append(out, Ucs2(text));
  return out;
}

Seeds ConfigRoutingSeeds() {
  LoadedMachine();
  std::u16string header;
  // The header comes from the first variable named "Setup". If there is none it stays empty and
  // the strings below start with "&".
  for (UINT32 i = 0; i < GetVariableCount(); ++i) {
    VARIABLE_INFO *variable = GetVariableInfo(i);
    if (variable == nullptr || std::u16string(reinterpret_cast<const char16_t *>(variable->Name)) != u"Setup") continue;
    CHAR16 *text = nullptr;
    UINTN size = 0;
    if (!EFI_ERROR(BuildConfigHeader(variable, &text, &size)) && text != nullptr) {
      header = reinterpret_cast<const char16_t *>(text);
      // The header has its own copy by now, so the pool block can go.
      FreePool(text);
    }
    break;
  }
  const std::u16string block = u"OFFSET=0&WIDTH=4&VALUE=01020304";
  const std::u16string request = header + u"&OFFSET=0&WIDTH=8";
  // The blocks cover bytes 0 to 3 and 8 to 9, leaving a gap at 4 to 7 that a decoder has to cope
  // with.
  const std::u16string answer = header + u"&" + block + u"&OFFSET=8&WIDTH=2&VALUE=00ff";
  // The number counts only in modes 2 and 3. For "retrieve" it is a buffer size of 600 bytes, or
  // 300 characters; for the routed strings it is a 16-byte block, enough for the answer's last
  // byte at offset 9. "submit" has no header because the browser callback is given the GUID and
  // name separately.
  return {{"answer", ConfigInput(0, 0, answer)},
          {"name-value", ConfigInput(0, 0, header + u"&Value1=0001&Value2=00000002")},
          {"submit", ConfigInput(1, 0, block + u"&OFFSET=4&WIDTH=1&VALUE=7f")},
          {"retrieve", ConfigInput(2, 600, u"")},
          {"request", ConfigInput(3, 16, request)},
          {"configuration", ConfigInput(3, 16, answer)},
          {"alternative", ConfigInput(3, 16, answer + u"&" + header + u"&ALTCFG=0000&" + block)}};
}

Seeds NvramFileSeeds() {
  LoadedMachine();
  std::vector<emu::runtime::Variable> variables;
  // Volatile variables do not outlive a reset, so they are left out of the file.
  for (const auto &v : emu::runtime::List())
    if (v.attributes & EFI_VARIABLE_NON_VOLATILE) variables.push_back(v);
  // Takes one variable, or an empty range when the list is empty, where begin() + 1 would be out
  // of bounds.
  std::vector<emu::runtime::Variable> one(variables.begin(), variables.begin() + (variables.empty() ? 0 : 1));
  // The harness's first byte: 1 has it recompute the CRC.
  auto input = [](const Bytes &file) {
    Bytes out = {1};
    Append(out, file);
    return out;
  };
  return {{"board", input(emu::runtime::SerializeNvramFile(variables))}, {"one", input(emu::runtime::SerializeNvramFile(one))},
          {"empty", input(emu::runtime::SerializeNvramFile({}))}};
}

Seeds FirmwareVolumeSeeds() {
  constexpr EFI_GUID kFile = {0xF0220F01, 0x1234, 0x4321, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
  constexpr EFI_GUID kOther = {0xF0220F02, 0x1234, 0x4321, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
  tools::FvBuilder fv;
  auto &file = fv.AddFile(kFile, EFI_FV_FILETYPE_FREEFORM);
  file.AddSection(EFI_SECTION_RAW, {1, 2, 3});
  file.AddFreeformSubtypeGuidSection(gSetupDataSectionGuid, {4, 5, 6, 7});
  file.AddUserInterfaceSection(u"Setup");
  file.AddVersionSection(7, u"1.0");
  file.AddGuidDefinedSection(kOther).AddSection(EFI_SECTION_RAW, {8});
  file.AddCompressionSection().AddSection(EFI_SECTION_RAW, {9, 10});
  // A raw file holds plain data with no sections, so reading its sections takes another path than
  // for the file above.
  fv.AddFile(kOther, EFI_FV_FILETYPE_RAW).SetRawData({0xAA, 0x55});
  tools::FvBuilder single;
  // Extended headers are meant for sizes of 16 MB and up; forcing them puts that header form into
  // a tiny seed.
  single.AddFile(kFile, EFI_FV_FILETYPE_FREEFORM).ForceExtendedHeaders().AddSection(EFI_SECTION_RAW, {1});
  return {{"sections", fv.Build()}, {"extended", single.Build()}};
}

// How (opener, evaluator), page and control, then the opcodes.
Bytes ExpressionInput(uint8_t how, const tools::IfrBuilder &e) {
  // Page 1, position 0 selects that page's first control, or that of the next page with controls.
  // The target appends the closing END itself.
  Bytes out = {how, 1, 0};
  Append(out, e.Opcodes());
  return out;
}

Seeds ExpressionSeeds() {
  Seeds seeds;
  int n = 0;
  auto add = [&](uint8_t how, const std::function<void(tools::IfrBuilder &)> &body) {
    tools::IfrBuilder e;
    body(e);
    seeds.push_back({"expression-" + std::to_string(n++), ExpressionInput(how, e)});
  };
  // The first argument picks the opener by its remainder modulo 8: 0 is a suppress condition and 5
  // a VALUE.
  add(0, [](tools::IfrBuilder &e) { e.EqIdVal(0x1001, 1).Not(); });
  add(0, [](tools::IfrBuilder &e) { e.QuestionRef1(0x1001).Uint8(3).GreaterThan().EqIdValList(0x1002, {0, 2}).Or(); });
  // Operands come before their operator: 7 modulo 3 is 1, and 1 shifted left by 2 is 4.
  add(5, [](tools::IfrBuilder &e) { e.Uint16(7).Uint16(3).Modulo().Uint8(2).ShiftLeft(); });
  add(5, [](tools::IfrBuilder &e) { e.StringRef1(1).StringRef1(2).Catenate().ToUpper().Length(); });
  // The map holds the pairs 1 to 10 and 2 to 20, so looking up 1 gives 10.
  add(5, [](tools::IfrBuilder &e) { e.Uint8(1).Map([](tools::IfrBuilder &m) { m.Uint8(1).Uint8(10).Uint8(2).Uint8(20); }); });
  add(5, [](tools::IfrBuilder &e) { e.True().Uint8(1).Uint8(2).Conditional(); });
  // The high bit selects the question evaluator without disturbing the opener: 0x86 modulo 8 is
  // still 6, the READ opener, and 0x87 below gives 7, WRITE.
  add(0x80 | 6, [](tools::IfrBuilder &e) { e.Get(1, 0, EFI_HII_VARSTORE_BUFFER).Uint8(1).Add(); });
  add(0x80 | 7, [](tools::IfrBuilder &e) { e.This().Uint8(1).Subtract().Set(1, 0, EFI_HII_VARSTORE_BUFFER); });
  return seeds;
}

// Holds functions rather than finished seeds, so asking for one target does not load the machine
// for another. A target that returns an empty list is still a valid name: the program writes
// nothing and succeeds.
const std::map<std::string, std::function<Seeds()>> &Writers() {
  static const std::map<std::string, std::function<Seeds()>> writers = {
      {"parse", ParseSeeds},
      {"setup_data", SetupDataSeeds},
      {"nvram_store", NvramStoreSeeds},
      {"load_option", LoadOptionSeeds},
      {"password_record", PasswordRecordSeeds},
      {"hii_strings", HiiStringSeeds},
      {"config_routing", ConfigRoutingSeeds},
      {"nvram_file", NvramFileSeeds},
      {"firmware_volume", FirmwareVolumeSeeds},
      {"expression", ExpressionSeeds},
      // Their seeds are the files of corpus/NAME.
      {"image_decode", [] { return Seeds{}; }},
      {"device_name", [] { return Seeds{}; }},
      {"toolkit_image", [] { return Seeds{}; }},
  };
  return writers;
}

}  // namespace

int main(int argc, char **argv) {
  // The count is tested first, so argv[1] is looked up only when it exists, and at() below cannot
  // throw for an unknown name.
  if (argc != 3 || Writers().count(argv[1]) == 0) {
    std::fprintf(stderr, "usage: fuzz_seeds TARGET FOLDER; targets:");
    for (const auto &[name, writer] : Writers()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  for (const auto &[name, bytes] : Writers().at(argv[1])()) {
    // The folder must already exist, since opening a stream does not create it; a file of the same
    // name is overwritten.
    std::ofstream out(std::string(argv[2]) + "/" + name + ".bin", std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open as well as a failed write. Seeds written before the failure stay in
    // the folder.
    if (!out) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
