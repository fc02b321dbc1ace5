// HII package formats (UEFI 2.x, "HII Protocols" package definitions): package list and
// package headers, string blocks, fonts, images, keyboard layouts, and the font and image
// records that the HII protocols exchange.
#pragma once

#include "platform/UefiTypes.h"
#include "platform/GraphicsPixel.h"

// A forward declaration is enough, since EFI_IMAGE_OUTPUT holds just a pointer to the protocol.
struct EFI_GRAPHICS_OUTPUT_PROTOCOL;

typedef UINT16 EFI_IMAGE_ID;
typedef UINT16 EFI_ANIMATION_ID;
typedef UINT32 EFI_HII_FONT_STYLE;

// Package types.
#define EFI_HII_PACKAGE_TYPE_ALL 0x00
// These values go in the Type byte of EFI_HII_PACKAGE_HEADER and decide which record to overlay on
// the package.
#define EFI_HII_PACKAGE_TYPE_GUID 0x01
#define EFI_HII_PACKAGE_FORMS 0x02
#define EFI_HII_PACKAGE_STRINGS 0x04
#define EFI_HII_PACKAGE_FONTS 0x05
#define EFI_HII_PACKAGE_IMAGES 0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS 0x07
#define EFI_HII_PACKAGE_DEVICE_PATH 0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT 0x09
#define EFI_HII_PACKAGE_ANIMATIONS 0x0a
// Closes a package list. It is a bare 4-byte header, and a walk that steps by HiiPackageLength
// stops here.
#define EFI_HII_PACKAGE_END 0xdf
#define EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN 0xe0
#define EFI_HII_PACKAGE_TYPE_SYSTEM_END 0xff

// Font styles.
#define EFI_HII_FONT_STYLE_NORMAL 0x00000000u
// Styles are bits and combine: bold italic is 0x3. Normal is the absence of bits, so it can be
// found by comparing with zero but not by masking.
#define EFI_HII_FONT_STYLE_BOLD 0x00000001u
#define EFI_HII_FONT_STYLE_ITALIC 0x00000002u
#define EFI_HII_FONT_STYLE_EMBOSS 0x00010000u
#define EFI_HII_FONT_STYLE_OUTLINE 0x00020000u
#define EFI_HII_FONT_STYLE_SHADOW 0x00040000u
#define EFI_HII_FONT_STYLE_UNDERLINE 0x00080000u
#define EFI_HII_FONT_STYLE_DBL_UNDER 0x00100000u

#pragma pack(push, 1)

// Packing to one byte lets the records from here to the pack(pop) be laid directly over package
// data; multi-byte fields may therefore sit at odd addresses. A list holding nothing but its end
// package has PackageLength 20 + 4 = 24.
typedef struct {
  EFI_GUID PackageListGuid;
  UINT32 PackageLength;  // this header included
} EFI_HII_PACKAGE_LIST_HEADER;

// Length:24 (header included) and Type:8 of the UEFI specification, kept as bytes; use the
// accessors below for the length.
typedef struct {
  // Low byte first, so the three bytes and Type together read as one little-endian 32-bit word
  // with Type on top.
  UINT8 Length[3];
  UINT8 Type;
} EFI_HII_PACKAGE_HEADER;

// GUID package: vendor data follows.
typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  // The GUID tells whose data follows; that data starts at offset 20.
  EFI_GUID Guid;
} EFI_HII_GUID_PACKAGE_HDR;

// Form package: IFR opcodes follow.
typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
} EFI_HII_FORM_PACKAGE_HDR;

// Device path package: one device path follows.
typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
} EFI_HII_DEVICE_PATH_PACKAGE_HDR;

// String package. The RFC 4646 language (ASCII, NUL-terminated) follows this fixed part;
// the string blocks start at StringInfoOffset.
typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  // Counts the fixed part and the language text. For "en-US" that is 46 + 6 = 52 bytes.
  UINT32 HdrSize;
  // Counted from the start of the package, not from the end of this record.
  UINT32 StringInfoOffset;
  // Initial window positions for decoding the SCSU strings of the package.
  CHAR16 LanguageWindow[16];
  // Id of a string in this same package that names the language for display.
  EFI_STRING_ID LanguageName;
} EFI_HII_STRING_PACKAGE_HDR;

