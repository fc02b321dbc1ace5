// Configuration-table entries of the ACPI and SMBIOS entry points (UEFI 2.x "EFI Configuration
// Table", ACPI 6.x "Root System Description Pointer", SMBIOS 3.x "Entry Point Structure").
#pragma once

#include "platform/UefiTypes.h"

inline EFI_GUID gEfiAcpi20TableGuid = {0x8868e871, 0xe4f1, 0x11d3, {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
inline EFI_GUID gEfiAcpi10TableGuid = {0xeb9d2d30, 0x2d88, 0x11d3, {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline EFI_GUID gEfiSmbiosTableGuid = {0xeb9d2d31, 0x2d88, 0x11d3, {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

#pragma pack(push, 1)

// Revision 0 (ACPI 1.0) ends after RsdtAddress: 20 bytes. Revision 2 and later: Length bytes.
typedef struct {
  UINT8 Signature[8];   // "RSD PTR "
  UINT8 Checksum;       // of the first 20 bytes
  UINT8 OemId[6];
  UINT8 Revision;
  UINT32 RsdtAddress;
  UINT32 Length;
  UINT64 XsdtAddress;
  UINT8 ExtendedChecksum;   // of the whole structure
  UINT8 Reserved[3];
} ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER;

// The 32-bit SMBIOS 2.x entry point ("_SM_"), 31 bytes.
typedef struct {
  UINT8 AnchorString[4];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT16 MaxStructureSize;
  UINT8 EntryPointRevision;
  UINT8 FormattedArea[5];
  UINT8 IntermediateAnchorString[5];   // "_DMI_"
  UINT8 IntermediateChecksum;
  UINT16 TableLength;
  UINT32 TableAddress;
  UINT16 NumberOfSmbiosStructures;
  UINT8 SmbiosBcdRevision;
} SMBIOS_TABLE_ENTRY_POINT;

#pragma pack(pop)

static_assert(sizeof(ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER) == 36);
static_assert(sizeof(SMBIOS_TABLE_ENTRY_POINT) == 31);

#define ACPI_RSDP_REVISION_1_0_LENGTH 20u
