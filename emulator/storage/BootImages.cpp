/*
 * Emulates loading, starting and unloading of UEFI images without running code from them.
 * LoadImage reads bytes from a buffer, a file system or a firmware volume, checks the PE headers,
 * applies any preset load result and publishes an Image on a new handle. StartImage then looks
 * that handle up, records the launch and answers a preset status or ends the run. All of this
 * shares the single State behind S(), so InstallImageServices must set the hooks before firmware
 * code can reach these services, and UninstallImageServices empties that state again. Preset
 * results are matched against the device path text that DevicePathText builds, so a change in
 * NodeText also changes which keys match.
 */
#include "emulator/storage/BootImages.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "emulator/core/Core.h"
#include "emulator/core/RunEnd.h"
#include "emulator/core/StatusText.h"
#include "emulator/core/Trace.h"
#include "emulator/core/Ucs2.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/PiFirmwareFile.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/LoadedImage.h"
#include "platform/Protocol/SimpleFileSystem.h"

namespace emu::storage {

namespace {

// Also the fallback for an image whose optional header is too short to hold a subsystem. It
// decides the memory types LoadImage reports and whether StartImage unloads the image after a
// successful return.
constexpr uint16_t kSubsystemApplication = 10;
constexpr size_t kMaxPath = 65536;

// Owns the memory that the installed protocols point into: loadedImage itself, data as ImageBase,
// filePath as FilePath and fullPath as the Loaded Image Device Path. None of these may move or be
// resized while the handle lives, which is why State holds images through unique_ptr.
struct Image {
  EFI_HANDLE handle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL loadedImage{};
  std::vector<uint8_t> data;
  std::vector<uint8_t> filePath;  // the part after the device
  std::vector<uint8_t> fullPath;  // empty: loaded from a buffer without a path
  std::string text;
  uint16_t subsystem = kSubsystemApplication;
  // Set by StartImage before the result is known and never cleared. A driver that returned success
  // stays loaded with it set, and from then on StartImage, ExitImage and UnloadImage all refuse
  // the handle.
  bool started = false;
  // The image got a handle although its load status was a security error; StartImage refuses it
  // without recording a launch.
  bool securityFailed = false;
};

struct State {
  std::map<EFI_HANDLE, std::unique_ptr<Image>> images;
  std::vector<std::pair<std::string, EFI_STATUS>> bootResults;
  std::vector<std::pair<std::string, EFI_STATUS>> loadResults;
  std::optional<EFI_STATUS> defaultBoot;
  // Holds copies, so the records outlive the images, which may be unloaded as soon as they return.
  std::vector<StartedImage> started;
};

State &S() {
  static State state;
  return state;
}

EFI_BOOT_SERVICES *Bs() { return core::BootServices(); }

// Changes ASCII letters only; the bytes of multi-byte UTF-8 characters stay as they are.
std::string Lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Compares the tail of the text with the key: for the 7-character key "x64.efi" and the
// 11-character text "BOOTX64.EFI", substr(4) gives "X64.EFI", a match. An empty key would be the
// tail of every text, so it is refused.
bool KeyMatches(const std::string &key, const std::string &text) {
  if (key.empty() || key.size() > text.size()) return false;
  return Lower(text.substr(text.size() - key.size())) == Lower(key);
}

// The pointer leads into the table and is valid only until the table changes; callers copy the
// status at once.
const EFI_STATUS *FindResult(const std::vector<std::pair<std::string, EFI_STATUS>> &table, const std::string &text) {
  // The last setting wins.
  for (auto it = table.rbegin(); it != table.rend(); ++it)
    if (KeyMatches(it->first, text)) return &it->second;
  return nullptr;
}

// Node and header fields may lie at unaligned addresses, so the value is copied out instead of
// read through a cast pointer. The caller must have checked that sizeof(T) bytes are there.
template <typename T>
T Read(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::string GuidPlain(const EFI_GUID &g) {
  std::string text = core::GuidText(g);
  if (text.size() >= 2 && text.front() == '{') text = text.substr(1, text.size() - 2);
  return text;
}

// Each case with fixed fields first checks that the node is long enough for the bytes it reads. A
// known type that is too short falls through to the generic "Path(type,subtype)" at the end, so
// malformed nodes still yield a text.
std::string NodeText(const uint8_t *n, size_t length) {
  const uint8_t type = n[0] & 0x7F, sub = n[1];
  char buf[160];
  auto hex = [](const uint8_t *p, size_t count) {
    std::string out;
    char b[3];
    for (size_t i = 0; i < count; ++i) {
      snprintf(b, sizeof b, "%02X", p[i]);
      out += b;
    }
    return out;
  };
  if (type == ACPI_DEVICE_PATH && sub == ACPI_DP && length >= 12) {
    const uint32_t hid = Read<uint32_t>(n + 4), uid = Read<uint32_t>(n + 8);
    if (hid == EISA_PNP_ID(0x0A03) || hid == EISA_PNP_ID(0x0A08)) snprintf(buf, sizeof buf, "PciRoot(0x%X)", uid);
    else snprintf(buf, sizeof buf, "Acpi(PNP%04X,0x%X)", EISA_ID_TO_NUM(hid), uid);
    return buf;
  }
  if (type == HARDWARE_DEVICE_PATH && sub == HW_PCI_DP && length >= 6) {
    // The node stores the function at byte 4 and the device at byte 5, while the text puts the
    // device first: bytes 00 17 give "Pci(0x17,0x0)".
    snprintf(buf, sizeof buf, "Pci(0x%X,0x%X)", n[5], n[4]);
    return buf;
  }
  if (type == HARDWARE_DEVICE_PATH && sub == HW_VENDOR_DP && length >= 20)
    return "VenHw(" + GuidPlain(Read<EFI_GUID>(n + 4)) + ")";
  if (type == MESSAGING_DEVICE_PATH) {
    if (sub == MSG_USB_DP && length >= 6) {
      snprintf(buf, sizeof buf, "USB(0x%X,0x%X)", n[4], n[5]);
      return buf;
    }
    if (sub == MSG_SATA_DP && length >= 10) {
      snprintf(buf, sizeof buf, "Sata(0x%X,0x%X,0x%X)", Read<uint16_t>(n + 4), Read<uint16_t>(n + 6),
               Read<uint16_t>(n + 8));
      return buf;
    }
    if (sub == MSG_MAC_ADDR_DP && length >= 37) {
      // The address field is 32 bytes wide, from byte 4 to 35, but only its first six are printed;
      // the interface type follows it at byte 36.
      snprintf(buf, sizeof buf, "MAC(%s,0x%X)", hex(n + 4, 6).c_str(), n[36]);
      return buf;
    }
    if (sub == MSG_IPv4_DP && length >= 19) {
      // Bytes 4 to 7 hold the local address; the text shows the remote one from bytes 8 to 11.
      snprintf(buf, sizeof buf, "IPv4(%u.%u.%u.%u)", n[8], n[9], n[10], n[11]);
      return buf;
    }
    if (sub == MSG_USB_CLASS_DP && length >= 11) {
      snprintf(buf, sizeof buf, "UsbClass(0x%X,0x%X,0x%X,0x%X,0x%X)", Read<uint16_t>(n + 4), Read<uint16_t>(n + 6),
               n[8], n[9], n[10]);
      return buf;
    }
  }
  if (type == MEDIA_DEVICE_PATH) {
    if (sub == MEDIA_HARDDRIVE_DP && length >= 42) {
      // Byte 41 tells how to read the 16 signature bytes at offset 24: as a whole GUID for GPT, or
      // as four bytes for MBR.
      const uint8_t sigType = n[41];
      std::string sig = sigType == SIGNATURE_TYPE_GUID ? GuidPlain(Read<EFI_GUID>(n + 24))
                        : sigType == SIGNATURE_TYPE_MBR ? "0x" + hex(n + 24, 4)
                                                        : "0";
      snprintf(buf, sizeof buf, "HD(%u,%s,%s,0x%llX,0x%llX)", Read<uint32_t>(n + 4),
               sigType == SIGNATURE_TYPE_GUID ? "GPT" : sigType == SIGNATURE_TYPE_MBR ? "MBR" : "0", sig.c_str(),
               static_cast<unsigned long long>(Read<uint64_t>(n + 8)),
               static_cast<unsigned long long>(Read<uint64_t>(n + 16)));
      return buf;
    }
    if (sub == MEDIA_FILEPATH_DP) {
      std::u16string name;
      // The name may fill the node without a terminator, so the length bounds the loop too; i + 1
      // < length keeps a trailing odd byte from being read as half a character.
      for (size_t i = 4; i + 1 < length; i += 2) {
        char16_t c = Read<char16_t>(n + i);
        if (!c) break;
        name.push_back(c);
      }
      return Utf8FromUcs2(name);
    }
    if (sub == MEDIA_PIWG_FW_FILE_DP && length >= 20) return "FvFile(" + GuidPlain(Read<EFI_GUID>(n + 4)) + ")";
    if (sub == MEDIA_PIWG_FW_VOL_DP && length >= 20) return "Fv(" + GuidPlain(Read<EFI_GUID>(n + 4)) + ")";
  }
  if (type == BBS_DEVICE_PATH && sub == BBS_BBS_DP && length >= 8) {
    std::string desc;
    for (size_t i = 8; i < length && n[i]; ++i) desc.push_back(static_cast<char>(n[i]));
    snprintf(buf, sizeof buf, "BBS(0x%X,%s,0x%X)", Read<uint16_t>(n + 4), desc.c_str(), Read<uint16_t>(n + 6));
    return buf;
  }
  snprintf(buf, sizeof buf, "Path(%u,%u)", n[0], n[1]);
  return buf;
}

// The file name held by the file-path nodes from `node` to the end; false when another node
// type comes first or no file node is there.
bool FilePathName(const uint8_t *node, std::u16string *name) {
  // Joins the parts with one backslash where neither side has one: "\EFI\BOOT" followed by
  // "BOOTX64.EFI" becomes "\EFI\BOOT\BOOTX64.EFI". The walk has no bound of its own and trusts the
  // node lengths, so the path must already have passed GetDevicePathSize, as LoadImage ensures.
  name->clear();
  bool any = false;
  for (;;) {
    const uint16_t length = Read<uint16_t>(node + 2);
    // Any end node stops the walk, including one that only ends an instance of a multi-instance
    // path.
    if (node[0] == END_DEVICE_PATH_TYPE) return any;
    if (node[0] != MEDIA_DEVICE_PATH || node[1] != MEDIA_FILEPATH_DP) return false;
    std::u16string part;
    for (size_t i = 4; i + 1 < length; i += 2) {
      char16_t c = Read<char16_t>(node + i);
      if (!c) break;
      part.push_back(c);
    }
    if (!name->empty() && name->back() != u'\\' && (part.empty() || part.front() != u'\\')) name->push_back(u'\\');
    *name += part;
    any = true;
    node += length;
  }
}

EFI_STATUS ReadFromFileSystem(EFI_HANDLE device, const uint8_t *rest, std::vector<uint8_t> *data) {
  std::u16string name;
  // A path that stops at the file system handle itself leaves only the end node here and names no
  // file.
  if (!FilePathName(rest, &name) || name.empty()) return EFI_NOT_FOUND;
  auto *sfs = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(core::FindInterface(device, gEfiSimpleFileSystemProtocolGuid));
  if (!sfs) return EFI_NOT_FOUND;
  EFI_FILE_PROTOCOL *root = nullptr, *file = nullptr;
  EFI_STATUS status = sfs->OpenVolume(sfs, &root);
  if (status != EFI_SUCCESS) return status;
  // Open takes a non-const, null-terminated string, so the name is copied into a buffer of its
  // own.
  std::vector<CHAR16> text(name.begin(), name.end());
  text.push_back(0);
  status = root->Open(root, &file, text.data(), EFI_FILE_MODE_READ, 0);
  // An open file does not depend on the root handle, so the root can be closed here for success
  // and failure alike.
  root->Close(root);
  // EFI_ACCESS_DENIED must not pass through: LoadImage takes that status as a security result and
  // would hand out a handle for an image that was never read.
  if (status != EFI_SUCCESS) return status == EFI_INVALID_PARAMETER || status == EFI_ACCESS_DENIED ? EFI_NOT_FOUND : status;
  UINTN infoSize = 0;
  std::vector<uint8_t> info;
  // The first call, with size zero, only asks for the size needed, since the record ends in a file
  // name of variable length.
  status = file->GetInfo(file, &gEfiFileInfoGuid, &infoSize, nullptr);
  if (status == EFI_BUFFER_TOO_SMALL) {
    info.resize(infoSize);
    status = file->GetInfo(file, &gEfiFileInfoGuid, &infoSize, info.data());
  }
  if (status == EFI_SUCCESS && infoSize >= SIZE_OF_EFI_FILE_INFO) {
    EFI_FILE_INFO fi;
    // Copies just the fixed part of the record, which holds the size and attributes; the name
    // behind it is not needed.
    std::memcpy(&fi, info.data(), SIZE_OF_EFI_FILE_INFO);
    if (fi.Attribute & EFI_FILE_DIRECTORY) {
      status = EFI_NOT_FOUND;
    } else {
      data->resize(fi.FileSize);
      UINTN size = data->size();
      status = file->Read(file, &size, data->data());
      // Read sets size to the bytes it delivered, so a short read leaves no zero padding at the
      // end of the data.
      data->resize(size);
    }
  }
  file->Close(file);
  return status;
}

EFI_STATUS ReadFromFirmwareVolume(EFI_HANDLE device, const uint8_t *rest, std::vector<uint8_t> *data) {
  // A firmware-file node is exactly 20 bytes: a 4-byte header and the 16-byte file GUID.
  if (rest[0] != MEDIA_DEVICE_PATH || rest[1] != MEDIA_PIWG_FW_FILE_DP || Read<uint16_t>(rest + 2) != 20)
    return EFI_NOT_FOUND;
  auto *fv = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(core::FindInterface(device, gEfiFirmwareVolume2ProtocolGuid));
  if (!fv) return EFI_NOT_FOUND;
  const EFI_GUID file = Read<EFI_GUID>(rest + 4);
  VOID *buffer = nullptr;
  UINTN size = 0;
  UINT32 auth = 0;
  // With a null buffer, ReadSection allocates one from pool. It is ours to free once the bytes are
  // copied.
  EFI_STATUS status = fv->ReadSection(fv, &file, EFI_SECTION_PE32, 0, &buffer, &size, &auth);
  if (status != EFI_SUCCESS) return EFI_NOT_FOUND;
  data->assign(static_cast<uint8_t *>(buffer), static_cast<uint8_t *>(buffer) + size);
  Bs()->FreePool(buffer);
  return EFI_SUCCESS;
}

// EFI_SUCCESS for an x64 PE image (and its subsystem).
EFI_STATUS CheckPeImage(const std::vector<uint8_t> &d, uint16_t *subsystem) {
  // 0x40 bytes is the size of the DOS header, which makes the 4-byte read at 0x3C safe to do on
  // the next line.
  if (d.size() < 0x40 || d[0] != 'M' || d[1] != 'Z') return EFI_LOAD_ERROR;
  const uint32_t pe = Read<uint32_t>(&d[0x3C]);
  // Comparing pe with the size first keeps the subtraction from wrapping. The 24 bytes are the
  // 4-byte signature and the 20-byte COFF header.
  if (pe > d.size() || d.size() - pe < 24 || std::memcmp(&d[pe], "PE\0\0", 4) != 0) return EFI_LOAD_ERROR;
  if (Read<uint16_t>(&d[pe + 4]) != 0x8664) return EFI_UNSUPPORTED;
  const uint16_t optionalSize = Read<uint16_t>(&d[pe + 20]);
  *subsystem = kSubsystemApplication;
  // The subsystem is 2 bytes at offset 68 of the optional header, so 70 bytes must be both
  // declared and present. For an image from MakeFakePeImage, with pe at 64, it is read at 64 + 24
  // + 68 = 156.
  if (optionalSize >= 70 && d.size() - pe - 24 >= 70) *subsystem = Read<uint16_t>(&d[pe + 24 + 68]);
  return EFI_SUCCESS;
}

Image *FindImage(EFI_HANDLE handle) {
  auto it = S().images.find(handle);
  return it == S().images.end() ? nullptr : it->second.get();
}

// Destroys the image, so the caller's pointer is dangling afterwards. The protocols go first
// because they point into the image's memory, and each is uninstalled with the same pointer it was
// installed with.
void Unload(Image *image) {
  EFI_BOOT_SERVICES *bs = Bs();
  if (bs && core::IsValidHandle(image->handle)) {
    bs->UninstallProtocolInterface(image->handle, &gEfiLoadedImageDevicePathProtocolGuid,
                                   image->fullPath.empty() ? nullptr : image->fullPath.data());
    bs->UninstallProtocolInterface(image->handle, &gEfiLoadedImageProtocolGuid, &image->loadedImage);
  }
  Trace("image", "unload %s", image->text.c_str());
  S().images.erase(image->handle);
}

// Nothing is published until the bytes are read, checked and matched against the load results; on
// an earlier return the unique_ptr frees the image and *imageHandle stays untouched.
EFI_STATUS LoadImage(BOOLEAN, EFI_HANDLE parent, EFI_DEVICE_PATH_PROTOCOL *devicePath, VOID *sourceBuffer,
                     UINTN sourceSize, EFI_HANDLE *imageHandle) {
  if (!imageHandle) return EFI_INVALID_PARAMETER;
  if (!parent || !core::FindInterface(parent, gEfiLoadedImageProtocolGuid)) return EFI_INVALID_PARAMETER;
  if (!sourceBuffer && !devicePath) return EFI_NOT_FOUND;
  size_t pathSize = 0;
  if (devicePath) {
    pathSize = GetDevicePathSize(devicePath, kMaxPath);
    if (pathSize == 0) return EFI_INVALID_PARAMETER;
  }
  auto image = std::make_unique<Image>();
  image->text = devicePath ? DevicePathText(devicePath) : "MemoryImage";
  if (devicePath) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(devicePath);
    image->fullPath.assign(bytes, bytes + pathSize);
  }
  EFI_HANDLE device = nullptr;
  const uint8_t *rest = nullptr;
  EFI_STATUS status = EFI_SUCCESS;
  if (sourceBuffer) {
    // The bytes are copied, so the caller may free its buffer after the load.
    image->data.assign(static_cast<uint8_t *>(sourceBuffer), static_cast<uint8_t *>(sourceBuffer) + sourceSize);
    // LocateDevicePath moves this pointer past the part that the found handle covers, hence the
    // copy: devicePath itself must keep pointing at the start.
    EFI_DEVICE_PATH_PROTOCOL *remaining = devicePath;
    if (devicePath && Bs()->LocateDevicePath(&gEfiDevicePathProtocolGuid, &remaining, &device) == EFI_SUCCESS)
      rest = reinterpret_cast<const uint8_t *>(remaining);
    else if (devicePath)
      rest = reinterpret_cast<const uint8_t *>(devicePath);
  } else {
    EFI_DEVICE_PATH_PROTOCOL *remaining = devicePath;
    // Stands when neither a file system nor a firmware volume handle lies on the path.
    status = EFI_NOT_FOUND;
    if (Bs()->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &remaining, &device) == EFI_SUCCESS) {
      rest = reinterpret_cast<const uint8_t *>(remaining);
      status = ReadFromFileSystem(device, rest, &image->data);
    } else {
      // Starts over from the whole path for the second search.
      remaining = devicePath;
      if (Bs()->LocateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &remaining, &device) == EFI_SUCCESS) {
        rest = reinterpret_cast<const uint8_t *>(remaining);
        status = ReadFromFirmwareVolume(device, rest, &image->data);
      }
    }
  }
  if (status == EFI_SUCCESS) status = CheckPeImage(image->data, &image->subsystem);
  // Consulted only once the image has been read and accepted, so a preset result cannot hide a
  // missing file or a bad header.
  if (status == EFI_SUCCESS)
    if (const EFI_STATUS *set = FindResult(S().loadResults, image->text)) status = *set;
  const bool withHandle = status == EFI_SUCCESS || status == EFI_SECURITY_VIOLATION || status == EFI_ACCESS_DENIED;
  if (!withHandle) {
    Trace("image", "load %s: %s", image->text.c_str(), StatusName(status));
    return status;
  }
  image->securityFailed = status != EFI_SUCCESS;
  if (rest) {
    // The size includes the end node, so FilePath is a complete path of its own even when nothing
    // follows the device.
    const size_t restSize = GetDevicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(rest), kMaxPath);
    image->filePath.assign(rest, rest + restSize);
  }
  EFI_LOADED_IMAGE_PROTOCOL &li = image->loadedImage;
  li.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  li.ParentHandle = parent;
  li.SystemTable = core::SystemTable();
  li.DeviceHandle = device;
  li.FilePath = image->filePath.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(image->filePath.data());
  li.ImageBase = image->data.data();
  li.ImageSize = image->data.size();
  const bool application = image->subsystem == kSubsystemApplication;
  li.ImageCodeType = application ? EfiLoaderCode : EfiBootServicesCode;
  li.ImageDataType = application ? EfiLoaderData : EfiBootServicesData;
  EFI_HANDLE handle = nullptr;
  // A null handle asks for a new one. The interface is the address of loadedImage inside the
  // heap-allocated Image, which stays the same when the unique_ptr moves into the map below.
  EFI_STATUS installed = Bs()->InstallProtocolInterface(&handle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &li);
  if (installed != EFI_SUCCESS) return installed;
  Bs()->InstallProtocolInterface(&handle, &gEfiLoadedImageDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                 image->fullPath.empty() ? nullptr : image->fullPath.data());
  image->handle = handle;
  Trace("image", "load %s: %s", image->text.c_str(), StatusName(status));
  *imageHandle = handle;
  S().images[handle] = std::move(image);
  return status;
}

