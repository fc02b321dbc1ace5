// The boot-logo ACPI table (BGRT): built over the captured BMP, installed through the ACPI
// Table protocol, republished as not displayed whenever the screen stops showing the logo, and
// removed before a legacy boot.
#include "engine/Globals.h"
#include "platform/Library/BaseMemory.h"
#include "post/BootLogo.h"

// Describes the logo BMP to the operating system in one BGRT table, kept as a pool copy beside the
// key that the ACPI Table protocol returned for it. Installing sets both globals; the later calls
// test the pointer and do nothing while it is null. A change of status is made in the kept copy,
// which is summed again and published anew under another key, since the protocol works from a copy
// of its own.
BOOT_GRAPHICS_TABLE *gBootGraphicsTable;
UINTN gBootGraphicsTableKey;

namespace {

constexpr CHAR8 kOemId[] = "KOVRIN";
constexpr CHAR8 kOemTableId[] = "O L M ";
constexpr UINT32 kOemRevision = 0x01072009;
constexpr CHAR8 kCreatorId[] = "OLM ";
constexpr UINT32 kCreatorRevision = 0x00010013;

// The first character lands in the lowest byte, so the text reads in order in little-endian
// memory: 'B', 'G', 'R', 'T' gives 0x54524742.
constexpr UINT32 Signature32(CHAR8 A, CHAR8 B, CHAR8 C, CHAR8 D) {
  return (UINT32)(UINT8)A | (UINT32)(UINT8)B << 8 | (UINT32)(UINT8)C << 16 | (UINT32)(UINT8)D << 24;
}

// Copies a text up to its terminator, at most Room bytes; the rest stays zero.
VOID CopyId(UINT8 *Field, UINTN Room, CONST CHAR8 *Text) {
  for (UINTN i = 0; i < Room && Text[i] != 0; ++i) Field[i] = (UINT8)Text[i];
}

EFI_ACPI_TABLE_PROTOCOL *AcpiTables() {
  EFI_ACPI_TABLE_PROTOCOL *tables = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiAcpiTableProtocolGuid, nullptr, (VOID **)&tables))) return nullptr;
  return tables;
}

// The checksum byte is zeroed first so that its old value stays out of the sum; afterwards all
// bytes add up to 0 modulo 256. A sum of 0x34 stores 0xCC, and a sum of 0 stores 0x100 cut to 0.
VOID UpdateChecksum(BOOT_GRAPHICS_TABLE *Table) {
  Table->Header.Checksum = 0;
  Table->Header.Checksum = (UINT8)(0x100 - AcpiByteSum(Table, sizeof *Table));
}

}  // namespace

UINT8 AcpiByteSum(CONST VOID *Buffer, UINTN Size) {
  UINT8 sum = 0;
  for (UINTN i = 0; i < Size; ++i) sum = (UINT8)(sum + ((CONST UINT8 *)Buffer)[i]);
  return sum;
}

BOOT_GRAPHICS_TABLE *BuildBootGraphicsTable(UINT64 BmpAddress, UINT32 X, UINT32 Y, UINTN *Length) {
  BOOT_GRAPHICS_TABLE *table = (BOOT_GRAPHICS_TABLE *)AllocateZeroPool(sizeof(BOOT_GRAPHICS_TABLE));
  if (table == nullptr) return nullptr;
  EFI_ACPI_DESCRIPTION_HEADER &h = table->Header;
  h.Signature = Signature32('B', 'G', 'R', 'T');
  h.Length = sizeof(BOOT_GRAPHICS_TABLE);
  h.Revision = 1;
  CopyId(h.OemId, sizeof h.OemId, kOemId);
  CopyId(h.OemTableId, sizeof h.OemTableId, kOemTableId);
  h.OemRevision = kOemRevision;
  h.CreatorId = Signature32(kCreatorId[0], kCreatorId[1], kCreatorId[2], kCreatorId[3]);
  h.CreatorRevision = kCreatorRevision;
  table->Version = 1;
  table->Status = BOOT_GRAPHICS_STATUS_DISPLAYED;
  table->ImageType = 0;
  table->ImageAddress = BmpAddress;
  table->ImageOffsetX = X;
  table->ImageOffsetY = Y;
  UpdateChecksum(table);
  if (Length != nullptr) *Length = sizeof(BOOT_GRAPHICS_TABLE);
  return table;
}

// On success the table takes over Bmp, which must come from pool because RemoveBootGraphicsTable
// frees it; on an error it stays with the caller. A second install is refused, so the kept pointer
// and key are not overwritten.
EFI_STATUS InstallBootGraphicsTable(VOID *Bmp, UINT32 X, UINT32 Y) {
  if (gBootGraphicsTable != nullptr) return EFI_ALREADY_STARTED;
  EFI_ACPI_TABLE_PROTOCOL *tables = AcpiTables();
  if (tables == nullptr) return EFI_NOT_FOUND;
  UINTN length = 0;
  BOOT_GRAPHICS_TABLE *table = BuildBootGraphicsTable((UINT64)(UINTN)Bmp, X, Y, &length);
  if (table == nullptr) return EFI_OUT_OF_RESOURCES;
  UINTN key = 0;
  EFI_STATUS status = tables->InstallAcpiTable(tables, table, length, &key);
  if (EFI_ERROR(status)) {
    FreePool(table);
    return status;
  }
  gBootGraphicsTable = table;
  gBootGraphicsTableKey = key;
  return EFI_SUCCESS;
}

BOOLEAN BootGraphicsTableDisplayed() {
  return gBootGraphicsTable != nullptr && gBootGraphicsTable->Status == BOOT_GRAPHICS_STATUS_DISPLAYED;
}

VOID InvalidateBootGraphicsTable() {
  BOOT_GRAPHICS_TABLE *table = gBootGraphicsTable;
  if (table == nullptr) return;
  table->Status = 0;
  UpdateChecksum(table);
  EFI_ACPI_TABLE_PROTOCOL *tables = AcpiTables();
  // If the old table cannot be uninstalled, the new one is not installed, so that a second BGRT is
  // not added beside the first.
  if (tables == nullptr || EFI_ERROR(tables->UninstallAcpiTable(tables, gBootGraphicsTableKey))) return;
  gBootGraphicsTableKey = 0;
  UINTN key = 0;
  if (!EFI_ERROR(tables->InstallAcpiTable(tables, table, sizeof *table, &key))) gBootGraphicsTableKey = key;
}

VOID RemoveBootGraphicsTable() {
  BOOT_GRAPHICS_TABLE *table = gBootGraphicsTable;
  if (table == nullptr) return;
  EFI_ACPI_TABLE_PROTOCOL *tables = AcpiTables();
  if (tables == nullptr || EFI_ERROR(tables->UninstallAcpiTable(tables, gBootGraphicsTableKey))) return;
  // The frees wait for the uninstall, because the published table holds this BMP's address.
  FreePool((VOID *)(UINTN)table->ImageAddress);
  FreePool(table);
  gBootGraphicsTable = nullptr;
  gBootGraphicsTableKey = 0;
}
