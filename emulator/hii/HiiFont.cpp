// HII Font protocol of the host firmware (UEFI 2.x, "EFI_HII_FONT_PROTOCOL"): one system font,
// the console's GNU Unifont (16 pixels high, glyphs 8 or 16 pixels wide).
//
// Conventions this implementation fixes where the UEFI specification leaves room:
// - A character without a glyph is drawn as an 8x16 box (GetGlyph answers
//   EFI_WARN_UNKNOWN_GLYPH); with EFI_HII_IGNORE_IF_NO_GLYPH, StringToImage skips it.
// - Baselines are counted from the top of the 16-pixel cell: 14.
// - Rows of StringToImage cover their line-break characters (EndIndex includes them); a
//   ColumnInfoArray entry is the character's offset from the start of its row, (UINTN)-1 when
//   it is not displayed.
// - Pixels outside the image are never written. A glyph partly outside is drawn clipped unless
//   EFI_HII_OUT_FLAG_CLIP is set with CLIP_CLEAN_X/CLIP_CLEAN_Y, which leave it out. A row that
//   starts below the image ends the output.
#include <cstring>
#include <string>
#include <vector>

#include "emulator/console/Font.h"
#include "emulator/core/Core.h"
#include "emulator/hii/HiiInternal.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/GraphicsOutput.h"

