/*
 * Links a widget to its view by reference count and back pointer, and passes pointer events
 * upward. An event that a widget leaves to the base climbs from parent to parent until one takes
 * it or no parent is left.
 */
#include "gui/Widget.h"

#include "gui/View.h"

const CLASS_RECORD gHorizontalListContainerClass = u"CHorizontalListContainer";
const CLASS_RECORD gTarqSetupPageContainerClass = u"CTarqSetupPageContainer";
const CLASS_RECORD gPageContainerClass = u"CPageContainer";
const CLASS_RECORD gVerticalListContainerClass = u"CVerticalListContainer";
const CLASS_RECORD gTreeNodeContainerClass = u"CTreeNodeContainer";

VOID CWidget::Release() {
  if (--mReferences <= 0) delete this;
}

VOID CWidget::SetView(CView *View) {
  if (mView != nullptr && View == nullptr) {
    // The view is being destroyed: never keep a pointer to it.
    mView = nullptr;
    // Comes last because it may delete this object.
    Release();
    return;
  }
  mView = View;
}

// Unhandled pointer events rise to the parent of the widget's view.
#define TO_PARENT(Operation)                                                        \
  VOID CWidget::Operation(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {        \
    CView *parent = mView != nullptr ? mView->GetParent() : nullptr;                \
    if (parent != nullptr) parent->Operation(X, Y, Flags, Target);                  \
  }
// Coordinates go up unconverted, so an ancestor receives X and Y as the child did.
TO_PARENT(OnPress)
TO_PARENT(OnRelease)
TO_PARENT(OnReleaseOutside)
TO_PARENT(OnClick)
TO_PARENT(OnThirdButton)
TO_PARENT(OnHoverEnter)
TO_PARENT(OnHoverLeave)
#undef TO_PARENT
