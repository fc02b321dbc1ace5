/*
 * Hands host random bytes to the firmware through a static protocol table that InstallRng puts on
 * a fresh handle. A caller learns the one algorithm from GetInfo, then passes it, or null for the
 * default, to GetRng. BootServices() answers null until the system table exists, so installing any
 * earlier would dereference null.
 */
#include "emulator/core/Rng.h"

#include <sys/random.h>

#include <cerrno>

#include "emulator/core/Core.h"
#include "emulator/core/Trace.h"
#include "platform/Protocol/Rng.h"

namespace emu::core {
namespace {

EFI_STATUS EFIAPI GetInfo(EFI_RNG_PROTOCOL *This, UINTN *ListSize, EFI_RNG_ALGORITHM *List) {
  if (!This || !ListSize) return EFI_INVALID_PARAMETER;
  // The size is checked before List, so a size of 0 with a null List is a valid way to ask for the
  // size.
  if (*ListSize < sizeof(EFI_RNG_ALGORITHM)) {
    *ListSize = sizeof(EFI_RNG_ALGORITHM);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!List) return EFI_INVALID_PARAMETER;
  *List = gEfiRngAlgorithmRaw;
  *ListSize = sizeof(EFI_RNG_ALGORITHM);
  return EFI_SUCCESS;
}

// Raw bytes of the host's generator, the only algorithm offered.
EFI_STATUS EFIAPI GetRng(EFI_RNG_PROTOCOL *This, EFI_RNG_ALGORITHM *Algorithm, UINTN Length, UINT8 *Value) {
  if (!This || !Value || Length == 0) return EFI_INVALID_PARAMETER;
  if (Algorithm && !GuidEqual(*Algorithm, gEfiRngAlgorithmRaw)) return EFI_UNSUPPORTED;
  for (UINTN done = 0; done < Length;) {
    // getrandom may deliver less than asked or be interrupted by a signal, so each pass resumes at
    // `done`.
    const ssize_t got = getrandom(Value + done, Length - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      Trace("rng", "the host's random source failed");
      return EFI_DEVICE_ERROR;
    }
    done += static_cast<UINTN>(got);
  }
  Trace("rng", "%zu random bytes", static_cast<size_t>(Length));
  return EFI_SUCCESS;
}

EFI_RNG_PROTOCOL gRng = {GetInfo, GetRng};

}  // namespace

EFI_HANDLE InstallRng() {
  EFI_HANDLE handle = nullptr;
  BootServices()->InstallProtocolInterface(&handle, &gEfiRngProtocolGuid, EFI_NATIVE_INTERFACE, &gRng);
  return handle;
}

}  // namespace emu::core
