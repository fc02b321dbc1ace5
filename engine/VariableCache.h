// The variable caches: one entry per variable index of the variable list in use.
//   gNvramSnapshot  what storage held when it was last read
//   gVariableCache  the working copy, with the user's unsaved edits
// (the two defaults caches are in engine/Defaults.h). This is also the one road between the
// variables and storage: GetVariable/SetVariable for direct variables, HII Config Routing for
// the others. Language and the three order variables are converted between what storage holds
// and what the controls see.
#pragma once

#include "engine/SetupData.h"
#include "platform/Protocol/BoardServices.h"   // VARIABLE_CACHE_ENTRY, handed to other drivers
#include "platform/Uefi.h"

// A variable record's attributes of 0 are read as these (NV+BS+RT).
#define DEFAULT_VARIABLE_ATTRIBUTES \
  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

extern VARIABLE_CACHE_ENTRY *gVariableCache;
extern UINTN gVariableCacheCount;
extern VARIABLE_CACHE_ENTRY *gNvramSnapshot;
extern UINTN gNvramSnapshotCount;

// Set by every value write except for the bookkeeping indices (see CountsAsValueChange); the
// option-name lists and the front end's list expansion read and clear it.
extern UINT8 gCacheModified;
// Value changes announced through HOOK_SETUP_VALUE_CHANGED.
extern UINT32 gSetupValueChangeCount;

// Largest value the caches take from storage or grow to.
#define MAX_VARIABLE_VALUE_SIZE 0x20000u

// Variable indices whose records sit in the direct ranges.
#define IS_DIRECT_VARIABLE_INDEX(i) (((i) >= 1 && (i) <= 15) || ((i) >= 22 && (i) <= 25) || ((i) >= 47 && (i) <= 54))

// ---- Building and snapshot ----
// Rebuilds gVariableCache from storage (the first argument is not used). Entries that storage
// cannot give are copied from Defaults when given. EFI_NOT_FOUND without a variable list,
// EFI_VOLUME_CORRUPTED with an empty one (no cache then).
EFI_STATUS BuildVariableCache(VARIABLE_CACHE_ENTRY *Ignored, VARIABLE_CACHE_ENTRY *Defaults);
// Re-reads gNvramSnapshot unless it can be reused (graphical setup runs and the list did not
// change) and stores a new copy of it in *Cache (count: the variable count).
EFI_STATUS LoadNvramSnapshot(VARIABLE_CACHE_ENTRY **Cache);
VOID FreeNvramSnapshot();
// Frees the working cache and the snapshot.
VOID FreeVariableCache();
// Frees every buffer of a cache of Count entries and the array.
VOID FreeCacheArray(VARIABLE_CACHE_ENTRY *Cache, UINTN Count);

// ---- Storage ----
BOOLEAN IsDirectVariable(UINT32 Index, const VARIABLE_INFO *Record);
// Reads variable Index from storage into a new buffer (null, *Size 0, when it cannot).
VOID *GetNvramVariableByIndex(UINT32 Index, UINTN *Size);
// Writes variable Index to storage, then reloads its working entry from storage, also after a
// refused write.
EFI_STATUS SetNvramVariableByIndex(UINT32 Index, VOID *Buffer, UINTN Size);
// Replaces the entry by the stored value; keeps it when storage gives nothing.
VOID ReloadCacheEntry(VARIABLE_CACHE_ENTRY *Entry, UINT32 Index);
// ReloadCacheEntry on gVariableCache, building the cache first when there is none.
VOID RefreshCachedVariable(UINT32 Index);

// ---- Byte access ----
// Copies Size bytes between Buffer and entry Index of Cache at Offset. A write grows the entry;
// a read past the entry's end gives zeros.
EFI_STATUS AccessCachedVariable(BOOLEAN Write, VARIABLE_CACHE_ENTRY *Cache, UINT32 Index, UINTN Offset, UINTN Size,
                                VOID *Buffer);
// Gives the entry the length that writes of up to End bytes from its start would give it,
// without writing: many writes into one variable then grow its buffer once, not once each.
EFI_STATUS ReserveCachedVariable(VARIABLE_CACHE_ENTRY *Cache, UINT32 Index, UINTN End);
// Reads the working cache (or gOptimizedDefaults when asked or when there is no working cache),
// the language shown as its position in gLanguages.
EFI_STATUS ReadVariableBytes(UINT32 Index, UINTN Offset, UINTN Size, VOID *Buffer, BOOLEAN FromDefaults);
// Writes into the working cache, through the language and order conversions. A language
// change is stored at once. Only a successful write invokes HOOK_SETUP_VALUE_CHANGED and sets
// gCacheModified (not for the bookkeeping indices).
EFI_STATUS WriteVariableBytes(UINT32 Index, UINTN Offset, UINTN Size, VOID *Value);
// The same write without the language store, the hook and gCacheModified.
EFI_STATUS WriteVariableBytesQuietly(UINT32 Index, UINTN Offset, UINTN Size, VOID *Value);
// False for the indices whose writes are no value change: 4, 9-15, 17-20, 22, 24-30.
BOOLEAN CountsAsValueChange(UINT32 Index);

// ---- Copies ----
// Copy of the working value, at most *Size bytes (0: all); *Size becomes the copy's size.
VOID *CopyCachedVariable(UINT32 Index, UINTN *Size);
VOID *GetVariableCachedOrStored(UINT32 Index, UINTN *Size);
// First variable record with store id SETUP_CHANGED_VARIABLE_ID, its index in *Index.
VARIABLE_INFO *FindSetupChangedVariable(UINT32 *Index);

// ---- Conversions ----
// Index 1 only: a language code that gLanguages holds reads as its u16 position.
EFI_STATUS ConvertLanguageOnRead(UINT32 Index, UINTN Offset, UINTN Size, VOID *Buffer);
// Turns a control's value of index 1, 7, 8 or 23 into what the working cache holds, in a new
// buffer (*NewBuffer, null when nothing was converted). EFI_UNSUPPORTED for index 0,
// EFI_INVALID_PARAMETER for the others and for a value that cannot be converted.
EFI_STATUS ConvertOrderOnWrite(UINT32 Index, UINTN *Offset, UINTN *Size, VOID *Value, VOID **NewBuffer);
// The whole new order after the option *Value was chosen at the position *Offset / 2. Null in
// *NewBuffer when the position or the option is not valid.
VOID ApplyBootOrderEdit(VOID *Value, UINTN *Offset, UINTN *Size, VOID **NewBuffer);
VOID ApplyDriverOrderEdit(VOID *Value, UINTN *Offset, UINTN *Size, VOID **NewBuffer);
// An entry chosen on the disabled slot Position of an order of N entries: one that is not in
// the order takes the first disabled place; one that is moves to the end of the enabled run
// after it (or changes place with the slot when no disabled place follows it).
VOID EnableOrderEntry(UINT16 *Order, UINTN N, UINTN Position, UINT16 Chosen, UINT16 Marker);
// Marks the disabled entries of a stored value of index 7, 8 or 23 (in place).
VOID ConvertStoredOrder(UINT32 Index, VARIABLE_CACHE_ENTRY *Entry);

// ---- Run-time growth ----
// Grows the caches for variables added after PreviousCount, builds the handle's new pages and
// loads their defaults, and reopens the page a removal left a request for.
VOID ExtendVariableCaches(EFI_HII_HANDLE HiiHandle, UINT32 PreviousCount);
