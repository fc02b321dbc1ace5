// CView's image operations over the image cache: whatever the cache returns (its placeholder
// when a load fails) becomes the view's image, shown when the show-image flag is set.
#include "gui/ImageCache.h"
#include "gui/View.h"

VOID CView::ShowCachedImage(CBitmap *Image) {
  SetImage(Image);
  MarkDirty();
}

VOID CView::SetImageFromFile(CONST CHAR8 *Url) { ShowCachedImage(CImageCache::GetInstance()->GetByUrl(Url)); }

VOID CView::SetImageById(CONST EFI_GUID *PackageGuid, UINT16 Id) {
  ShowCachedImage(CImageCache::GetInstance()->GetByPackageId(PackageGuid, Id));
}

VOID CView::SetImageFromData(CONST UINT32 *Pixels, UINTN Length, CONST EFI_GUID *Key) {
  ShowCachedImage(CImageCache::GetInstance()->StorePixels(Pixels, Length, mWidth, mHeight, Key));
}
