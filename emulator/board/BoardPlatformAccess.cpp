/*
 * Answers accesses to registers, I/O ports and memory bytes from one in-memory state, and appends
 * a log entry for each access it accepts. Installing resets that state to its power-on values and
 * publishes a static table of function pointers as a protocol. Callers of the protocol go through
 * the table, while the plain accessors at the end reach the same state without logging.
 */
#include "emulator/board/BoardPlatformAccess.h"

#include <array>
#include <cstdio>
#include <map>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"

namespace emu::board {

namespace {

struct State {
  EFI_HANDLE handle = nullptr;
  std::map<uint32_t, uint64_t> msrs;
  std::array<uint8_t, 128> cmosExtended{};
  uint8_t cmosIndex = 0;
  uint8_t keyboardStatus = 0x1C;
  uint8_t postCode = 0;
  std::map<uint64_t, uint8_t> mmio;
  std::vector<HardwareAccess> log;
};

State &S() {
  static State state;
  return state;
}

void Record(HardwareAccessKind kind, uint64_t address, uint64_t value) { S().log.push_back({kind, address, value}); }

// Leaves the protocol handle alone, since InstallPlatformAccess manages it. The log is cleared
// too, so a new installation starts with no entries.
void PowerOn(State &s) {
  s.msrs.clear();
  s.msrs[MSR_AMD_SYSCFG] = kPowerOnSyscfg;
  // Each of these fixed registers covers 32 KB as eight 4 KB pages, one type byte per page, so the
  // loop covers 0xE0000 to 0xFFFFF.
  for (uint32_t index = MSR_MTRR_FIX_4K_E0000; index <= MSR_MTRR_FIX_4K_F8000; ++index)
    s.msrs[index] = kPowerOnLegacyRegionMtrr;
  s.cmosExtended.fill(0);
  // Index 0x84 lands in slot 4, because the bank holds 128 bytes and every access drops bit 7.
  s.cmosExtended[0x84 & 0x7F] = 0x03;
  s.cmosIndex = 0;
  s.keyboardStatus = 0x1C;
  s.postCode = 0;
  s.mmio.clear();
  s.mmio[0xFED40000ull] = 0xA1;
  s.log.clear();
}

bool IsMtrrRegister(uint32_t index) {
  return index == MSR_AMD_SYSCFG || index == 0x250 || index == 0x258 || index == 0x259 ||
         (index >= 0x268 && index <= 0x26F) || (index >= 0x200 && index <= 0x20F) || index == 0x2FF;
}

EFI_STATUS EFIAPI ReadMsr(PLATFORM_ACCESS_PROTOCOL *, UINT32 index, UINT64 *value) {
  if (!value) return EFI_INVALID_PARAMETER;
  // Looking up with find keeps a read from adding an entry; a register never written reads as 0.
  auto it = S().msrs.find(index);
  *value = it == S().msrs.end() ? 0 : it->second;
  Record(HardwareAccessKind::kMsrRead, index, *value);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UpdateMtrrs(PLATFORM_ACCESS_PROTOCOL *, UINTN count, CONST UINT32 *indices, CONST UINT64 *values) {
  if (count == 0 || !indices || !values) return EFI_INVALID_PARAMETER;
  // All indices are checked before the first write, so one refused index leaves registers and log
  // as they were.
  for (UINTN i = 0; i < count; ++i)
    if (!IsMtrrRegister(indices[i])) return EFI_INVALID_PARAMETER;
  // Caches off and flushed, MTRRs off, the writes, MTRRs and caches back, on every processor:
  // the register file keeps one copy for all of them.
  Record(HardwareAccessKind::kMtrrUpdateBegin, kBoardProcessorCount, 0);
  for (UINTN i = 0; i < count; ++i) {
    S().msrs[indices[i]] = values[i];
    Record(HardwareAccessKind::kMsrWrite, indices[i], values[i]);
  }
  Record(HardwareAccessKind::kMtrrUpdateEnd, kBoardProcessorCount, 0);
  Trace("hardware", "MTRR update of %llu registers on %u processors", static_cast<unsigned long long>(count),
        kBoardProcessorCount);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI IoRead8(PLATFORM_ACCESS_PROTOCOL *, UINT16 port, UINT8 *value) {
  if (!value) return EFI_INVALID_PARAMETER;
  State &s = S();
  switch (port) {
    case 0x64: *value = s.keyboardStatus; break;
    case 0x72: *value = s.cmosIndex; break;
    case 0x73: *value = s.cmosExtended[s.cmosIndex & 0x7F]; break;
    default: *value = 0xFF; break;   // nothing decodes the port
  }
  Record(HardwareAccessKind::kIoRead, port, *value);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI IoWrite8(PLATFORM_ACCESS_PROTOCOL *, UINT16 port, UINT8 value) {
  State &s = S();
  switch (port) {
    case 0x72: s.cmosIndex = value; break;
    case 0x73: s.cmosExtended[s.cmosIndex & 0x7F] = value; break;
    case 0x80:
      s.postCode = value;
      Trace("hardware", "POST code 0x%02X", value);
      break;
    default: break;
  }
  // Writes to ports without a case change nothing, yet still reach the log.
  Record(HardwareAccessKind::kIoWrite, port, value);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MmioRead8(PLATFORM_ACCESS_PROTOCOL *, UINT64 address, UINT8 *value) {
  if (!value) return EFI_INVALID_PARAMETER;
  auto it = S().mmio.find(address);
  *value = it == S().mmio.end() ? 0xFF : it->second;   // unclaimed addresses float high
  Record(HardwareAccessKind::kMmioRead, address, *value);
  return EFI_SUCCESS;
}

// The order must follow the protocol structure's members, as the initializer is positional.
PLATFORM_ACCESS_PROTOCOL gProtocol = {ReadMsr, UpdateMtrrs, IoRead8, IoWrite8, MmioRead8};

}  // namespace

void InstallPlatformAccess() {
  State &s = S();
  PowerOn(s);
  // A null handle asks the boot services to create a new one, and PlatformAccess reports the
  // protocol as present once it is set.
  s.handle = nullptr;
  core::BootServices()->InstallProtocolInterface(&s.handle, &gPlatformAccessProtocolGuid, EFI_NATIVE_INTERFACE,
                                                 &gProtocol);
}

void UninstallPlatformAccess() {
  State &s = S();
  if (s.handle && core::IsValidHandle(s.handle))
    core::BootServices()->UninstallProtocolInterface(s.handle, &gPlatformAccessProtocolGuid, &gProtocol);
  s.handle = nullptr;
}

PLATFORM_ACCESS_PROTOCOL *PlatformAccess() { return S().handle ? &gProtocol : nullptr; }

const std::vector<HardwareAccess> &HardwareAccessLog() { return S().log; }
void ClearHardwareAccessLog() { S().log.clear(); }
uint64_t Msr(uint32_t index) {
  auto it = S().msrs.find(index);
  return it == S().msrs.end() ? 0 : it->second;
}
void SetMsr(uint32_t index, uint64_t value) { S().msrs[index] = value; }
uint8_t CmosExtended(uint8_t index) { return S().cmosExtended[index & 0x7F]; }
void SetCmosExtended(uint8_t index, uint8_t value) { S().cmosExtended[index & 0x7F] = value; }
uint8_t LastPostCode() { return S().postCode; }
void SetMmioByte(uint64_t address, uint8_t value) { S().mmio[address] = value; }

std::string DescribeHardwareAccess(const HardwareAccess &access) {
  // The names follow the order of HardwareAccessKind, whose value is the index, so a new kind
  // needs its name at the same place. A read of port 0x64 after power-on gives "io read 0x64 =
  // 0x1C".
  static const char *const kNames[] = {"msr read", "msr write", "mtrr begin", "mtrr end", "io read", "io write", "mmio read"};
  char text[96];
  std::snprintf(text, sizeof text, "%s 0x%llX = 0x%llX", kNames[static_cast<int>(access.kind)],
                static_cast<unsigned long long>(access.address), static_cast<unsigned long long>(access.value));
  return text;
}

}  // namespace emu::board
