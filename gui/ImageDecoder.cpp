/*
 * Chooses a decoder for a stream, first from a small table of registered factories, then from the
 * leading bytes. Factories are asked in slot order and the first decoder returned wins, so a
 * registered one takes precedence over the built-in formats. Probes consume bytes, so the stream
 * is rewound after each.
 */
#include "gui/ImageDecoder.h"

static IMAGE_DECODER_FACTORY mFactories[IMAGE_DECODER_FACTORY_SLOTS];

BOOLEAN RegisterImageDecoderFactory(IMAGE_DECODER_FACTORY Factory) {
  if (Factory == nullptr) return FALSE;
  // The whole table is searched before a free slot is taken: unregistering leaves gaps, and a
  // factory further on would otherwise be entered twice.
  for (IMAGE_DECODER_FACTORY &slot : mFactories)
    if (slot == Factory) return TRUE;
  for (IMAGE_DECODER_FACTORY &slot : mFactories)
    if (slot == nullptr) {
      slot = Factory;
      return TRUE;
    }
  return FALSE;
}

VOID UnregisterImageDecoderFactory(IMAGE_DECODER_FACTORY Factory) {
  for (IMAGE_DECODER_FACTORY &slot : mFactories)
    if (slot == Factory) slot = nullptr;
}

CImageDecoder *CreateImageDecoder(CStream *Stream) {
  if (Stream == nullptr) return nullptr;
  for (IMAGE_DECODER_FACTORY factory : mFactories) {
    if (factory == nullptr) continue;
    CImageDecoder *decoder = factory(Stream);
    if (!Stream->Rewind()) {
      delete decoder;
      return nullptr;
    }
    if (decoder != nullptr) return decoder;
  }
  UINT8 head[3] = {0, 0, 0};
  BOOLEAN jpeg = Stream->Read(head, 3) == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  if (!Stream->Rewind()) return nullptr;
  if (jpeg) return NewJpegDecoder();
  BOOLEAN png = StreamHasPngSignature(Stream);
  if (!Stream->Rewind()) return nullptr;
  return png ? NewPngDecoder() : NewBmpDecoder();
}
