// What the controls see of the language and of the three order variables, and the order edits
// that turn one position's change into a whole new order.
#include <string.h>

#include "engine/Globals.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"
#include "engine/VariableCacheInternal.h"
#include "platform/Guid/GlobalVariable.h"
#include "post/BootOptions.h"
#include "post/Languages.h"
#include "post/LegacyDevOrder.h"

// ---- Read side ----

// Entries of the order that name a loaded option which is neither active nor hidden become the
// marker.
static VOID MarkInactiveOptions(VARIABLE_CACHE_ENTRY *Entry, BOOT_OPTION *(*Find)(UINT16), UINT16 Marker) {
  UINT8 *bytes = (UINT8 *)Entry->Buffer;
  for (UINTN at = 0; at + 2 <= Entry->Size; at += 2) {
    BOOT_OPTION *option = Find(ReadU16(bytes + at));
    if (option != nullptr && (option->Attributes & (LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN)) == 0)
      WriteU16(bytes + at, Marker);
  }
}

// Groups of u32 type, u16 length (2 + 2 x entries), entries. Every group must lie inside the
// value; a length below 2 or odd ends the walk, so no entry outside the value is touched.
static VOID MarkDisabledLegacyDevices(VARIABLE_CACHE_ENTRY *Entry) {
  UINT8 *bytes = (UINT8 *)Entry->Buffer;
  const UINTN size = (UINTN)Entry->Size;
  UINTN at = 0;
  while (at + 6 <= size) {
    const UINT16 length = ReadU16(bytes + at + 4);
    if (length < 2 || (length & 1) != 0 || length > size - at - 4) break;
    const UINTN entries = length / 2 - 1;
    for (UINTN j = 0; j < entries; ++j) {
      UINT8 *item = bytes + at + 6 + 2 * j;
      if ((ReadU16(item) >> 8) != 0) WriteU16(item, gDisabledBootValue);
    }
    at += 4 + (UINTN)length;
  }
}

VOID ConvertStoredOrder(UINT32 Index, VARIABLE_CACHE_ENTRY *Entry) {
  if (Entry == nullptr || Entry->Buffer == nullptr || Entry->Size == 0) return;
  if (Index == VAR_INDEX_BOOT_ORDER && gBootOptions != nullptr)
    MarkInactiveOptions(Entry, FindBootOption, gDisabledBootValue);
  else if (Index == VAR_INDEX_DRIVER_ORDER && gDriverOptions != nullptr)
    MarkInactiveOptions(Entry, FindDriverOption, gDisabledDriverValue);
  else if (Index == VAR_INDEX_LEGACY_DEV_ORDER)
    MarkDisabledLegacyDevices(Entry);
}

// The code as far as its terminator (or the value's end) must equal the entry's code.
static BOOLEAN LanguageCodeMatches(const UINT8 *Value, UINTN Size, const CHAR8 *Code) {
  if (Code == nullptr) return FALSE;
  UINTN length = 0;
  while (length < Size && Value[length] != 0) ++length;
  return length == strlen(Code) && memcmp(Value, Code, length) == 0;
}

EFI_STATUS ConvertLanguageOnRead(UINT32 Index, UINTN Offset, UINTN Size, VOID *Buffer) {
  if (Index != VAR_INDEX_LANGUAGE || Buffer == nullptr || Size == 0) return EFI_SUCCESS;
  UINTN valueSize = 0;
  UINT8 *value = (UINT8 *)CopyCachedVariable(Index, &valueSize);
  if (value == nullptr) return EFI_SUCCESS;
  for (UINTN i = 0; gLanguages != nullptr && i < gLanguageCount; ++i) {
    if (!LanguageCodeMatches(value, valueSize, gLanguages[i].AsciiCode)) continue;
    memset(Buffer, 0, Size);
    const UINT16 position = (UINT16)i;
    memcpy(Buffer, &position, Size < sizeof position ? Size : sizeof position);
    break;
  }
  FreePool(value);
  return EFI_SUCCESS;
}

