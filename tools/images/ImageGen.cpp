// imagegen: draws the setup program's own images with Cairo and writes each as a PNG, plus a
// C++ source that embeds them for the emulated board's image provider and firmware volume.
//
//   imagegen DIR    DIR/<name>.png for every image, and DIR/SetupImages.cpp
//
// The images: the arrow (2560) and hand (2561) pointers, the curve texture (1838), thirty state
// icons in two sets (2385-2414 plain, 2415-2444 lit) and the placeholder shown for an image that
// cannot be loaded ("invalid.png").
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Image {
  std::string name;  // file name without ".png"
  int id;            // image id, or 0 for the placeholder
  std::vector<unsigned char> png;
};

cairo_status_t Append(void *closure, const unsigned char *data, unsigned int length) {
  auto *out = static_cast<std::vector<unsigned char> *>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// Draws with `draw` on a transparent W x H surface and encodes it.
template <typename DRAW>
std::vector<unsigned char> Draw(int width, int height, DRAW draw) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t *cr = cairo_create(surface);
  draw(cr);
  cairo_destroy(cr);
  std::vector<unsigned char> png;
  cairo_surface_write_to_png_stream(surface, Append, &png);
  cairo_surface_destroy(surface);
  return png;
}

void Outline(cairo_t *cr, double width) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void Arrow(cairo_t *cr) {
  const double points[][2] = {{3, 2}, {3, 25}, {8.5, 19.5}, {12.5, 28.5}, {16.5, 26.8}, {12.6, 18}, {20.5, 18}};
  cairo_move_to(cr, points[0][0], points[0][1]);
  for (const auto &p : points) cairo_line_to(cr, p[0], p[1]);
  cairo_close_path(cr);
  Outline(cr, 1.5);
}

void Hand(cairo_t *cr) {
  // A raised index finger over a closed hand.
  cairo_new_path(cr);
  cairo_move_to(cr, 10, 15);
  cairo_line_to(cr, 10, 4.5);
  cairo_arc(cr, 12, 4.5, 2, M_PI, 0);
  cairo_line_to(cr, 14, 13);
  cairo_arc(cr, 16, 13.5, 2, M_PI, 0);
  cairo_arc(cr, 20, 14.5, 2, M_PI, 0);
  cairo_arc(cr, 24, 15.5, 2, M_PI, 0);
  cairo_line_to(cr, 26, 22);
  cairo_curve_to(cr, 26, 27, 23, 30, 18, 30);
  cairo_line_to(cr, 15, 30);
  cairo_curve_to(cr, 12, 30, 10, 28, 8, 25);
  cairo_line_to(cr, 4.5, 19);
  cairo_arc(cr, 6.5, 17.5, 2.2, M_PI * 0.8, M_PI * 1.9);
  cairo_close_path(cr);
  Outline(cr, 1.5);
  cairo_set_line_width(cr, 1);
  for (double x : {14.0, 18.0, 22.0}) {
    cairo_move_to(cr, x, 14);
    cairo_line_to(cr, x, 19);
  }
  cairo_stroke(cr);
}

void CurveTexture(cairo_t *cr) {
  cairo_pattern_t *gradient = cairo_pattern_create_linear(0, 0, 0, 128);
  cairo_pattern_add_color_stop_rgba(gradient, 0, 0.20, 0.70, 1.00, 0.85);
  cairo_pattern_add_color_stop_rgba(gradient, 1, 0.05, 0.20, 0.45, 0.25);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  cairo_pattern_destroy(gradient);
  // Fine diagonal lines give the fill a texture.
  cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
  cairo_set_line_width(cr, 1);
  for (int x = -128; x < 64; x += 6) {
    cairo_move_to(cr, x, 128);
    cairo_line_to(cr, x + 128, 0);
  }
  cairo_stroke(cr);
}

// State icon `index` of a set: a shape per index, in its own hue; the lit set is filled.
void StateIcon(cairo_t *cr, int index, bool lit) {
  const double hue = index * 0.61803398875, c = 12, r = 8.5;
  const double red = 0.5 + 0.5 * std::cos(6.2832 * hue), green = 0.5 + 0.5 * std::cos(6.2832 * (hue - 0.333)),
               blue = 0.5 + 0.5 * std::cos(6.2832 * (hue - 0.667));
  const int sides = 3 + index % 5;  // triangle to heptagon, or a circle every sixth icon
  cairo_new_path(cr);
  if (index % 6 == 5) {
    cairo_arc(cr, c, c, r, 0, 2 * M_PI);
  } else {
    for (int i = 0; i < sides; ++i) {
      const double a = -M_PI / 2 + 2 * M_PI * i / sides;
      cairo_line_to(cr, c + r * std::cos(a), c + r * std::sin(a));
    }
    cairo_close_path(cr);
  }
  cairo_set_source_rgba(cr, red, green, blue, lit ? 1.0 : 0.25);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, lit ? 1 : red, lit ? 1 : green, lit ? 1 : blue);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  // Dots tell the icons of one shape apart.
  for (int dot = 0; dot < index / 5 + 1; ++dot) {
    cairo_arc(cr, 4 + 3.2 * dot, 22, 1.1, 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

void Placeholder(cairo_t *cr) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const double shade = (x + y) % 2 ? 0.75 : 0.9;
      cairo_set_source_rgb(cr, shade, shade, shade);
      cairo_rectangle(cr, x * 16, y * 16, 16, 16);
      cairo_fill(cr);
    }
  cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
  cairo_set_line_width(cr, 5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 14, 14);
  cairo_line_to(cr, 50, 50);
  cairo_move_to(cr, 50, 14);
  cairo_line_to(cr, 14, 50);
  cairo_stroke(cr);
}

std::string Bytes(const std::vector<unsigned char> &bytes) {
  std::string out;
  char hex[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
    out += hex;
    if (i % 24 == 23) out += "\n";
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: imagegen DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<Image> images;
  images.push_back({"arrow", 2560, Draw(32, 32, Arrow)});
  images.push_back({"hand", 2561, Draw(32, 32, Hand)});
  images.push_back({"curve-texture", 1838, Draw(64, 128, CurveTexture)});
  for (int set = 0; set < 2; ++set)
    for (int index = 0; index < 30; ++index) {
      const bool lit = set == 1;
      images.push_back({std::string(lit ? "state-lit-" : "state-") + std::to_string(index), (lit ? 2415 : 2385) + index,
                        Draw(24, 24, [&](cairo_t *cr) { StateIcon(cr, index, lit); })});
    }
  images.push_back({"invalid", 0, Draw(64, 64, Placeholder)});

  std::string source =
      "// Generated by imagegen (tools/images): do not edit.\n#include \"SetupImages.h\"\n\nnamespace {\n";
  for (size_t i = 0; i < images.size(); ++i) {
    std::ofstream(dir + "/" + images[i].name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char *>(images[i].png.data()), images[i].png.size());
    source += "const unsigned char kImage" + std::to_string(i) + "[] = {\n" + Bytes(images[i].png) + "};\n";
  }
  source += "}  // namespace\n\nconst SETUP_IMAGE kSetupImages[] = {\n";
  for (size_t i = 0; i < images.size(); ++i)
    source += "    {" + std::to_string(images[i].id) + ", \"" + images[i].name + ".png\", kImage" + std::to_string(i) +
              ", sizeof kImage" + std::to_string(i) + "},\n";
  source += "};\nconst unsigned kSetupImageCount = " + std::to_string(images.size()) + ";\n";
  std::ofstream(dir + "/SetupImages.cpp") << source;
  return 0;
}
