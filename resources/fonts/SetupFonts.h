// The font files built into the emulator's firmware volume (resources/fonts): [start, End).
#pragma once

extern "C" const unsigned char kSetupDefaultFont[], kSetupDefaultFontEnd[];
extern "C" const unsigned char kSetupFallbackFont[], kSetupFallbackFontEnd[];
extern "C" const unsigned char kSetupHangulFont[], kSetupHangulFontEnd[];
