// HII Package List protocol (UEFI 2.x): installed on an image handle when the image carries
// HII resources; its interface is the package list itself.
#pragma once

#include "platform/HiiPackages.h"

inline EFI_GUID gEfiHiiPackageListProtocolGuid = {0x6a1ee763, 0xd47a, 0x43b4, {0xaa, 0xbe, 0xef, 0x1d, 0xe2, 0xab, 0x56, 0xfc}};

typedef EFI_HII_PACKAGE_LIST_HEADER *EFI_HII_PACKAGE_LIST_PROTOCOL;
