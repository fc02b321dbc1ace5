// CJpegDecoder: the toolkit's baseline JPEG decoder over the system's JPEG core
// (platform/Library/Jpeg.h). It reads JFIF images with three components sampled 4:4:4 or 4:2:0
// into 24-bit RGB rows of both sides padded to 16, which the scaled row sampler turns into an
// opaque bitmap. Refused: other coding processes and samplings, restart intervals, images
// without their JFIF mark, malformed data. One decode at a time (the decoder state is static).
#pragma once

#include "gui/ImageDecoder.h"

class CJpegDecoder : public CImageDecoder {
 public:
  UINT32 GetFormat() const override { return IMAGE_FORMAT_JPEG; }

 protected:
  CBitmap *OnDecode(CStream *Stream) override;
};

// Decodes the image's scan into Rgb (PaddedWidth x PaddedHeight x 3 bytes, zero-filled by the
// caller); FALSE for what the decoder refuses. Width and height are the frame's.
BOOLEAN DecodeJpegToRgb(CONST UINT8 *Data, UINTN Size, UINT8 *Rgb, UINTN PaddedWidth, UINTN PaddedHeight,
                        UINT16 *Width, UINT16 *Height);
