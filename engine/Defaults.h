// The two defaults caches: optimized (standard) and fail-safe (manufacturing) defaults, one
// entry per variable index like the working cache. Null until the defaults are built. They
// start from the stored values, take the default slots that the parsed controls carry, then the
// firmware's default images "StdDefaults" (optimized) and "MfgDefaults" (fail-safe). The user
// defaults record (variable 3) is saved from and restored into the working cache.
#pragma once

#include "engine/NvramImageStore.h"
#include "engine/SetupData.h"
#include "engine/VariableCache.h"

extern VARIABLE_CACHE_ENTRY *gOptimizedDefaults;
extern UINTN gOptimizedDefaultsCount;   // entries of gOptimizedDefaults
extern VARIABLE_CACHE_ENTRY *gFailSafeDefaults;
extern UINTN gFailSafeDefaultsCount;

// Copy of the stored language value (variable 1), taken at each build of the caches.
extern VOID *gSavedLanguage;
extern UINTN gSavedLanguageSize;

// Set when leaving setup must reset the system (also written by the save and defaults flows).
extern UINT8 gResetOnExit;

// Both default images are variables of this GUID.
inline EFI_GUID gDefaultsImageGuid = {0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}};
#define STD_DEFAULTS_VARIABLE_NAME u"StdDefaults"
#define MFG_DEFAULTS_VARIABLE_NAME u"MfgDefaults"
inline EFI_GUID gDefaultBootOrderGuid = {0x45CF35F6, 0x0D6E, 0x4D04, {0x85, 0x6A, 0x03, 0x70, 0xA5, 0xB1, 0x6F, 0x53}};
inline EFI_GUID gDefaultDriverOrderGuid = {0xDE788BED, 0xB6E2, 0x4290, {0x9B, 0xC8, 0x2A, 0xBB, 0x65, 0xD6, 0x21, 0x78}};
inline EFI_GUID gDefaultLegacyDevOrderGuid = {0x3C4EAD08, 0x45AE, 0x4315, {0x8D, 0x15, 0xA6, 0x0E, 0xAA, 0x8C, 0xAF, 0x69}};

// Largest default image or order read from storage.
#define MAX_DEFAULTS_IMAGE_SIZE 0x1000000u
// Bytes of the password record that hold the two encoded passwords.
#define PASSWORD_RECORD_SECRET_SIZE 80u

// ---- Building ----
// LoadDefaultsStores, then the default orders into the optimized cache (the fail-safe cache
// holds none), gSavedLanguage, and HOOK_AFTER_DEFAULTS_BUILT. The status of LoadDefaultsStores.
EFI_STATUS BuildDefaultsCaches();
// Both caches from the stored values, the controls' default slots and the default images.
// EFI_OUT_OF_RESOURCES when an allocation failed, else success (a missing image is none).
EFI_STATUS LoadDefaultsStores();
// Overlays Entry (variable Index) with the image's value of that variable. The password
// record's secret bytes never come from an image.
VOID LoadDefaultsFromStore(UINT32 Index, NVRAM_STORE *Store, VARIABLE_CACHE_ENTRY *Entry);
// Writes the default slots of the page's controls into both defaults caches (pages added at
// run time); a new variable (index not below PreviousVariableCount) that storage held no value
// for also takes the optimized slots in the working cache. Always succeeds.
EFI_STATUS LoadPageDefaultsIntoCaches(PAGE_INFO *Page, UINT32 PreviousVariableCount);
// Frees both caches and gSavedLanguage.
VOID FreeDefaultsCaches();

// The driver callback action that loading Cache asks a driver with: the manufacturing default
// (EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING) for the fail-safe cache, the standard default
// otherwise.
UINTN DefaultsCacheCallbackAction(const VARIABLE_CACHE_ENTRY *Cache);

// The default legacy device order is ordered like the stored one by AlignLegacyDevOrder
// (post/LegacyDevOrder.h).

// ---- User defaults (variable 3) ----
// One entry of USER_DEFAULTS_RECORD: u32 index, u16 size s, GUID, 80-byte UCS-2 name, s bytes.
#define USER_DEFAULTS_ENTRY_HEAD 102u
#define USER_DEFAULTS_NAME_BYTES 80u
// Variables that never go into the record: 3, 4, 7, 8, 11, 12, and the passwords (5) and
// drive-security list (6), which a restore must never roll back.
BOOLEAN IsUserDefaultsVariable(UINT32 Index);
// Writes the working cache's values as the record of variable 3 (nothing when the allocation
// fails).
VOID SaveUserDefaults();
// Copies the record's values back into the working cache, matched by index or else by GUID,
// name and size; HOOK_AFTER_LOAD_USER_DEFAULTS; sets gResetOnExit.
VOID RestoreUserDefaults();
