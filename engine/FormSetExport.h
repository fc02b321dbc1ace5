// The HII handles whose forms the parse reads, and private copies of their forms packages.
#pragma once

#include "platform/Uefi.h"

// Every package-list handle of the HII Database (pool buffer, caller frees), or null.
EFI_HII_HANDLE *ListAllHiiHandles(UINTN *Count);
// A private copy of the first forms package of the handle's package list whose first opcode is
// FORM_SET, or null. *Size: in the export size to start with (10 when 0), out the size of the
// last export. *PackageSize: bytes of the copy (its pool buffer, the export's own, may be
// longer). The parse's own entries keep the package where the export put it instead.
UINT8 *ExportFormPackages(EFI_HII_HANDLE Handle, UINTN *Size, UINTN *PackageSize);
// Finds the forms package in an exported package list of ListSize bytes; null when none.
const UINT8 *FindFormPackageInList(const UINT8 *List, UINTN ListSize, UINTN *PackageSize);
// Fills gFormSetEntries with the handles to parse (the engine's own entry last).
EFI_STATUS CollectFormHandles();
// Class and subclass from the form set's GUID opcodes 3 and 4.
VOID ReadFormSetClass(UINT8 *Package, UINTN PackageSize, UINT16 *Class, UINT16 *SubClass);
