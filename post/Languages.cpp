#include "post/Languages.h"

LANGUAGE_ENTRY *gLanguages;
UINTN gLanguageCount;
