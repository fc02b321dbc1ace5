// CImageCache: every image that views show, loaded once and handed to each later request: images
// named by URL, images of an image package by package GUID and id (from the image provider),
// images of firmware-volume files by GUID, and raw pixel images stored under a key. A request
// that cannot be served gets the placeholder ("file://invalid.png", or none when that cannot be
// loaded) and is tried again next time.
//
// The cache holds one reference to each bitmap it returns; a view that shows one takes its own
// (CView::SetImage), so an image that StorePixels replaces lives on while a view still draws it.
#pragma once

#include "gui/Graphics.h"

// Longest URL the cache takes.
#define IMAGE_CACHE_MAX_URL 255u

struct IMAGE_URL_ENTRY;
struct IMAGE_ID_ENTRY;
struct IMAGE_GUID_ENTRY;

class CImageCache : public CGuiObject {
 public:
  // Created on first use (its placeholder loaded then).
  static CImageCache *GetInstance();
  // Frees every table and drops the cache's references (at the driver's end, and between the
  // machines of tests); the next GetInstance starts afresh.
  static VOID DestroyInstance();

  CBitmap *GetByUrl(CONST CHAR8 *Url);
  // Id 0: the raw section of the firmware-volume file named by the GUID; else the provider's
  // image of that package and id.
  CBitmap *GetByPackageId(CONST EFI_GUID *PackageGuid, UINT16 Id);
  // A Width x Height bitmap of the pixels (32-bit ARGB, Length bytes, at least Width x Height x
  // 4), stored under the key in place of an earlier one. The placeholder without pixels.
  CBitmap *StorePixels(CONST UINT32 *Pixels, UINTN Length, INT32 Width, INT32 Height, CONST EFI_GUID *Key);
  CBitmap *GetPlaceholder() const { return mPlaceholder; }

  // Loads counted by source, for the cache's users that check what it saved them.
  UINT32 mUrlLoads = 0, mProviderLoads = 0, mVolumeLoads = 0;

 private:
  friend CImageCache *NewImageCache();
  CImageCache() {}
  ~CImageCache();
  CBitmap *mPlaceholder = nullptr;
  IMAGE_URL_ENTRY *mByUrl = nullptr;
  IMAGE_ID_ENTRY *mById = nullptr;
  IMAGE_GUID_ENTRY *mByVolumeFile = nullptr;
  IMAGE_GUID_ENTRY *mByPixelKey = nullptr;
};

// The loaders behind the cache; each returns a new bitmap (the caller's reference) or null.
CBitmap *LoadImageFromUrl(CONST CHAR8 *Url);
CBitmap *LoadImageFromFvFile(CONST EFI_GUID *FileGuid);
CBitmap *LoadImageFromProvider(CONST EFI_GUID *PackageGuid, UINT16 Id);
// Decodes an encoded image held in memory.
CBitmap *DecodeImageBytes(CONST VOID *Data, UINTN Size);