// String blocks.
#define EFI_HII_SIBT_END 0x00
// String ids are not stored. A reader counts from 1 while walking the blocks, so adding or
// removing a block in the middle renumbers each string after it.
#define EFI_HII_SIBT_STRING_SCSU 0x10
#define EFI_HII_SIBT_STRING_SCSU_FONT 0x11
#define EFI_HII_SIBT_STRINGS_SCSU 0x12
#define EFI_HII_SIBT_STRINGS_SCSU_FONT 0x13
#define EFI_HII_SIBT_STRING_UCS2 0x14
#define EFI_HII_SIBT_STRING_UCS2_FONT 0x15
#define EFI_HII_SIBT_STRINGS_UCS2 0x16
#define EFI_HII_SIBT_STRINGS_UCS2_FONT 0x17
#define EFI_HII_SIBT_DUPLICATE 0x20
// The numbering runs against the width: 0x21 carries a 16-bit count and 0x22 an 8-bit one.
#define EFI_HII_SIBT_SKIP2 0x21
#define EFI_HII_SIBT_SKIP1 0x22
#define EFI_HII_SIBT_EXT1 0x30
#define EFI_HII_SIBT_EXT2 0x31
#define EFI_HII_SIBT_EXT4 0x32
// Appears as BlockType2 inside an EXT2 block, not as a leading BlockType; see
// EFI_HII_SIBT_FONT_BLOCK.
#define EFI_HII_SIBT_FONT 0x40

typedef struct {
  UINT8 BlockType;
} EFI_HII_STRING_BLOCK;

// The string records carry their fixed part; the text (NUL-terminated SCSU bytes or UCS-2,
// one or StringCount of them) follows.
typedef struct {
  EFI_HII_STRING_BLOCK Header;
} EFI_HII_SIBT_STRING_SCSU_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  // Refers to the FontId that a font block of the package defines.
  UINT8 FontIdentifier;
} EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  // Sits at offset 1, hence unaligned. The block uses up this many consecutive string ids.
  UINT16 StringCount;
} EFI_HII_SIBT_STRINGS_SCSU_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  UINT16 StringCount;
} EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
} EFI_HII_SIBT_STRING_UCS2_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
} EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT16 StringCount;
} EFI_HII_SIBT_STRINGS_UCS2_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  UINT16 StringCount;
} EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  // The id whose text is repeated. The block itself still takes one new id.
  EFI_STRING_ID StringId;
} EFI_HII_SIBT_DUPLICATE_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  // Ids passed over without a string. With the next id at 5 and a count of 3, the following string
  // gets id 8.
  UINT8 SkipCount;
} EFI_HII_SIBT_SKIP1_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT16 SkipCount;
} EFI_HII_SIBT_SKIP2_BLOCK;

// Extended blocks: Length counts the whole block.
typedef struct {
  // Because Length includes these leading bytes, a reader can step over a BlockType2 it does not
  // know. The three forms differ in the width of Length alone, which caps an EXT1 block at 255
  // bytes.
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT8 Length;
} EFI_HII_SIBT_EXT1_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
} EFI_HII_SIBT_EXT2_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
} EFI_HII_SIBT_EXT4_BLOCK;

// Font name (NUL-terminated UCS-2) follows.
typedef struct {
  // The fixed part is 4 + 1 + 2 + 4 = 11 bytes. A four-character name adds (4 + 1) * 2 = 10, so
  // Header.Length is 21.
  EFI_HII_SIBT_EXT2_BLOCK Header;
  UINT8 FontId;
  UINT16 FontSize;
  EFI_HII_FONT_STYLE FontStyle;
} EFI_HII_SIBT_FONT_BLOCK;

// Simple font package: narrow glyphs, then wide glyphs.
#define EFI_GLYPH_HEIGHT 19
// Eight pixels make one byte per row, so a glyph column is EFI_GLYPH_HEIGHT bytes long.
#define EFI_GLYPH_WIDTH 8
// Bits of the Attributes field in the two glyph records below.
#define EFI_GLYPH_NON_SPACING 0x01
#define EFI_GLYPH_WIDE 0x02

