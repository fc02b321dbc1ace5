// Glyphs of the console: the Basic Multilingual Plane of GNU Unifont (unifont.hex), 8x16 narrow
// and 16x16 wide bitmaps. The file is read and indexed on the first lookup, each glyph decoded
// on its own first lookup; or a table of them decoded at build time is read in place. Like the
// firmware it serves, the console is used from one thread.
#pragma once

#include <cstdint>
#include <string>

namespace emu::console {

struct Glyph {
  uint8_t width = 0;     // 0: no glyph, 8 or 16 pixels
  uint16_t rows[16] = {};  // bit 15 is the leftmost pixel, for narrow and wide glyphs alike
};

// A glyph table holds one record per code point of the plane (width 0 where the font has none).
constexpr uint32_t kGlyphTableSize = 0x10000;

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// The glyph of a character, or null when the font has none. Control characters below 0x20 and
// DEL have none: the font draws them as code boxes, which a console does not show.
const Glyph *FindGlyph(char16_t c);

// Where the font is read from (default /usr/share/unifont/unifont.hex). Takes effect only before
// the first lookup.
void SetFontPath(const std::string &path);
// The default font's glyphs as a table of kGlyphTableSize records, decoded from that file at build
// time: lookups read it in place unless SetFontPath named another file. Takes effect only before
// the first lookup; the table must outlive the lookups.
void SetGlyphTable(const Glyph *table);
// False when the font file could not be read (every character is then unknown).
bool FontLoaded();

}  // namespace emu::console
