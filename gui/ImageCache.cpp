#include "gui/ImageCache.h"

#include <string.h>

#include "gui/GuiPlatform.h"

// The tables take their memory from the pool, and a failed allocation leaves them as they were.
#define uthash_malloc(Size) GuiAllocateZeroPool(Size)
#define uthash_free(Pointer, Size) GuiFreePool(Pointer)
#define HASH_NONFATAL_OOM 1
#include <uthash.h>

#define IMAGE_CACHE_PLACEHOLDER "file://invalid.png"

struct IMAGE_URL_ENTRY {
  CHAR8 Url[IMAGE_CACHE_MAX_URL + 1];
  CBitmap *Bitmap;
  UT_hash_handle hh;
};

// Ids are keyed with their package: equal ids of two packages are two images.
typedef struct {
  EFI_GUID Package;
  UINT32 Id;
} IMAGE_ID_KEY;

struct IMAGE_ID_ENTRY {
  IMAGE_ID_KEY Key;
  CBitmap *Bitmap;
  UT_hash_handle hh;
};

struct IMAGE_GUID_ENTRY {
  EFI_GUID Key;
  CBitmap *Bitmap;
  UT_hash_handle hh;
};

CImageCache *NewImageCache() {
  CImageCache *cache = new CImageCache();
  if (cache != nullptr) cache->mPlaceholder = LoadImageFromUrl(IMAGE_CACHE_PLACEHOLDER);
  return cache;
}

static CImageCache *mInstance;

CImageCache *CImageCache::GetInstance() {
  if (mInstance == nullptr) mInstance = NewImageCache();
  return mInstance;
}

VOID CImageCache::DestroyInstance() {
  delete mInstance;
  mInstance = nullptr;
}

template <typename ENTRY>
static VOID FreeTable(ENTRY **Table) {
  ENTRY *entry, *next;
  HASH_ITER(hh, *Table, entry, next) {
    HASH_DEL(*Table, entry);
    entry->Bitmap->Release();
    GuiFreePool(entry);
  }
}

CImageCache::~CImageCache() {
  FreeTable(&mByUrl);
  FreeTable(&mById);
  FreeTable(&mByVolumeFile);
  FreeTable(&mByPixelKey);
  if (mPlaceholder != nullptr) mPlaceholder->Release();
}

// Adds Entry to the table; FALSE (and the entry freed) when the table could not grow.
template <typename ENTRY>
static BOOLEAN AddEntry(ENTRY **Table, ENTRY *Entry, CONST VOID *Key, UINTN KeyLength) {
  HASH_ADD_KEYPTR(hh, *Table, Key, KeyLength, Entry);
  if (Entry->hh.tbl != nullptr) return TRUE;
  GuiFreePool(Entry);
  return FALSE;
}

// Caches a loaded bitmap under the key; the bitmap (or the placeholder when it could not be
// loaded or kept) is returned.
template <typename ENTRY, typename KEY>
static CBitmap *Remember(ENTRY **Table, CONST KEY &Key, CBitmap *Loaded, CBitmap *Placeholder) {
  if (Loaded == nullptr) return Placeholder;
  ENTRY *entry = (ENTRY *)GuiAllocateZeroPool(sizeof(ENTRY));
  if (entry == nullptr) {
    Loaded->Release();
    return Placeholder;
  }
  memcpy(&entry->Key, &Key, sizeof Key);
  entry->Bitmap = Loaded;
  if (!AddEntry(Table, entry, &entry->Key, sizeof Key)) {
    Loaded->Release();
    return Placeholder;
  }
  return Loaded;
}

CBitmap *CImageCache::GetByUrl(CONST CHAR8 *Url) {
  if (Url == nullptr) return mPlaceholder;
  UINTN length = strnlen(Url, IMAGE_CACHE_MAX_URL + 1);
  if (length == 0 || length > IMAGE_CACHE_MAX_URL) return mPlaceholder;
  IMAGE_URL_ENTRY *found = nullptr;
  HASH_FIND(hh, mByUrl, Url, length, found);
  if (found != nullptr) return found->Bitmap;
  ++mUrlLoads;
  CBitmap *loaded = LoadImageFromUrl(Url);
  if (loaded == nullptr) return mPlaceholder;
  IMAGE_URL_ENTRY *entry = (IMAGE_URL_ENTRY *)GuiAllocateZeroPool(sizeof(IMAGE_URL_ENTRY));
  if (entry == nullptr) {
    loaded->Release();
    return mPlaceholder;
  }
  memcpy(entry->Url, Url, length);
  entry->Bitmap = loaded;
  if (!AddEntry(&mByUrl, entry, entry->Url, length)) {
    loaded->Release();
    return mPlaceholder;
  }
  return loaded;
}

CBitmap *CImageCache::GetByPackageId(CONST EFI_GUID *PackageGuid, UINT16 Id) {
  if (PackageGuid == nullptr) return mPlaceholder;
  if (Id == 0) {
    IMAGE_GUID_ENTRY *found = nullptr;
    HASH_FIND(hh, mByVolumeFile, PackageGuid, sizeof(EFI_GUID), found);
    if (found != nullptr) return found->Bitmap;
    ++mVolumeLoads;
    return Remember(&mByVolumeFile, *PackageGuid, LoadImageFromFvFile(PackageGuid), mPlaceholder);
  }
  IMAGE_ID_KEY key;
  memset(&key, 0, sizeof key);
  key.Package = *PackageGuid;
  key.Id = Id;
  IMAGE_ID_ENTRY *found = nullptr;
  HASH_FIND(hh, mById, &key, sizeof key, found);
  if (found != nullptr) return found->Bitmap;
  ++mProviderLoads;
  return Remember(&mById, key, LoadImageFromProvider(PackageGuid, Id), mPlaceholder);
}

CBitmap *CImageCache::StorePixels(CONST UINT32 *Pixels, UINTN Length, INT32 Width, INT32 Height, CONST EFI_GUID *Key) {
  if (Pixels == nullptr || Length == 0 || Key == nullptr || Width <= 0 || Height <= 0) return mPlaceholder;
  // The pixels must cover the whole bitmap: never read past the caller's buffer.
  if ((UINT64)Width * (UINT64)Height * 4 > Length) return mPlaceholder;
  CBitmap *bitmap = CBitmap::Create(Width, Height, FALSE);
  if (bitmap == nullptr) return mPlaceholder;
  memcpy(bitmap->Pixels(), Pixels, (UINTN)bitmap->ByteSize());
  bitmap->PixelsChanged();
  IMAGE_GUID_ENTRY *found = nullptr;
  HASH_FIND(hh, mByPixelKey, Key, sizeof(EFI_GUID), found);
  if (found != nullptr) {
    // Views that show the older bitmap keep their own reference to it.
    found->Bitmap->Release();
    found->Bitmap = bitmap;
    return bitmap;
  }
  return Remember(&mByPixelKey, *Key, bitmap, mPlaceholder);
}
