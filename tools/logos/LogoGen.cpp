// logogen: draws the emulated board's own pictures with Cairo and writes them as the files the
// firmware volume holds (the JPEG logo goes through cjpeg from the PPM written here), and the
// test pictures of the decoders' tests and benchmark.
//
//   logogen board DIR            quiet-logo.ppm, text-logo.bmp (8 bits), prompt.bmp (4 bits),
//                                badge.bmp (24 bits)
//   logogen logo W H FILE.ppm    the quiet-boot logo drawn on a W x H picture
//   logogen pattern W H FILE.ppm 16x16 tiles of solid colours and grey ramps (chroma constant in
//                                every tile, so 4:2:0 loses nothing)
//   logogen blocks W H FILE.ppm  16x16 tiles of solid colours, each 8x8 quarter lighter or darker
//                                by a grey step: solid blocks whose luma differs inside a tile
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/logos/ImageFiles.h"

namespace {

using logos::IndexedImage;
using logos::Rgb;
using logos::RgbImage;

constexpr const char *kFont = "Open Sans";
constexpr const char *kPrompt = "Please press DEL or F2 to enter UEFI BIOS setting";

struct Surface {
  cairo_surface_t *surface;
  cairo_t *cr;
  Surface(int width, int height, cairo_format_t format = CAIRO_FORMAT_RGB24)
      : surface(cairo_image_surface_create(format, width, height)), cr(cairo_create(surface)) {
    // Colour surfaces start black; coverage (A8) surfaces start empty.
    if (format != CAIRO_FORMAT_A8) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_paint(cr);
    }
  }
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  RgbImage Pixels() {
    cairo_surface_flush(surface);
    RgbImage image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    image.pixels.resize(size_t(image.width) * image.height);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const uint32_t p = *reinterpret_cast<const uint32_t *>(data + size_t(y) * stride + 4 * x);
        image.At(x, y) = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
      }
    return image;
  }
  // Coverage (0-255) of an A8 surface.
  uint8_t Alpha(int x, int y) {
    return cairo_image_surface_get_data(surface)[size_t(y) * cairo_image_surface_get_stride(surface) + x];
  }
};

void HexagonPath(cairo_t *cr, double cx, double cy, double r) {
  for (int i = 0; i < 6; ++i) {
    const double a = M_PI / 6 + i * M_PI / 3;
    (i == 0 ? cairo_move_to : cairo_line_to)(cr, cx + r * std::cos(a), cy + r * std::sin(a));
  }
  cairo_close_path(cr);
}

// The board's emblem: a hexagon shading from teal to blue, a light rim and a chevron.
void DrawEmblem(cairo_t *cr, double cx, double cy, double r, bool colour) {
  HexagonPath(cr, cx, cy, r);
  if (colour) {
    cairo_pattern_t *g = cairo_pattern_create_linear(cx, cy - r, cx, cy + r);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.13, 0.80, 0.86);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.09, 0.28, 0.72);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    HexagonPath(cr, cx, cy, r * 0.86);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    cairo_set_line_width(cr, r * 0.04);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
  } else {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  }
  cairo_set_line_width(cr, r * 0.17);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, cx - r * 0.45, cy - r * 0.30);
  cairo_line_to(cr, cx, cy + r * 0.42);
  cairo_line_to(cr, cx + r * 0.45, cy - r * 0.30);
  cairo_stroke(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Text in the board's face, scaled so that it is Width wide, its baseline at Y.
void ShowFitted(cairo_t *cr, const char *text, double x, double y, double width, bool bold) {
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 100);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  cairo_set_font_size(cr, 100 * width / e.x_advance);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
}

// The quiet-boot logo in a 640 x 320 design space, scaled by Scale from (X, Y).
void DrawLogo(cairo_t *cr, double x, double y, double scale) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  DrawEmblem(cr, 150, 160, 108, true);
  cairo_pattern_t *g = cairo_pattern_create_linear(0, 90, 0, 200);
  cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 1.0, 1.0);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.70, 0.74, 0.80);
  cairo_set_source(cr, g);
  ShowFitted(cr, "BVX", 290, 200, 300, true);
  cairo_pattern_destroy(g);
  cairo_set_source_rgb(cr, 0.55, 0.62, 0.70);
  ShowFitted(cr, "DESKTOP  MOTHERBOARD", 292, 248, 296, false);
  cairo_restore(cr);
}

RgbImage Logo(int width, int height) {
  Surface s(width, height);
  if (width != 640 || height != 320) {
    // A larger picture: a dark vignette behind the logo.
    cairo_pattern_t *g = cairo_pattern_create_radial(width / 2.0, height * 0.45, 0, width / 2.0, height * 0.45,
                                                     std::max(width, height) * 0.7);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.07, 0.10, 0.16);
    cairo_pattern_add_color_stop_rgb(g, 1, 0, 0, 0);
    cairo_set_source(s.cr, g);
    cairo_paint(s.cr);
    cairo_pattern_destroy(g);
  }
  const double scale = std::min(width / 640.0, height / 320.0) * (width == 640 && height == 320 ? 1.0 : 0.8);
  DrawLogo(s.cr, (width - 640 * scale) / 2, (height - 320 * scale) / 2, scale);
  return s.Pixels();
}

IndexedImage Indexed(int width, int height, int bits) {
  IndexedImage image;
  image.width = width;
  image.height = height;
  image.bits = bits;
  return image;
}

