// The emulated drive driver's security side: SATA disks that answer DRIVE_SECURITY_PROTOCOL as
// an ATA drive's security feature set does, with Disk Info giving their IDENTIFY data.
//
//   - A user password enables security; a drive with security enabled is locked at power-on
//     and refuses every media access (Block I/O, Disk I/O, its file system) until it is
//     unlocked with the user password, or with the master password when the security level is
//     high (at level maximum the master password cannot unlock).
//   - Every refused unlock of a locked drive counts; after five the count has expired and no
//     unlock is taken until the next power-on. The count survives a warm reset, so a run can
//     start with refusals already counted.
//   - Setting, unlocking, disabling and freezing follow ATA: nothing but the status queries
//     is taken by a frozen drive; no password is set or disabled on a locked drive; disabling
//     with the user password (or the master password at level high) removes the user password.
//   - The drive's state lives for the run; passwords never appear in the trace.
// Once every drive is set up the driver announces them by installing the ready protocol
// (no interface) on each drive's handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace emu::storage {

inline constexpr unsigned kDriveSecurityMaxAttempts = 5;
// The master password a drive leaves the factory with.
inline constexpr const char *kFactoryMasterPassword = "BVXFACTORY";

struct DriveSecuritySpec {
  unsigned sataPort = 0;
  std::string userPassword;     // empty: security disabled
  std::string masterPassword;   // empty: the factory master password
  bool maximumLevel = false;    // the master password cannot unlock
  unsigned failedAttempts = 0;  // refused unlocks counted before this run (a warm reset)
  bool ideChannel = false;      // on an IDE channel (numbered by its port) instead of AHCI
  std::string model;            // ATA model name; empty: "BVX SATA Disk <port>"
};

// Parses "PORT[:key=value,...]" with keys user, master, level (high|maximum), failed, ide and
// model, e.g. "1:user=SECRET,master=MASTER,failed=5". An error text on failure.
std::optional<DriveSecuritySpec> ParseDriveSecuritySpec(const std::string &text, std::string *error);

// Installs the protocols on the SATA disks of the specs (a port without a disk is traced and
// skipped), then the ready protocol on each. False when some port had no disk.
bool InstallDriveSecurity(const std::vector<DriveSecuritySpec> &specs);
void UninstallDriveSecurity();

// What a test may look at.
struct DriveSecurityView {
  bool enabled = false;
  bool locked = false;
  bool frozen = false;
  unsigned failedAttempts = 0;
  bool hasUserPassword = false;
  std::string userPassword;
  std::string masterPassword;
  bool masterChanged = false;
  EFI_HANDLE diskHandle = nullptr;
};
std::optional<DriveSecurityView> FindDriveSecurity(unsigned sataPort);

}  // namespace emu::storage
