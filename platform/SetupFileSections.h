// Sub-type GUIDs of freeform sections of the setup driver's own firmware file that the firmware
// build puts there besides the compiled setup data: the fonts that the toolkit opens as its
// built-in files.
#pragma once

#include "platform/UefiTypes.h"

// "DroidSans.ttf", the default face of the graphical screens.
inline constexpr EFI_GUID gSetupDefaultFontSectionGuid = {
    0x5e1b0c2a, 0x7d43, 0x4f18, {0xa6, 0x9e, 0x21, 0xc4, 0x8b, 0x3d, 0x70, 0x5f}};
// "DroidSansFallback.ttf", the face of the characters the default face lacks (CJK).
inline constexpr EFI_GUID gSetupFallbackFontSectionGuid = {
    0x5e1b0c2b, 0x7d43, 0x4f18, {0xa6, 0x9e, 0x21, 0xc4, 0x8b, 0x3d, 0x70, 0x5f}};
// "NanumGothic.ttf", the face of the Hangul that the fallback face lacks.
inline constexpr EFI_GUID gSetupHangulFontSectionGuid = {
    0x5e1b0c2c, 0x7d43, 0x4f18, {0xa6, 0x9e, 0x21, 0xc4, 0x8b, 0x3d, 0x70, 0x5f}};
