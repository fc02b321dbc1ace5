// The core of the system's baseline JPEG decoder, shared by the POST screen's decoder and the
// graphical toolkit's: the Huffman table builder, the 8-point inverse DCT and the colour
// conversion, the bounded walk over the marker segments, and the scan decoder.
//
// Only baseline sequential Huffman coding with three components is decoded, the luma sampled
// 1x1 (4:4:4) or 2x2 (4:2:0) and both chroma components 1x1. Every read stays inside the given
// bytes; corrupt entropy-coded data gives a garbled picture, never a failure. Allocation is the
// caller's: nothing here allocates or frees.
#pragma once

#include "platform/UefiTypes.h"

#define JPEG_MAX_SIDE 8192u
#define JPEG_HUFFMAN_MAX_CODES 256u
// {code length, code, symbol} triples and the terminating length word.
#define JPEG_HUFFMAN_TABLE_WORDS (3u * JPEG_HUFFMAN_MAX_CODES + 1u)
#define JPEG_HUFFMAN_END_LENGTH 17u
#define JPEG_HUFFMAN_FAST_BITS 9u

// Natural (row-major) index of each zig-zag position.
extern CONST UINT8 gJpegZigZag[64];

// Bytes of the DHT table at TableBytes (its class/id byte, the 16 code counts and the symbols),
// or 0 when it does not fit in Available bytes or its counts sum to more than 256.
UINTN JpegHuffmanTableLength(CONST UINT8 *TableBytes, UINTN Available);
// Writes one {length, code, symbol} triple per symbol of the DHT table at TableBytes (its
// class/id byte), in the file's order, with canonical codes (ITU-T T.81 Annex C), then the length
// word 17. Table has room for JPEG_HUFFMAN_TABLE_WORDS; the table must have been measured by
// JpegHuffmanTableLength. Returns 3 x the number of codes.
UINTN BuildHuffmanTable(UINT16 *Table, CONST UINT8 *TableBytes);
// One-dimensional 8-point inverse DCT in 14-bit fixed point on Values[0], Values[Stride], ...
// Values[7 x Stride], results halved. Rows (stride 1) then columns (stride 8) give the 8x8
// inverse DCT of JPEG (a lone DC coefficient F gives F / 8 everywhere).
VOID InverseDct8(INT16 *Values, UINTN Stride);
// Y, and Cb and Cr centred on 0, to red << 16 | green << 8 | blue, each clamped to 0-255.
UINT32 YCbCrToRgb(INT16 Y, INT16 Cb, INT16 Cr);

// Huffman table slots, as the class/id byte selects them.
#define JPEG_DC0 0
#define JPEG_DC1 1
#define JPEG_AC0 2
#define JPEG_AC1 3

// What the marker walk found. Table pointers point into the image bytes.
typedef struct {
  UINT16 Width;
  UINT16 Height;
  UINT8 Sampling[3];            // of components 1, 2 and 3 in SOF0 (0x11, 0x22, ...)
  CONST UINT8 *Quant[2];        // 64 values in zig-zag order for table ids 0 and 1
  CONST UINT8 *Huffman[4];      // DC0, DC1, AC0, AC1, from their class/id byte
  UINTN ScanOffset;             // first byte of the entropy-coded data
  UINT16 RestartInterval;       // 0: none
  BOOLEAN Jfif;                 // an APP0 segment starts "JFIF\0"
} JPEG_IMAGE_INFO;

// Walks the marker segments by their lengths from SOI to SOS. EFI_UNSUPPORTED for anything but a
// well-formed baseline image with three components: a bad signature or segment, a refused marker
// (other coding processes, arithmetic coding), a 16-bit quantisation table, a side of 0 or above
// JPEG_MAX_SIDE, a missing table of Q0, Q1, DC0, DC1, AC0 and AC1, SOF0 or SOS.
EFI_STATUS ParseJpegMarkers(CONST UINT8 *Data, UINTN Size, JPEG_IMAGE_INFO *Info);

// Sampling the scan decoder handles: TRUE with the minimum coded unit's side (8 or 16).
BOOLEAN JpegSamplingSupported(CONST JPEG_IMAGE_INFO *Info, UINTN *McuSide);

typedef struct {
  UINT16 Codes[JPEG_HUFFMAN_TABLE_WORDS];        // BuildHuffmanTable's triples
  UINT16 Fast[1u << JPEG_HUFFMAN_FAST_BITS];     // (length << 8) | symbol; 0: a longer code
  // Codes whose value bits fit in the fast bits too, for coefficients: value << 16 | run << 8 |
  // code and value length; 0: take the symbol path.
  INT32 FastValue[1u << JPEG_HUFFMAN_FAST_BITS];
  INT32 MinCode[JPEG_HUFFMAN_END_LENGTH + 1];    // per length, for codes beyond the fast bits
  INT32 MaxCode[JPEG_HUFFMAN_END_LENGTH + 1];    // -1: none of that length
  INT32 FirstIndex[JPEG_HUFFMAN_END_LENGTH + 1];
  UINT8 Symbols[JPEG_HUFFMAN_MAX_CODES];
} JPEG_HUFFMAN_DECODER;

// Decoder state. One decode at a time per instance; InstallJpegTables and DecodeJpegScan reset
// everything an image uses.
typedef struct {
  JPEG_HUFFMAN_DECODER Huffman[4];
  UINT8 Quant[2][64];
  CONST UINT8 *Data;
  UINTN Size;
  UINTN Position;               // next byte of the scan
  UINT64 Bits;                  // bit buffer, next bit in bit 63
  UINT32 BitCount;
  BOOLEAN MarkerPending;        // the reader stopped at a restart marker
  UINT16 RestartInterval;
  INT16 Predictor[3];
  INT16 Blocks[6][64];          // four luma blocks, Cb, Cr, in natural order
} JPEG_DECODER;

typedef enum {
  JpegOutputBgrx32,             // 32-bit pixels, blue in byte 0; byte 3 is not written
  JpegOutputRgb24               // 3 bytes a pixel: red, green, blue
} JPEG_OUTPUT_FORMAT;

// Installs the image's tables into the decoder (every table rebuilt).
VOID InstallJpegTables(JPEG_DECODER *Decoder, CONST JPEG_IMAGE_INFO *Info);
// Decodes the scan of the image that Info describes (from the same Data and Size) into Output,
// RowLength pixels a row and RowCount rows; pixels outside are not written. Luma uses table 0,
// DC0 and AC0, both chroma components table 1, DC1 and AC1. EFI_UNSUPPORTED for a sampling
// other than 4:4:4 and 4:2:0.
EFI_STATUS DecodeJpegScan(JPEG_DECODER *Decoder, CONST UINT8 *Data, UINTN Size, CONST JPEG_IMAGE_INFO *Info,
                          VOID *Output, JPEG_OUTPUT_FORMAT Format, UINTN RowLength, UINTN RowCount);
