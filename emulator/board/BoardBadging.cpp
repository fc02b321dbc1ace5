/*
 * Hands out one built-in bitmap through a protocol structure that lives in a static state, which
 * is reset on each install and keeps the handle needed to withdraw the protocol again.
 */
#include "emulator/board/BoardBadging.h"

#include <cstring>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "resources/logos/BoardLogos.h"

namespace emu::board {
namespace {

struct State {
  bool installed = false;
  EFI_HANDLE handle = nullptr;
  EFI_OEM_BADGING_PROTOCOL protocol{};
};
State &S() {
  static State state;
  return state;
}

EFI_STATUS EFIAPI GetImage(EFI_OEM_BADGING_PROTOCOL *, UINT32 *instance, EFI_BADGING_FORMAT *format, UINT8 **data,
                           UINTN *size, EFI_BADGING_DISPLAY_ATTRIBUTE *attribute, UINTN *x, UINTN *y) {
  if (instance == nullptr || format == nullptr || data == nullptr || size == nullptr || attribute == nullptr ||
      x == nullptr || y == nullptr)
    return EFI_INVALID_PARAMETER;
  // A caller starts with instance 0 and repeats until this answer: the first call returns the
  // badge and sets 1, the second ends here with the outputs untouched.
  if (*instance != 0) return EFI_NOT_FOUND;
  void *copy = nullptr;
  // The image goes out in pool memory, so the caller can free it without touching the built-in
  // array. When allocation fails the instance is not advanced, and the same call can be repeated.
  if (EFI_ERROR(core::BootServices()->AllocatePool(EfiBootServicesData, kBoardBadgeSize, &copy)))
    return EFI_OUT_OF_RESOURCES;
  std::memcpy(copy, kBoardBadge, kBoardBadgeSize);
  *data = static_cast<UINT8 *>(copy);
  *size = kBoardBadgeSize;
  *format = EfiBadgingFormatBMP;
  *attribute = EfiBadgingDisplayAttributeCenterBottom;
  *x = 0;
  *y = kBadgeMarginY;
  ++*instance;
  Trace("badging", "badge 0 given");
  return EFI_SUCCESS;
}

}  // namespace

void InstallOemBadging() {
  // Comes before the reset, which would lose the old handle.
  UninstallOemBadging();
  State &s = S();
  s = State{};
  s.protocol.GetImage = GetImage;
  if (EFI_ERROR(core::BootServices()->InstallProtocolInterface(&s.handle, &gEfiOemBadgingProtocolGuid,
                                                               EFI_NATIVE_INTERFACE, &s.protocol)))
    return;
  s.installed = true;
}

void UninstallOemBadging() {
  State &s = S();
  if (!s.installed) return;
  // Without boot services or a valid handle there is nothing to withdraw, and only the flag is
  // cleared.
  if (core::BootServices() != nullptr && core::IsValidHandle(s.handle))
    core::BootServices()->UninstallProtocolInterface(s.handle, &gEfiOemBadgingProtocolGuid, &s.protocol);
  s.installed = false;
}

EFI_OEM_BADGING_PROTOCOL *OemBadging() { return S().installed ? &S().protocol : nullptr; }

}  // namespace emu::board
