/*
 * Builds a machine with the given form files, or with the board's own forms when there are none,
 * and prints what the setup engine makes of them. Each file goes to the machine as an HII package
 * list, the driver is loaded, the form sets are parsed and the variable cache is filled. The pages
 * with their controls, then the variables, then a line of totals go to standard output. The
 * helpers turn tokens, GUIDs, names and raw bytes into plain ASCII. The order matters, because the
 * conditions are evaluated over the cached values.
 */
#include "emulator/main/DumpForms.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "emulator/core/StatusText.h"
#include "emulator/machine/Machine.h"
#include "engine/Conditions.h"
#include "engine/FormSetChanges.h"
#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/HiiPackages.h"
#include "platform/Protocol/HiiString.h"

namespace emu {

namespace {

// The last byte is a placeholder: AsPackageList puts the file's index there, to tell the wrapped
// lists apart.
constexpr EFI_GUID kDumpListGuid = {0xD0F5E1A2, 0x6B3C, 0x4E7D, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x00}};

// A package list as it is, or bare packages wrapped into one.
std::vector<uint8_t> AsPackageList(const std::vector<uint8_t> &bytes, uint8_t index) {
  // The list header is a 16-byte GUID followed by a 32-bit total length, hence offset 16. Input
  // counts as a complete list only when that length equals its size; anything else is taken for
  // bare packages.
  if (bytes.size() >= sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    uint32_t length;
    std::memcpy(&length, bytes.data() + 16, 4);
    if (length == bytes.size()) return bytes;
  }
  std::vector<uint8_t> list(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  EFI_GUID guid = kDumpListGuid;
  guid.Data4[7] = index;
  std::memcpy(list.data(), &guid, sizeof guid);
  list.insert(list.end(), bytes.begin(), bytes.end());
  // The end package is just a package header: a 24-bit length of 4, then the type byte. With it,
  // 100 bytes of bare packages become a list of 20 + 100 + 4 = 124 bytes, the length written into
  // the header below.
  const uint8_t end[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
  list.insert(list.end(), end, end + 4);
  uint32_t length = static_cast<uint32_t>(list.size());
  std::memcpy(list.data() + 16, &length, 4);
  return list;
}

// A missing token, handle or string protocol gives an empty text, while a string that cannot be
// fetched gives "?", so the dump tells the two apart. A string too long for the 256-character
// buffer counts as not fetched.
std::string Text(UINT64 handle, UINT16 token) {
  if (token == 0 || handle == 0 || gHiiString == nullptr) return "";
  char16_t buffer[256] = {};
  UINTN size = sizeof buffer;
  EFI_STATUS status = gHiiString->GetString(gHiiString, "en-US", reinterpret_cast<EFI_HII_HANDLE>(handle), token,
                                            reinterpret_cast<CHAR16 *>(buffer), &size, nullptr);
  if (EFI_ERROR(status)) return "?";
  std::string out;
  for (char16_t c : buffer) {
    if (c == 0) break;
    // Characters outside ASCII become "?", one for each UTF-16 unit, which keeps the output plain
    // bytes.
    out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

std::string Guid(const EFI_GUID &g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::string Name(const CHAR16 *name) {
  std::string out;
  // The bound ends the loop for a name that fills its array without a terminating zero.
  for (int i = 0; i < VARIABLE_NAME_CHARS && name[i] != 0; ++i) out += name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
  return out;
}

// The bytes the question keeps in its variable: the storage width, for an ordered list its
// element size times its entries.
unsigned QuestionWidth(CONTROL_INFO *control) {
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->OpcodeAddress);
  if (op == nullptr) return 0;
  // The low seven bits of the second byte are the opcode's length; the top bit is the scope flag.
  // The entry count of an ordered list is byte 13, so the opcode must be at least 14 bytes long to
  // have one. Two-byte elements with a count of 8 give a width of 16.
  if (op[0] == EFI_IFR_ORDERED_LIST_OP)
    return (op[1] & 0x7F) > 13 ? GetOrderedListElementSize(control, nullptr, nullptr) * op[13] : 0;
  return GetQuestionStorageWidth(op);
}

std::string VariableText(UINT32 index) { return index == VARIABLE_INDEX_NONE ? "-" : std::to_string(index); }

// Two digits a byte in storage order, so the 16-bit value 0x0102 shows as 0201. No bytes give "-",
// so the field is never blank in the dump.
std::string Hex(const UINT8 *bytes, UINTN count) {
  std::string out;
  char two[4];
  for (UINTN i = 0; i < count; ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    out += two;
  }
  return out.empty() ? "-" : out;
}

}  // namespace

// The evaluated condition of a control, over the values storage holds.
const char *ConditionName(UINTN condition) {
  switch (condition) {
    case CONDITION_NONE: return "shown";
    case CONDITION_HIDDEN: return "hidden";
    case CONDITION_GRAYED: return "greyed";
    case CONDITION_INCONSISTENT: return "inconsistent";
    case CONDITION_NO_SUBMIT: return "no-submit";
    default: return "?";
  }
}

int DumpForms(const std::vector<std::string> &files) {
  MachineOptions options;
  // Files given replace the board's forms, so the dump is not mixed with them.
  options.boardForms = files.empty();
  uint8_t index = 0;
  for (const auto &path : files) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
      std::fprintf(stderr, "setup-emu: %s is not a file\n", path.c_str());
      return 2;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "setup-emu: cannot read %s\n", path.c_str());
      return 2;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One list is added per file, in order, so the same index finds a file's name, its list and
    // the database's answer further down.
    options.extraPackageLists.push_back(AsPackageList(bytes, index++));
  }
  Machine machine(options);
  // A list the database refused is not parsed; say so, and why when the reason is plain.
  const std::vector<EFI_STATUS> &answers = machine.ExtraPackageListStatus();
  for (size_t i = 0; i < answers.size() && i < files.size(); ++i) {
    if (!EFI_ERROR(answers[i])) continue;
    const std::vector<uint8_t> &list = options.extraPackageLists[i];
    std::string reason;
    // Looks among the earlier files for a list that starts with the same GUID, and names the last
    // one that matches. Lists too short to hold a GUID are left out of the comparison.
    for (size_t j = 0; j < i && list.size() >= sizeof(EFI_GUID); ++j)
      if (options.extraPackageLists[j].size() >= sizeof(EFI_GUID) &&
          std::memcmp(options.extraPackageLists[j].data(), list.data(), sizeof(EFI_GUID)) == 0)
        reason = ": its GUID is that of " + files[j];
    std::fprintf(stderr, "setup-emu: the HII database refused %s (%s)%s\n", files[i].c_str(), StatusName(answers[i]),
                 reason.c_str());
    // Repeated on standard output, so that a saved dump also shows why a file's forms are absent.
    std::printf("refused package list %s (%s)%s\n", files[i].c_str(), StatusName(answers[i]), reason.c_str());
  }
  if (EFI_ERROR(machine.LoadDriver())) return 3;
  // A parse error does not stop the dump: what was parsed is printed, the status appears before
  // the totals, and the result is still 0.
  EFI_STATUS status = ParseAllFormSets();
  BuildVariableCache(nullptr, nullptr);   // conditions read the questions' values

  uint32_t pages = GetPageCount(), controls = 0;
  for (uint32_t p = 0; p < pages; ++p) {
    PAGE_INFO *page = GetPageInfo(p);
    if (page == nullptr) continue;
    FORMSET_GUID_INFO *formSet = GetFormSetGuidInfo(page->FormSetGuidIndex);
    std::printf("page %u form-set %s form 0x%04X title \"%s\" flags 0x%02X parent %u\n", p,
                formSet == nullptr ? "-" : Guid(formSet->Guid).c_str(), page->FormId,
                Text(page->HiiHandle, page->TitleToken).c_str(), page->Flags, page->ParentPageIndex);
    for (uint32_t c = 0; c < page->ControlCount; ++c) {
      CONTROL_INFO *control = GetPageControl(page, c);
      if (control == nullptr) continue;
      ++controls;
      const UINT8 *op = reinterpret_cast<const UINT8 *>(control->OpcodeAddress);
      unsigned offset = 0;
      // In a question opcode the offset into the variable store is the 16-bit field at byte 10,
      // after the opcode header, prompt, help, question id and store id of two bytes each. Opcodes
      // shorter than 12 bytes do not reach that far and print 0.
      if (op != nullptr && (op[1] & 0x7F) >= 12) std::memcpy(&offset, op + 10, 2);
      std::printf("  control type %u qid 0x%04X var %s offset %u width %u prompt \"%s\" help \"%s\" flags 0x%X "
                  "failsafe %s optimized %s extra %u condition %s state %s\n",
                  control->ControlType, control->QuestionId, VariableText(control->VariableIndex).c_str(), offset,
                  QuestionWidth(control),
                  Text(control->HiiHandle, control->PromptToken).c_str(), Text(control->HiiHandle, control->HelpToken).c_str(),
                  control->Flags, Hex(ControlFailSafeDefault(control), control->DefaultWidth).c_str(),
                  Hex(ControlOptimizedDefault(control), control->DefaultWidth).c_str(), control->ExtraDefaultCount,
                  control->ConditionAddress == 0 ? "none" : "scoped", ConditionName(EvaluateControlCondition(control)));
    }
  }
  uint32_t variables = GetVariableCount();
  for (uint32_t v = 0; v < variables; ++v) {
    VARIABLE_INFO *variable = GetVariableInfo(v);
    if (variable == nullptr) continue;
    std::printf("variable %u \"%s\" %s store %u flags 0x%X size %u\n", v, Name(variable->Name).c_str(),
                Guid(variable->VendorGuid).c_str(), variable->VarStoreId, variable->Flags, variable->Size);
  }
  uint32_t formSets = 0;
  // Writing i + 1 on the left keeps the unsigned arithmetic from wrapping when the count is 0. The
  // last entry is left out of the total.
  for (UINTN i = 0; i + 1 < gFormSetEntryCount; ++i) formSets += gFormSetEntries[i].Parsed ? 1 : 0;
  if (EFI_ERROR(status)) std::printf("parse status 0x%llX\n", static_cast<unsigned long long>(status));
  std::printf("form sets: %u, pages: %u, controls: %u, variables: %u, unknown opcodes: %u\n", formSets, pages, controls,
              variables, gIfrParseStats.UnknownOpcodes);
  // Released only now, since the pages, controls and variables printed above are read from this
  // data.
  FreeVariableCache();
  FreeParsedForms();
  return 0;
}

}  // namespace emu
