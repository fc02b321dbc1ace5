/*
 * Builds the board's shipped boot and driver options as binary load options and stores them as
 * variables. Small helpers assemble device paths node by node, the list functions combine them
 * into LoadOption values, and EncodeLoadOption turns each into the bytes of one variable.
 * WriteBoardBootOptions drives this and leaves variables that exist alone, so changed settings
 * survive later boots. DecodeLoadOption is the inverse of the encoder and checks every length
 * before it reads.
 */
#include "emulator/board/BoardBootOptions.h"

#include <cstdio>
#include <cstring>

#include "emulator/board/BoardLegacyBios.h"
#include "emulator/core/Trace.h"
#include "emulator/runtime/Runtime.h"
#include "emulator/storage/Disks.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/LegacyBios.h"

namespace emu::board {

namespace {

constexpr uint32_t kBootVariableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

void AppendBytes(std::vector<uint8_t> &out, const void *p, size_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  out.insert(out.end(), b, b + n);
}

// Cuts the last four bytes, the size of an end node, so that more nodes can follow. It does not
// check that they are an end node, so pass only complete paths; input under four bytes comes back
// unchanged.
std::vector<uint8_t> WithoutEnd(std::vector<uint8_t> path) {
  if (path.size() >= 4) path.resize(path.size() - 4);
  return path;
}

std::vector<uint8_t> EndNode() { return {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0}; }

std::vector<uint8_t> NetworkBootPath() {
  std::vector<uint8_t> path = WithoutEnd(NetworkDevicePath());
  IPv4_DEVICE_PATH ip{};
  // The node length is a 16-bit little-endian field. The low byte holds it all because the node is
  // shorter than 256 bytes.
  ip.Header = {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, {sizeof ip, 0}};
  ip.StaticIpAddress = FALSE;  // DHCP
  AppendBytes(path, &ip, sizeof ip);
  std::vector<uint8_t> end = EndNode();
  path.insert(path.end(), end.begin(), end.end());
  return path;
}

std::vector<uint8_t> BbsPath(uint16_t deviceType, const char *description) {
  std::vector<uint8_t> path;
  // Counts the fixed part, the text and its NUL, so "Network" adds 8 bytes to the structure size.
  // The high length byte is written as 0, so the total must stay below 256.
  const size_t length = sizeof(BBS_BBS_DEVICE_PATH) + std::strlen(description) + 1;
  BBS_BBS_DEVICE_PATH bbs{{BBS_DEVICE_PATH, BBS_BBS_DP, {static_cast<UINT8>(length), 0}}, deviceType, 0};
  AppendBytes(path, &bbs, sizeof bbs);
  AppendBytes(path, description, std::strlen(description) + 1);
  std::vector<uint8_t> end = EndNode();
  path.insert(path.end(), end.begin(), end.end());
  return path;
}

// What the OS loader's installer puts after the path.
std::vector<uint8_t> WindowsOptionalData() {
  std::vector<uint8_t> data;
  // Eight bytes: the seven letters and the NUL.
  AppendBytes(data, "WINDOWS", 8);
  const uint32_t version = 1;
  const char16_t bcd[] = u"BCDOBJECT={9dea862c-5cdd-4e70-acc1-f32b344d4795}";
  // Covers the version, this field and the string, but not the "WINDOWS" tag before them. The
  // string has 48 characters and a NUL, 98 bytes, so the length is 4 + 4 + 98 = 106.
  const uint32_t length = 4 + 4 + sizeof bcd;
  AppendBytes(data, &version, 4);
  AppendBytes(data, &length, 4);
  AppendBytes(data, bcd, sizeof bcd);
  return data;
}

// Lets DecodeLoadOption report a reason and return false in one statement, whether or not the
// caller asked for the reason.
void Fail(std::string *why, const char *text) {
  if (why) *why = text;
}

void WriteIfAbsent(const std::u16string &name, const EFI_GUID &guid, const std::vector<uint8_t> &value) {
  if (runtime::Find(name, guid)) return;
  EFI_RUNTIME_SERVICES *rt = runtime::Services();
  if (!rt) return;
  // SetVariable takes a NUL-terminated name through non-const pointers, hence the local copies of
  // name and GUID.
  std::vector<CHAR16> text(name.begin(), name.end());
  text.push_back(0);
  EFI_GUID g = guid;
  EFI_STATUS status = rt->SetVariable(text.data(), &g, kBootVariableAttributes, value.size(),
                                      const_cast<uint8_t *>(value.data()));
  // A refused variable is only traced, so the remaining ones are still written.
  if (status != EFI_SUCCESS) Trace("board", "first-boot boot variable refused: %#llx", (unsigned long long)status);
}

}  // namespace

// Writes the fields without padding: 4 bytes of attributes, 2 of path length, the description, the
// paths, the optional data. The optional data has no length of its own and runs to the end.
std::vector<uint8_t> EncodeLoadOption(const LoadOption &option) {
  std::vector<uint8_t> out;
  AppendBytes(out, &option.attributes, 4);
  // The field is 16 bits wide, so the path list must stay below 65536 bytes.
  const uint16_t pathLength = static_cast<uint16_t>(option.filePathList.size());
  AppendBytes(out, &pathLength, 2);
  // Includes the terminator, which is the only mark of where the description ends: "Network" takes
  // (7 + 1) * 2 = 16 bytes.
  AppendBytes(out, option.description.c_str(), (option.description.size() + 1) * 2);
  out.insert(out.end(), option.filePathList.begin(), option.filePathList.end());
  out.insert(out.end(), option.optionalData.begin(), option.optionalData.end());
  return out;
}

// Decodes into a local value, so the caller's option is unchanged on failure. A null option makes
// this a pure check.
bool DecodeLoadOption(const std::vector<uint8_t> &bytes, LoadOption *option, std::string *why) {
  if (bytes.size() < 6) return Fail(why, "shorter than the header"), false;
  LoadOption o;
  uint16_t pathLength;
  std::memcpy(&o.attributes, bytes.data(), 4);
  std::memcpy(&pathLength, bytes.data() + 4, 2);
  size_t at = 6;
  for (;; at += 2) {
    if (at + 2 > bytes.size()) return Fail(why, "description not terminated"), false;
    char16_t c;
    // Copied rather than read through a pointer, because the byte buffer promises no alignment for
    // 16-bit values.
    std::memcpy(&c, bytes.data() + at, 2);
    if (c == 0) break;
    o.description.push_back(c);
  }
  at += 2;
  // The loop left at no greater than the size, so the subtraction cannot wrap.
  if (pathLength > bytes.size() - at) return Fail(why, "FilePathListLength past the end"), false;
  const uint8_t *list = bytes.data() + at;
  size_t offset = 0;
  bool ended = false;
  while (offset < pathLength) {
    if (pathLength - offset < 4) return Fail(why, "truncated node header"), false;
    const uint16_t length = static_cast<uint16_t>(list[offset + 2] | list[offset + 3] << 8);
    // The lower bound keeps the loop moving, since a length of 0 would repeat the same node
    // forever. The upper bound keeps offset within the list.
    if (length < 4 || length > pathLength - offset) return Fail(why, "bad node length"), false;
    // Each device path of the list ends with an end-entire node; more may follow it.
    ended = list[offset] == END_DEVICE_PATH_TYPE && list[offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    offset += length;
  }
  // Only the last node counts, as ended is set anew for each one. An empty list never sets it and
  // is refused here.
  if (!ended || offset != pathLength) return Fail(why, "file path list does not end with the end node"), false;
  o.filePathList.assign(list, list + pathLength);
  o.optionalData.assign(list + pathLength, bytes.data() + bytes.size());
  if (option) *option = std::move(o);
  return true;
}

std::vector<std::pair<uint16_t, LoadOption>> BoardBootOptionList() {
  using storage::DiskBus;
  std::vector<std::pair<uint16_t, LoadOption>> options;
  LoadOption windows;
  windows.description = u"Windows Boot Manager";
  // The path starts at the partition, with no disk nodes before it. The bare node gets an end node
  // to make it a complete path that AppendNode can extend.
  std::vector<uint8_t> hd = storage::PartitionNode(DiskBus::kSata, 0);
  hd.insert(hd.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  windows.filePathList = storage::AppendNode(hd, storage::FilePathNode(kWindowsLoaderPath));
  windows.optionalData = WindowsOptionalData();
  options.emplace_back(0x0000, windows);

  LoadOption usb;
  usb.description = u"UEFI: USB Flash Disk";
  usb.filePathList = storage::AppendNode(storage::DiskDevicePath(DiskBus::kUsb, 0), storage::PartitionNode(DiskBus::kUsb, 0));
  options.emplace_back(0x0001, usb);

  LoadOption pxe;
  pxe.description = u"UEFI: PXE IPv4 Onboard LAN";
  pxe.filePathList = NetworkBootPath();
  options.emplace_back(0x0002, pxe);

  // Legacy options: a BBS path, then (for a drive) the device's own path, as the platform's boot
  // manager writes them.
  auto legacy = [&](uint16_t number, const char16_t *description, uint16_t type, const char *bbsText,
                    std::vector<uint8_t> devicePath) {
    LoadOption option;
    option.description = description;
    option.filePathList = BbsPath(type, bbsText);
    // BbsPath already closes its path, so this adds a second complete one behind it. An empty
    // devicePath leaves the BBS path alone in the list.
    option.filePathList.insert(option.filePathList.end(), devicePath.begin(), devicePath.end());
    options.emplace_back(number, option);
  };
  legacy(0x0003, u"Hard Drive", BBS_TYPE_HARDDRIVE, "Hard Drive", storage::DiskDevicePath(DiskBus::kSata, 0));
  legacy(0x0004, u"USB Hard Drive", BBS_TYPE_HARDDRIVE, "USB Hard Drive", storage::DiskDevicePath(DiskBus::kUsb, 0));
  legacy(0x0005, u"CD/DVD Drive", BBS_TYPE_CDROM, "CD/DVD Drive", {});
  legacy(0x0006, u"Network", BBS_TYPE_EMBEDDED_NETWORK, "Network", {});
  return options;
}

std::vector<std::pair<uint16_t, LoadOption>> BoardDriverOptionList() {
  std::vector<std::pair<uint16_t, LoadOption>> options;
  auto driver = [&](uint16_t number, const char16_t *description, const char16_t *file) {
    LoadOption option;
    option.description = description;
    std::vector<uint8_t> hd = storage::PartitionNode(storage::DiskBus::kSata, 0);
    hd.insert(hd.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    option.filePathList = storage::AppendNode(hd, storage::FilePathNode(file));
    options.emplace_back(number, option);
  };
  driver(0x0000, u"Storage Option Driver", u"\\EFI\\Drivers\\storage.efi");
  driver(0x0001, u"Network Stack Driver", u"\\EFI\\Drivers\\network.efi");
  return options;
}

// Packs groups of a 4-byte type, a 2-byte length and the entries, with no padding. The length
// counts itself and the entries, so one entry gives 2 + 2 = 4. Four groups of 8 bytes make 32
// bytes.
std::vector<uint8_t> BoardLegacyDevOrder() {
  std::vector<uint8_t> order;
  auto group = [&](uint32_t type, uint16_t entry) {
    const uint16_t length = 4;
    AppendBytes(order, &type, 4);
    AppendBytes(order, &length, 2);
    AppendBytes(order, &entry, 2);
  };
  group(BBS_HARDDISK, kBbsLegacyHardDisk);
  group(BBS_HARDDISK, kBbsUsbStick);
  group(BBS_CDROM, kBbsDvdDrive);
  group(BBS_EMBED_NETWORK, kBbsNetwork);
  return order;
}

void WriteBoardBootOptions() {
  const EFI_GUID global = gEfiGlobalVariableGuid;
  auto write = [&](const char *prefix, const std::vector<std::pair<uint16_t, LoadOption>> &list, const char16_t *orderName) {
    std::vector<uint8_t> order;
    for (const auto &[number, option] : list) {
      char ascii[16];
      // The number is four upper-case hex digits, so option 10 would be Boot000A.
      snprintf(ascii, sizeof ascii, "%s%04X", prefix, number);
      std::u16string name(ascii, ascii + std::strlen(ascii));
      WriteIfAbsent(name, global, EncodeLoadOption(option));
      // Added even when the variable existed already, so the order also covers options that were
      // kept.
      AppendBytes(order, &number, 2);
    }
    // Written after the options it refers to.
    WriteIfAbsent(orderName, global, order);
  };
  write("Boot", BoardBootOptionList(), u"BootOrder");
  write("Driver", BoardDriverOptionList(), u"DriverOrder");
  WriteIfAbsent(u"LegacyDevOrder", kLegacyDevOrderGuid, BoardLegacyDevOrder());
}

}  // namespace emu::board
