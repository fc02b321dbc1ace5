// The byte streams that the image decoders and font loading read: the graphics library's
// stream interface, over memory or over a file (gui/FileStream.h).
#pragma once

#include "gui/GuiPlatform.h"

class CStream : public CGuiObject {
 public:
  virtual ~CStream() {}
  // Reads Size bytes into Buffer; the number read (a file stream reads all or nothing).
  virtual UINTN Read(VOID *Buffer, UINTN Size) = 0;
  // Skips Size bytes; the number skipped (0 when they are not there).
  virtual UINTN Skip(UINTN Size) = 0;
  // Back to the first byte; FALSE when the stream cannot go back (it is then closed).
  virtual BOOLEAN Rewind() = 0;
  virtual UINTN GetLength() = 0;
  virtual UINTN GetPosition() = 0;
};

// Over bytes that the caller keeps alive for the stream's life.
class CMemoryStream : public CStream {
 public:
  CMemoryStream(CONST VOID *Data, UINTN Size) : mData((CONST UINT8 *)Data), mSize(Data != nullptr ? Size : 0) {}
  UINTN Read(VOID *Buffer, UINTN Size) override;
  UINTN Skip(UINTN Size) override;
  BOOLEAN Rewind() override {
    mPosition = 0;
    return TRUE;
  }
  UINTN GetLength() override { return mSize; }
  UINTN GetPosition() override { return mPosition; }
  CONST UINT8 *GetData() const { return mData; }

 private:
  CONST UINT8 *mData;
  UINTN mSize;
  UINTN mPosition = 0;
};

// Reads the whole rest of the stream into pool memory (the caller frees it): null when the
// stream is empty, longer than MaxSize or cannot be read.
UINT8 *ReadWholeStream(CStream *Stream, UINTN MaxSize, UINTN *Size);
