/*
 * Gathers the form sets that a parse reads. CollectFormHandles takes the handles from
 * gParseHandles, or from the HII Database when none are given, exports each package list, finds
 * its forms package and fills an entry with it and its class and subclass. One export helper
 * serves two kinds of caller: entries point into the export buffer and keep the buffer's pointer
 * as well, while ExportFormPackages moves the package to the buffer's start, so that one pointer
 * both reads and frees it.
 */
#include "engine/FormSetExport.h"

#include <string.h>

#include "engine/FormSetParse.h"
#include "engine/Globals.h"
#include "engine/IfrAccessors.h"
#include "platform/HiiPackages.h"
#include "platform/Protocol/HiiDatabase.h"

EFI_HII_HANDLE *ListAllHiiHandles(UINTN *Count) {
  *Count = 0;
  if (gHiiDatabase == nullptr) return nullptr;
  UINTN size = sizeof(EFI_HII_HANDLE);
  // The first call has room for one handle and otherwise learns the size needed; the second uses
  // that size. If the database grows in between, the second call fails too and the result is null.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EFI_HII_HANDLE *handles = (EFI_HII_HANDLE *)AllocateZeroPool(size);
    if (handles == nullptr) return nullptr;
    UINTN asked = size;
    EFI_STATUS status = gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &asked, handles);
    if (!EFI_ERROR(status)) {
      *Count = asked / sizeof(EFI_HII_HANDLE);
      return handles;
    }
    FreePool(handles);
    // A retry makes sense only when the database asked for more than it was given.
    if (status != EFI_BUFFER_TOO_SMALL || asked <= size) return nullptr;
    size = asked;
  }
  return nullptr;
}

// The length is the low 24 bits of the package header, little-endian; the type is the fourth byte.
// Bytes 34 12 00 give 0x1234.
static UINT32 PackageLength(const UINT8 *Header) {
  return (UINT32)Header[0] | ((UINT32)Header[1] << 8) | ((UINT32)Header[2] << 16);
}

const UINT8 *FindFormPackageInList(const UINT8 *List, UINTN ListSize, UINTN *PackageSize) {
  if (List == nullptr || ListSize < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) return nullptr;
  UINT32 listLength;
  memcpy(&listLength, List + 16, 4);
  // With the length capped at the bytes really there, the walk cannot leave the buffer even if the
  // header claims more.
  if (listLength > ListSize) listLength = (UINT32)ListSize;
  UINTN at = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  // Each accepted length fits in what remains, so at never passes listLength and the subtraction
  // below cannot wrap.
  while (at + 4 <= listLength) {
    UINT32 length = PackageLength(List + at);
    UINT8 type = List[at + 3];
    // A package shorter than its header or longer than the list ends the walk.
    if (length < 4 || length > listLength - at) return nullptr;
    if (type == EFI_HII_PACKAGE_END) return nullptr;
    if (type == EFI_HII_PACKAGE_FORMS) {
      // Four bytes of package header and two of opcode header must be present. The first forms
      // package decides: if it does not start with a form set, the search ends with null.
      if (length >= 6 && List[at + 4] == EFI_IFR_FORM_SET_OP) {
        *PackageSize = length;
        return List + at;
      }
      return nullptr;
    }
    at += length;
  }
  return nullptr;
}

// The forms package inside the export of the handle's package list (the export's pool buffer
// in *Buffer), or null with nothing kept.
static UINT8 *ExportFormPackageInBuffer(EFI_HII_HANDLE Handle, UINTN *Size, UINTN *PackageSize, UINT8 **Buffer) {
  if (gHiiDatabase == nullptr || Size == nullptr || PackageSize == nullptr) return nullptr;
  UINTN size = *Size == 0 ? 10 : *Size;
  UINT8 *list = nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The export fills what it reports; nothing past that is read.
    list = (UINT8 *)AllocatePool(size);
    if (list == nullptr) return nullptr;
    UINTN asked = size;
    EFI_STATUS status = gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &asked, (EFI_HII_PACKAGE_LIST_HEADER *)list);
    if (!EFI_ERROR(status)) {
      // The smaller of the two sizes is kept, so later reads stay inside the allocation.
      size = asked < size ? asked : size;
      break;
    }
    FreePool(list);
    list = nullptr;
    if (status != EFI_BUFFER_TOO_SMALL || asked <= size) return nullptr;
    size = asked;
  }
  if (list == nullptr) return nullptr;
  *Size = size;
  // The export size has been handed out already, so the caller gets it even when the list turns
  // out to have no forms package.
  UINTN packageSize = 0;
  const UINT8 *forms = FindFormPackageInList(list, size, &packageSize);
  if (forms == nullptr) {
    FreePool(list);
    return nullptr;
  }
  *PackageSize = packageSize;
  *Buffer = list;
  // This points into the middle of the pool buffer; the pointer to free is the one in *Buffer.
  return (UINT8 *)forms;
}

