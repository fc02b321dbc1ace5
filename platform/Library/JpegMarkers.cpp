// The marker walk of the JPEG decoders: segments are followed by their own lengths from SOI to
// the start of the scan, every read checked against the image's bytes.
#include <string.h>

#include "platform/Library/BaseMemory.h"
#include "platform/Library/Jpeg.h"

namespace {

constexpr UINT8 kSoi = 0xD8, kEoi = 0xD9, kSof0 = 0xC0, kDht = 0xC4, kDqt = 0xDB, kDri = 0xDD, kSos = 0xDA;
constexpr UINTN kComponents = 3;

BOOLEAN IsRestartMarker(UINT8 Marker) { return Marker >= 0xD0 && Marker <= 0xD7; }

// Only baseline sequential Huffman coding is decoded: every other frame type, arithmetic
// conditioning, DNL, DHP, EXP and the reserved markers refuse the image.
BOOLEAN IsSkippedByLength(UINT8 Marker) { return (Marker >= 0xE0 && Marker <= 0xEF) || (Marker >= 0xF0 && Marker <= 0xFE); }

UINT16 ReadBigEndian16(CONST UINT8 *Bytes) { return (UINT16)(Bytes[0] << 8 | Bytes[1]); }

// SOF0 payload (after the length): precision, height, width, component count, then per
// component its id, sampling and quantisation selector.
EFI_STATUS ParseFrame(CONST UINT8 *Payload, UINTN Length, JPEG_IMAGE_INFO *Info) {
  if (Length < 6 || Payload[5] != kComponents || Length < 6 + 3 * kComponents) return EFI_UNSUPPORTED;
  Info->Height = ReadBigEndian16(Payload + 1);
  Info->Width = ReadBigEndian16(Payload + 3);
  for (UINTN i = 0; i < kComponents; ++i) Info->Sampling[i] = Payload[6 + 3 * i + 1];
  return EFI_SUCCESS;
}

// One or more Huffman tables, each measured before it is used.
EFI_STATUS ParseHuffmanTables(CONST UINT8 *Payload, UINTN Length, JPEG_IMAGE_INFO *Info) {
  for (UINTN at = 0; at < Length;) {
    const UINTN size = JpegHuffmanTableLength(Payload + at, Length - at);
    if (size == 0) return EFI_UNSUPPORTED;
    switch (Payload[at]) {
      case 0x00: Info->Huffman[JPEG_DC0] = Payload + at; break;
      case 0x01: Info->Huffman[JPEG_DC1] = Payload + at; break;
      case 0x10: Info->Huffman[JPEG_AC0] = Payload + at; break;
      case 0x11: Info->Huffman[JPEG_AC1] = Payload + at; break;
      default: break;  // other ids are not used
    }
    at += size;
  }
  return EFI_SUCCESS;
}

// One or more 8-bit quantisation tables of 64 values; 16-bit precision is refused.
EFI_STATUS ParseQuantTables(CONST UINT8 *Payload, UINTN Length, JPEG_IMAGE_INFO *Info) {
  for (UINTN at = 0; at < Length; at += 65) {
    if ((Payload[at] >> 4) != 0 || Length - at < 65) return EFI_UNSUPPORTED;
    if (Payload[at] <= 1) Info->Quant[Payload[at]] = Payload + at + 1;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS ParseJpegMarkers(CONST UINT8 *Data, UINTN Size, JPEG_IMAGE_INFO *Info) {
  if (Info == nullptr) return EFI_INVALID_PARAMETER;
  ZeroMem(Info, sizeof *Info);
  if (Data == nullptr || Size < 4 || Data[0] != 0xFF || Data[1] != kSoi) return EFI_UNSUPPORTED;
  BOOLEAN frame = FALSE, scan = FALSE;
  for (UINTN at = 2; !scan;) {
    if (Size - at < 2 || Data[at] != 0xFF) return EFI_UNSUPPORTED;
    const UINT8 marker = Data[at + 1];
    // Markers without a length.
    if (marker == kSoi || IsRestartMarker(marker)) {
      at += 2;
      continue;
    }
    if (marker == kEoi) break;
    if (marker != kSof0 && marker != kDht && marker != kDqt && marker != kDri && marker != kSos &&
        !IsSkippedByLength(marker))
      return EFI_UNSUPPORTED;
    if (Size - at < 4) return EFI_UNSUPPORTED;
    const UINTN length = ReadBigEndian16(Data + at + 2);
    if (length < 2 || Size - at - 2 < length) return EFI_UNSUPPORTED;
    CONST UINT8 *payload = Data + at + 4;
    const UINTN payloadLength = length - 2;
    EFI_STATUS status = EFI_SUCCESS;
    switch (marker) {
      case kSof0:
        status = ParseFrame(payload, payloadLength, Info);
        frame = TRUE;
        break;
      case kDht: status = ParseHuffmanTables(payload, payloadLength, Info); break;
      case kDqt: status = ParseQuantTables(payload, payloadLength, Info); break;
      case kDri:
        if (payloadLength != 2) return EFI_UNSUPPORTED;
        Info->RestartInterval = ReadBigEndian16(payload);
        break;
      case kSos:
        // A three-component scan; the entropy-coded data follows the header's own length.
        if (payloadLength < 1 || payload[0] != kComponents || payloadLength != 1 + 2 * kComponents + 3)
          return EFI_UNSUPPORTED;
        Info->ScanOffset = at + 2 + length;
        scan = TRUE;
        break;
      default:
        if (marker == 0xE0 && payloadLength >= 5 && memcmp(payload, "JFIF", 5) == 0) Info->Jfif = TRUE;
        break;
    }
    if (EFI_ERROR(status)) return status;
    at += 2 + length;
  }
  if (!frame || !scan || Info->Width == 0 || Info->Height == 0 || Info->Width > JPEG_MAX_SIDE ||
      Info->Height > JPEG_MAX_SIDE)
    return EFI_UNSUPPORTED;
  for (CONST UINT8 *table : Info->Quant)
    if (table == nullptr) return EFI_UNSUPPORTED;
  for (CONST UINT8 *table : Info->Huffman)
    if (table == nullptr) return EFI_UNSUPPORTED;
  return EFI_SUCCESS;
}

BOOLEAN JpegSamplingSupported(CONST JPEG_IMAGE_INFO *Info, UINTN *McuSide) {
  if (Info->Sampling[1] != 0x11 || Info->Sampling[2] != 0x11) return FALSE;
  if (Info->Sampling[0] == 0x11) *McuSide = 8;
  else if (Info->Sampling[0] == 0x22) *McuSide = 16;
  else return FALSE;
  return TRUE;
}
