#include "emulator/console/Font.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

#include "emulator/core/Trace.h"

namespace emu::console {
namespace {

// Every start of the emulator draws a few hundred characters of a 57,000-glyph font: the file is
// read in one read and indexed by code point, and a glyph's bitmap is decoded on its first use.
constexpr size_t kBlockGlyphs = 256;

constexpr char kDefaultFontPath[] = "/usr/share/unifont/unifont.hex";
std::string gFontPath = kDefaultFontPath;
const Glyph *gOfferedTable = nullptr;  // the default font's glyphs, decoded at build time
const Glyph *gTable = nullptr;         // the table that lookups read, when Load took it
std::once_flag gLoadOnce;
const char *gText = nullptr;                          // the whole file, mapped (or in gCopy)
size_t gTextSize = 0;
std::unique_ptr<char[]> gCopy;
std::unique_ptr<uint32_t[]> gLineOf;                  // 65536 entries: offset of a code's bitmap + 1, 0 = none or decoded
std::unique_ptr<Glyph[]> gBlocks[kGlyphTableSize / kBlockGlyphs];  // decoded glyphs, a block allocated on first use
bool gLoaded = false;

struct HexTable {
  int8_t value[256];
  constexpr HexTable() : value() {
    for (int c = 0; c < 256; ++c)
      value[c] = int8_t(c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
  }
};
constexpr HexTable kHex;

int HexValue(char c) { return kHex.value[static_cast<unsigned char>(c)]; }

// The file is mapped rather than copied: the page cache already holds it, so the start pays for
// neither a copy nor fresh pages. A file that cannot be mapped is read in one read.
bool ReadWholeFile(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && st.st_size > 0) {
    size_t size = static_cast<size_t>(st.st_size);
    void *map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      gText = static_cast<const char *>(map);
      gTextSize = size;
    } else {
      gCopy.reset(new char[size]);
      ok = ::read(fd, gCopy.get(), size) == static_cast<ssize_t>(size);
      if (ok) {
        gText = gCopy.get();
        gTextSize = size;
      }
    }
  }
  ::close(fd);
  return ok;
}

// The bitmap of one line "CODE:BITMAP": 32 hex digits (8x16) or 64 (16x16), up to the line's end
// (a CR or spaces before it are allowed). False for a line of another shape.
bool DecodeBitmap(const char *p, const char *fileEnd, Glyph &g) {
  const char *end = p;
  while (end < fileEnd && *end != '\n') ++end;
  while (end > p && (end[-1] == '\r' || end[-1] == ' ')) --end;
  size_t n = static_cast<size_t>(end - p);
  if (n != 32 && n != 64) return false;
  int perRow = n == 32 ? 2 : 4;
  for (int row = 0; row < 16; ++row) {
    uint32_t bits = 0;
    for (int i = 0; i < perRow; ++i) {
      int v = HexValue(p[row * perRow + i]);
      if (v < 0) return false;
      bits = bits * 16 + static_cast<uint32_t>(v);
    }
    g.rows[row] = static_cast<uint16_t>(perRow == 2 ? bits << 8 : bits);
  }
  g.width = n == 32 ? 8 : 16;
  return true;
}

// The code of a line that starts with exactly four hex digits and a colon, as every line of the
// Unifont file does; -1 for another start.
int32_t FourDigitCode(const char *p, const char *end) {
  if (end - p < 5 || p[4] != ':') return -1;
  int a = HexValue(p[0]), b = HexValue(p[1]), c = HexValue(p[2]), d = HexValue(p[3]);
  if ((a | b | c | d) < 0) return -1;
  return (a << 12) | (b << 8) | (c << 4) | d;
}

// Notes where each code point's bitmap starts. Lines whose code is not hex or lies beyond the BMP
// are skipped; of two lines with one code the later wins.
void IndexLines() {
  const char *base = gText;
  const char *p = base;
  const char *end = base + gTextSize;
  while (p < end) {
    int32_t code = FourDigitCode(p, end);
    if (code >= 0) {
      p += 5;
    } else {  // the slow road: up to six digits
      uint32_t value = 0;
      int digits = 0;
      bool good = true;
      for (; p < end && *p != ':' && *p != '\n'; ++p, ++digits) {
        int v = HexValue(*p);
        if (v < 0 || digits >= 6) good = false;
        else value = value * 16 + static_cast<uint32_t>(v);
      }
      if (p < end && *p == ':') {
        ++p;
        if (good && digits > 0 && value <= 0xFFFF) code = static_cast<int32_t>(value);
      }
    }
    if (code >= 0) {
      gLineOf[code] = static_cast<uint32_t>(p - base) + 1;
      // Well-formed bitmaps are 32 or 64 digits long: step over them without scanning.
      if (end - p > 32 && p[32] == '\n') p += 32;
      else if (end - p > 64 && p[64] == '\n') p += 64;
    }
    while (p < end && *p != '\n') ++p;
    ++p;
  }
}

void Load() {
  if (gOfferedTable && gFontPath == kDefaultFontPath) {
    gTable = gOfferedTable;
    gLoaded = true;
    return;
  }
  gLineOf = std::make_unique<uint32_t[]>(kGlyphTableSize);
  if (!ReadWholeFile(gFontPath)) {
    Trace("console", "font %s not readable: every glyph is unknown", gFontPath.c_str());
    return;
  }
  IndexLines();
  gLoaded = true;
}

}  // namespace

const Glyph *FindGlyph(char16_t c) {
  std::call_once(gLoadOnce, Load);
  if (c < 0x20 || c == 0x7F) return nullptr;
  if (gTable) return gTable[c].width ? &gTable[c] : nullptr;
  std::unique_ptr<Glyph[]> &block = gBlocks[c / kBlockGlyphs];
  if (!block) block = std::make_unique<Glyph[]>(kBlockGlyphs);
  Glyph &g = block[c % kBlockGlyphs];
  if (uint32_t at = gLineOf[c]) {
    gLineOf[c] = 0;
    if (!DecodeBitmap(gText + at - 1, gText + gTextSize, g)) g = Glyph{};
  }
  return g.width ? &g : nullptr;
}

void SetFontPath(const std::string &path) { gFontPath = path; }

void SetGlyphTable(const Glyph *table) { gOfferedTable = table; }

bool FontLoaded() {
  std::call_once(gLoadOnce, Load);
  return gLoaded;
}

}  // namespace emu::console