EFI_STATUS StartImage(EFI_HANDLE handle, UINTN *exitDataSize, CHAR16 **exitData) {
  Image *image = FindImage(handle);
  if (!image || image->started) return EFI_INVALID_PARAMETER;
  if (image->securityFailed) return EFI_SECURITY_VIOLATION;
  // Set before anything else happens, so a second start of the same handle is refused even if the
  // image stays loaded.
  image->started = true;
  if (exitDataSize) *exitDataSize = 0;
  if (exitData) *exitData = nullptr;
  // Copied because Unload may destroy the image before this function ends.
  const std::string text = image->text;
  const EFI_LOADED_IMAGE_PROTOCOL &li = image->loadedImage;
  StartedImage record{text, core::CurrentTpl(), {}};
  // Read at start rather than at load, because callers fill in LoadOptions on the Loaded Image
  // protocol between the two.
  if (li.LoadOptions && li.LoadOptionsSize)
    record.loadOptions.assign(static_cast<const uint8_t *>(li.LoadOptions),
                              static_cast<const uint8_t *>(li.LoadOptions) + li.LoadOptionsSize);
  S().started.push_back(std::move(record));
  Trace("boot", "start %s", text.c_str());
  const EFI_STATUS *set = FindResult(S().bootResults, text);
  // EndRun must not return here: with neither a matching result nor a default, the next line would
  // dereference an empty optional.
  if (!set && !S().defaultBoot) EndRun(RunEnded::kBooted, 0, "booted " + text);
  const EFI_STATUS status = set ? *set : *S().defaultBoot;
  Trace("boot", "%s returned %s", text.c_str(), StatusName(status));
  // Only a driver with a non-error status stays loaded; its handle then lives until
  // UninstallImageServices.
  if (image->subsystem == kSubsystemApplication || EFI_ERROR(status)) Unload(image);
  return status;
}

