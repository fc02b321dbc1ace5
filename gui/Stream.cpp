/*
 * Serves bytes from memory by moving a position that stays within the size, and drains the rest of
 * a stream into one pool block.
 */
#include "gui/Stream.h"

#include <string.h>

UINTN CMemoryStream::Read(VOID *Buffer, UINTN Size) {
  if (Size > mSize - mPosition) Size = mSize - mPosition;
  if (Buffer != nullptr && Size != 0) memcpy(Buffer, mData + mPosition, Size);
  mPosition += Size;
  return Size;
}

UINTN CMemoryStream::Skip(UINTN Size) {
  // Read shortens a request that is too long, but Skip refuses it: with 10 bytes left, asking for
  // 12 reads 10 but skips 0.
  if (Size > mSize - mPosition) return 0;
  mPosition += Size;
  return Size;
}

UINT8 *ReadWholeStream(CStream *Stream, UINTN MaxSize, UINTN *Size) {
  if (Stream == nullptr || Size == nullptr) return nullptr;
  UINTN length = Stream->GetLength(), position = Stream->GetPosition();
  // The first test keeps the unsigned subtractions from wrapping.
  if (position > length || length - position == 0 || length - position > MaxSize) return nullptr;
  UINTN count = length - position;
  UINT8 *bytes = (UINT8 *)GuiAllocateZeroPool(count);
  if (bytes == nullptr) return nullptr;
  if (Stream->Read(bytes, count) != count) {
    GuiFreePool(bytes);
    return nullptr;
  }
  *Size = count;
  return bytes;
}
