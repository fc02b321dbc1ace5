// The emulated board's other firmware drivers that the setup driver's board hooks call: platform
// init (polled at every POST key check), the platform boot hooks around an EFI boot, the boot
// helper (before setup, and the OS boot manager to start first), the legacy-region service
// (a 128 KB region standing for 0xE0000-0xFFFFF, filled from its top), the digest service (SHA-256
// over libcrypto; other algorithms EFI_UNSUPPORTED), the TPM settings record, the register-access
// protocol (board id register 0x83B0) and the pending-reset record. Each call is traced
// ("platform: ...") and counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Protocol/BoardPlatformProtocols.h"

namespace emu::board {

struct PlatformServiceOptions {
  // The legacy-region service offers Unlock and Lock (else the board code opens the region
  // through the fixed MTRRs itself).
  bool legacyRegionUnlock = true;
  // The boot helper's answer: start "\EFI\<directory>\Boot\bootmgfw.efi" from the fixed disks.
  bool bootManagerEnabled = false;
  std::u16string bootManagerDirectory = u"Microsoft";
};

inline constexpr uint8_t kBoardIdRegisterValue = 0x93;   // board revision 3, bit 7: retail board

void InstallPlatformServices(const PlatformServiceOptions &options = {});
void UninstallPlatformServices();

struct PlatformServiceCalls {
  unsigned initPolls = 0;
  unsigned beforeEfiBoot = 0;
  unsigned afterEfiBoot = 0;
  unsigned beforeSetup = 0;
  unsigned bootManagerQueries = 0;
  unsigned digests = 0;
  unsigned unlocks = 0;
  unsigned locks = 0;
};
const PlatformServiceCalls &PlatformCalls();

// The boot helper's record as the next GetBootManager answers it (raw: tests may leave the
// directory unterminated).
BOOT_MANAGER_RECORD &BootManagerRecord();
// The TPM settings record and the pending-reset record (writable by tests).
TPM_SETTINGS_RECORD &TpmSettings();
PENDING_RESET_RECORD &PendingReset();

// What the legacy region holds: every block copied, in order (address as handed out).
struct LegacyRegionBlock {
  uint64_t address;
  std::vector<uint8_t> bytes;   // the bytes copied in
};
const std::vector<LegacyRegionBlock> &LegacyRegionBlocks();
// The region's current bytes at a handed-out address.
std::vector<uint8_t> LegacyRegionBytes(uint64_t address, size_t size);
bool LegacyRegionUnlocked();

}  // namespace emu::board
