// GUID helpers.
#include "platform/Library/Guid.h"

#include <string.h>

BOOLEAN CompareGuid(IN CONST EFI_GUID *Guid1, IN CONST EFI_GUID *Guid2) {
  return memcmp(Guid1, Guid2, sizeof(EFI_GUID)) == 0 ? TRUE : FALSE;
}

EFI_GUID *CopyGuid(OUT EFI_GUID *Destination, IN CONST EFI_GUID *Source) {
  // memmove keeps the copy correct when Source and Destination overlap, for example when both name
  // the same GUID, where memcpy would be undefined.
  memmove(Destination, Source, sizeof(EFI_GUID));
  return Destination;
}

BOOLEAN IsZeroGuid(IN CONST EFI_GUID *Guid) {
  static const EFI_GUID Zero = {};
  return CompareGuid(Guid, &Zero);
}