UINT8 *ExportFormPackages(EFI_HII_HANDLE Handle, UINTN *Size, UINTN *PackageSize) {
  UINT8 *list = nullptr;
  UINT8 *forms = ExportFormPackageInBuffer(Handle, Size, PackageSize, &list);
  if (forms == nullptr) return nullptr;
  // The forms package moves to the front of the export's own buffer, which the caller keeps:
  // one move of bytes the export has just written, instead of a copy into a new allocation.
  memmove(list, forms, *PackageSize);
  return list;
}

// Walks the opcodes once, leaving 0 for whatever is not found. The subclass ends the walk, so a
// class counts only if it comes before it.
VOID ReadFormSetClass(UINT8 *Package, UINTN PackageSize, UINT16 *Class, UINT16 *SubClass) {
  *Class = 0;
  *SubClass = 0;
  if (Package == nullptr || PackageSize < 6) return;
  const UINT8 *end = Package + PackageSize;
  const UINT8 *at = Package + 4;
  UINTN depth = 0;
  while (at < end) {
    UINTN length = IfrCheckedLength(at, end);
    if (length == 0) return;
    // Two header bytes and a 16-byte GUID put the inner opcode at offset 18 and its 16-bit value
    // at 19 and 20, hence at least 21 bytes.
    if (at[0] == EFI_IFR_GUID_OP && length >= 21) {
      if (at[18] == 3) *Class = IfrU16(at, 19);
      if (at[18] == 4) {
        *SubClass = IfrU16(at, 19);
        return;
      }
    }
    if (at[0] == EFI_IFR_END_OP) {
      // FORM_SET raises depth to 1 and a FORM to 2; the form's END brings it back to 1, and the
      // next END closes the form set.
      if (depth <= 1) return;   // the END of the FORM_SET
      --depth;
    } else if (IfrHasScope(at)) {
      ++depth;
    }
    at += length;
  }
}

EFI_STATUS CollectFormHandles() {
  EFI_HII_HANDLE *handles = nullptr;
  UINTN count = 0;
  BOOLEAN owned = FALSE;
  if (gParseHandles != nullptr && gParseHandleCount != 0) {
    handles = gParseHandles;
    count = gParseHandleCount;
  } else {
    handles = ListAllHiiHandles(&count);
    owned = TRUE;
  }
  // One zeroed entry more than there are handles leaves room for the engine's own, even when no
  // handle was found.
  gFormSetEntries = (FORMSET_ENTRY *)AllocateZeroPool((count + 1) * sizeof(FORMSET_ENTRY));
  if (gFormSetEntries == nullptr) {
    // Handles taken from gParseHandles are not ours to free; only the list made here is.
    if (owned) FreePool(handles);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN kept = 0;
  for (UINTN i = 0; i < count; ++i) {
    UINTN size = 0, packageSize = 0;
    UINT8 *buffer = nullptr;
    // The entry reads the package where the export wrote it: no byte of it is moved.
    UINT8 *package = ExportFormPackageInBuffer(handles[i], &size, &packageSize, &buffer);
    // Handles without forms take no entry, which keeps the array free of gaps.
    if (package == nullptr) continue;
    FORMSET_ENTRY *entry = &gFormSetEntries[kept++];
    entry->Package = package;
    entry->ExportBuffer = buffer;
    entry->PackageSize = packageSize;
    entry->ExportSize = size;
    entry->HiiHandle = (UINT64)(UINTN)handles[i];
    ReadFormSetClass(package, packageSize, &entry->Class, &entry->SubClass);
    RegisterIfrPackage(package, packageSize);
  }
  // The engine's own entry is counted but stays zero here. With 5 handles of which 3 have forms, 6
  // entries are allocated, the count is 4 and index 3 is the engine's.
  gFormSetEntryCount = kept + 1;
  if (owned) FreePool(handles);
  return EFI_SUCCESS;
}
