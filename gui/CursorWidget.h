// CCursorWidget: the mouse pointer's picture, a 32 x 32 view showing the arrow (image 2560 of
// the system's own image package) stretched to the view, or the hand (2561) while the pointer
// is over an actionable control. The compositor keeps it above everything and moves it.
#pragma once

#include "gui/Widget.h"

#define CURSOR_SIZE 32
#define CURSOR_IMAGE_ARROW 2560
#define CURSOR_IMAGE_HAND 2561

class CCursorWidget : public CWidget {
 public:
  explicit CCursorWidget(CView *Parent);
  // The hand over actionable controls, else the arrow.
  VOID ShowHand(BOOLEAN Hand);
};
