/*
 * Puts an ATA-style password lock on chosen SATA disks of the emulator. ParseDriveSecuritySpec
 * turns a text into a spec; InstallDriveSecurity builds a Drive from each spec whose port has a
 * disk, installs its two protocols on the disk's handle and then announces the drives. Protocol
 * calls come back with a This pointer, which DriveOf looks up in gDrives, the state that
 * everything here shares. The lock itself bites in Disks: SetLocked passes each change on to it,
 * so a lock change must go through that function.
 */
#include "emulator/storage/DriveSecurity.h"

#include <array>
#include <cstring>
#include <memory>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "emulator/storage/Controllers.h"
#include "emulator/storage/Disks.h"
#include "platform/Protocol/DiskInfo.h"
#include "platform/Protocol/DriveSecurity.h"

namespace emu::storage {
namespace {

// Size of a stored password. Shorter ones are padded with zeros, and ParseDriveSecuritySpec
// refuses longer ones.
constexpr size_t kPasswordBytes = DRIVE_PASSWORD_MAX_CHARS;

// IDENTIFY word 128, security status.
constexpr uint16_t kIdentifySecuritySupported = 0x0001;
constexpr uint16_t kIdentifySecurityEnabled = 0x0002;
constexpr uint16_t kIdentifySecurityLocked = 0x0004;
constexpr uint16_t kIdentifySecurityFrozen = 0x0008;
constexpr uint16_t kIdentifyCountExpired = 0x0010;
// The one flag above the low byte, which is why Identify must store both halves of the word.
constexpr uint16_t kIdentifyLevelMaximum = 0x0100;

using Password = std::array<uint8_t, kPasswordBytes>;

// Raises a to z to capitals, so "secret" in a spec is stored as "SECRET". The overload for a
// caller's buffer does no such folding: a driver has to send the capitals itself to match.
Password PasswordFrom(const std::string &text) {
  Password p{};
  for (size_t i = 0; i < text.size() && i < p.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    p[i] = static_cast<uint8_t>(c);
  }
  return p;
}

// A caller's 33-byte buffer: the drive takes its first 32 bytes, as an ATA drive takes 32 bytes.
Password PasswordFrom(const UINT8 *buffer) {
  Password p{};
  // No length comes with the buffer, so it must have kPasswordBytes readable bytes. Bytes after a
  // terminator count in the comparison too; a caller must zero the rest.
  std::memcpy(p.data(), buffer, p.size());
  return p;
}

// Stops at the first zero of the padding; a password of full length has none and ends with the
// array.
std::string PasswordText(const Password &p) {
  std::string s;
  for (uint8_t b : p) {
    if (b == 0) break;
    s.push_back(static_cast<char>(b));
  }
  return s;
}

// Constant-time as a drive compares (and so that a test never learns anything from timing).
bool SamePassword(const Password &a, const Password &b) {
  uint8_t diff = 0;
  // Differences are OR-ed together, so a later equal byte cannot hide an earlier mismatch.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

// Each Drive is allocated on its own, because the addresses of protocol and diskInfo are handed to
// the boot services and must not move when gDrives grows.
struct Drive {
  DRIVE_SECURITY_PROTOCOL protocol;  // first: This points here
  EFI_DISK_INFO_PROTOCOL diskInfo;
  unsigned port = 0;
  EFI_HANDLE handle = nullptr;
  bool enabled = false;
  // Change it through SetLocked, or the disk's media access no longer agrees with it.
  bool locked = false;
  bool frozen = false;
  bool maximumLevel = false;
  bool masterChanged = false;
  // Wrong passwords given to Unlock while locked, starting from the spec's count.
  unsigned failed = 0;
  // Means something only while enabled is set; DisablePassword zeros it.
  Password user{};
  Password master{};
  std::string model;
  bool ide = false;
};

std::vector<std::unique_ptr<Drive>> gDrives;

// Compares addresses without reading through This, so a null or foreign pointer yields nullptr and
// the caller answers EFI_INVALID_PARAMETER.
Drive *DriveOf(DRIVE_SECURITY_PROTOCOL *This) {
  for (auto &d : gDrives)
    if (&d->protocol == This) return d.get();
  return nullptr;
}

Drive *DriveOf(EFI_DISK_INFO_PROTOCOL *This) {
  for (auto &d : gDrives)
    if (&d->diskInfo == This) return d.get();
  return nullptr;
}

// At or above the limit, since a spec may start higher: failed=7 is expired from the start.
bool Expired(const Drive &d) { return d.failed >= kDriveSecurityMaxAttempts; }

uint16_t StatusBits(const Drive &d) {
  uint16_t bits = DRIVE_SECURITY_SUPPORTED;
  if (d.enabled) bits |= DRIVE_SECURITY_ENABLED;
  if (d.locked) bits |= DRIVE_SECURITY_LOCKED;
  if (d.frozen) bits |= DRIVE_SECURITY_FROZEN;
  if (Expired(d)) bits |= DRIVE_SECURITY_COUNT_EXPIRED;
  return bits;
}

// Keeps the flag reported here and the media lock in Disks in step.
void SetLocked(Drive &d, bool locked) {
  d.locked = locked;
  SetDiskSecurityLocked(d.handle, locked);
}

// Any value but DRIVE_PASSWORD_USER reads as "master", so callers check the range of Control
// first.
const char *Who(UINT16 control) { return control == DRIVE_PASSWORD_USER ? "user" : "master"; }

EFI_STATUS EFIAPI QueryStatus(DRIVE_SECURITY_PROTOCOL *This, UINT16 *Status) {
  Drive *d = DriveOf(This);
  if (!d || !Status) return EFI_INVALID_PARAMETER;
  *Status = StatusBits(*d);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetPassword(DRIVE_SECURITY_PROTOCOL *This, UINT16 Control, UINT8 *Buffer, UINT16 RevisionCode) {
  Drive *d = DriveOf(This);
  if (!d || !Buffer || Control > DRIVE_PASSWORD_MASTER) return EFI_INVALID_PARAMETER;
  // A locked drive takes no new password; otherwise the lock could be bypassed by replacing the
  // user password.
  if (d->frozen || d->locked) {
    Trace("drive", "port %u: set %s password refused (%s)", d->port, Who(Control), d->frozen ? "frozen" : "locked");
    return EFI_DEVICE_ERROR;
  }
  if (Control == DRIVE_PASSWORD_USER) {
    d->user = PasswordFrom(Buffer);
    // Security is on from here, but the drive stays unlocked for now: a lock is set only in
    // InstallDriveSecurity. A new master password alone does not enable security.
    d->enabled = true;
  } else {
    d->master = PasswordFrom(Buffer);
    d->masterChanged = true;
  }
  Trace("drive", "port %u: %s password set", d->port, Who(Control));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Unlock(DRIVE_SECURITY_PROTOCOL *This, UINT16 Control, UINT8 *Buffer) {
  Drive *d = DriveOf(This);
  if (!d || !Buffer || Control > DRIVE_PASSWORD_MASTER) return EFI_INVALID_PARAMETER;
  // Tested before the password is looked at, so once the count has expired even the right password
  // gets EFI_DEVICE_ERROR.
  if (d->frozen || Expired(*d) || !d->enabled) {
    Trace("drive", "port %u: unlock refused (%s)", d->port,
          d->frozen     ? "frozen"
          : !d->enabled ? "security disabled"
                        : "count expired");
    return EFI_DEVICE_ERROR;
  }
  const Password typed = PasswordFrom(Buffer);
  // At maximum level the master password is a mismatch whatever its bytes, and on a locked drive
  // that try is counted as well.
  const bool match = Control == DRIVE_PASSWORD_USER ? SamePassword(typed, d->user)
                                                    : !d->maximumLevel && SamePassword(typed, d->master);
  if (!match) {
    // Tries on an unlocked drive are not counted. With failed at 4, one more wrong password on a
    // locked drive makes it 5 and still returns EFI_SECURITY_VIOLATION; the next call is refused
    // above as expired.
    if (d->locked) ++d->failed;
    Trace("drive", "port %u: %s password refused (%u of %u)", d->port, Who(Control), d->failed,
          kDriveSecurityMaxAttempts);
    return EFI_SECURITY_VIOLATION;
  }
  SetLocked(*d, false);
  Trace("drive", "port %u: unlocked with the %s password", d->port, Who(Control));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DisablePassword(DRIVE_SECURITY_PROTOCOL *This, UINT16 Control, UINT8 *Buffer) {
  Drive *d = DriveOf(This);
  if (!d || !Buffer || Control > DRIVE_PASSWORD_MASTER) return EFI_INVALID_PARAMETER;
  // A locked drive has to go through Unlock first, then come here with a password again.
  if (d->frozen || d->locked || !d->enabled) {
    Trace("drive", "port %u: disable refused (%s)", d->port,
          d->frozen   ? "frozen"
          : d->locked ? "locked"
                      : "security disabled");
    return EFI_DEVICE_ERROR;
  }
  const Password typed = PasswordFrom(Buffer);
  const bool match = Control == DRIVE_PASSWORD_USER ? SamePassword(typed, d->user)
                                                    : !d->maximumLevel && SamePassword(typed, d->master);
  // Unlike in Unlock, a mismatch here leaves the failed count alone.
  if (!match) {
    Trace("drive", "port %u: disable with the %s password refused", d->port, Who(Control));
    return EFI_SECURITY_VIOLATION;
  }
  // The master password and its changed flag stay as they are.
  d->user = {};
  d->enabled = false;
  Trace("drive", "port %u: user password removed", d->port);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreezeLock(DRIVE_SECURITY_PROTOCOL *This) {
  Drive *d = DriveOf(This);
  if (!d) return EFI_INVALID_PARAMETER;
  // Freezing is for unlocked drives. Nothing clears frozen again while the Drive exists, and
  // freezing twice succeeds.
  if (d->locked) return EFI_DEVICE_ERROR;
  d->frozen = true;
  Trace("drive", "port %u: security frozen", d->port);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI QueryPasswordFlags(DRIVE_SECURITY_PROTOCOL *This, UINT32 *Flags) {
  Drive *d = DriveOf(This);
  if (!d || !Flags) return EFI_INVALID_PARAMETER;
  *Flags = (d->maximumLevel ? 0 : DRIVE_PASSWORD_FLAG_MASTER_USABLE) |
           (d->masterChanged ? DRIVE_PASSWORD_FLAG_MASTER_CHANGED : 0);
  return EFI_SUCCESS;
}

// Inquiry and sense data belong to SCSI-style devices; these drives answer through Identify.
EFI_STATUS EFIAPI Inquiry(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *) { return EFI_NOT_FOUND; }
EFI_STATUS EFIAPI SenseData(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *, UINT8 *) { return EFI_NOT_FOUND; }

EFI_STATUS EFIAPI Identify(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size) {
  Drive *d = DriveOf(This);
  if (!d || !Size) return EFI_INVALID_PARAMETER;
  // The size is tested before Data, so a caller can pass a null Data with size 0 to learn how much
  // to allocate.
  if (*Size < ATA_IDENTIFY_DATA_SIZE) {
    *Size = ATA_IDENTIFY_DATA_SIZE;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!Data) return EFI_INVALID_PARAMETER;
  uint8_t *bytes = static_cast<uint8_t *>(Data);
  // Words not filled in below read as zero.
  std::memset(bytes, 0, ATA_IDENTIFY_DATA_SIZE);
  std::string model = d->model;
  // Pads with spaces to the fixed field length, which also keeps model[i + 1] in range.
  model.resize(ATA_IDENTIFY_MODEL_LENGTH, ' ');
  // ATA strings hold the two characters of each word swapped: "BVX " is stored as "VB X".
  for (size_t i = 0; i < ATA_IDENTIFY_MODEL_LENGTH; i += 2) {
    bytes[ATA_IDENTIFY_MODEL_OFFSET + i] = static_cast<uint8_t>(model[i + 1]);
    bytes[ATA_IDENTIFY_MODEL_OFFSET + i + 1] = static_cast<uint8_t>(model[i]);
  }
  // Word 82 bit 1: the security feature set is supported; word 128: its state.
  bytes[82 * 2] = 0x02;
  uint16_t word128 = kIdentifySecuritySupported;
  if (d->enabled) word128 |= kIdentifySecurityEnabled;
  if (d->locked) word128 |= kIdentifySecurityLocked;
  if (d->frozen) word128 |= kIdentifySecurityFrozen;
  if (Expired(*d)) word128 |= kIdentifyCountExpired;
  if (d->maximumLevel) word128 |= kIdentifyLevelMaximum;
  // Low byte first. Enabled and locked at level high gives 0x0007, stored as 07 00; at level
  // maximum it is 0x0107, stored as 07 01.
  bytes[128 * 2] = static_cast<uint8_t>(word128);
  bytes[128 * 2 + 1] = static_cast<uint8_t>(word128 >> 8);
  *Size = ATA_IDENTIFY_DATA_SIZE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI WhichIde(EFI_DISK_INFO_PROTOCOL *This, UINT32 *Channel, UINT32 *Device) {
  Drive *d = DriveOf(This);
  if (!d || !Channel || !Device) return EFI_INVALID_PARAMETER;
  // A channel number exists only for a drive whose spec says ide.
  if (!d->ide) return EFI_UNSUPPORTED;
  *Channel = d->port;
  *Device = 0;
  return EFI_SUCCESS;
}

EFI_HANDLE SataDisk(unsigned port) {
  for (const DiskInfo &disk : ListDisks())
    if (disk.bus == DiskBus::kSata && disk.port == port) return disk.diskHandle;
  return nullptr;
}

bool ParseUnsigned(const std::string &text, unsigned *value) {
  // Nine digits at most, so the value stays below 1,000,000,000: it fits in an unsigned and
  // std::stoul cannot throw. Signs and blanks are refused, and *value is then left alone.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = static_cast<unsigned>(std::stoul(text));
  return true;
}

}  // namespace

// Splits at the first colon, then at commas, then at the first equals sign of each item.
// "1:user=SECRET,failed=5" gives port 1 and the items "user=SECRET" and "failed=5"; a plain "1" is
// a drive with defaults.
std::optional<DriveSecuritySpec> ParseDriveSecuritySpec(const std::string &text, std::string *error) {
  DriveSecuritySpec spec;
  const size_t colon = text.find(':');
  if (!ParseUnsigned(text.substr(0, colon), &spec.sataPort)) {
    *error = "drive security: '" + text + "' does not start with a SATA port number";
    return std::nullopt;
  }
  std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string item = rest.substr(0, comma);
    // A comma at the very end leaves rest empty and is accepted, while an empty item before
    // another one has an empty key and is refused.
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
    // A password may contain an equals sign, but not a comma, which has already ended the item.
    auto password = [&](std::string *out) {
      if (value.empty() || value.size() > kPasswordBytes) return false;
      *out = value;
      return true;
    };
    bool ok = true;
    if (key == "user") {
      ok = password(&spec.userPassword);
    } else if (key == "master") {
      ok = password(&spec.masterPassword);
    } else if (key == "level") {
      ok = value == "high" || value == "maximum";
      spec.maximumLevel = value == "maximum";
    } else if (key == "failed") {
      ok = ParseUnsigned(value, &spec.failedAttempts);
    } else if (key == "ide") {
      // A bare word: "ide=1" is refused.
      ok = eq == std::string::npos;
      spec.ideChannel = true;
    } else if (key == "model") {
      ok = !value.empty() && value.size() <= ATA_IDENTIFY_MODEL_LENGTH;
      spec.model = value;
    } else {
      ok = false;
    }
    if (!ok) {
      *error = "drive security: bad item '" + item + "' in '" + text + "'";
      return std::nullopt;
    }
  }
  return spec;
}

bool InstallDriveSecurity(const std::vector<DriveSecuritySpec> &specs) {
  EFI_BOOT_SERVICES *bs = core::BootServices();
  bool allFound = true;
  std::vector<Drive *> installed;
  // A port without a disk makes the result false but does not stop the other specs.
  for (const DriveSecuritySpec &spec : specs) {
    EFI_HANDLE disk = SataDisk(spec.sataPort);
    if (!disk) {
      Trace("drive", "no SATA disk on port %u for drive security", spec.sataPort);
      allFound = false;
      continue;
    }
    auto drive = std::make_unique<Drive>();
    Drive &d = *drive;
    d.port = spec.sataPort;
    d.handle = disk;
    d.user = PasswordFrom(spec.userPassword);
    d.master = PasswordFrom(spec.masterPassword.empty() ? kFactoryMasterPassword : spec.masterPassword);
    d.masterChanged = !spec.masterPassword.empty();
    d.maximumLevel = spec.maximumLevel;
    d.failed = spec.failedAttempts;
    d.ide = spec.ideChannel;
    d.model = spec.model.empty() ? "BVX SATA Disk " + std::to_string(spec.sataPort) : spec.model;
    d.protocol = {QueryStatus,
                  SetPassword,
                  Unlock,
                  DisablePassword,
                  FreezeLock,
                  nullptr,
                  QueryPasswordFlags,
                  static_cast<UINT32>(spec.ideChannel ? DRIVE_BUS_KIND_IDE : DRIVE_BUS_KIND_AHCI),
                  nullptr,
                  nullptr};
    d.diskInfo.Interface = spec.ideChannel ? gEfiDiskInfoIdeInterfaceGuid : gEfiDiskInfoAhciInterfaceGuid;
    d.diskInfo.Inquiry = Inquiry;
    d.diskInfo.Identify = Identify;
    d.diskInfo.SenseData = SenseData;
    d.diskInfo.WhichIde = WhichIde;
    // Power-on: a drive with a user password comes up locked.
    d.enabled = !spec.userPassword.empty();
    // Done before the protocols appear, so nobody who sees them can find the media still open.
    SetLocked(d, d.enabled);
    EFI_HANDLE handle = disk;
    // This drive's Disk Info (with its security words) takes the place of the controller's.
    ReleaseControllerDiskInfo(disk);
    if (bs->InstallMultipleProtocolInterfaces(&handle, &gDriveSecurityProtocolGuid, &d.protocol,
                                              &gEfiDiskInfoProtocolGuid, &d.diskInfo, nullptr) != EFI_SUCCESS) {
      Trace("drive", "port %u: installing drive security failed", d.port);
      // The Drive is dropped here and nothing could unlock the disk afterwards, so its media is
      // opened again.
      SetLocked(d, false);
      continue;
    }
    Trace("drive", "port %u: security %s%s, model \"%s\"", d.port, d.enabled ? "enabled, locked" : "disabled",
          d.failed != 0 ? (", " + std::to_string(d.failed) + " refused unlocks counted").c_str() : "", d.model.c_str());
    // The raw pointer stays good after the move below, which moves only the owner and not the
    // Drive.
    installed.push_back(drive.get());
    gDrives.push_back(std::move(drive));
  }
  // The drives are ready: announce them.
  for (Drive *d : installed) {
    EFI_HANDLE handle = d->handle;
    bs->InstallProtocolInterface(&handle, &gDriveSecurityReadyProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
  }
  return allFound;
}

void UninstallDriveSecurity() {
  EFI_BOOT_SERVICES *bs = core::BootServices();
  for (auto &d : gDrives) {
    // A handle that is already gone has no protocols to remove; its Drive is still dropped by the
    // clear below.
    if (!bs || !core::IsValidHandle(d->handle)) continue;
    bs->UninstallProtocolInterface(d->handle, &gDriveSecurityReadyProtocolGuid, nullptr);
    // The result is ignored, so this is harmless when no such protocol is on the handle.
    bs->UninstallProtocolInterface(d->handle, &gDriveSecurityHandledProtocolGuid, nullptr);
    bs->UninstallMultipleProtocolInterfaces(d->handle, &gDriveSecurityProtocolGuid, &d->protocol,
                                            &gEfiDiskInfoProtocolGuid, &d->diskInfo, nullptr);
    SetLocked(*d, false);
  }
  gDrives.clear();
}

// Returns a copy of the state at this moment; later changes to the drive do not show in it.
std::optional<DriveSecurityView> FindDriveSecurity(unsigned sataPort) {
  for (const auto &d : gDrives) {
    if (d->port != sataPort) continue;
    DriveSecurityView view;
    view.enabled = d->enabled;
    view.locked = d->locked;
    view.frozen = d->frozen;
    view.failedAttempts = d->failed;
    view.hasUserPassword = d->enabled;
    view.userPassword = PasswordText(d->user);
    view.masterPassword = PasswordText(d->master);
    view.masterChanged = d->masterChanged;
    view.diskHandle = d->handle;
    return view;
  }
  return std::nullopt;
}

}  // namespace emu::storage
