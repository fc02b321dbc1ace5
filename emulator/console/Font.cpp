#include "emulator/console/Font.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "emulator/core/Trace.h"

namespace emu::console {
namespace {

std::string gFontPath = "/usr/share/unifont/unifont.hex";
std::once_flag gLoadOnce;
std::unique_ptr<Glyph[]> gGlyphs;  // 65536 entries once loaded
bool gLoaded = false;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One line "CODE:BITMAP" with 32 hex digits (8x16) or 64 (16x16). Lines of another shape and
// code points beyond the BMP are skipped.
void ParseLine(const char *p, const char *end) {
  uint32_t code = 0;
  int digits = 0;
  for (; p < end && *p != ':'; ++p, ++digits) {
    int v = HexValue(*p);
    if (v < 0 || digits >= 6) return;
    code = code * 16 + static_cast<uint32_t>(v);
  }
  if (p == end || digits == 0 || code > 0xFFFF) return;
  ++p;
  while (end > p && (end[-1] == '\r' || end[-1] == ' ')) --end;
  size_t n = static_cast<size_t>(end - p);
  if (n != 32 && n != 64) return;
  Glyph g;
  g.width = n == 32 ? 8 : 16;
  int perRow = n == 32 ? 2 : 4;
  for (int row = 0; row < 16; ++row) {
    uint32_t bits = 0;
    for (int i = 0; i < perRow; ++i) {
      int v = HexValue(p[row * perRow + i]);
      if (v < 0) return;
      bits = bits * 16 + static_cast<uint32_t>(v);
    }
    g.rows[row] = static_cast<uint16_t>(perRow == 2 ? bits << 8 : bits);
  }
  gGlyphs[code] = g;
}

void Load() {
  gGlyphs = std::make_unique<Glyph[]>(0x10000);
  std::ifstream in(gFontPath, std::ios::binary);
  if (!in) {
    Trace("console", "font %s not readable: every glyph is unknown", gFontPath.c_str());
    return;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char *p = data.data();
  const char *end = p + data.size();
  while (p < end) {
    const char *eol = p;
    while (eol < end && *eol != '\n') ++eol;
    ParseLine(p, eol);
    p = eol + 1;
  }
  gLoaded = true;
}

}  // namespace

const Glyph *FindGlyph(char16_t c) {
  std::call_once(gLoadOnce, Load);
  if (c < 0x20 || c == 0x7F) return nullptr;
  const Glyph &g = gGlyphs[c];
  return g.width ? &g : nullptr;
}

void SetFontPath(const std::string &path) { gFontPath = path; }

bool FontLoaded() {
  std::call_once(gLoadOnce, Load);
  return gLoaded;
}

}  // namespace emu::console
