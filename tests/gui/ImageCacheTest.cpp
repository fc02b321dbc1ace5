// The image cache on the emulated machine: one load per key, the placeholder for what cannot be
// loaded (looked for again next time), the provider's two members, firmware-volume files, and
// pixel images replaced under a key while a view still shows the older one.
#include "emulator/board/BoardImages.h"
#include "gui/ImageCache.h"
#include "gui/View.h"
#include "tests/gui/ImageFixture.h"

namespace {

class ImageCache : public guitest::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    cache_ = CImageCache::GetInstance();
    ASSERT_NE(cache_, nullptr);
  }
  void TearDown() override {
    CImageCache::DestroyInstance();
    ImageFixture::TearDown();
  }
  CImageCache *cache_ = nullptr;
};

TEST_F(ImageCache, PlaceholderComesFromTheFirmwareVolume) {
  CBitmap *placeholder = cache_->GetPlaceholder();
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->Width(), 64);
  EXPECT_EQ(placeholder->Height(), 64);
  // A missing file: the placeholder, and looked for again next time.
  EXPECT_EQ(cache_->GetByUrl("file://missing.png"), placeholder);
  EXPECT_EQ(cache_->GetByUrl("file://missing.png"), placeholder);
  EXPECT_EQ(cache_->mUrlLoads, 2u);
  // A URL that loads is loaded once.
  CBitmap *image = cache_->GetByUrl("file://invalid.png");
  EXPECT_NE(image, placeholder);
  EXPECT_EQ(cache_->GetByUrl("file://invalid.png"), image);
  EXPECT_EQ(cache_->mUrlLoads, 3u);
  // Longer than 255 characters: refused before any lookup.
  std::string longUrl = "file://" + std::string(249, 'x');
  EXPECT_EQ(cache_->GetByUrl(longUrl.c_str()), placeholder);
  EXPECT_EQ(cache_->mUrlLoads, 3u);
  EXPECT_EQ(cache_->GetByUrl(nullptr), placeholder);
}

TEST_F(ImageCache, ProviderImagesAreLoadedOncePerPackageAndId) {
  CBitmap *arrow = cache_->GetByPackageId(&gSetupImagePackageGuid, 2560);
  ASSERT_NE(arrow, cache_->GetPlaceholder());
  EXPECT_EQ(arrow->Width(), 32);
  EXPECT_EQ(cache_->GetByPackageId(&gSetupImagePackageGuid, 2560), arrow);
  EXPECT_EQ(emu::board::ImageProviderCalls().size(), 1u);
  // The same id of another package is another image (this provider has none there).
  const EFI_GUID other = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(cache_->GetByPackageId(&other, 2560), cache_->GetPlaceholder());
  EXPECT_EQ(cache_->GetByPackageId(&other, 2560), cache_->GetPlaceholder());
  EXPECT_EQ(emu::board::ImageProviderCalls().size(), 3u);
}

TEST_F(ImageCache, ProviderMembersByIdRange) {
  struct CASE {
    UINT16 Id;
    bool BySet;
    UINT32 Index;
  } cases[] = {{2384, false, 0}, {2385, true, 0}, {2390, true, 5}, {2414, true, 29},
               {2415, true, 0},  {2444, true, 29}, {2445, false, 0}, {2561, false, 0}, {1838, false, 0}};
  for (const CASE &c : cases) {
    SCOPED_TRACE(c.Id);
    size_t before = emu::board::ImageProviderCalls().size();
    cache_->GetByPackageId(&gSetupImagePackageGuid, c.Id);
    ASSERT_EQ(emu::board::ImageProviderCalls().size(), before + 1);
    const emu::board::ImageProviderCall &call = emu::board::ImageProviderCalls().back();
    EXPECT_EQ(call.id, c.Id);
    EXPECT_EQ(call.bySet, c.BySet);
    if (c.BySet) {
      EXPECT_EQ(call.set, 28u);
      EXPECT_EQ(call.index, c.Index);
    }
  }
  EXPECT_NE(cache_->GetByPackageId(&gSetupImagePackageGuid, 2444), cache_->GetPlaceholder());
}

TEST_F(ImageCache, FirmwareVolumeFilesByGuid) {
  CBitmap *image = cache_->GetByPackageId(&emu::board::kPlaceholderImageFile, 0);
  ASSERT_NE(image, cache_->GetPlaceholder());
  EXPECT_EQ(image->Width(), 64);
  EXPECT_EQ(cache_->GetByPackageId(&emu::board::kPlaceholderImageFile, 0), image);
  EXPECT_EQ(cache_->mVolumeLoads, 1u);
  const EFI_GUID missing = {0xDEAD, 0, 0, {0}};
  EXPECT_EQ(cache_->GetByPackageId(&missing, 0), cache_->GetPlaceholder());
  // A pixel image stored under the same GUID is another table: it does not replace the file's.
  UINT32 pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  CBitmap *stored = cache_->StorePixels(pixels, sizeof pixels, 2, 2, &emu::board::kPlaceholderImageFile);
  EXPECT_NE(stored, image);
  EXPECT_EQ(cache_->GetByPackageId(&emu::board::kPlaceholderImageFile, 0), image);
  EXPECT_EQ(image->Width(), 64);
}

TEST_F(ImageCache, StoredPixelsReplaceTheirKeyWhileViewsKeepTheOlderImage) {
  const EFI_GUID key = {0x5157, 0, 0, {9}};
  UINT32 red[6] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
  UINT32 blue[6] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
  CView *view = new CView(nullptr);
  view->SetWidth(3), view->SetHeight(2);
  view->SetImageFromData(red, sizeof red, &key);
  CBitmap *first = view->GetImage();
  ASSERT_NE(first, cache_->GetPlaceholder());
  EXPECT_EQ(first->Width(), 3);
  CBitmap *second = cache_->StorePixels(blue, sizeof blue, 3, 2, &key);
  EXPECT_NE(second, first);
  // The view still draws its image: it is not freed under it.
  EXPECT_EQ(view->GetImage()->Pixels()[0], 0xFFFF0000u);
  EXPECT_EQ(second->Pixels()[5], 0xFF0000FFu);
  view->SetImageFromData(blue, sizeof blue, &key);
  EXPECT_EQ(view->GetImage()->Pixels()[0], 0xFF0000FFu);
  // Fewer bytes than the size needs, or none: the placeholder, and nothing read past them.
  EXPECT_EQ(cache_->StorePixels(blue, sizeof blue - 1, 3, 2, &key), cache_->GetPlaceholder());
  EXPECT_EQ(cache_->StorePixels(blue, 0, 3, 2, &key), cache_->GetPlaceholder());
  EXPECT_EQ(cache_->StorePixels(nullptr, 24, 3, 2, &key), cache_->GetPlaceholder());
  EXPECT_EQ(cache_->StorePixels(blue, sizeof blue, 0x10000, 0x10000, &key), cache_->GetPlaceholder());
  view->Release();
}

TEST_F(ImageCache, ViewsShowWhatTheCacheReturns) {
  CView *view = new CView(nullptr);
  view->SetImageById(&gSetupImagePackageGuid, 2561);
  EXPECT_EQ(view->GetImage(), cache_->GetByPackageId(&gSetupImagePackageGuid, 2561));
  view->SetImageFromFile("file://nowhere.png");
  EXPECT_EQ(view->GetImage(), cache_->GetPlaceholder());
  EXPECT_TRUE(view->IsDirty());
  view->Release();
}

}  // namespace