namespace emu::hii::internal {
namespace {

using console::Glyph;

constexpr UINT16 kFontHeight = 16;
constexpr UINTN kBaseline = 14;
constexpr char16_t kSystemFontName[] = u"unifont";
// The one font of the database; GetFontInfo hands out its address as the font handle.
const int kSystemFontToken = 0;
EFI_FONT_HANDLE SystemFontHandle() { return (EFI_FONT_HANDLE)&kSystemFontToken; }

constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kSystemForeground = {0xFF, 0xFF, 0xFF, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kSystemBackground = {0x00, 0x00, 0x00, 0};

// An 8x16 outline for characters the font lacks.
const Glyph &BoxGlyph() {
  static const Glyph box = [] {
    Glyph g;
    g.width = 8;
    for (int row = 1; row < 15; ++row) g.rows[row] = 0x8100;  // columns 0 and 7
    g.rows[1] = g.rows[14] = 0xFF00;
    return g;
  }();
  return box;
}

void *Pool(size_t size) {
  EFI_BOOT_SERVICES *bs = core::BootServices();
  if (!bs) return nullptr;
  void *p = nullptr;
  if (EFI_ERROR(bs->AllocatePool(EfiBootServicesData, size ? size : 1, &p))) return nullptr;
  std::memset(p, 0, size ? size : 1);
  return p;
}

void FreePoolBlock(void *p) {
  if (p && core::BootServices()) core::BootServices()->FreePool(p);
}

struct Colours {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL fore = kSystemForeground;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL back = kSystemBackground;
};

Colours ColoursOf(const EFI_FONT_DISPLAY_INFO *info) {
  Colours c;
  if (!info) return c;
  if (!(info->FontInfoMask & EFI_FONT_INFO_SYS_FORE_COLOR)) c.fore = info->ForegroundColor;
  if (!(info->FontInfoMask & EFI_FONT_INFO_SYS_BACK_COLOR)) c.back = info->BackgroundColor;
  return c;
}

// A bitmap to draw into: Width x Height pixels, rows top to bottom.
struct Canvas {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels;
  UINTN width;
  UINTN height;
};

// Draws a glyph with its top-left corner at (x, y); ClipWidth/ClipHeight limit what is drawn.
void DrawGlyph(const Canvas &canvas, const Glyph &g, UINTN x, UINTN y, const Colours &colours, bool transparent) {
  for (UINTN row = 0; row < kFontHeight; ++row) {
    if (y + row >= canvas.height) break;
    for (UINTN col = 0; col < g.width; ++col) {
      if (x + col >= canvas.width) break;
      bool on = (g.rows[row] >> (15 - col)) & 1;
      if (!on && transparent) continue;
      canvas.pixels[(y + row) * canvas.width + x + col] = on ? colours.fore : colours.back;
    }
  }
}

bool IsMandatoryBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }
// A line may break after these characters.
bool IsBreakAfter(char16_t c) { return c == u' ' || c == u'\t' || c == 0x200B || c == u'-'; }

struct Cell {
  UINTN index;         // in the string
  const Glyph *glyph;  // null: skipped (no glyph and IGNORE_IF_NO_GLYPH)
  UINTN width;
};

struct Row {
  UINTN start = 0;
  UINTN end = 0;  // inclusive
  std::vector<Cell> cells;
  std::vector<bool> shown;  // per cell: displayed (not hidden by a clean clip)
  UINTN width = 0;
};

// Lays the string out in rows. MaxWidth 0 means no wrapping limit.
std::vector<Row> Layout(const CHAR16 *s, EFI_HII_OUT_FLAGS flags, UINTN maxWidth) {
  std::vector<Row> rows;
  size_t length = 0;
  while (s[length]) ++length;
  bool wrap = (flags & EFI_HII_OUT_FLAG_WRAP) && maxWidth != 0;
  bool ignoreBreaks = flags & EFI_HII_IGNORE_LINE_BREAK;
  Row row;
  bool rowOpen = false;
  bool hiding = false;  // a word that fits no row: clipped clean up to its next break opportunity
  UINTN x = 0;
  auto finish = [&](UINTN end) {
    row.end = end;
    rows.push_back(std::move(row));
    row = Row{};
    rowOpen = false;
    x = 0;
  };
  for (size_t i = 0; i < length; ++i) {
    char16_t c = s[i];
    if (!rowOpen) {
      row.start = i;
      rowOpen = true;
    }
    if (IsMandatoryBreak(c) && !ignoreBreaks) {
      hiding = false;
      UINTN end = i;
      if (c == u'\r' && i + 1 < length && s[i + 1] == u'\n') end = ++i;
      finish(end);
      continue;
    }
    if (IsMandatoryBreak(c)) continue;  // ignored line break: not drawn
    const Glyph *g = console::FindGlyph(c);
    if (!g && (flags & EFI_HII_IGNORE_IF_NO_GLYPH)) {
      row.cells.push_back({i, nullptr, 0});
      row.shown.push_back(false);
      continue;
    }
    if (!g) g = &BoxGlyph();
    UINTN w = g->width;
    while (wrap && !hiding && x + w > maxWidth && !row.cells.empty()) {
      // Break after the last opportunity in this row (a wide glyph may break on either side).
      size_t cut = SIZE_MAX;
      for (size_t k = row.cells.size(); k-- > 0;) {
        const Cell &cell = row.cells[k];
        bool wide = cell.width == 16;
        bool nextWide = k + 1 < row.cells.size() ? row.cells[k + 1].width == 16 : w == 16;
        if (IsBreakAfter(s[cell.index]) || wide || nextWide) {
          cut = k;
          break;
        }
      }
      if (cut != SIZE_MAX) {
        std::vector<Cell> rest(row.cells.begin() + cut + 1, row.cells.end());
        row.cells.resize(cut + 1);
        row.shown.resize(cut + 1);
        UINTN end = row.cells.back().index;
        row.width = 0;
        for (const Cell &cell : row.cells) row.width += cell.width;
        finish(end);
        row.start = rest.empty() ? i : rest.front().index;
        rowOpen = true;
        for (const Cell &cell : rest) {
          row.cells.push_back(cell);
          row.shown.push_back(cell.glyph != nullptr);
          x += cell.width;
        }
      } else {
        hiding = true;  // no opportunity: behave as CLIP_CLEAN_X until the next one
      }
    }
    bool shown = !hiding;
    row.cells.push_back({i, g, w});
    row.shown.push_back(shown);
    if (shown) x += w;
    if (hiding && IsBreakAfter(c)) {
      // The overlong word ends here: the next character starts a new row.
      row.width = x;
      finish(i);
      hiding = false;
      continue;
    }
    row.width = x;
  }
  if (rowOpen) finish(length - 1);
  return rows;
}

EFI_STATUS RenderString(EFI_HII_OUT_FLAGS flags, const CHAR16 *string, const EFI_FONT_DISPLAY_INFO *info,
                        EFI_IMAGE_OUTPUT **blt, UINTN bltX, UINTN bltY, EFI_HII_ROW_INFO **rowInfo,
                        UINTN *rowInfoSize, UINTN *columnInfo) {
  if (!string || !blt) return EFI_INVALID_PARAMETER;
  bool toScreen = flags & EFI_HII_DIRECT_TO_SCREEN;
  if (toScreen && !*blt) return EFI_INVALID_PARAMETER;
  bool transparent = flags & EFI_HII_OUT_FLAG_TRANSPARENT;
  bool clip = flags & EFI_HII_OUT_FLAG_CLIP;
  bool cleanX = clip && (flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_X);
  bool cleanY = clip && (flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_Y);
  Colours colours = ColoursOf(info);

  UINTN maxWidth = 0;
  if (*blt) maxWidth = (*blt)->Width > bltX ? (*blt)->Width - bltX : 0;
  if (*blt && maxWidth == 0 && (flags & EFI_HII_OUT_FLAG_WRAP)) maxWidth = 1;
  std::vector<Row> rows = Layout(string, flags, maxWidth);

  // A new image is sized to hold every row.
  EFI_IMAGE_OUTPUT *image = *blt;
  bool created = false;
  if (!image) {
    UINTN widest = 0;
    for (const Row &r : rows) widest = std::max(widest, r.width);
    UINTN w = bltX + widest, h = bltY + std::max<size_t>(rows.size(), 1) * kFontHeight;
    if (w > 0xFFFF || h > 0xFFFF) return EFI_OUT_OF_RESOURCES;
    image = static_cast<EFI_IMAGE_OUTPUT *>(Pool(sizeof(EFI_IMAGE_OUTPUT)));
    if (!image) return EFI_OUT_OF_RESOURCES;
    image->Width = static_cast<UINT16>(w);
    image->Height = static_cast<UINT16>(h);
    image->Image.Bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Pool(w * h * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
    if (!image->Image.Bitmap) {
      FreePoolBlock(image);
      return EFI_OUT_OF_RESOURCES;
    }
    if (!transparent)
      for (UINTN p = 0; p < w * h; ++p) image->Image.Bitmap[p] = colours.back;
    created = true;
  }

  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> screenCopy;
  Canvas canvas{nullptr, image->Width, image->Height};
  if (toScreen) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = image->Image.Screen;
    if (!gop) return EFI_INVALID_PARAMETER;
    screenCopy.resize(static_cast<size_t>(image->Width) * image->Height);
    if (!screenCopy.empty())
      gop->Blt(gop, screenCopy.data(), EfiBltVideoToBltBuffer, 0, 0, 0, 0, image->Width, image->Height, 0);
    canvas.pixels = screenCopy.data();
  } else {
    canvas.pixels = image->Image.Bitmap;
  }

  size_t length = 0;
  while (string[length]) ++length;
  if (columnInfo)
    for (size_t i = 0; i < length; ++i) columnInfo[i] = static_cast<UINTN>(-1);

  std::vector<EFI_HII_ROW_INFO> infos;
  for (size_t r = 0; r < rows.size(); ++r) {
    UINTN y = bltY + r * kFontHeight;
    if (y >= canvas.height) break;
    if (cleanY && y + kFontHeight > canvas.height) break;
    const Row &row = rows[r];
    UINTN x = bltX;
    UINTN drawnWidth = 0;
    for (size_t k = 0; k < row.cells.size(); ++k) {
      const Cell &cell = row.cells[k];
      if (!cell.glyph || !row.shown[k]) continue;
      bool inside = x + cell.width <= canvas.width;
      if (x < canvas.width && (inside || !cleanX)) {
        DrawGlyph(canvas, *cell.glyph, x, y, colours, transparent);
        if (columnInfo) columnInfo[cell.index] = x - bltX;
        drawnWidth = std::min<UINTN>(x + cell.width, canvas.width) - bltX;
      }
      x += cell.width;
    }
    infos.push_back({row.start, row.end, kFontHeight, drawnWidth, kBaseline});
  }

  if (toScreen && !screenCopy.empty()) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = image->Image.Screen;
    gop->Blt(gop, screenCopy.data(), EfiBltBufferToVideo, 0, 0, 0, 0, image->Width, image->Height, 0);
  }

