// The graphics library's image decoders: a decoder reads an encoded image from a stream into a
// new 32-bit ARGB bitmap. CreateImageDecoder picks one by the stream's first bytes. Images are
// outside input: a decoder refuses what it cannot read in full and never reads past the stream.
#pragma once

#include "gui/Graphics.h"
#include "gui/Stream.h"

// Format numbers of GetFormat.
#define IMAGE_FORMAT_BMP 1
#define IMAGE_FORMAT_JPEG 4
#define IMAGE_FORMAT_PNG 5

// Largest side a decoder accepts.
#define IMAGE_MAX_SIDE 8192
// Largest encoded image read into memory.
#define IMAGE_MAX_FILE_BYTES (64u << 20)

class CImageDecoder : public CGuiObject {
 public:
  virtual ~CImageDecoder() {}
  virtual UINT32 GetFormat() const = 0;
  // The decoded image (its only reference is the caller's), or null; a bounds-only request
  // decodes fully too.
  CBitmap *Decode(CStream *Stream) { return Stream != nullptr ? OnDecode(Stream) : nullptr; }

  // Each output pixel stands for SampleSize x SampleSize pixels of the image (1: full size).
  INT32 mSampleSize = 1;
  BOOLEAN mDither = TRUE;

 protected:
  virtual CBitmap *OnDecode(CStream *Stream) = 0;
};

// A factory registered with the graphics library: a decoder for the stream, or null when the
// stream is not its format.
typedef CImageDecoder *(*IMAGE_DECODER_FACTORY)(CStream *Stream);
#define IMAGE_DECODER_FACTORY_SLOTS 4
// FALSE when every slot is taken.
BOOLEAN RegisterImageDecoderFactory(IMAGE_DECODER_FACTORY Factory);
VOID UnregisterImageDecoderFactory(IMAGE_DECODER_FACTORY Factory);

// The registered factories first, then JPEG by FF D8 FF, then PNG by its signature, else the BMP
// decoder; the stream is rewound after each probe. Null only when memory runs out or the stream
// cannot be rewound. The caller deletes the decoder.
CImageDecoder *CreateImageDecoder(CStream *Stream);

// The decoders (each decodes the stream from where it stands).
CImageDecoder *NewJpegDecoder();
CImageDecoder *NewPngDecoder();
CImageDecoder *NewBmpDecoder();
// PNG's eight-byte signature at the stream's position (read, not rewound).
BOOLEAN StreamHasPngSignature(CStream *Stream);
