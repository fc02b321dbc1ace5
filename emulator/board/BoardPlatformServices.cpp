/*
 * Serves a fixed set of firmware protocols and data records from one shared state, so that callers
 * find them through the boot services and tests can see what was called. Installing first removes
 * an earlier installation, resets the state, and then publishes each interface on a handle of its
 * own. Many of the protocol functions count their calls in the state, which the accessors at the
 * end expose. Legacy blocks are stacked downwards in a host buffer, and the addresses given to
 * callers point into that buffer.
 */
#include "emulator/board/BoardPlatformServices.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"

namespace emu::board {

namespace {

constexpr uint64_t kLegacyRegionBase = 0xE0000;
constexpr size_t kLegacyRegionSize = 0x20000;

struct State {
  PlatformServiceOptions options;
  PlatformServiceCalls calls;
  std::vector<EFI_HANDLE> handles;
  BOOT_MANAGER_RECORD bootManager{};
  TPM_SETTINGS_RECORD tpm{};
  PENDING_RESET_RECORD pendingReset{};
  // The buffer keeps its size for the whole run, because handed-out addresses are pointers into it
  // and a reallocation would break them.
  std::vector<uint8_t> region = std::vector<uint8_t>(kLegacyRegionSize, 0);
  size_t regionTop = kLegacyRegionSize;   // blocks are placed downwards from the top
  bool unlocked = false;
  std::vector<LegacyRegionBlock> blocks;
};

State &S() {
  static State state;
  return state;
}

// ---- Platform init and boot hooks ----
EFI_STATUS EFIAPI InitPoll(PLATFORM_INIT_PROTOCOL *, UINTN) {
  ++S().calls.initPolls;
  return EFI_SUCCESS;
}
PLATFORM_INIT_PROTOCOL gInit = {InitPoll};

EFI_STATUS EFIAPI BeforeEfiBoot() {
  ++S().calls.beforeEfiBoot;
  Trace("platform", "before EFI boot");
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI AfterEfiBoot() {
  ++S().calls.afterEfiBoot;
  Trace("platform", "after EFI boot");
  return EFI_SUCCESS;
}
PLATFORM_BOOT_HOOK_PROTOCOL gBootHooks = {BeforeEfiBoot, AfterEfiBoot};

// ---- Boot helper ----
EFI_STATUS EFIAPI HelperReserved() { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI HelperBeforeSetup() {
  ++S().calls.beforeSetup;
  Trace("platform", "before setup");
  return EFI_SUCCESS;
}
UINT8 EFIAPI HelperBootManagerReady() { return 1; }
EFI_STATUS EFIAPI HelperGetBootManager(BOOT_MANAGER_RECORD *record) {
  if (!record) return EFI_INVALID_PARAMETER;
  ++S().calls.bootManagerQueries;
  // The whole record is copied, so a caller gets its own snapshot and an edit made through
  // BootManagerRecord shows up at the next query.
  std::memcpy(record, &S().bootManager, sizeof *record);
  return EFI_SUCCESS;
}
PLATFORM_BOOT_HELPER_PROTOCOL gBootHelper = {HelperReserved, HelperBeforeSetup, HelperBootManagerReady,
                                             HelperGetBootManager};

// ---- Legacy region ----
bool InRegion(uint64_t start, uint64_t length, size_t *offset) {
  // Callers pass host addresses inside the buffer, not 0xE0000-based ones.
  const uint64_t base = reinterpret_cast<uint64_t>(S().region.data());
  // The length is tested before it is subtracted, so nothing wraps. At offset 0x1FF00 a length of
  // 0x100 passes, since 0x20000 - 0x100 is 0x1FF00, while 0x101 is refused.
  if (start < base || length > kLegacyRegionSize || start - base > kLegacyRegionSize - length) return false;
  *offset = static_cast<size_t>(start - base);
  return true;
}

EFI_STATUS EFIAPI RegionUnlock(UINT64 start, UINT64 length) {
  size_t offset = 0;
  if (!InRegion(start, length, &offset)) return EFI_INVALID_PARAMETER;
  ++S().calls.unlocks;
  S().unlocked = true;
  Trace("platform", "legacy region unlocked");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RegionLock(UINT64 start, UINT64 length) {
  size_t offset = 0;
  if (!InRegion(start, length, &offset)) return EFI_INVALID_PARAMETER;
  ++S().calls.locks;
  S().unlocked = false;
  Trace("platform", "legacy region locked");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RegionCopyBlock(VOID *block, UINTN alignment, UINTN length, LEGACY_REGION_COPY *copy) {
  State &s = S();
  // The alignment must be a power of two: 0x10 & 0x0F is 0, but 0x18 & 0x17 is 0x10 and is
  // refused. Bounding the length by the space left keeps the subtraction below from wrapping.
  if (!block || length == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0 || length > s.regionTop)
    return EFI_INVALID_PARAMETER;
  // Rounding down aligns the offset in the region. With the top at 0x20000, 0x123 bytes at
  // alignment 0x10 start at 0x1FEDD rounded to 0x1FED0, which the trace shows as 0xFFED0.
  size_t at = (s.regionTop - length) & ~(alignment - 1);
  const auto *bytes = static_cast<const uint8_t *>(block);
  std::copy(bytes, bytes + length, s.region.begin() + static_cast<long>(at));
  // The next block goes below this one, so any padding left by the rounding stays unused.
  s.regionTop = at;
  const uint64_t address = reinterpret_cast<uint64_t>(s.region.data() + at);
  s.blocks.push_back({address, std::vector<uint8_t>(bytes, bytes + length)});
  if (copy) *copy = {address, length};
  Trace("platform", "legacy region: %llu bytes at 0x%llX", static_cast<unsigned long long>(length),
        static_cast<unsigned long long>(kLegacyRegionBase + at));
  return EFI_SUCCESS;
}
LEGACY_REGION_SERVICE_PROTOCOL gLegacyRegion = {RegionUnlock, RegionCopyBlock, RegionLock};

// ---- Digest ----
EFI_STATUS EFIAPI DigestReserved(DIGEST_SERVICE_PROTOCOL *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI DigestHash(DIGEST_SERVICE_PROTOCOL *, CONST EFI_GUID *algorithm, UINTN count, CONST UINT8 **blocks,
                             CONST UINTN *sizes, UINT8 *digest) {
  // The arrays may be null when count is 0; the result is then the SHA-256 of an empty message.
  if (!algorithm || !digest || (count != 0 && (!blocks || !sizes))) return EFI_INVALID_PARAMETER;
  if (!core::GuidEqual(*algorithm, gEfiHashAlgorithmSha256Guid)) return EFI_UNSUPPORTED;
  ++S().calls.digests;
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  bool ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  // The blocks are hashed as one message, so "ab" then "c" gives the digest of "abc".
  for (UINTN i = 0; ok && i < count; ++i) ok = EVP_DigestUpdate(context, blocks[i], sizes[i]) == 1;
  unsigned int length = 0;
  ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1 && length == SHA256_DIGEST_BYTES;
  EVP_MD_CTX_free(context);
  return ok ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}
DIGEST_SERVICE_PROTOCOL gDigest = {DigestReserved, DigestReserved, DigestHash};

// ---- Register access ----
EFI_STATUS EFIAPI RegisterWrite(PLATFORM_REGISTER_ACCESS_PROTOCOL *, UINT32, UINT8) { return EFI_WRITE_PROTECTED; }
EFI_STATUS EFIAPI RegisterRead(PLATFORM_REGISTER_ACCESS_PROTOCOL *, UINT32 reg, UINT8 *value) {
  if (!value) return EFI_INVALID_PARAMETER;
  if (reg != PLATFORM_BOARD_ID_REGISTER) return EFI_NOT_FOUND;
  *value = kBoardIdRegisterValue;
  return EFI_SUCCESS;
}
PLATFORM_REGISTER_ACCESS_PROTOCOL gRegisters = {RegisterWrite, RegisterRead};

// Starting from a null handle gives every interface its own new handle. It is remembered only on
// success, so uninstalling touches just what was published.
void Install(EFI_GUID *guid, void *interface) {
  EFI_HANDLE handle = nullptr;
  if (core::BootServices()->InstallProtocolInterface(&handle, guid, EFI_NATIVE_INTERFACE, interface) == EFI_SUCCESS)
    S().handles.push_back(handle);
}

TPM_SETTINGS_RECORD DefaultTpmSettings() {
  TPM_SETTINGS_RECORD record{};
  // TPM 2.0 enabled and activated, SHA-1 and SHA-256 banks, physical presence on.
  record.Settings[3] = 1;
  record.Settings[4] = 1;
  record.Settings[8] = 0;
  record.Settings[9] = 1;
  record.Settings[10] = 0;
  record.Settings[11] = 1;
  record.Settings[12] = 2;
  record.Settings[13] = 0;
  record.Settings[14] = 1;
  record.Settings[19] = 2;
  record.Settings[23] = 1;
  record.PcrBanks = 0x13;
  return record;
}

}  // namespace

void InstallPlatformServices(const PlatformServiceOptions &options) {
  State &s = S();
  // An earlier installation goes first, otherwise the same interfaces would be published twice.
  UninstallPlatformServices();
  s.options = options;
  s.calls = {};
  s.bootManager = {};
  s.bootManager.Enabled = options.bootManagerEnabled ? 1 : 0;
  // Stops one short of the array, so the last character stays 0 as a terminator and a longer name
  // is cut.
  for (size_t i = 0; i < options.bootManagerDirectory.size() && i + 1 < BOOT_MANAGER_DIRECTORY_CHARS; ++i)
    s.bootManager.Directory[i] = options.bootManagerDirectory[i];
  s.tpm = DefaultTpmSettings();
  s.pendingReset = {};
  // Filled in place so that the buffer keeps its address.
  std::fill(s.region.begin(), s.region.end(), 0);
  s.regionTop = kLegacyRegionSize;
  s.unlocked = false;
  s.blocks.clear();
  // Null members tell the caller that the service cannot open the region; they are set before the
  // table is published.
  gLegacyRegion.Unlock = options.legacyRegionUnlock ? RegionUnlock : nullptr;
  gLegacyRegion.Lock = options.legacyRegionUnlock ? RegionLock : nullptr;
  Install(&gPlatformInitProtocolGuid, &gInit);
  Install(&gPlatformBootHookProtocolGuid, &gBootHooks);
  Install(&gPlatformBootHelperProtocolGuid, &gBootHelper);
  Install(&gLegacyRegionServiceProtocolGuid, &gLegacyRegion);
  Install(&gDigestServiceProtocolGuid, &gDigest);
  // The record itself is the interface, so changes made through TpmSettings are seen by whoever
  // located it.
  Install(&gTpmSettingsRecordGuid, &s.tpm);
  Install(&gPlatformRegisterAccessProtocolGuid, &gRegisters);
  Install(&gPendingResetRecordGuid, &s.pendingReset);
}

void UninstallPlatformServices() {
  State &s = S();
  EFI_BOOT_SERVICES *bs = core::BootServices();
  for (EFI_HANDLE handle : s.handles) {
    if (!bs || !core::IsValidHandle(handle)) continue;
    // Everything on the handle is removed, including protocols that others added to it.
    for (const EFI_GUID &guid : core::ProtocolsOnHandle(handle)) {
      EFI_GUID copy = guid;
      bs->UninstallProtocolInterface(handle, &copy, core::FindInterface(handle, guid));
    }
  }
  s.handles.clear();
}

const PlatformServiceCalls &PlatformCalls() { return S().calls; }
BOOT_MANAGER_RECORD &BootManagerRecord() { return S().bootManager; }
TPM_SETTINGS_RECORD &TpmSettings() { return S().tpm; }
PENDING_RESET_RECORD &PendingReset() { return S().pendingReset; }
const std::vector<LegacyRegionBlock> &LegacyRegionBlocks() { return S().blocks; }
std::vector<uint8_t> LegacyRegionBytes(uint64_t address, size_t size) {
  size_t offset = 0;
  if (!InRegion(address, size, &offset)) return {};
  return std::vector<uint8_t>(S().region.begin() + static_cast<long>(offset),
                              S().region.begin() + static_cast<long>(offset + size));
}
bool LegacyRegionUnlocked() { return S().unlocked; }

}  // namespace emu::board