// The counts locate the wide glyphs, which start at 8 + 22 * NumberOfNarrowGlyphs. Two narrow
// glyphs and one wide one make a package of 8 + 44 + 44 = 96 bytes.
typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  UINT16 NumberOfNarrowGlyphs;
  UINT16 NumberOfWideGlyphs;
} EFI_HII_SIMPLE_FONT_PACKAGE_HDR;

typedef struct {
  // The character that the glyph draws, despite the field's name.
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
} EFI_NARROW_GLYPH;

typedef struct {
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  // Left half of a 16-pixel-wide glyph; GlyphCol2 is the right half.
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
  UINT8 GlyphCol2[EFI_GLYPH_HEIGHT];
  // Brings the record to 2 + 1 + 19 + 19 + 3 = 44 bytes, twice the size of a narrow glyph.
  UINT8 Pad[3];
} EFI_WIDE_GLYPH;

// Font package. The font family (NUL-terminated UCS-2) follows; the glyph blocks start at
// GlyphBlockOffset.
typedef struct {
  UINT16 Width;
  UINT16 Height;
  // The offsets and the advance are signed, so a glyph may reach outside its nominal cell.
  INT16 OffsetX;
  INT16 OffsetY;
  INT16 AdvanceX;
} EFI_HII_GLYPH_INFO;

typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  // Counts the fixed 26 bytes and the family name with its terminator.
  UINT32 HdrSize;
  UINT32 GlyphBlockOffset;
  // Also serves as the default cell for the glyph blocks that carry none, until a DEFAULTS block
  // replaces it.
  EFI_HII_GLYPH_INFO Cell;
  EFI_HII_FONT_STYLE FontStyle;
} EFI_HII_FONT_PACKAGE_HDR;

#define EFI_HII_GIBT_END 0x00
// Character codes are implicit, as string ids are: the count starts at 1, and glyph, duplicate and
// skip blocks move it on.
#define EFI_HII_GIBT_GLYPH 0x10
#define EFI_HII_GIBT_GLYPHS 0x11
#define EFI_HII_GIBT_GLYPH_DEFAULT 0x12
#define EFI_HII_GIBT_GLYPHS_DEFAULT 0x13
#define EFI_HII_GIBT_GLYPH_VARIABILITY 0x14
#define EFI_HII_GIBT_DUPLICATE 0x20
#define EFI_HII_GIBT_SKIP2 0x21
#define EFI_HII_GIBT_SKIP1 0x22
#define EFI_HII_GIBT_DEFAULTS 0x23
#define EFI_HII_GIBT_EXT1 0x30
#define EFI_HII_GIBT_EXT2 0x31
#define EFI_HII_GIBT_EXT4 0x32

typedef struct {
  UINT8 BlockType;
} EFI_HII_GLYPH_BLOCK;

typedef struct {
  EFI_HII_GLYPH_BLOCK Header;
  // Replaces the default cell for the GLYPH_DEFAULT and GLYPHS_DEFAULT blocks that come after it.
  EFI_HII_GLYPH_INFO Cell;
} EFI_HII_GIBT_DEFAULTS_BLOCK;

// Bitmap rows (each padded to a byte) follow the glyph records.
typedef struct {
  EFI_HII_GLYPH_BLOCK Header;
  // Needed to find the end of the block. A 10 by 12 glyph has 2 bytes per row and 24 bytes of
  // bitmap, so the block takes 11 + 24 = 35 bytes.
  EFI_HII_GLYPH_INFO Cell;
} EFI_HII_GIBT_GLYPH_BLOCK;

typedef struct {
  EFI_HII_GLYPH_BLOCK Header;
  EFI_HII_GLYPH_INFO Cell;
  // Number of glyphs for consecutive characters, which share the one Cell and so have bitmaps of
  // equal size.
  UINT16 Count;
} EFI_HII_GIBT_GLYPHS_BLOCK;

typedef struct {
  // Has no cell of its own; the bitmap's size comes from the default cell in force at this point.
  EFI_HII_GLYPH_BLOCK Header;
} EFI_HII_GIBT_GLYPH_DEFAULT_BLOCK;

typedef struct {
  EFI_HII_GLYPH_BLOCK Header;
  UINT16 Count;
} EFI_HII_GIBT_GLYPHS_DEFAULT_BLOCK;

