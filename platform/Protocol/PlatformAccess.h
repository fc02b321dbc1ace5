// The platform's hardware access: model-specific registers, I/O ports and memory-mapped bytes.
// Driver code reaches hardware only through this protocol, so that the platform keeps the
// sequences that hardware needs (MTRR updates on every processor) in one place.
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gPlatformAccessProtocolGuid = {0x3d1e8f5a, 0x6b29, 0x4c07, {0xa1, 0xe4, 0x7f, 0x25, 0xc9, 0xb8, 0x0d, 0x16}};

struct PLATFORM_ACCESS_PROTOCOL;

typedef EFI_STATUS(EFIAPI *PLATFORM_ACCESS_READ_MSR)(IN PLATFORM_ACCESS_PROTOCOL *This, IN UINT32 Index,
                                                     OUT UINT64 *Value);
// Writes Count registers in the order given, inside the architectural MTRR update sequence
// (caches disabled and flushed, MTRRs disabled, the writes, MTRRs and caches back) on every
// processor. EFI_INVALID_PARAMETER when a register is not one the sequence may write.
typedef EFI_STATUS(EFIAPI *PLATFORM_ACCESS_UPDATE_MTRRS)(IN PLATFORM_ACCESS_PROTOCOL *This, IN UINTN Count,
                                                         IN CONST UINT32 *Indices, IN CONST UINT64 *Values);
typedef EFI_STATUS(EFIAPI *PLATFORM_ACCESS_IO_READ8)(IN PLATFORM_ACCESS_PROTOCOL *This, IN UINT16 Port,
                                                     OUT UINT8 *Value);
typedef EFI_STATUS(EFIAPI *PLATFORM_ACCESS_IO_WRITE8)(IN PLATFORM_ACCESS_PROTOCOL *This, IN UINT16 Port,
                                                      IN UINT8 Value);
typedef EFI_STATUS(EFIAPI *PLATFORM_ACCESS_MMIO_READ8)(IN PLATFORM_ACCESS_PROTOCOL *This, IN UINT64 Address,
                                                       OUT UINT8 *Value);

struct PLATFORM_ACCESS_PROTOCOL {
  PLATFORM_ACCESS_READ_MSR ReadMsr;
  PLATFORM_ACCESS_UPDATE_MTRRS UpdateMtrrs;
  PLATFORM_ACCESS_IO_READ8 IoRead8;
  PLATFORM_ACCESS_IO_WRITE8 IoWrite8;
  PLATFORM_ACCESS_MMIO_READ8 MmioRead8;
};

// Registers the board code touches.
#define MSR_AMD_SYSCFG 0xC0010010u
#define MSR_SYSCFG_MTRR_FIX_DRAM_EN (1ull << 18)       // fixed-range RdMem/WrMem bits take effect
#define MSR_SYSCFG_MTRR_FIX_DRAM_MOD_EN (1ull << 19)   // fixed-range RdMem/WrMem bits writable
#define MSR_MTRR_FIX_16K_80000 0x258u
#define MSR_MTRR_FIX_4K_C0000 0x268u
#define MSR_MTRR_FIX_4K_E0000 0x26Cu
#define MSR_MTRR_FIX_4K_E8000 0x26Du
#define MSR_MTRR_FIX_4K_F0000 0x26Eu
#define MSR_MTRR_FIX_4K_F8000 0x26Fu