// ---- Write side ----

typedef struct {
  UINT32 CacheIndex;
  BOOT_OPTION *(*Find)(UINT16);
  UINTN OptionCount;
  UINT16 Marker;
} ORDER_KIND;

static ORDER_KIND BootOrderKind() {
  return ORDER_KIND{VAR_INDEX_BOOT_ORDER, FindBootOption, gBootOptions != nullptr ? gBootOptionCount : 0,
                    gDisabledBootValue};
}
static ORDER_KIND DriverOrderKind() {
  return ORDER_KIND{VAR_INDEX_DRIVER_ORDER, FindDriverOption, gDriverOptions != nullptr ? gDriverOptionCount : 0,
                    gDisabledDriverValue};
}

static BOOLEAN IsHiddenOption(const ORDER_KIND &Kind, UINT16 Number) {
  if (Number == Kind.Marker) return FALSE;
  BOOT_OPTION *option = Kind.Find(Number);
  return option != nullptr && (option->Attributes & LOAD_OPTION_HIDDEN) != 0;
}

// Position of Number among the N entries, or N.
static UINTN FindInOrder(const UINT16 *Order, UINTN N, UINT16 Number) {
  for (UINTN i = 0; i < N; ++i)
    if (Order[i] == Number) return i;
  return N;
}

// The entry at Position is disabled: the entries behind it close up, the hidden ones (when kept
// apart) stay behind the marker, so the marker lands behind the enabled entries and before the
// hidden tail.
static VOID DisableAt(const ORDER_KIND &Kind, UINT16 *Order, UINTN N, UINTN Position, UINT16 *Scratch) {
  const BOOLEAN keepHidden = gKeepHiddenOptionsApart != 0;
  UINTN hidden = 0;
  for (UINTN p = Position + 1; p < N; ++p)
    if (keepHidden && IsHiddenOption(Kind, Order[p])) Scratch[hidden++] = Order[p];
  UINTN to = Position;
  for (UINTN p = Position + 1; p < N; ++p)
    if (!(keepHidden && IsHiddenOption(Kind, Order[p]))) Order[to++] = Order[p];
  Order[to++] = Kind.Marker;
  for (UINTN h = 0; h < hidden; ++h) Order[to++] = Scratch[h];
}

VOID EnableOrderEntry(UINT16 *Order, UINTN N, UINTN Position, UINT16 Chosen, UINT16 Marker) {
  const UINTN k = FindInOrder(Order, N, Chosen);
  if (k == N) {
    // Not in the order yet: it takes the first disabled place.
    Order[FindInOrder(Order, N, Marker)] = Chosen;
    return;
  }
  UINTN marker = k + 1;
  while (marker < N && Order[marker] != Marker) ++marker;
  if (marker < N) {
    // It moves to the end of the enabled run that follows it.
    for (UINTN p = k; p + 1 < marker; ++p) Order[p] = Order[p + 1];
    Order[marker - 1] = Chosen;
    return;
  }
  // No disabled place follows it (a hidden tail option, or the last position): it changes
  // place with the disabled slot, so each option stays in the order once.
  Order[Position] = Chosen;
  Order[k] = Marker;
}

