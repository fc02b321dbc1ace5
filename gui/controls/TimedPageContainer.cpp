/*
 * Turns the children's navigation notifications into wrapping focus moves and keeps a flag set
 * around the base class's slide.
 */
#include "gui/controls/TimedPageContainer.h"

#include "gui/View.h"

VOID CTimedPageContainer::OnNotify(UINT32 Code) {
  if (mView == nullptr) return;
  switch (Code) {
    case NOTIFY_LEFT:
    case NOTIFY_UP: MoveFocus(TRUE, TRUE); return;
    case NOTIFY_RIGHT:
    case NOTIFY_DOWN:
    case NOTIFY_NEXT: MoveFocus(FALSE, TRUE); return;
    case NOTIFY_FOCUS_GAINED: RecordFocus(TRUE); return;
    default: return;
  }
}

VOID CTimedPageContainer::StartSlide() {
  // Set before the base call, or a slide finishing inside that call would leave the flag at 1.
  mSliding = 1;
  // A slide that cannot run ends at once, clearing the flag again.
  CPageContainer::StartSlide();
}

VOID CTimedPageContainer::OnSlideFinished() {
  CPageContainer::OnSlideFinished();
  mSliding = 0;
}
