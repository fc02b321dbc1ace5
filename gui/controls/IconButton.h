// CIconButton (widget kind 1022): a button with a title, an optional icon before or after it and
// a small indicator image at its right edge. It reports two activations through its user
// callback: the primary one (sub-code 0: Delete, or a click on the icon zone at the right end) and
// the secondary one (sub-code 3: F4, the third pointer button elsewhere, or its action handler).
// Its looks follow a table of its own over the control base's per-state images and colours.
#pragma once

#include "gui/Label.h"
#include "gui/controls/Control.h"

#define ICON_BUTTON_PRIMARY 0
#define ICON_BUTTON_SECONDARY 3
#define ICON_BUTTON_FACE_WIDTH 200
#define ICON_BUTTON_TITLE_COLOR 0xFF404040u
#define ICON_BUTTON_TITLE_FONT_SIZE 20
#define ICON_BUTTON_INDICATOR_SIZE 10
// The icon zone: the last 23 pixels of the inner width.
#define ICON_BUTTON_ICON_ZONE 23
// Layout modes (attribute 352).
#define ICON_BUTTON_TITLE_ONLY 0
#define ICON_BUTTON_ICON_FIRST 1
#define ICON_BUTTON_TITLE_FIRST 2

class CIconButton : public CControl {
 public:
  explicit CIconButton(CView *Parent);
  BOOLEAN IsComplete() const override {
    return CControl::IsComplete() && mTitle != nullptr && mTitle->GetView() != nullptr && mFaceView != nullptr &&
           mIconView != nullptr && mIndicatorView != nullptr && mActionHandler != nullptr;
  }

  VOID ApplyStyleProperties(const CStyleProperty *List) override;
  // The value, formatted, is the title; the button sizes itself to it in the layout modes.
  VOID SetValue(VOID *Value) override;
  VOID SetState(UINT32 State) override;
  VOID UpdateStateColours() override;
  CView *GetInnerView() override { return mFaceView; }
  VOID OnActivate() override;

  VOID OnFocusGained(UINT32 Argument) override;
  VOID OnFocusLost(UINT32 Argument) override;
  VOID OnHighlightChanged() override;
  // Enter is taken and does nothing; Delete and F4 (the stroke that sent the command) activate;
  // the rest is the base's.
  BOOLEAN HandleCommand(UINT32 Command) override;
  VOID OnClick(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  VOID OnThirdButton(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  VOID OnHoverEnter(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  VOID OnHoverLeave(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  VOID OnWidthChanged(INT32 Width) override;
  VOID OnHeightChanged(INT32 Height) override;
  VOID SetView(CView *View) override;

  // Event 9 with the sub-code, when the button names an item and can take the focus.
  VOID SendActivation(INT32 SubCode);

  CHAR16 *mValueText = nullptr;
  CLabel *mTitle = nullptr;  // held by its view, in the face view
  CView *mFaceView = nullptr, *mIconView = nullptr, *mIndicatorView = nullptr;
  UINT32 mLayoutMode = ICON_BUTTON_TITLE_ONLY;
  INT32 mFaceWidth = ICON_BUTTON_FACE_WIDTH;
  UINT8 mAttribute392 = 0;
  UINT32 mFocusTitleBackground = 0;  // attribute 397
  UINT32 mTitleBackground = 0;       // the title's background at style time
  UINT16 mFaceAlpha = 255;
  UINT16 mIndicatorImages[2] = {};  // 604 normal, 605 while the pointer is over it
  UINT8 mIndicatorOn = 0;
  UINT8 mIndicatorHot = 0;
  CActionHandler *mActionHandler = nullptr;

 protected:
  ~CIconButton() override;

 private:
  BOOLEAN InIconZone(INT32 X, INT32 Y) const;
  BOOLEAN HasAnyIcon() const;
  VOID PlaceIndicator();
  // What is shown now, so that the table sets only what changes.
  INT32 mShownFace = -1;       // the look whose image the face shows; -1 none
  INT32 mShownIcon = -1;       // the icon reference shown; -1 none
  UINT16 mShownIndicator = 0;  // the indicator image shown; 0 none
};
