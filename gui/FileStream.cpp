/*
 * Adapts a CFile to the stream interface; the stream owns the file and closes it in its
 * destructor, or earlier when Rewind fails.
 */
#include "gui/FileStream.h"

CFileStream *CFileStream::Open(CONST CHAR8 *Name) {
  CFile *file = CFile::OpenRead(Name);
  if (file == nullptr) return nullptr;
  CFileStream *stream = new CFileStream();
  if (stream == nullptr) {
    file->Close();
    return nullptr;
  }
  stream->mFile = file;
  return stream;
}

CFileStream::~CFileStream() {
  if (mFile != nullptr) mFile->Close();
}

UINTN CFileStream::Read(VOID *Buffer, UINTN Size) {
  if (mFile == nullptr) return 0;
  // A null buffer asks for something else: the whole length when Size is 0, otherwise a skip over
  // Size bytes.
  if (Buffer == nullptr) return Size == 0 ? GetLength() : Skip(Size);
  // What was read, not what was asked for: a failed read must not look like data.
  return Size > 0xFFFFFFFFu ? 0 : mFile->Read(Buffer, (UINT32)Size);
}

UINTN CFileStream::Skip(UINTN Size) {
  if (mFile == nullptr || Size > 0xFFFFFFFFu) return 0;
  return EFI_ERROR(mFile->Seek((UINT32)Size, FILE_SEEK_CURRENT)) ? 0 : Size;
}

BOOLEAN CFileStream::Rewind() {
  if (mFile == nullptr) return FALSE;
  if (mFile->mKind == FILE_KIND_BUILT_IN) {
    mFile->mPosition = 0;
    return TRUE;
  }
  if (!EFI_ERROR(CDeviceFile::SetPosition(mFile->mDeviceFile, 0, DEVICE_FILE_FROM_START))) return TRUE;
  mFile->Close();
  // With no file left, later reads and skips return 0 and a later Rewind returns FALSE.
  mFile = nullptr;
  return FALSE;
}
