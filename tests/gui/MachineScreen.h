// The toolkit on a whole emulated machine, as a graphical session of the setup driver sets it up:
// the machine's platform and the driver's image handle (built-in files, the image provider), the
// driver core's globals, and the screen buffer on the machine's Graphics Output.
#pragma once

#include "emulator/machine/Machine.h"
#include "engine/Globals.h"
#include "gui/GuiPlatform.h"
#include "gui/ScreenBuffer.h"
#include "platform/Protocol/GraphicsOutput.h"

namespace guitest {

inline void UseMachineForGui(emu::Machine &Machine) {
  GuiSetPlatform(Machine.SystemTable());
  gGuiImageHandle = Machine.DriverImageHandle();
  gST = Machine.SystemTable();
  gBS = Machine.BootServices();
}

// The machine's Graphics Output, now the screen buffer's; null when the machine has none.
inline EFI_GRAPHICS_OUTPUT_PROTOCOL *AttachScreenBuffer(EFI_BOOT_SERVICES *BootServices) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  if (BootServices->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, (VOID **)&gop) != EFI_SUCCESS)
    return nullptr;
  CScreenBuffer *screen = CScreenBuffer::GetInstance();
  screen->mGraphicsOutput = gop;
  screen->mScreenWidth = gop->Mode->Info->HorizontalResolution;
  screen->mScreenHeight = gop->Mode->Info->VerticalResolution;
  return gop;
}

}  // namespace guitest
