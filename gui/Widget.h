// CWidget: the reference-counted delegate of one view. The view asks it to draw into the view's
// cached surface and hands it pointer events, commands, focus, geometry changes, timer ticks and
// notifications. The base draws and handles nothing and sends pointer events on to the parent of
// its view, so that they rise through the tree until a widget takes them.
//
// Operations as the toolkit counts them: 1 GetView, 2 SetView, 3 Draw, 4-8 and 11 pointer events,
// 15 OnDrag, 16-17 hover, 22 HandleCommand, 23-24 focus, 25-28 geometry changed, 29 OnTimer,
// 34 OnNotify, 35 OnHighlightChanged, 36 IsKindOf, 37 destructor, 38-39 class record.
#pragma once

#include "gui/GuiPlatform.h"

class CView;
class CCanvas;
class CControl;

// Identity of a container class that must be recognised at run time: the address of a static
// pointer to the class's name (the address is compared, not the text).
typedef const CHAR16 *CLASS_RECORD;
extern const CLASS_RECORD gHorizontalListContainerClass;
extern const CLASS_RECORD gTarqSetupPageContainerClass;
extern const CLASS_RECORD gPageContainerClass;
extern const CLASS_RECORD gVerticalListContainerClass;
extern const CLASS_RECORD gTreeNodeContainerClass;

class CWidget : public CGuiObject {
 public:
  // Two references: the creator's and the view's. The creator hands the widget to its view
  // (CView::SetDelegate) and then drops its own.
  CWidget() {}
  VOID AddRef() { ++mReferences; }
  // At zero the widget destroys itself.
  VOID Release();
  INT32 GetReferenceCount() const { return mReferences; }

  CView *GetView() const { return mView; }
  // Null while a view is set: the view is gone, its reference is dropped and the pointer cleared.
  virtual VOID SetView(CView *View);
  virtual VOID Draw(CCanvas *Canvas) {}
  virtual VOID OnPointerEvent(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {}
  virtual VOID OnPress(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  virtual VOID OnRelease(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  virtual VOID OnReleaseOutside(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  virtual VOID OnClick(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  virtual VOID OnThirdButton(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  virtual VOID OnDrag(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {}
  virtual VOID OnHoverEnter(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  virtual VOID OnHoverLeave(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  // True when the command was handled.
  virtual BOOLEAN HandleCommand(UINT32 Command) { return FALSE; }
  virtual VOID OnFocusGained(UINT32 Argument) {}
  virtual VOID OnFocusLost(UINT32 Argument) {}
  // The new value of the view's x, y, width or height.
  virtual VOID OnXChanged(INT32 X) {}
  virtual VOID OnYChanged(INT32 Y) {}
  virtual VOID OnWidthChanged(INT32 Width) {}
  virtual VOID OnHeightChanged(INT32 Height) {}
  virtual VOID OnTimer(UINT32 Parameter) {}
  virtual VOID OnNotify(UINT32 Code) {}
  virtual VOID OnHighlightChanged() {}
  // True when the widget's class record is set and is the given one.
  virtual BOOLEAN IsKindOf(const CLASS_RECORD *Record) const {
    return mClassRecord != nullptr && mClassRecord == Record;
  }
  // The widget as a control of the control layer; none for other widgets.
  virtual CControl *AsControl() { return nullptr; }
  VOID SetClassRecord(const CLASS_RECORD *Record) { mClassRecord = Record; }
  const CLASS_RECORD *GetClassRecord() const { return mClassRecord; }

 protected:
  virtual ~CWidget() {}

  const CLASS_RECORD *mClassRecord = nullptr;
  CView *mView = nullptr;
  INT32 mReferences = 2;
};