// Handles just the case of an image loaded but not started; the exit status and data are ignored
// because no image code runs that could have produced them.
EFI_STATUS ExitImage(EFI_HANDLE handle, EFI_STATUS, UINTN, CHAR16 *) {
  Image *image = FindImage(handle);
  if (!image || image->started) return EFI_INVALID_PARAMETER;
  Unload(image);
  return EFI_SUCCESS;
}

EFI_STATUS UnloadImage(EFI_HANDLE handle) {
  Image *image = FindImage(handle);
  if (!image) return EFI_INVALID_PARAMETER;
  if (image->started) return EFI_UNSUPPORTED;
  Unload(image);
  return EFI_SUCCESS;
}

}  // namespace

void InstallImageServices() {
  // Makes a repeated install start from empty state, with no handles left over from an earlier
  // scenario.
  UninstallImageServices();
  core::ImageHooks hooks;
  hooks.loadImage = LoadImage;
  hooks.startImage = StartImage;
  hooks.exit = ExitImage;
  hooks.unloadImage = UnloadImage;
  core::SetImageHooks(hooks);
}

void UninstallImageServices() {
  State &s = S();
  while (!s.images.empty()) Unload(s.images.begin()->second.get());
  // Comes after the unloading loop, which takes the first image each time because Unload erases it
  // from the map.
  ClearImageResults();
  s.started.clear();
  core::SetImageHooks({});
}