// The text POST screen's logo, 8 bits a pixel: indices 0-127 shade black to teal (the
// emblem), 128-255 black to white (the name).
IndexedImage TextScreenLogo() {
  const int width = 232, height = 57;
  Surface emblem(width, height, CAIRO_FORMAT_A8), name(width, height, CAIRO_FORMAT_A8);
  DrawEmblem(emblem.cr, 28, 28.5, 26, false);
  cairo_set_source_rgba(name.cr, 0, 0, 0, 1);
  ShowFitted(name.cr, "BVX", 64, 42, 96, true);
  ShowFitted(name.cr, "SETUP", 168, 42, 60, false);
  cairo_surface_flush(emblem.surface);
  cairo_surface_flush(name.surface);
  IndexedImage image = Indexed(width, height, 8);
  for (int i = 0; i < 128; ++i) image.palette.push_back({uint8_t(0x20 * i / 127), uint8_t(0xC0 * i / 127), uint8_t(0xD8 * i / 127)});
  for (int i = 0; i < 128; ++i) image.palette.push_back({uint8_t(255 * i / 127), uint8_t(255 * i / 127), uint8_t(255 * i / 127)});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int text = name.Alpha(x, y), mark = emblem.Alpha(x, y);
      image.indices.push_back(uint8_t(text > 0 ? 128 + text / 2 : mark / 2));
    }
  return image;
}

// The setup prompt for very high resolutions, 4 bits a pixel: 16 shades from black to the
// prompt line's grey.
IndexedImage PromptImage() {
  const int width = 1280, height = 64;
  Surface s(width, height, CAIRO_FORMAT_A8);
  cairo_set_source_rgba(s.cr, 0, 0, 0, 1);
  ShowFitted(s.cr, kPrompt, 40, 44, 1200, false);
  cairo_surface_flush(s.surface);
  IndexedImage image = Indexed(width, height, 4);
  for (int i = 0; i < 16; ++i) image.palette.push_back({uint8_t(0x98 * i / 15), uint8_t(0x98 * i / 15), uint8_t(0x98 * i / 15)});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.indices.push_back(uint8_t((s.Alpha(x, y) * 15 + 127) / 255));
  return image;
}

// The OEM badge of the emulated board: a framed banner.
RgbImage Badge() {
  const int width = 480, height = 48;
  Surface s(width, height);
  cairo_set_source_rgb(s.cr, 0.30, 0.36, 0.42);
  cairo_set_line_width(s.cr, 2);
  cairo_rectangle(s.cr, 1, 1, width - 2, height - 2);
  cairo_stroke(s.cr);
  DrawEmblem(s.cr, 26, 24, 15, true);
  cairo_set_source_rgb(s.cr, 0.72, 0.78, 0.84);
  ShowFitted(s.cr, "UEFI 2.8   |   SECURE BOOT   |   NVMe   |   USB 3.2", 52, 31, 410, false);
  return s.Pixels();
}

// Tiles of 16 x 16: solid colours of many hues and strengths, and horizontal grey ramps.
// A width x height picture whose pixel at (x, y) is colour(x, y).
template <typename Colour>
RgbImage Filled(int width, int height, Colour colour) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.At(x, y) = colour(x, y);
  return image;
}

RgbImage Pattern(int width, int height) {
  return Filled(width, height, [](int x, int y) -> Rgb {
    const int tx = x / 16, ty = y / 16, tile = tx * 7 + ty * 13;
    if ((tx + ty) % 3 == 0) {
      const uint8_t v = uint8_t((x % 16) * 14 + (ty % 4) * 8);
      return {v, v, v};
    }
    return {uint8_t(tile * 53 % 256), uint8_t(tile * 97 % 256), uint8_t(tile * 31 % 256)};
  });
}

RgbImage Blocks(int width, int height) {
  return Filled(width, height, [](int x, int y) -> Rgb {
    const int tile = (x / 16) * 5 + (y / 16) * 11, quarter = (x / 8) % 2 + (y / 8) % 2 * 2;
    // A grey step changes luma only: the tile's chroma stays one value.
    const int step = quarter * 24 - 36;
    const int base[3] = {60 + tile * 37 % 130, 60 + tile * 71 % 130, 60 + tile * 23 % 130};
    return {uint8_t(base[0] + step), uint8_t(base[1] + step), uint8_t(base[2] + step)};
  });
}

int Fail(const std::string &message) {
  fprintf(stderr, "logogen: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "board" && argc == 3) {
    const std::string dir = argv[2];
    if (!logos::WriteFile(dir + "/quiet-logo.ppm", logos::EncodePpm(Logo(640, 320))) ||
        !logos::WriteFile(dir + "/text-logo.bmp", logos::EncodeBmpIndexed(TextScreenLogo())) ||
        !logos::WriteFile(dir + "/prompt.bmp", logos::EncodeBmpIndexed(PromptImage())) ||
        !logos::WriteFile(dir + "/badge.bmp", logos::EncodeBmp24(Badge())))
      return Fail("cannot write into " + dir);
    return 0;
  }
  if ((command == "logo" || command == "pattern" || command == "blocks") && argc == 5) {
    const int width = atoi(argv[2]), height = atoi(argv[3]);
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return Fail("bad size");
    const RgbImage image = command == "logo"     ? Logo(width, height)
                           : command == "blocks" ? Blocks(width, height)
                                                 : Pattern(width, height);
    if (!logos::WriteFile(argv[4], logos::EncodePpm(image))) return Fail(std::string("cannot write ") + argv[4]);
    return 0;
  }
  return Fail("usage: logogen board DIR | logogen logo|pattern|blocks W H FILE.ppm");
}
