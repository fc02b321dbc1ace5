/*
 * Serves the setup images out of the compiled-in table through a protocol with two entry points.
 * Both log the call, turn their arguments into an image id, look it up and hand back a pointer
 * into the table itself. Installing resets the protocol structure, the call log and the handle,
 * and a non-null handle is what marks the provider as installed. Table entries with id 0 cannot be
 * fetched this way and go into a firmware volume instead.
 */
#include "emulator/board/BoardImages.h"

#include <cstring>

#include "SetupImages.h"
#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "platform/PiFirmwareFile.h"

namespace emu::board {
namespace {

IMAGE_PROVIDER_PROTOCOL gProvider;
EFI_HANDLE gHandle;
std::vector<ImageProviderCall> gCalls;

const SETUP_IMAGE *FindImage(const EFI_GUID *package, uint16_t id) {
  // Id 0 is refused because entries without an id carry it, and the search would otherwise return
  // the first of those.
  if (package == nullptr || std::memcmp(package, &gSetupImagePackageGuid, sizeof(EFI_GUID)) != 0 || id == 0)
    return nullptr;
  for (unsigned i = 0; i < kSetupImageCount; ++i)
    if (kSetupImages[i].id == id) return &kSetupImages[i];
  return nullptr;
}

// The caller receives the table's own bytes with const cast away, so it must neither write to them
// nor free them.
EFI_STATUS Hand(const SETUP_IMAGE *image, VOID **data, UINTN *size) {
  if (data == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  if (image == nullptr) return EFI_NOT_FOUND;
  *data = const_cast<unsigned char *>(image->bytes);
  *size = image->size;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetImage(EFI_GUID *package, UINT16 id, VOID **data, UINTN *size) {
  gCalls.push_back({false, id, 0, 0});
  return Hand(FindImage(package, id), data, size);
}

EFI_STATUS EFIAPI GetSetImage(EFI_GUID *package, UINT16 id, UINT32 set, UINT32 index, VOID **data, UINTN *size) {
  // Logged before the checks, so that refused requests show up in the call list too.
  gCalls.push_back({true, id, set, index});
  // The set's images are numbered from the first id of each of its two ranges.
  if (set != IMAGE_PROVIDER_SET || index >= IMAGE_PROVIDER_SET_COUNT) return EFI_NOT_FOUND;
  // The id only selects the range and index does the counting: id 2420 with index 3 gives image
  // 2418, and id 2390 with index 3 gives 2388.
  const int first = id >= IMAGE_PROVIDER_SET_FIRST_B ? IMAGE_PROVIDER_SET_FIRST_B : IMAGE_PROVIDER_SET_FIRST_A;
  return Hand(FindImage(package, static_cast<uint16_t>(first + index)), data, size);
}

}  // namespace

void InstallImageProvider() {
  UninstallImageProvider();
  gProvider = {};
  gProvider.GetImage = GetImage;
  gProvider.GetSetImage = GetSetImage;
  gCalls.clear();
  gHandle = nullptr;
  if (core::BootServices()->InstallProtocolInterface(&gHandle, &gImageProviderProtocolGuid, EFI_NATIVE_INTERFACE,
                                                     &gProvider) != EFI_SUCCESS)
    gHandle = nullptr;
}

void UninstallImageProvider() {
  // The handle may have gone from the core's handle database in the meantime, so it is checked
  // before use.
  if (gHandle != nullptr && core::IsValidHandle(gHandle))
    core::BootServices()->UninstallProtocolInterface(gHandle, &gImageProviderProtocolGuid, &gProvider);
  gHandle = nullptr;
}

IMAGE_PROVIDER_PROTOCOL *ImageProvider() { return gHandle != nullptr ? &gProvider : nullptr; }

const std::vector<ImageProviderCall> &ImageProviderCalls() { return gCalls; }

void AddSetupImageFiles(tools::FvBuilder &fv) {
  for (unsigned i = 0; i < kSetupImageCount; ++i) {
    const SETUP_IMAGE &image = kSetupImages[i];
    if (image.id != 0) continue;
    // Widens byte by byte, which is right for ASCII names only.
    std::u16string name(image.name, image.name + std::strlen(image.name));
    fv.AddFile(kPlaceholderImageFile, EFI_FV_FILETYPE_FREEFORM)
        .AddSection(EFI_SECTION_RAW, std::vector<uint8_t>(image.bytes, image.bytes + image.size))
        .AddUserInterfaceSection(name);
  }
}

}  // namespace emu::board
