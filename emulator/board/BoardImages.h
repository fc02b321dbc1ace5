// The emulated board's image provider {DE97C321-8C29-4AA7-8543-18F4C3949A18}: the setup
// program's own images (resources/images) for its image package, by id at member offset 136 and
// by set 28 and index at member offset 152 (ids 2385-2414 and 2415-2444). It keeps the data it
// hands out. The placeholder "invalid.png" lives in the firmware volume instead.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Protocol/ImageProvider.h"
#include "tools/fv/FvBuilder.h"

namespace emu::board {

struct ImageProviderCall {
  bool bySet;  // member 152 (else member 136)
  uint16_t id;
  uint32_t set, index;
};

// A second call starts afresh.
void InstallImageProvider();
void UninstallImageProvider();
IMAGE_PROVIDER_PROTOCOL *ImageProvider();  // null when not installed
// Every call since the provider was installed.
const std::vector<ImageProviderCall> &ImageProviderCalls();

// The firmware-volume files of the setup program's images: "invalid.png" (a raw section and a
// UI section holding that name).
void AddSetupImageFiles(tools::FvBuilder &fv);
inline constexpr EFI_GUID kPlaceholderImageFile = {
    0x3D2F91C4, 0x5A7E, 0x4B0D, {0x9C, 0x61, 0x0E, 0x8A, 0x47, 0xB3, 0x25, 0xD8}};

}  // namespace emu::board
