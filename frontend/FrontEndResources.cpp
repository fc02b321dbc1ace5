// The front end's resources: the typeface registry that labels select from. Record 0, the
// default face, is the built-in "DroidSans.ttf" with the fallback face behind it (CJK); record 1
// is the fallback face alone. The keys are the GUIDs of the fonts' sections.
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
  TYPEFACE_RECORD *records = (TYPEFACE_RECORD *)GuiAllocateZeroPool(2 * sizeof(TYPEFACE_RECORD));
  if (records == nullptr) return;
  memcpy(records[0].Key, &gSetupDefaultFontSectionGuid, sizeof records[0].Key);
  face->AddRef();
  records[0].Typeface = face;
  UINT16 count = 1;
  if (face->GetFallback() != nullptr) {
    memcpy(records[1].Key, &gSetupFallbackFontSectionGuid, sizeof records[1].Key);
    face->GetFallback()->AddRef();
    records[1].Typeface = face->GetFallback();
    count = 2;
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
