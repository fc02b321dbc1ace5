/*
 * Looks a name up in a small table and hands out a pointer into the cached section, just past its
 * leading GUID. The caller gets no copy and must not free it.
 */
#include "gui/BuiltInFiles.h"

#include <string.h>

#include "platform/Library/ImageFileSection.h"
#include "platform/SetupFileSections.h"

typedef struct {
  CONST CHAR8 *Name;
  CONST EFI_GUID *Section;
  VOID *Bytes;  // the section read (GUID first), null until then
  UINT32 Size;
} BUILT_IN_FILE;

static BUILT_IN_FILE mBuiltInFiles[] = {{BUILT_IN_DEFAULT_FONT, &gSetupDefaultFontSectionGuid, nullptr, 0},
                                        {BUILT_IN_FALLBACK_FONT, &gSetupFallbackFontSectionGuid, nullptr, 0},
                                        {BUILT_IN_HANGUL_FONT, &gSetupHangulFontSectionGuid, nullptr, 0}};

BOOLEAN GetBuiltInFile(CONST CHAR8 *Name, CONST UINT8 **Data, UINT32 *Size) {
  if (Name == nullptr || Data == nullptr || Size == nullptr) return FALSE;
  for (BUILT_IN_FILE &file : mBuiltInFiles) {
    if (strcmp(Name, file.Name) != 0) continue;
    // A failed read leaves Bytes null, so the next request tries again.
    if (file.Bytes == nullptr) {
      VOID *section = nullptr;
      UINTN size = 0;
      if (EFI_ERROR(ReadImageFileSection(gGuiBootServices, gGuiImageHandle, file.Section, &section, &size)))
        return FALSE;
      // A section of 1016 bytes holds 1000 of data after the 16-byte GUID. Exactly 16 means no
      // data, and with a 64-bit UINTN a smaller size wraps and fails the first test.
      if (size - sizeof(EFI_GUID) > 0xFFFFFFFFu || size == sizeof(EFI_GUID)) {
        GuiFreePool(section);
        return FALSE;
      }
      file.Bytes = section;
      file.Size = (UINT32)(size - sizeof(EFI_GUID));
    }
    *Data = (CONST UINT8 *)file.Bytes + sizeof(EFI_GUID);
    *Size = file.Size;
    return TRUE;
  }
  return FALSE;
}
