// libFuzzer target: arbitrary bytes given to the POST screen's BMP and JPEG decoders, into a
// buffer they allocate and into a small buffer of the caller's. Each decode must end without a
// crash, an over-read or a pool block left behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "emulator/core/Core.h"
#include "engine/Globals.h"
#include "post/ImageDecoders.h"

namespace {

// Room for 128 x 128 pixels: small pictures decode into it, larger ones answer
// EFI_BUFFER_TOO_SMALL.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL gCallerBuffer[128 * 128];

void Setup() {
  static bool done = false;
  if (done) return;
  EFI_SYSTEM_TABLE *st = emu::core::CreateSystemTable();
  gST = st;
  gBS = st->BootServices;
  done = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Setup();
  const uint64_t mark = emu::core::PoolMark();
  UINTN height = 0, width = 0, rowLength = 0;
  for (bool callers : {false, true}) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer = callers ? gCallerBuffer : nullptr;
    UINTN bmpSize = callers ? sizeof gCallerBuffer : 0;
    if (!EFI_ERROR(DecodeBmp(data, size, &buffer, &bmpSize, &height, &width)) && !callers) FreePool(buffer);
    buffer = callers ? gCallerBuffer : nullptr;
    UINT32 jpegSize = callers ? sizeof gCallerBuffer : 0;
    if (!EFI_ERROR(DecodeJpeg(data, size, &buffer, &jpegSize, &height, &width, &rowLength)) && !callers)
      FreePool(buffer);
  }
  if (emu::core::GetPoolStatsSince(mark).liveAllocations != 0) abort();
  return 0;
}
