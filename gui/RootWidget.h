// The root widget: the one widget at the top of the screen. It owns the screen view (no parent,
// screen size), under which the front end puts the content view (whose delegate the root is, the
// parent of every page), the tooltip bubble and the cursor.
#pragma once

#include "gui/ViewObservers.h"
#include "gui/Widget.h"

class CRootWidget : public CWidget, public CViewObserver {
 public:
  // Created on first use; null only when pool memory runs out.
  static CRootWidget *GetInstance();
  // Tears the whole screen tree down (the content view lets go of the root first).
  static VOID DestroyInstance();
  VOID OnViewDestroyed(CView *View) override;

  CView *mScreenView = nullptr;
  CWidget *mCursorWidget = nullptr;
  CWidget *mTooltipWidget = nullptr;
  UINT32 mScreenWidth = 0, mScreenHeight = 0;

 protected:
  ~CRootWidget() override;
};