typedef struct {
  EFI_HII_GLYPH_BLOCK Header;
  // An existing character whose glyph is reused for the current one.
  CHAR16 CharValue;
} EFI_HII_GIBT_DUPLICATE_BLOCK;

typedef struct {
  EFI_HII_GLYPH_BLOCK Header;
  UINT8 SkipCount;
} EFI_HII_GIBT_SKIP1_BLOCK;

typedef struct {
  EFI_HII_GLYPH_BLOCK Header;
  UINT16 SkipCount;
} EFI_HII_GIBT_SKIP2_BLOCK;

typedef struct {
  EFI_HII_GLYPH_BLOCK Header;
  UINT8 BlockType2;
  UINT8 Length;
} EFI_HII_GIBT_EXT1_BLOCK;

typedef struct {
  EFI_HII_GLYPH_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
} EFI_HII_GIBT_EXT2_BLOCK;

typedef struct {
  EFI_HII_GLYPH_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
} EFI_HII_GIBT_EXT4_BLOCK;

// Image package.
typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  // Both offsets count from the start of the package, and zero means that the part is absent.
  UINT32 ImageInfoOffset;
  UINT32 PaletteInfoOffset;
} EFI_HII_IMAGE_PACKAGE_HDR;

#define EFI_HII_IIBT_END 0x00
#define EFI_HII_IIBT_IMAGE_1BIT 0x10
// The _TRANS types have the same layout as their opaque partners, so the block type alone marks
// transparency.
#define EFI_HII_IIBT_IMAGE_1BIT_TRANS 0x11
#define EFI_HII_IIBT_IMAGE_4BIT 0x12
#define EFI_HII_IIBT_IMAGE_4BIT_TRANS 0x13
#define EFI_HII_IIBT_IMAGE_8BIT 0x14
#define EFI_HII_IIBT_IMAGE_8BIT_TRANS 0x15
#define EFI_HII_IIBT_IMAGE_24BIT 0x16
#define EFI_HII_IIBT_IMAGE_24BIT_TRANS 0x17
#define EFI_HII_IIBT_IMAGE_JPEG 0x18
#define EFI_HII_IIBT_IMAGE_PNG 0x19
#define EFI_HII_IIBT_DUPLICATE 0x20
#define EFI_HII_IIBT_SKIP2 0x21
#define EFI_HII_IIBT_SKIP1 0x22
#define EFI_HII_IIBT_EXT1 0x30
#define EFI_HII_IIBT_EXT2 0x31
#define EFI_HII_IIBT_EXT4 0x32

typedef struct {
  UINT8 BlockType;
} EFI_HII_IMAGE_BLOCK;

// Three bytes in blue, green, red order. It lacks the fourth byte of
// EFI_GRAPHICS_OUTPUT_BLT_PIXEL, so pixels must be converted one by one.
typedef struct {
  UINT8 b;
  UINT8 g;
  UINT8 r;
} EFI_HII_RGB_PIXEL;

// Pixel data (rows padded to a byte for 1, 4 and 8 bits per pixel) follows each base.
typedef struct {
  // Width is in pixels, not bytes. A row of 13 pixels takes 2 bytes at 1 bit per pixel, 7 at 4
  // bits, 13 at 8 bits and 39 at 24 bits.
  UINT16 Width;
  UINT16 Height;
} EFI_HII_IIBT_IMAGE_BASE;
typedef EFI_HII_IIBT_IMAGE_BASE EFI_HII_IIBT_IMAGE_1BIT_BASE;
typedef EFI_HII_IIBT_IMAGE_BASE EFI_HII_IIBT_IMAGE_4BIT_BASE;
typedef EFI_HII_IIBT_IMAGE_BASE EFI_HII_IIBT_IMAGE_8BIT_BASE;
typedef EFI_HII_IIBT_IMAGE_BASE EFI_HII_IIBT_IMAGE_24BIT_BASE;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  // Counts from 1 through the palettes at PaletteInfoOffset. They vary in size, so a reader has to
  // step through those before it.
  UINT8 PaletteIndex;
  EFI_HII_IIBT_IMAGE_1BIT_BASE Bitmap;
} EFI_HII_IIBT_IMAGE_1BIT_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 PaletteIndex;
  EFI_HII_IIBT_IMAGE_4BIT_BASE Bitmap;
} EFI_HII_IIBT_IMAGE_4BIT_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 PaletteIndex;
  EFI_HII_IIBT_IMAGE_8BIT_BASE Bitmap;
} EFI_HII_IIBT_IMAGE_8BIT_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  // Colours are stored directly, so there is no palette index and the base sits one byte earlier
  // than in the indexed blocks.
  EFI_HII_IIBT_IMAGE_24BIT_BASE Bitmap;
} EFI_HII_IIBT_IMAGE_24BIT_BLOCK;