// Appends without replacing; FindResult searches from the back, so a later entry overrides an
// earlier one, even when a longer key was set before.
void SetBootResult(const std::string &path, EFI_STATUS status) { S().bootResults.emplace_back(path, status); }
void SetDefaultBootResult(std::optional<EFI_STATUS> status) { S().defaultBoot = status; }
void SetLoadResult(const std::string &path, EFI_STATUS status) { S().loadResults.emplace_back(path, status); }
void ClearLoadResult(const std::string &path) {
  auto &results = S().loadResults;
  // Compares exactly, case included, unlike the matching in FindResult, and removes every entry
  // set for the key, so that a shorter or differently written key may apply again.
  std::erase_if(results, [&](const auto &result) { return result.first == path; });
}
void ClearImageResults() {
  S().bootResults.clear();
  S().loadResults.clear();
  S().defaultBoot.reset();
}

// The reference is to live state: later starts extend it and UninstallImageServices empties it.
const std::vector<StartedImage> &StartedImages() { return S().started; }

size_t LiveImageCount() { return S().images.size(); }

std::string ImagePathText(EFI_HANDLE imageHandle) {
  Image *image = FindImage(imageHandle);
  return image ? image->text : std::string();
}

// GetDevicePathSize checks the whole path first, so the walk below can rely on each node length
// and on reaching the final end node.
std::string DevicePathText(const EFI_DEVICE_PATH_PROTOCOL *path, size_t maxSize) {
  const size_t size = GetDevicePathSize(path, maxSize);
  if (size == 0) return "<bad path>";
  const auto *n = reinterpret_cast<const uint8_t *>(path);
  std::string text;
  while (n[0] != END_DEVICE_PATH_TYPE || n[1] != END_ENTIRE_DEVICE_PATH_SUBTYPE) {
    const uint16_t length = Read<uint16_t>(n + 2);
    if (n[0] == END_DEVICE_PATH_TYPE) {
      // An end-of-instance node separates the paths of a multi-instance path with a comma; the
      // check below then leaves out the slash, giving "A/B,C" and not "A/B,/C".
      text += ",";
    } else {
      if (!text.empty() && text.back() != ',') text += "/";
      text += NodeText(n, length);
    }
    n += length;
  }
  return text;
}

