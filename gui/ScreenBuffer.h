// The screen back buffer: copies composed rectangles to the screen through Graphics Output, and
// keeps one full copy of the screen while the front end leaves the graphical interface.
#pragma once

#include "gui/Graphics.h"
#include "platform/Protocol/GraphicsOutput.h"

class CScreenBuffer : public CGuiObject {
 public:
  static CScreenBuffer *GetInstance();

  // Copies the whole screen of the current mode into a new saved copy (an earlier one is freed);
  // none is kept when memory runs out.
  VOID Capture();
  // Writes the saved copy back, when there is one and the mode still has its size.
  VOID Restore();
  // Blt of each rectangle (screen coordinates; whole pixels it touches, within the screen) from
  // the pixels, whose rows are Delta bytes apart. Empty rectangles are skipped; Blt's results are
  // not looked at.
  VOID BlitRects(INT32 Count, const CRect *Rectangles, UINT32 *Pixels, UINTN Delta);

  EFI_GRAPHICS_OUTPUT_PROTOCOL *mGraphicsOutput = nullptr;
  UINT32 mScreenWidth = 0, mScreenHeight = 0;
  UINT32 *mSavedScreen = nullptr;
  UINT32 mSavedWidth = 0, mSavedHeight = 0;
};