static EFI_STATUS ApplyOrderEdit(const ORDER_KIND &Kind, VOID *Value, UINTN *Offset, UINTN *Size, VOID **NewBuffer) {
  if (NewBuffer == nullptr) return EFI_INVALID_PARAMETER;
  *NewBuffer = nullptr;
  if (Value == nullptr || Offset == nullptr || Size == nullptr) return EFI_INVALID_PARAMETER;
  const UINTN n = Kind.OptionCount;
  const UINTN position = *Offset / 2;
  if (n == 0 || position >= n) return EFI_INVALID_PARAMETER;
  const UINT16 chosen = ReadU16(Value);
  if (chosen != Kind.Marker && Kind.Find(chosen) == nullptr) return EFI_INVALID_PARAMETER;

  UINT16 *order = (UINT16 *)AllocateZeroPool(n * sizeof(UINT16));
  UINT16 *scratch = (UINT16 *)AllocateZeroPool(n * sizeof(UINT16));
  if (order == nullptr || scratch == nullptr) {
    FreePool(order);
    FreePool(scratch);
    return EFI_OUT_OF_RESOURCES;
  }
  // A cached order shorter than the option count reads as disabled entries.
  VARIABLE_CACHE_ENTRY *entry = CacheEntry(gVariableCache, Kind.CacheIndex);
  const UINTN cached = entry != nullptr && entry->Buffer != nullptr ? (UINTN)(entry->Size / 2) : 0;
  for (UINTN i = 0; i < n; ++i)
    order[i] = i < cached ? ReadU16((UINT8 *)entry->Buffer + 2 * i) : Kind.Marker;

  const UINT16 old = order[position];
  if (chosen == old) {
    // Nothing changes.
  } else if (chosen == Kind.Marker) {
    DisableAt(Kind, order, n, position, scratch);
  } else if (old == Kind.Marker) {
    EnableOrderEntry(order, n, position, chosen, Kind.Marker);
  } else {
    const UINTN other = FindInOrder(order, n, chosen);
    order[position] = chosen;
    if (other < n) order[other] = old;
  }
  FreePool(scratch);
  *Offset = 0;
  *Size = n * sizeof(UINT16);
  *NewBuffer = order;
  return EFI_SUCCESS;
}

VOID ApplyBootOrderEdit(VOID *Value, UINTN *Offset, UINTN *Size, VOID **NewBuffer) {
  ApplyOrderEdit(BootOrderKind(), Value, Offset, Size, NewBuffer);
}

VOID ApplyDriverOrderEdit(VOID *Value, UINTN *Offset, UINTN *Size, VOID **NewBuffer) {
  ApplyOrderEdit(DriverOrderKind(), Value, Offset, Size, NewBuffer);
}

EFI_STATUS ConvertOrderOnWrite(UINT32 Index, UINTN *Offset, UINTN *Size, VOID *Value, VOID **NewBuffer) {
  if (NewBuffer == nullptr) return EFI_INVALID_PARAMETER;
  *NewBuffer = nullptr;
  if (Index == VAR_INDEX_SETUP) return EFI_UNSUPPORTED;
  const BOOLEAN converted = Index == VAR_INDEX_LANGUAGE || Index == VAR_INDEX_BOOT_ORDER ||
                            Index == VAR_INDEX_LEGACY_DEV_ORDER || Index == VAR_INDEX_DRIVER_ORDER;
  if (!converted) return EFI_INVALID_PARAMETER;
  // Each of them takes a u16 from the control.
  if (Offset == nullptr || Size == nullptr || Value == nullptr || *Size < sizeof(UINT16)) return EFI_INVALID_PARAMETER;
  const UINT16 chosen = ReadU16(Value);

  if (Index == VAR_INDEX_LANGUAGE) {
    if (gLanguages == nullptr || chosen >= gLanguageCount || gLanguages[chosen].AsciiCode == nullptr)
      return EFI_INVALID_PARAMETER;
    const UINTN length = strlen(gLanguages[chosen].AsciiCode) + 1;
    VOID *code = DuplicateBytes(gLanguages[chosen].AsciiCode, length);
    if (code == nullptr) return EFI_OUT_OF_RESOURCES;
    *NewBuffer = code;
    *Size = length;
    return EFI_SUCCESS;
  }
  if (Index == VAR_INDEX_LEGACY_DEV_ORDER) return MoveLegacyDevice(chosen, Offset, Size, NewBuffer);

  UINTN offset = *Offset, size = 0;
  const ORDER_KIND kind = Index == VAR_INDEX_BOOT_ORDER ? BootOrderKind() : DriverOrderKind();
  EFI_STATUS status = ApplyOrderEdit(kind, Value, &offset, &size, NewBuffer);
  if (EFI_ERROR(status)) return status;
  *Offset = offset;
  *Size = size;
  return EFI_SUCCESS;
}
