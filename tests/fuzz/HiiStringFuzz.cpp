// libFuzzer target: an arbitrary string package (or a whole package list) installed in the
// emulated HII database, then its strings looked up, replaced and added as the engine does:
// tokens and languages from the input, the fallbacks of the lookup, the language list.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Globals.h"
#include "engine/HiiStrings.h"
#include "platform/Protocol/HiiString.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4 || size > 64 * 1024) return 0;
  fuzz::BareMachine();
  fuzz::Reader in(data, size);
  const EFI_STRING_ID tokens[3] = {in.U16(), 1, 2};
  const std::vector<uint8_t> package = in.Rest();
  fuzz::InputScope scope;
  EFI_HII_HANDLE handle = fuzz::InstallPackageList(fuzz::AsPackageList(package.data(), package.size()));
  if (handle == nullptr) return 0;
  static const CHAR16 *const kLanguages[] = {nullptr, u"en-US", u"fr-FR", u"x"};
  for (EFI_STRING_ID token : tokens)
    for (const CHAR16 *language : kLanguages)
      if (CHAR16 *text = GetHiiString(handle, token, language)) fuzz::Bs()->FreePool(text);
  SetHiiStringInLanguage(handle, tokens[0], u"en-US", u"replaced");
  SetHiiStringInLanguage(handle, 0, u"fr-FR", u"added");
  CHAR8 languages[256];
  UINTN languagesSize = sizeof languages;
  gHiiString->GetLanguages(gHiiString, handle, languages, &languagesSize);
  fuzz::RemovePackageList(handle);
  return 0;
}
