// libFuzzer target: arbitrary bytes decoded by the toolkit's image decoders as the image cache
// does (the decoder CreateImageDecoder picks: JPEG, PNG or BMP), from a memory stream. Each
// decode must end without a crash or an over-read, and leave no pool block behind but the
// bitmap it returns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "emulator/core/Core.h"
#include "engine/Globals.h"
#include "gui/ImageCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    EFI_SYSTEM_TABLE *st = emu::core::CreateSystemTable();
    GuiSetPlatform(st);
    gST = st;  // the system's BMP decoder allocates through the driver core
    gBS = st->BootServices;
    ready = true;
  }
  const uint64_t mark = emu::core::PoolMark();
  CBitmap *bitmap = DecodeImageBytes(data, size);
  if (bitmap != nullptr) {
    volatile UINT32 corner = bitmap->Pixels()[bitmap->Width() * bitmap->Height() - 1];
    (void)corner;
    bitmap->Release();
  }
  if (emu::core::GetPoolStatsSince(mark).liveAllocations != 0) abort();
  return 0;
}
