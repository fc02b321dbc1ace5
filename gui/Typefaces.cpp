/*
 * Resolves a label's font key to a typeface and loads the built-in faces when the registry is
 * empty. FindTypeface searches the registry first and falls back on DefaultTypeface, which builds
 * a chain of up to three faces once and keeps its head in a static pointer. ReleaseDefaultTypeface
 * gives up that one reference.
 */
#include "gui/Typefaces.h"

#include <string.h>

#include "gui/BuiltInFiles.h"
#include "gui/FileStream.h"
#include "gui/FrontEndHooks.h"

// Font files larger than this are not read.
#define TYPEFACE_MAX_FILE_BYTES (32u << 20)

static CTypeface *mDefaultTypeface;

CTypeface *LoadTypefaceFile(CONST CHAR8 *Name) {
  CFileStream *stream = CFileStream::Open(Name);
  if (stream == nullptr) return nullptr;
  UINTN size = 0;
  UINT8 *bytes = ReadWholeStream(stream, TYPEFACE_MAX_FILE_BYTES, &size);
  delete stream;
  if (bytes == nullptr) return nullptr;
  CTypeface *typeface = CTypeface::CreateFromMemory(bytes, size);
  // Freed whether or not a typeface could be made from it.
  GuiFreePool(bytes);
  return typeface;
}

CTypeface *DefaultTypeface() {
  if (mDefaultTypeface != nullptr) return mDefaultTypeface;
  mDefaultTypeface = LoadTypefaceFile(BUILT_IN_DEFAULT_FONT);
  // A failure is not remembered, so the next call tries to load again.
  if (mDefaultTypeface == nullptr) return nullptr;
  CTypeface *fallback = LoadTypefaceFile(BUILT_IN_FALLBACK_FONT), *hangul = LoadTypefaceFile(BUILT_IN_HANGUL_FONT);
  // The second face is linked to the third before it goes behind the first. If it is missing, the
  // third takes its place. The local references are released once the links are made.
  if (fallback != nullptr) {
    fallback->SetFallback(hangul);
    mDefaultTypeface->SetFallback(fallback);
    fallback->Release();
  } else {
    mDefaultTypeface->SetFallback(hangul);
  }
  if (hangul != nullptr) hangul->Release();
  return mDefaultTypeface;
}

VOID ReleaseDefaultTypeface() {
  if (mDefaultTypeface != nullptr) mDefaultTypeface->Release();
  mDefaultTypeface = nullptr;
}

CTypeface *FindTypeface(CONST UINT8 *Key) {
  if (gLabelTypefaces == nullptr || gLabelTypefaceCount == 0) return DefaultTypeface();
  if (Key != nullptr)
    for (UINT16 i = 0; i < gLabelTypefaceCount; ++i)
      if (memcmp(gLabelTypefaces[i].Key, Key, sizeof gLabelTypefaces[i].Key) == 0 && gLabelTypefaces[i].Typeface != nullptr)
        return gLabelTypefaces[i].Typeface;
  // A null typeface in the first entry is returned as null, without trying the default face.
  return gLabelTypefaces[0].Typeface;
}