// JPEG or PNG file data of Size bytes follows.
typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  // Counts the file data alone; the next block is 5 + Size bytes after this one.
  UINT32 Size;
} EFI_HII_IIBT_JPEG_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  UINT32 Size;
} EFI_HII_IIBT_PNG_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  // The id of the image to repeat; the block takes one new id, as with strings.
  EFI_IMAGE_ID ImageId;
} EFI_HII_IIBT_DUPLICATE_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 SkipCount;
} EFI_HII_IIBT_SKIP1_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  UINT16 SkipCount;
} EFI_HII_IIBT_SKIP2_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  // Extended image blocks follow the same rule as the string ones: Length counts the entire block.
  UINT8 BlockType2;
  UINT8 Length;
} EFI_HII_IIBT_EXT1_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
} EFI_HII_IIBT_EXT2_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
} EFI_HII_IIBT_EXT4_BLOCK;

// Palette information: PaletteCount palettes, each {UINT16 PaletteSize; RGB pixels}.
typedef struct {
  UINT16 PaletteCount;
} EFI_HII_IMAGE_PALETTE_INFO_HEADER;

typedef struct {
  // In bytes, not colours: 16 colours make 48, and the next palette starts 2 + 48 = 50 bytes
  // further on.
  UINT16 PaletteSize;
} EFI_HII_IMAGE_PALETTE_INFO;

// Keyboard layout package: LayoutCount layouts follow.
typedef UINT32 EFI_KEY;  // EFI_KEY enumeration of the UEFI specification (EfiKeyLCtrl = 0 ...)

// The four characters are the results of one physical key under the Shift and AltGr combinations.
typedef struct {
  EFI_KEY Key;
  CHAR16 Unicode;
  CHAR16 ShiftedUnicode;
  CHAR16 AltGrUnicode;
  CHAR16 ShiftedAltGrUnicode;
  UINT16 Modifier;
  // Holds the EFI_AFFECTED_BY_ bits below, which tell which shift and lock states change the key's
  // result.
  UINT16 AffectedAttribute;
} EFI_KEY_DESCRIPTOR;

#define EFI_AFFECTED_BY_STANDARD_SHIFT 0x0001
#define EFI_AFFECTED_BY_CAPS_LOCK 0x0002
#define EFI_AFFECTED_BY_NUM_LOCK 0x0004

typedef struct {
  EFI_HII_PACKAGE_HEADER Header;
  UINT16 LayoutCount;
} EFI_HII_KEYBOARD_PACKAGE_HDR;

// DescriptorCount EFI_KEY_DESCRIPTORs follow, then the description strings.
typedef struct {
  // Size of this layout, used to step to the next one.
  UINT16 LayoutLength;
  EFI_GUID Guid;
  // Counts from the start of this layout record. With 100 descriptors the strings can begin at 23
  // + 100 * 16 = 1623.
  UINT32 LayoutDescriptorStringOffset;
  UINT8 DescriptorCount;
} EFI_HII_KEYBOARD_LAYOUT;

#pragma pack(pop)

// Records that the HII Font and Image protocols exchange; natural alignment.
typedef UINT32 EFI_FONT_INFO_MASK;

// The SYS bits take a property from the system default instead of the record; the ANY bits let a
// font match whatever its value for that property.
#define EFI_FONT_INFO_SYS_FONT 0x00000001u
#define EFI_FONT_INFO_SYS_SIZE 0x00000002u
#define EFI_FONT_INFO_SYS_STYLE 0x00000004u
#define EFI_FONT_INFO_SYS_FORE_COLOR 0x00000010u
#define EFI_FONT_INFO_SYS_BACK_COLOR 0x00000020u
#define EFI_FONT_INFO_RESIZE 0x00001000u
#define EFI_FONT_INFO_RESTYLE 0x00002000u
#define EFI_FONT_INFO_ANY_FONT 0x00010000u
#define EFI_FONT_INFO_ANY_SIZE 0x00020000u
#define EFI_FONT_INFO_ANY_STYLE 0x00040000u