  if (rowInfo) {
    *rowInfo = nullptr;
    if (!infos.empty()) {
      *rowInfo = static_cast<EFI_HII_ROW_INFO *>(Pool(infos.size() * sizeof(EFI_HII_ROW_INFO)));
      if (!*rowInfo) {
        if (created) {
          FreePoolBlock(image->Image.Bitmap);
          FreePoolBlock(image);
        }
        return EFI_OUT_OF_RESOURCES;
      }
      std::memcpy(*rowInfo, infos.data(), infos.size() * sizeof(EFI_HII_ROW_INFO));
    }
  }
  if (rowInfoSize) *rowInfoSize = infos.size();
  *blt = image;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StringToImage(CONST EFI_HII_FONT_PROTOCOL *, EFI_HII_OUT_FLAGS Flags, CONST EFI_STRING String,
                                CONST EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                                UINTN BltY, EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                                UINTN *ColumnInfoArray) {
  return RenderString(Flags, String, StringInfo, Blt, BltX, BltY, RowInfoArray, RowInfoArraySize, ColumnInfoArray);
}

// The language of a StringIdToImage without one: PlatformLang, else en-US.
std::string PlatformLanguage() {
  EFI_SYSTEM_TABLE *st = core::SystemTable();
  if (st && st->RuntimeServices && st->RuntimeServices->GetVariable) {
    char buffer[64] = {};
    UINTN size = sizeof(buffer) - 1;
    CHAR16 name[] = u"PlatformLang";
    if (!EFI_ERROR(st->RuntimeServices->GetVariable(name, &gEfiGlobalVariableGuid, nullptr, &size, buffer)) && buffer[0])
      return std::string(buffer);
  }
  return "en-US";
}

EFI_STATUS EFIAPI StringIdToImage(CONST EFI_HII_FONT_PROTOCOL *, EFI_HII_OUT_FLAGS Flags, EFI_HII_HANDLE PackageList,
                                  EFI_STRING_ID StringId, CONST CHAR8 *Language,
                                  CONST EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                                  UINTN BltY, EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                                  UINTN *ColumnInfoArray) {
  if (!Blt) return EFI_INVALID_PARAMETER;
  if (!FindList(PackageList)) return EFI_NOT_FOUND;
  std::string language = Language ? std::string(Language) : PlatformLanguage();
  UINTN size = 0;
  CHAR16 probe = 0;
  EFI_STATUS status = gString.GetString(&gString, language.c_str(), PackageList, StringId, &probe, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  std::vector<CHAR16> text(size / sizeof(CHAR16) + 1, 0);
  status = gString.GetString(&gString, language.c_str(), PackageList, StringId, text.data(), &size, nullptr);
  if (EFI_ERROR(status)) return status;
  return RenderString(Flags, text.data(), StringInfo, Blt, BltX, BltY, RowInfoArray, RowInfoArraySize,
                      ColumnInfoArray);
}

EFI_STATUS EFIAPI GetGlyph(CONST EFI_HII_FONT_PROTOCOL *, CONST CHAR16 Char, CONST EFI_FONT_DISPLAY_INFO *StringInfo,
                           EFI_IMAGE_OUTPUT **Blt, UINTN *Baseline) {
  if (!Blt || *Blt) return EFI_INVALID_PARAMETER;
  const Glyph *g = console::FindGlyph(Char);
  EFI_STATUS status = EFI_SUCCESS;
  if (!g) {
    g = &BoxGlyph();
    status = EFI_WARN_UNKNOWN_GLYPH;
  }
  Colours colours = ColoursOf(StringInfo);
  auto *image = static_cast<EFI_IMAGE_OUTPUT *>(Pool(sizeof(EFI_IMAGE_OUTPUT)));
  if (!image) return EFI_OUT_OF_RESOURCES;
  image->Width = g->width;
  image->Height = kFontHeight;
  size_t pixels = static_cast<size_t>(g->width) * kFontHeight;
  image->Image.Bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Pool(pixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (!image->Image.Bitmap) {
    FreePoolBlock(image);
    return EFI_OUT_OF_RESOURCES;
  }
  DrawGlyph({image->Image.Bitmap, g->width, kFontHeight}, *g, 0, 0, colours, false);
  *Blt = image;
  if (Baseline) *Baseline = kBaseline;
  return status;
}

bool SameName(const CHAR16 *name, const char16_t *expected) {
  size_t i = 0;
  for (; expected[i]; ++i) {
    char16_t a = name[i], b = expected[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (a != b) return false;
  }
  return name[i] == 0;
}

EFI_STATUS EFIAPI GetFontInfo(CONST EFI_HII_FONT_PROTOCOL *, EFI_FONT_HANDLE *FontHandle,
                              CONST EFI_FONT_DISPLAY_INFO *StringInfoIn, EFI_FONT_DISPLAY_INFO **StringInfoOut,
                              CONST EFI_STRING String) {
  // Only the system font exists: a search that already returned it finds nothing more.
  if (FontHandle && *FontHandle) return EFI_NOT_FOUND;
  if (StringInfoIn) {
    EFI_FONT_INFO_MASK mask = StringInfoIn->FontInfoMask;
    if (((mask & EFI_FONT_INFO_SYS_FONT) && (mask & EFI_FONT_INFO_ANY_FONT)) ||
        ((mask & EFI_FONT_INFO_SYS_SIZE) && (mask & EFI_FONT_INFO_ANY_SIZE)) ||
        ((mask & EFI_FONT_INFO_SYS_STYLE) && (mask & EFI_FONT_INFO_ANY_STYLE)))
      return EFI_INVALID_PARAMETER;
    const EFI_FONT_INFO &want = StringInfoIn->FontInfo;
    bool nameOk = (mask & (EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_ANY_FONT)) || SameName(want.FontName, kSystemFontName);
    bool sizeOk = (mask & (EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_ANY_SIZE | EFI_FONT_INFO_RESIZE)) ||
                  want.FontSize == kFontHeight;
    bool styleOk = (mask & (EFI_FONT_INFO_SYS_STYLE | EFI_FONT_INFO_ANY_STYLE | EFI_FONT_INFO_RESTYLE)) ||
                   want.FontStyle == EFI_HII_FONT_STYLE_NORMAL;
    if (!nameOk || !sizeOk || !styleOk) return EFI_NOT_FOUND;
  }
  if (String)
    for (const CHAR16 *p = String; *p; ++p)
      if (!console::FindGlyph(*p)) return EFI_NOT_FOUND;

  if (StringInfoOut) {
    size_t size = sizeof(EFI_FONT_DISPLAY_INFO) + sizeof(kSystemFontName);
    auto *out = static_cast<EFI_FONT_DISPLAY_INFO *>(Pool(size));
    if (!out) return EFI_OUT_OF_RESOURCES;
    Colours colours = ColoursOf(StringInfoIn);
    out->ForegroundColor = colours.fore;
    out->BackgroundColor = colours.back;
    out->FontInfoMask = StringInfoIn ? StringInfoIn->FontInfoMask : 0;
    out->FontInfo.FontStyle = EFI_HII_FONT_STYLE_NORMAL;
    out->FontInfo.FontSize = kFontHeight;
    std::memcpy(out->FontInfo.FontName, kSystemFontName, sizeof(kSystemFontName));
    *StringInfoOut = out;
  }
  if (FontHandle) *FontHandle = SystemFontHandle();
  return EFI_SUCCESS;
}

}  // namespace

EFI_HII_FONT_PROTOCOL gHiiFontProtocol = {StringToImage, StringIdToImage, GetGlyph, GetFontInfo};

}  // namespace emu::hii::internal
