// Options deleted in setup: out of the table and the cached order, into the deleted lists.
#include <string.h>

#include "SetupStringTokens.h"
#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "platform/Protocol/PostServices.h"
#include "post/BootOptions.h"

// Removes every entry equal to Number from the working cache's entry Index.
static VOID DropFromCachedOrder(UINT32 Index, UINT16 Number) {
  if (gVariableCache == nullptr || Index >= gVariableCacheCount) return;
  VARIABLE_CACHE_ENTRY *entry = &gVariableCache[Index];
  if (entry->Buffer == nullptr) return;
  UINT8 *bytes = (UINT8 *)entry->Buffer;
  UINTN kept = 0;
  for (UINTN at = 0; at + 2 <= entry->Size; at += 2) {
    if ((UINT16)(bytes[at] | (bytes[at + 1] << 8)) == Number) continue;
    memmove(bytes + kept, bytes + at, 2);
    kept += 2;
  }
  entry->Size = kept;
}

// Appends a copy of the record (it takes over the owned fields) to the deleted list.
static EFI_STATUS AppendDeleted(BOOT_OPTION **List, UINTN *Count, CONST BOOT_OPTION *Option) {
  BOOT_OPTION *grown = (BOOT_OPTION *)AllocateZeroPool((*Count + 1) * sizeof(BOOT_OPTION));
  if (grown == nullptr) return EFI_OUT_OF_RESOURCES;
  if (*List != nullptr) memcpy(grown, *List, *Count * sizeof(BOOT_OPTION));
  grown[*Count] = *Option;
  FreePool(*List);
  *List = grown;
  ++*Count;
  return EFI_SUCCESS;
}

// The table without entry I; the record's fields now belong to the deleted list.
static VOID RemoveAt(BOOT_OPTION **Table, UINTN *Count, UINTN I) {
  if (*Count == 1) {
    FreePool(*Table);
    *Table = nullptr;
    *Count = 0;
    return;
  }
  BOOT_OPTION *smaller = (BOOT_OPTION *)AllocateZeroPool((*Count - 1) * sizeof(BOOT_OPTION));
  if (smaller == nullptr) {
    // Close up in place; the table keeps its larger allocation.
    memmove(&(*Table)[I], &(*Table)[I + 1], (*Count - I - 1) * sizeof(BOOT_OPTION));
    --*Count;
    return;
  }
  memcpy(smaller, *Table, I * sizeof(BOOT_OPTION));
  memcpy(smaller + I, *Table + I + 1, (*Count - I - 1) * sizeof(BOOT_OPTION));
  FreePool(*Table);
  *Table = smaller;
  --*Count;
}

static VOID ShowDeleted(EFI_STRING_ID MessageToken) {
  POST_SERVICES_PROTOCOL *post = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gPostServicesProtocolGuid, nullptr, (VOID **)&post)) || post == nullptr) return;
  CHAR16 *title = GetHiiString(ENGINE_STRINGS_HANDLE, STR_OPTION_DELETED_TITLE, nullptr);
  CHAR16 *message = GetHiiString(ENGINE_STRINGS_HANDLE, MessageToken, nullptr);
  if (title != nullptr && message != nullptr) post->ShowMessageBox(title, message, 1, nullptr);
  FreePool(title);
  FreePool(message);
}

typedef struct {
  BOOT_OPTION **Table;
  UINTN *Count;
  BOOT_OPTION **Deleted;
  UINTN *DeletedCount;
  UINT32 OrderIndex;
  UINT32 CountIndex;
  BOOLEAN IsBoot;
  EFI_STRING_ID Message;
} DELETE_KIND;

static EFI_STATUS DeleteOption(const DELETE_KIND &Kind, UINT16 Number) {
  BOOT_OPTION *table = *Kind.Table;
  UINTN i = 0;
  while (table != nullptr && i < *Kind.Count && table[i].OptionNumber != Number) ++i;
  if (table == nullptr || i == *Kind.Count) return EFI_NOT_FOUND;
  if (Kind.IsBoot && IsLegacyBootOption(&table[i], nullptr)) return EFI_UNSUPPORTED;

  EFI_STATUS status = AppendDeleted(Kind.Deleted, Kind.DeletedCount, &table[i]);
  if (EFI_ERROR(status)) return status;
  // The table is reallocated: the current legacy option is found again by its number.
  const BOOLEAN hadCurrent = Kind.IsBoot && gCurrentLegacyOption != nullptr;
  const UINT16 current = hadCurrent ? gCurrentLegacyOption->OptionNumber : 0;
  RemoveAt(Kind.Table, Kind.Count, i);
  if (hadCurrent) gCurrentLegacyOption = FindBootOption(current);
  DropFromCachedOrder(Kind.OrderIndex, Number);

  UINT16 count = (UINT16)*Kind.Count;
  status = WriteVariableBytes(Kind.CountIndex, 0, sizeof count, &count);
  if (Kind.IsBoot) {
    UINT16 entries = GetBootListCount();
    status = WriteVariableBytes(VAR_INDEX_BOOT_NOW_COUNT, 0, sizeof entries, &entries);
  }
  if (!EFI_ERROR(status)) ShowDeleted(Kind.Message);
  return EFI_SUCCESS;
}

EFI_STATUS DeleteBootOption(UINT16 OptionNumber) {
  return DeleteOption(DELETE_KIND{&gBootOptions, &gBootOptionCount, &gDeletedBootOptions, &gDeletedBootOptionCount,
                                  VAR_INDEX_BOOT_ORDER, VAR_INDEX_BOOT_MANAGER, TRUE, STR_BOOT_OPTION_DELETED},
                      OptionNumber);
}

EFI_STATUS DeleteDriverOption(UINT16 OptionNumber) {
  return DeleteOption(DELETE_KIND{&gDriverOptions, &gDriverOptionCount, &gDeletedDriverOptions,
                                  &gDeletedDriverOptionCount, VAR_INDEX_DRIVER_ORDER, VAR_INDEX_DRIVER_MANAGER, FALSE,
                                  STR_DRIVER_OPTION_DELETED},
                      OptionNumber);
}
