// Installs a form set built with the IFR builder as one HII package list, its strings with it,
// on a driver handle or on none.
#pragma once

#include <gtest/gtest.h>

#include "engine/Globals.h"
#include "platform/Protocol/HiiDatabase.h"
#include "tools/ifr/IfrBuilder.h"

namespace testsupport {

inline EFI_HII_HANDLE InstallFormPackageList(const EFI_GUID &listGuid, const tools::Bytes &forms,
                                             const tools::StringTable *strings, EFI_HANDLE driver = nullptr) {
  tools::PackageListBuilder list(listGuid);
  list.AddForms(forms);
  if (strings != nullptr) list.AddStrings(*strings);
  tools::Bytes bytes = list.Build();
  EFI_HII_HANDLE handle = nullptr;
  EXPECT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(bytes.data()),
                                         driver, &handle),
            EFI_SUCCESS);
  return handle;
}

}  // namespace testsupport
