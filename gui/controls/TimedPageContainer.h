// CTimedPageContainer (widget kind 2010): a page container for pages whose controls stand freely
// rather than in a list. The arrow keys, Tab, Home and End move the focus through the focus
// chains (the page container's command handling, wrapping to the first or last enabled view and
// offering End to the ancestors below the page); the children's navigation notifications move it
// among the page's direct children, wrapping once round. Keys it does not use go to the user
// callback (the front end's hot keys), attribute 354 ticks the callback, and the page slides in
// with the page container's animation.
#pragma once

#include "gui/controls/PageContainer.h"

class CTimedPageContainer : public CPageContainer {
 public:
  explicit CTimedPageContainer(CView *Parent) : CPageContainer(Parent) {}

  VOID OnNotify(UINT32 Code) override;
  // The sliding flag is set while the slide runs.
  VOID StartSlide() override;
  VOID OnSlideFinished() override;

  UINT8 mSliding = 0;
};
