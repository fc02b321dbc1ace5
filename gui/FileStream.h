// The graphics library's file stream over CFile: how images and fonts are read from built-in
// files and from "file://" URLs.
#pragma once

#include "gui/File.h"
#include "gui/Stream.h"

class CFileStream : public CStream {
 public:
  // Null when the name does not open (CFile::OpenRead).
  static CFileStream *Open(CONST CHAR8 *Name);
  ~CFileStream() override;
  UINTN Read(VOID *Buffer, UINTN Size) override;
  UINTN Skip(UINTN Size) override;
  // A device file that cannot go back to its start is closed.
  BOOLEAN Rewind() override;
  UINTN GetLength() override { return mFile != nullptr ? mFile->GetSize() : 0; }
  UINTN GetPosition() override { return mFile != nullptr ? mFile->GetPosition() : 0; }

 private:
  CFileStream() {}
  CFile *mFile = nullptr;
};
