// The engine's own forms package: REF opcodes in memory for its compiled top-level pages.
#pragma once

#include "platform/Uefi.h"

extern UINT8 *gEnginePackage;
extern UINTN gEnginePackageSize;
#define ENGINE_PACKAGE_REF_START 27u
#define ENGINE_PACKAGE_REF_SIZE 15u

// (compiled page count x 15 + 27) zero-filled bytes: a forms package header, a FORM_SET whose
// GUID is the setup data's, then room for one REF per compiled page.
EFI_STATUS BuildEnginePackage(UINT32 CompiledPageCount);
UINT8 *EnginePackageRef(UINT32 Index);
VOID FreeEnginePackage();
