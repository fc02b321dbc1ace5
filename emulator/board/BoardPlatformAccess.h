// The emulated board's hardware behind the platform-access protocol: a register file of
// model-specific registers, I/O ports (the CMOS extended bank behind ports 0x72/0x73, the
// keyboard controller's status at 0x64, the POST code at 0x80) and memory-mapped bytes (the
// TPM's first register at 0xFED40000). Every access is recorded in order for tests to read.
//
// UpdateMtrrs accepts only MTRR registers (SYSCFG 0xC0010010, the fixed ranges 0x250, 0x258,
// 0x259, 0x268-0x26F, the variable pairs 0x200-0x20F and MTRRdefType 0x2FF); its writes are
// recorded between a begin and an end record that name the processors it ran on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Protocol/PlatformAccess.h"

namespace emu::board {

enum class HardwareAccessKind { kMsrRead, kMsrWrite, kMtrrUpdateBegin, kMtrrUpdateEnd, kIoRead, kIoWrite, kMmioRead };

struct HardwareAccess {
  HardwareAccessKind kind;
  uint64_t address;   // MSR index, port, physical address; processor count for begin/end
  uint64_t value;
  bool operator==(const HardwareAccess &) const = default;
};

// Power-on values: SYSCFG with MtrrFixDramEn set, the legacy region's fixed MTRRs write-protect
// (0x0505...), CMOS extended byte 0x84 = 0x03, keyboard status 0x1C, TPM register 0xA1.
inline constexpr uint64_t kPowerOnSyscfg = 0x0000000000040601ull;
inline constexpr uint64_t kPowerOnLegacyRegionMtrr = 0x0505050505050505ull;
inline constexpr unsigned kBoardProcessorCount = 8;

void InstallPlatformAccess();
void UninstallPlatformAccess();
PLATFORM_ACCESS_PROTOCOL *PlatformAccess();   // null when not installed

const std::vector<HardwareAccess> &HardwareAccessLog();
void ClearHardwareAccessLog();
// The register file, for tests to set up and read back.
uint64_t Msr(uint32_t index);
void SetMsr(uint32_t index, uint64_t value);
uint8_t CmosExtended(uint8_t index);
void SetCmosExtended(uint8_t index, uint8_t value);
uint8_t LastPostCode();
void SetMmioByte(uint64_t address, uint8_t value);

std::string DescribeHardwareAccess(const HardwareAccess &access);

}  // namespace emu::board