// FontName is NUL-terminated and may run past the declared element.
typedef struct {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize;
  // The declared element already holds one character. A five-character name needs 6 + (5 + 1) * 2
  // = 18 bytes in all.
  CHAR16 FontName[1];
} EFI_FONT_INFO;

typedef struct {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ForegroundColor;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL BackgroundColor;
  EFI_FONT_INFO_MASK FontInfoMask;
  // Has to stay last, because the font name runs on past the end of the record.
  EFI_FONT_INFO FontInfo;
} EFI_FONT_DISPLAY_INFO;

typedef struct {
  UINT16 Width;
  UINT16 Height;
  // Nothing in the record tells which member is valid; the flags of the drawing call decide.
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
    struct EFI_GRAPHICS_OUTPUT_PROTOCOL *Screen;
  } Image;
} EFI_IMAGE_OUTPUT;

typedef struct {
  UINTN StartIndex;
  UINTN EndIndex;
  UINTN LineHeight;
  UINTN LineWidth;
  UINTN BaselineOffset;
} EFI_HII_ROW_INFO;

#define EFI_IMAGE_TRANSPARENT 0x00000001u

typedef struct {
  UINT32 Flags;
  UINT16 Width;
  UINT16 Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
} EFI_IMAGE_INPUT;

static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20);
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4);
static_assert(sizeof(EFI_HII_STRING_PACKAGE_HDR) == 46);
static_assert(sizeof(EFI_HII_SIBT_FONT_BLOCK) == 11);
static_assert(sizeof(EFI_HII_SIBT_EXT4_BLOCK) == 6);
static_assert(sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 8);
static_assert(sizeof(EFI_NARROW_GLYPH) == 22);
static_assert(sizeof(EFI_WIDE_GLYPH) == 44);
static_assert(sizeof(EFI_HII_FONT_PACKAGE_HDR) == 26);
static_assert(sizeof(EFI_HII_GIBT_GLYPHS_BLOCK) == 13);
static_assert(sizeof(EFI_HII_IMAGE_PACKAGE_HDR) == 12);
static_assert(sizeof(EFI_HII_IIBT_IMAGE_24BIT_BLOCK) == 5);
static_assert(sizeof(EFI_HII_IIBT_IMAGE_8BIT_BLOCK) == 6);
static_assert(sizeof(EFI_KEY_DESCRIPTOR) == 16);
static_assert(sizeof(EFI_HII_KEYBOARD_LAYOUT) == 23);
static_assert(sizeof(EFI_FONT_INFO) == 8);
static_assert(sizeof(EFI_FONT_DISPLAY_INFO) == 20);
// This size and the next one assume 8-byte pointers and an 8-byte UINTN.
static_assert(sizeof(EFI_IMAGE_OUTPUT) == 16);
static_assert(sizeof(EFI_HII_ROW_INFO) == 40);

// Package header accessors.
static inline UINT32 HiiPackageLength(const EFI_HII_PACKAGE_HEADER *Header) {
  // Bytes 0x34, 0x12, 0x00 give 0x1234. Assembling from single bytes needs no alignment and keeps
  // Type out of the result.
  return (UINT32)Header->Length[0] | ((UINT32)Header->Length[1] << 8) | ((UINT32)Header->Length[2] << 16);
}
// Leaves Type untouched, so it must be set separately. Bits above the 24th are dropped: 0x01000004
// would be stored as 4, so the length has to stay within EFI_HII_PACKAGE_MAX_LENGTH.
static inline void HiiSetPackageLength(EFI_HII_PACKAGE_HEADER *Header, UINT32 Length) {
  Header->Length[0] = (UINT8)Length;
  Header->Length[1] = (UINT8)(Length >> 8);
  Header->Length[2] = (UINT8)(Length >> 16);
}
#define EFI_HII_PACKAGE_MAX_LENGTH 0x00ffffffu
