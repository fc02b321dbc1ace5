// The front end's resources: the typeface registry that labels select from. Record 0, the
// default face, is the built-in "DroidSans.ttf" with its fallback faces behind it (CJK, then
// Hangul); the records after it are the fallback faces on their own. The keys are the GUIDs of
// the fonts' sections.
#include <string.h>

#include "frontend/FrontEndServices.h"
#include "gui/FrontEndHooks.h"
#include "gui/Typefaces.h"
#include "platform/SetupFileSections.h"

UINT16 gLabelTypefaceCount;
TYPEFACE_RECORD *gLabelTypefaces;

VOID LoadFrontEndResources() {
  if (gLabelTypefaces != nullptr) return;  // loaded once per run
  CTypeface *face = DefaultTypeface();
  if (face == nullptr) return;
  static CONST EFI_GUID *keys[] = {&gSetupDefaultFontSectionGuid, &gSetupFallbackFontSectionGuid,
                                    &gSetupHangulFontSectionGuid};
  TYPEFACE_RECORD *records = (TYPEFACE_RECORD *)GuiAllocateZeroPool(3 * sizeof(TYPEFACE_RECORD));
  if (records == nullptr) return;
  UINT16 count = 0;
  for (CTypeface *chain = face; chain != nullptr && count < 3; chain = chain->GetFallback(), ++count) {
    memcpy(records[count].Key, keys[count], sizeof records[count].Key);
    chain->AddRef();
    records[count].Typeface = chain;
  }
  gLabelTypefaces = records;
  gLabelTypefaceCount = count;
}

VOID FreeFrontEndResources() {
  for (UINT16 i = 0; i < gLabelTypefaceCount; ++i)
    if (gLabelTypefaces[i].Typeface != nullptr) gLabelTypefaces[i].Typeface->Release();
  GuiFreePool(gLabelTypefaces);
  gLabelTypefaces = nullptr;
  gLabelTypefaceCount = 0;
}
