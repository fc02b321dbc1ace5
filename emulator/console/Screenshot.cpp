/*
 * Encodes the current frame as an 8-bit RGB PNG through libpng, one row at a time, and succeeds
 * only if both encoding and closing the file do. A failure after the file was opened leaves
 * whatever was written on disk.
 */
#include <png.h>

#include <cstdio>
#include <vector>

#include "emulator/console/Console.h"
#include "emulator/core/Trace.h"

namespace emu::console {

bool SaveScreenshot(const std::string &pngPath) {
  const uint32_t *pixels = FramePixels();
  const uint32_t width = ScreenWidth(), height = ScreenHeight();
  if (!pixels || !width || !height) return false;
  FILE *file = std::fopen(pngPath.c_str(), "wb");
  if (!file) {
    Trace("console", "screenshot %s: cannot open", pngPath.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Built before setjmp, so an error jump out of libpng does not skip its destructor.
  std::vector<png_byte> row(size_t(width) * 3);
  // Volatile because a plain local changed after setjmp has an indeterminate value once libpng
  // jumps back.
  volatile bool ok = false;  // set after setjmp
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t p = pixels[size_t(y) * width + x];  // blue in the low byte
        // Pixel 0x00FF8000 becomes the bytes FF, 80, 00.
        row[x * 3 + 0] = png_byte(p >> 16);
        row[x * 3 + 1] = png_byte(p >> 8);
        row[x * 3 + 2] = png_byte(p);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Closing flushes buffered data, so a write error may first show here.
  bool closed = std::fclose(file) == 0;
  ok = closed && ok;
  Trace("console", "screenshot %s %s (%ux%u)", pngPath.c_str(), ok ? "written" : "failed", width, height);
  return ok;
}

}  // namespace emu::console
