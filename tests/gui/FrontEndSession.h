// The front end's graphical session on a whole machine, as the scene tests and the paint benchmark
// run it: a machine without the board's disks or legacy BIOS and with the fonts built in, and the
// front end's screens and resources torn down in the order they depend on each other.
#pragma once

#include "emulator/machine/Machine.h"
#include "frontend/FrontEndServices.h"
#include "gui/ImageCache.h"
#include "gui/RootWidget.h"

namespace guitest {

inline emu::MachineOptions FrontEndMachineOptions() {
  emu::MachineOptions options;
  options.boardDisks = false;
  options.legacyBios = false;
  options.builtInFonts = true;
  return options;
}

inline void EndFrontEnd() {
  CRootWidget::DestroyInstance();
  FreeFrontEndResources();
  CImageCache::DestroyInstance();
}

}  // namespace guitest