// The fields sit where CheckPeImage reads them; passing another machine value yields an image that
// LoadImage answers with EFI_UNSUPPORTED. All offsets fit easily in the 512 bytes: the optional
// header starts at 88 and its 240 bytes end at 328.
std::vector<uint8_t> MakeFakePeImage(uint16_t machine, uint16_t subsystem) {
  std::vector<uint8_t> image(512, 0);
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&image[at], &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
  image[0] = 'M';
  image[1] = 'Z';
  const uint32_t pe = 0x40;
  put32(0x3C, pe);
  std::memcpy(&image[pe], "PE\0\0", 4);
  put16(pe + 4, machine);
  put16(pe + 6, 0);     // NumberOfSections
  put16(pe + 20, 240);  // SizeOfOptionalHeader (PE32+)
  put16(pe + 22, 0x22);  // executable, large-address aware
  const size_t opt = pe + 24;
  put16(opt, 0x20B);  // PE32+
  put32(opt + 16, 0);  // AddressOfEntryPoint
  put32(opt + 32, 0x1000);  // SectionAlignment
  put32(opt + 36, 0x200);   // FileAlignment
  put32(opt + 56, 0x1000);  // SizeOfImage
  put32(opt + 60, 0x200);   // SizeOfHeaders
  put16(opt + 68, subsystem);
  return image;
}

}  // namespace emu::storage
