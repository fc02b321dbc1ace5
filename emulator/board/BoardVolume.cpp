/*
 * Packs the board's main firmware volume in memory: a driver file with the setup data, fonts and
 * name, then the shell, then the pictures, with the flags of MainVolumeContents deciding which
 * optional parts go in. BuildMainVolume does the packing afresh at each call.
 * BuiltMainVolumeContents and IsBuiltMainVolume describe and recognise the one set of contents
 * that is also built ahead of time, comparing the request and not the volume's bytes.
 */
#include "emulator/board/BoardVolume.h"

#include "SetupFonts.h"
#include "emulator/board/BoardImages.h"
#include "emulator/board/BoardSetupData.h"
#include "emulator/storage/BootImages.h"
#include "platform/PiFirmwareFile.h"
#include "platform/SetupFileSections.h"
#include "resources/logos/BoardLogos.h"
#include "tools/fv/FvBuilder.h"

namespace emu::board {

namespace {

const EFI_GUID kSetupDataSubtypeGuid = {0xFE612B72, 0x203C, 0x47B1, {0x85, 0x60, 0xA6, 0x6D, 0x94, 0x6E, 0xB3, 0x71}};

// The board's pictures as raw-section files.
void AddBoardLogoFiles(tools::FvBuilder &fv) {
  static const EFI_GUID kQuietBootLogo = {0x7BB28B99, 0x61BB, 0x11D5, {0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
  static const EFI_GUID kTextScreenLogo = {0x63819805, 0x67BB, 0x46EF, {0xAA, 0x8D, 0x15, 0x24, 0xA1, 0x9A, 0x01, 0xE4}};
  static const EFI_GUID kPromptImage = {0x88EAB212, 0xC64F, 0x4DE0, {0xB8, 0x3C, 0x0D, 0xBE, 0x61, 0x4E, 0xEA, 0xCC}};
  const struct {
    const EFI_GUID &guid;
    const unsigned char *bytes;
    unsigned long long size;
  } files[] = {{kQuietBootLogo, kBoardQuietBootLogo, kBoardQuietBootLogoSize},
               {kTextScreenLogo, kBoardTextScreenLogo, kBoardTextScreenLogoSize},
               {kPromptImage, kBoardPromptImage, kBoardPromptImageSize}};
  // Each picture becomes a file of its own, found by its GUID, with a copy of the linked-in bytes
  // as its one section.
  for (const auto &file : files)
    fv.AddFile(file.guid, EFI_FV_FILETYPE_FREEFORM)
        .AddSection(EFI_SECTION_RAW, std::vector<uint8_t>(file.bytes, file.bytes + file.size));
}

}  // namespace

std::vector<uint8_t> BuildMainVolume(const MainVolumeContents &contents) {
  tools::FvBuilder fv;
  // The driver's file holds megabytes of fonts that a start does not read: it asks for no data
  // checksum (its file checksum is the fixed one), so that no start sums them.
  auto &file = fv.AddFile(kDriverFileGuid, EFI_FV_FILETYPE_DRIVER).SetDataChecksum(false);
  // The sections keep the vector's order.
  for (const auto &[guid, bytes] : contents.extraSections) file.AddFreeformSubtypeGuidSection(guid, bytes);
  // Omission wins: with the flag set, supplied setupData is ignored. An empty vector selects the
  // board's own data, so it cannot be used to ask for an empty section.
  if (!contents.omitSetupDataSection)
    file.AddFreeformSubtypeGuidSection(kSetupDataSubtypeGuid,
                                       contents.setupData.empty() ? BuildBoardSetupData() : contents.setupData);
  // Each font is a linked-in array bounded by a start and an end symbol, and its size is their
  // difference.
  if (contents.builtInFonts) {
    file.AddFreeformSubtypeGuidSection(gSetupDefaultFontSectionGuid, kSetupDefaultFont,
                                       size_t(kSetupDefaultFontEnd - kSetupDefaultFont));
    file.AddFreeformSubtypeGuidSection(gSetupFallbackFontSectionGuid, kSetupFallbackFont,
                                       size_t(kSetupFallbackFontEnd - kSetupFallbackFont));
    file.AddFreeformSubtypeGuidSection(gSetupHangulFontSectionGuid, kSetupHangulFont,
                                       size_t(kSetupHangulFontEnd - kSetupHangulFont));
  }
  // "Setup" in UTF-16, low byte first, with its terminating zero: 6 characters, 12 bytes.
  file.AddSection(EFI_SECTION_USER_INTERFACE, {'S', 0, 'e', 0, 't', 0, 'u', 0, 'p', 0, 0, 0});
  // The built-in shell: a PE32 section with a small PE image that the image loader accepts.
  auto &shell = fv.AddFile(kShellFileGuid, EFI_FV_FILETYPE_APPLICATION);
  shell.AddSection(EFI_SECTION_PE32, storage::MakeFakePeImage());
  shell.AddUserInterfaceSection(u"Shell");
  if (contents.boardLogos) AddBoardLogoFiles(fv);
  if (contents.setupImages) AddSetupImageFiles(fv);
  return fv.Build();
}

// Only the fonts differ from the struct's defaults; the pictures are on already.
MainVolumeContents BuiltMainVolumeContents() {
  MainVolumeContents contents;
  contents.builtInFonts = true;
  return contents;
}

// Setup data equal to the board's own still counts as different, since only an empty vector stands
// for it. A field added to MainVolumeContents must be compared here too, or contents that differ
// in it would pass for the built volume.
bool IsBuiltMainVolume(const MainVolumeContents &contents) {
  const MainVolumeContents built = BuiltMainVolumeContents();
  return contents.setupData.empty() && contents.extraSections.empty() && built.extraSections.empty() &&
         contents.omitSetupDataSection == built.omitSetupDataSection && contents.builtInFonts == built.builtInFonts &&
         contents.boardLogos == built.boardLogos && contents.setupImages == built.setupImages;
}

}  // namespace emu::board
