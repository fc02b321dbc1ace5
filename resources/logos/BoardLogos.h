// The emulated board's pictures (resources/logos): file bytes and sizes.
#pragma once

extern const unsigned char kBoardQuietBootLogo[];   // baseline JPEG, 640 x 320
extern const unsigned long long kBoardQuietBootLogoSize;
extern const unsigned char kBoardTextScreenLogo[];  // BMP, 8 bits a pixel, 232 x 57
extern const unsigned long long kBoardTextScreenLogoSize;
extern const unsigned char kBoardPromptImage[];     // BMP, 4 bits a pixel, 1280 x 64
extern const unsigned long long kBoardPromptImageSize;
extern const unsigned char kBoardBadge[];           // BMP, 24 bits a pixel, 480 x 48
extern const unsigned long long kBoardBadgeSize;
