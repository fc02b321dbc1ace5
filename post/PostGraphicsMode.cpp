// The graphics mode of the POST screen: the current resolution, the nearest mode to a size,
// the mode chosen from the panel's EDID, and the mode put back before a boot.
#include "engine/Globals.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/EdidActive.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "post/BoardHooks.h"
#include "post/BootLogo.h"
#include "post/ConsoleStartup.h"
#include "post/PostImages.h"

namespace {

constexpr UINT32 kNoMode = 0xFFFFFFFFu;
constexpr UINT8 kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr UINTN kEdidBlockSize = 128;

UINT64 Distance(UINT64 A, UINT64 B) { return A > B ? A - B : B - A; }

BOOLEAN QueryModeSize(EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop, UINT32 Mode, UINT64 *Width, UINT64 *Height) {
  UINTN size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info = nullptr;
  if (EFI_ERROR(Gop->QueryMode(Gop, Mode, &size, &info)) || info == nullptr) return FALSE;
  *Width = info->HorizontalResolution;
  *Height = info->VerticalResolution;
  FreePool(info);
  return TRUE;
}

// A mode set clears the screen: a logo that the boot-logo table announces is gone after it.
EFI_STATUS SetModeForPost(EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop, UINT32 Mode) {
  if (BootGraphicsTableDisplayed()) InvalidateBootGraphicsTable();
  return Gop->SetMode(Gop, Mode);
}

// The Graphics Output of the first handle that also has a device path.
EFI_GRAPHICS_OUTPUT_PROTOCOL *DisplayGraphicsOutput(EFI_HANDLE *Handle) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiGraphicsOutputProtocolGuid, nullptr, &count, &handles)))
    return nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  for (UINTN i = 0; i < count && gop == nullptr; ++i) {
    VOID *path = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &gEfiDevicePathProtocolGuid, &path))) continue;
    if (!EFI_ERROR(gBS->HandleProtocol(handles[i], &gEfiGraphicsOutputProtocolGuid, (VOID **)&gop)) && gop != nullptr)
      *Handle = handles[i];
    else
      gop = nullptr;
  }
  FreePool(handles);
  return gop;
}

}  // namespace

EFI_STATUS GetGraphicsResolution(UINT64 *Width, UINT64 *Height) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = gGraphicsOutput;
  if (Width == nullptr || Height == nullptr) return EFI_INVALID_PARAMETER;
  if (gop == nullptr || gop->Mode == nullptr || gop->Mode->Info == nullptr) return EFI_UNSUPPORTED;
  *Width = gop->Mode->Info->HorizontalResolution;
  *Height = gop->Mode->Info->VerticalResolution;
  return EFI_SUCCESS;
}

EFI_STATUS SetNearestGraphicsMode(UINT64 *Width, UINT64 *Height) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = gGraphicsOutput;
  if (Width == nullptr || Height == nullptr) return EFI_INVALID_PARAMETER;
  if (gop == nullptr || gop->Mode == nullptr) return EFI_UNSUPPORTED;
  UINT32 best = kNoMode;
  UINT64 bestDistance = 0;
  for (UINT32 mode = 0; mode < gop->Mode->MaxMode; ++mode) {
    UINT64 width = 0, height = 0;
    if (!QueryModeSize(gop, mode, &width, &height)) continue;
    const UINT64 distance = Distance(*Width, width) + Distance(*Height, height);
    // On a tie the later mode wins.
    if (best == kNoMode || distance <= bestDistance) best = mode, bestDistance = distance;
  }
  if (best == kNoMode) best = 0;
  EFI_STATUS status = SetModeForPost(gop, best);
  GetGraphicsResolution(Width, Height);
  return status;
}

BOOLEAN ReadEdidNativeSize(CONST UINT8 *Edid, UINTN Size, UINT32 *Width, UINT32 *Height) {
  if (Edid == nullptr || Size < kEdidBlockSize) return FALSE;
  for (UINTN i = 0; i < sizeof kEdidHeader; ++i)
    if (Edid[i] != kEdidHeader[i]) return FALSE;
  // Bit 1 of the feature byte: the first detailed timing is the preferred (native) one.
  if (!(Edid[24] & 0x02)) return FALSE;
  *Width = (UINT32)(Edid[58] >> 4) * 256 + Edid[56];
  *Height = (UINT32)(Edid[61] >> 4) * 256 + Edid[59];
  return *Width != 0 && *Height != 0;
}

VOID SelectPostGraphicsMode() {
  EFI_HANDLE handle = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = DisplayGraphicsOutput(&handle);
  if (gop == nullptr || gop->Mode == nullptr) return;
  UINT32 nativeW = 0, nativeH = 0;
  BOOLEAN native = FALSE;
  EFI_EDID_ACTIVE_PROTOCOL *edid = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(handle, &gEfiEdidActiveProtocolGuid, (VOID **)&edid)) && edid != nullptr) {
    UINT8 quietBoot = 0;
    if (!ReadQuietBootMode(&quietBoot) || quietBoot != QUIET_BOOT_FITTED_LOGO) {
      ClearGraphicsScreen();
      return;
    }
    native = ReadEdidNativeSize(edid->Edid, edid->SizeOfEdid, &nativeW, &nativeH);
  }
  // The last mode of the native size, of its proportions, and of 1024 x 768.
  UINT32 exact = kNoMode, proportional = kNoMode, standard = kNoMode;
  for (UINT32 mode = 0; mode < gop->Mode->MaxMode; ++mode) {
    UINT64 width = 0, height = 0;
    if (!QueryModeSize(gop, mode, &width, &height)) continue;
    if (native && width == nativeW && height == nativeH) exact = mode;
    if (native && (UINT64)nativeW * height == (UINT64)nativeH * width) proportional = mode;
    if (width == 1024 && height == 768) standard = mode;
  }
  UINT32 chosen = standard;
  if (native && exact != kNoMode) chosen = exact;
  else if (native && proportional != kNoMode) chosen = proportional;
  if (chosen == kNoMode) return;
  // Already there with the logo the boot-logo table announces: the screen stays as it is.
  if (chosen == gop->Mode->Mode && BootGraphicsTableDisplayed()) return;
  SetModeForPost(gop, chosen);
  ClearGraphicsScreen();
}

VOID RestorePostGraphicsMode() {
  UINT64 width = 0, height = 0;
  if (gLastScreenWidth == 0 || gLastScreenHeight == 0 || EFI_ERROR(GetGraphicsResolution(&width, &height))) return;
  if (width == gLastScreenWidth && height == gLastScreenHeight) return;
  width = gLastScreenWidth;
  height = gLastScreenHeight;
  SetNearestGraphicsMode(&width, &height);
}
