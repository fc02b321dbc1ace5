/*
 * Builds a button from a face view that holds the title label, an icon view and an indicator view,
 * all inside the control's inner view. The style pass sets sizes, images and captured colours
 * first; SetValue then turns the value into title text and lays the pieces out from those sizes.
 * Changes of state, focus, highlight and hover lead to UpdateStateColours, which picks one row of
 * looks and updates the views that differ from it. Keys and pointer buttons end in SendActivation,
 * where CanReport decides whether an event goes out.
 */
#include "gui/controls/IconButton.h"

#include "gui/FrontEndHooks.h"
#include "gui/View.h"
#include "gui/controls/ControlValues.h"
#include "platform/KeyActions.h"
#include "platform/Protocol/SimpleText.h"

// The indicator zone: 10 pixels wide, 5 in from the right edge, around the middle.
#define INDICATOR_ZONE_RIGHT_INSET 5
#define INDICATOR_ZONE_WIDTH 10
#define INDICATOR_ZONE_ABOVE 5
#define INDICATOR_ZONE_BELOW 10
// A highlighted button that has not the focus shows the focus colour this faintly.
#define HIGHLIGHT_FRAME_ALPHA 0x14u
// Replaces the face's own alpha rather than scaling it: 100 of 255 is about 39 percent opaque.
#define HIGHLIGHT_FACE_ALPHA 100
// The title and the icon are 2 pixels from the edge and 3 apart; the frame fits both.
#define ICON_BUTTON_EDGE 2
#define ICON_BUTTON_GAP 5
// Edge 2 plus gap 3 leaves 4 pixels after the second piece.
#define ICON_BUTTON_EXTRA_WIDTH 9

// The button's action handler runs its secondary activation.
class CIconButtonAction : public CActionHandler {
 public:
  explicit CIconButtonAction(CIconButton *Owner) : CActionHandler(Owner) {}
  // The handler is reference counted and may outlive the button, hence the null test of the owner.
  // The cast relies on the constructor accepting only a CIconButton.
  VOID Invoke(UINTN Argument) override {
    if (mOwner != nullptr) static_cast<CIconButton *>(mOwner)->SendActivation(ICON_BUTTON_SECONDARY);
  }
};

// An early return leaves the remaining pointers null, so IsComplete fails and CreateFrameWidget
// discards the button instead of handing it out.
CIconButton::CIconButton(CView *Parent) : CControl(Parent) {
  if (mInnerView == nullptr || mView == nullptr) return;
  mView->SetFocusable(1);
  mFaceView = new CView(mInnerView);
  if (mFaceView == nullptr) return;
  mFaceAlpha = mFaceView->GetAlpha();
  mTitle = NewLabel(mFaceView, ICON_BUTTON_TITLE_FONT_SIZE, ICON_BUTTON_TITLE_COLOR);
  if (mTitle == nullptr) return;
  CView *title = mTitle->GetView();
  title->SetSizeToContent(1);
  title->SetSizeToContentHeight(1);
  mIconView = new CView(mInnerView);
  mIndicatorView = new CView(mInnerView);
  if (mIndicatorView != nullptr) mIndicatorView->SetVisible(0);
  mActionHandler = new CIconButtonAction(this);
}

CIconButton::~CIconButton() {
  GuiFreePool(mValueText);
  mValueText = nullptr;
  if (mActionHandler != nullptr) {
    // Detach comes before Release because another holder may keep the handler alive after the
    // button is gone.
    mActionHandler->Detach();
    mActionHandler->Release();
  }
  mActionHandler = nullptr;
}

VOID CIconButton::SetView(CView *View) {
  // The child views go with the frame view, and the title goes with its own view, so these
  // pointers are forgotten, not released. From then on IsComplete is false and the methods that
  // test it do nothing.
  if (View == nullptr && mView != nullptr) mTitle = nullptr, mFaceView = mIconView = mIndicatorView = nullptr;
  CControl::SetView(View);
}

// ---- Style and value ----------------------------------------------------------------------

VOID CIconButton::ApplyStyleProperties(const CStyleProperty *List) {
  // The base reads the list first, since the code after the loop uses its images, font and
  // colours.
  CControl::ApplyStyleProperties(List);
  if (!IsComplete() || mView == nullptr) return;
  CView *title = mTitle->GetView();
  for (const CStyleProperty *p = FirstStyleProperty(List); p != nullptr; p = NextStyleProperty(p)) {
    UINT64 value;
    if (!ReadStyleUnsigned(p, &value)) continue;
    UINT8 on = value != 0 ? 1 : 0;
    switch (p->Attribute) {
      case 312: title->SetHorizontalAlignment((UINT8)value); break;
      case 328: title->SetVerticalAlignment((UINT8)value); break;
      case 330: title->SetSizeToContentHeight(on); break;
      case 332: title->SetSizeToContent(on); break;
      case 333: title->SetX((INT32)(UINT32)value); break;
      case 349: mFaceView->SetSizeToContent(on); break;
      case 350:
        mIconView->SetWidth((INT32)(UINT32)value);
        mIconView->SetHeight((INT32)(UINT32)value);
        break;
      case 351:
        // This width serves twice: as the frame's width now, and as the width SetValue gives a
        // content-sized title before setting its text.
        mFaceWidth = (INT32)(UINT32)value;
        mView->SetWidth(mFaceWidth);
        break;
      case 352: mLayoutMode = (UINT8)value; break;
      case 392: mAttribute392 = (UINT8)value; break;
      case 397: mFocusTitleBackground = (UINT32)value; break;
      case 604: mIndicatorImages[0] = (UINT16)value; break;
      case 605:
        mIndicatorImages[1] = (UINT16)value;
        // Only attribute 605 gives the indicator its size; 604 alone sets just the image.
        mIndicatorView->SetWidth(ICON_BUTTON_INDICATOR_SIZE);
        mIndicatorView->SetHeight(ICON_BUTTON_INDICATOR_SIZE);
        break;
      default: break;
    }
  }
  // Both images are needed. With either one 0, UpdateStateColours leaves the indicator alone and
  // it stays hidden.
  mIndicatorOn = mIndicatorImages[0] != 0 && mIndicatorImages[1] != 0;
  if (HasLookImage(CONTROL_LOOK_FOCUS)) mFocusVariant = 1;
  if (HasLookImage(CONTROL_LOOK_INACTIVE)) mInactiveVariant = 1;
  if (HasLookImage(CONTROL_LOOK_HOVER)) mHoverVariant = 1;
  if (HasLookImage(CONTROL_LOOK_HOVER_FOCUS)) mHoverFocusVariant = 1;
  mTitle->mFontKey = GetFontKey();
  if (mFontSize != 0) mTitle->mFontSize = (INT32)mFontSize;
  // A non-zero colour already captured is kept when another style list is applied.
  if (mTitleBackground == 0) mTitleBackground = title->GetBackgroundColor();
  // Without this fallback the normal look could have colour 0, which means "keep what is shown",
  // and the frame would stay in the focus colour after the focus left.
  if (mBackgroundColors[CONTROL_LOOK_NORMAL] == 0) mBackgroundColors[CONTROL_LOOK_NORMAL] = mView->GetBackgroundColor();
  mFaceAlpha = mFaceView->GetAlpha();
  title->SetHeight(mView->GetHeight());
  title->SetWidth(mView->GetWidth());
}

// An icon for any one state is enough, so the layout reserves its room whatever state the button
// is in.
BOOLEAN CIconButton::HasAnyIcon() const {
  for (UINT32 i = 0; i < CONTROL_ICONS; ++i)
    if (mIcons[i].Id != 0) return TRUE;
  return FALSE;
}

VOID CIconButton::SetValue(VOID *Value) {
  CControl::SetValue(Value);
  if (!IsComplete() || mView == nullptr) return;
  // Without a value the old title and layout stay; only the indicator is placed again.
  if (mValue != nullptr) {
    CHAR16 *text = nullptr;
    FormatValue(mValue, &text, mValueKind, 0);
    CView *title = mTitle->GetView();
    BOOLEAN fits = title->GetSizeToContent() != 0;
    BOOLEAN withIcon = mLayoutMode == ICON_BUTTON_ICON_FIRST || mLayoutMode == ICON_BUTTON_TITLE_FIRST;
    if (fits) {
      // The width is set before the text and read back after it, because sizing to content can
      // change it.
      title->SetWidth(mFaceWidth);
      mTitle->SetText(text);
      INT32 titleWidth = title->GetWidth(), frameHeight = mView->GetHeight();
      if (withIcon && HasAnyIcon()) {
        INT32 iconWidth = mIconView->GetWidth(), iconHeight = mIconView->GetHeight();
        // With a title 80 wide and an icon 16 wide the frame becomes 105. Icon first puts the icon
        // at 2 and the title at 21, ending at 101; title first puts the title at 2 and the icon at
        // 85, also ending at 101.
        mView->SetWidth(titleWidth + iconWidth + ICON_BUTTON_EXTRA_WIDTH);
        mFaceView->SetWidth(titleWidth);
        if (mLayoutMode == ICON_BUTTON_ICON_FIRST) {
          mIconView->SetX(ICON_BUTTON_EDGE);
          title->SetX(iconWidth + ICON_BUTTON_GAP);
        } else {
          title->SetX(ICON_BUTTON_EDGE);
          mIconView->SetX(titleWidth + ICON_BUTTON_GAP);
        }
        if (iconHeight < frameHeight) mIconView->SetY((frameHeight - iconHeight) / 2);
      } else {
        mView->SetWidth(titleWidth);
      }
      // A title taller than the frame gets a negative position and overhangs both edges evenly:
      // frame 30 and title 36 give -3.
      title->SetY((frameHeight - title->GetHeight()) / 2);
    } else {
      mTitle->SetText(text);
    }
    // The title keeps the pointer: the old text goes only now.
    GuiFreePool(mValueText);
    mValueText = text;
  }
  PlaceIndicator();
}

VOID CIconButton::PlaceIndicator() {
  if (mIndicatorView == nullptr || mInnerView == nullptr) return;
  // For an inner width of 200 and an indicator 10 wide, x is 185. The position depends on the
  // inner width, so SetValue calls this after resizing the frame.
  mIndicatorView->SetX(mInnerView->GetWidth() - INDICATOR_ZONE_RIGHT_INSET - mIndicatorView->GetWidth());
  mIndicatorView->SetY((mInnerView->GetHeight() - mIndicatorView->GetHeight()) / 2);
}

// ---- Looks --------------------------------------------------------------------------------

// A colour of 0 keeps what is shown, and an equal one is not set again.
static VOID SetBackground(CView *View, UINT32 Color) {
  if (Color != 0 && Color != View->GetBackgroundColor()) View->SetBackgroundColor(Color);
}
static VOID SetForeground(CView *View, UINT32 Color) {
  if (Color != 0 && Color != View->GetForegroundColor()) View->SetForegroundColor(Color);
}

VOID CIconButton::UpdateStateColours() {
  if (!IsComplete() || mView == nullptr) return;
  CView *title = mTitle->GetView();
  // The row of the table: the look, the frame colour, the face alpha, the icon, the title's
  // background and the indicator.
  UINT32 look, frameColor;
  UINT16 alpha = mFaceAlpha;
  INT32 icon;
  // A focus title background of 0 means none was given and is skipped; the captured normal
  // background is put back even when it is 0.
  BOOLEAN setTitleBackground = TRUE, titleBackgroundEvenZero = FALSE;
  UINT32 titleBackground = mFocusTitleBackground;
  INT32 indicator;  // 1 shown, 0 hidden, -1 unchanged
  // The order of these tests is the precedence: inactive beats hover, and hover beats focus and
  // highlight. Inactive leaves the indicator and the title's background as they were.
  if (mState == CONTROL_STATE_INACTIVE) {
    look = CONTROL_LOOK_INACTIVE, icon = CONTROL_ICON_INACTIVE, indicator = -1, setTitleBackground = FALSE;
  } else if (mHovered && mFocused) {
    look = CONTROL_LOOK_HOVER_FOCUS, icon = CONTROL_ICON_HOVER, indicator = 1;
  } else if (mHovered) {
    look = CONTROL_LOOK_HOVER, icon = CONTROL_ICON_HOVER, indicator = 1;
    titleBackground = mTitleBackground, titleBackgroundEvenZero = TRUE;
  } else if (mFocused || mSelected) {
    look = CONTROL_LOOK_FOCUS, icon = CONTROL_ICON_FOCUS, indicator = 0;
  } else {
    look = CONTROL_LOOK_NORMAL, icon = CONTROL_ICON_NORMAL, indicator = 0;
    titleBackground = mTitleBackground, titleBackgroundEvenZero = TRUE;
  }
  frameColor = mBackgroundColors[look];
  UINT32 titleColor = mTextColors[look];
  // Highlighted without the focus: the focus look, faintly.
  if (!mFocused && !mHovered && mSelected && mState != CONTROL_STATE_INACTIVE) {
    // 0xFF336699 becomes 0x14336699. A colour of 0 is left alone, since adding alpha would turn
    // "keep" into a real colour.
    if (frameColor != 0) frameColor = (frameColor & 0x00FFFFFFu) | (HIGHLIGHT_FRAME_ALPHA << 24);
    alpha = HIGHLIGHT_FACE_ALPHA;
  }

  // The face shows the look's image when it has one; otherwise the frame shows its colour.
  if (HasLookImage(look)) {
    if (mShownFace != (INT32)look) ShowLookImage(mFaceView, look), mShownFace = (INT32)look;
    if (!mFaceView->GetShowImage()) mFaceView->SetShowImage(1);
  } else {
    SetBackground(mView, frameColor);
    if (mFaceView->GetShowImage()) mFaceView->SetShowImage(0);
    // Forgetting the look makes the next look with an image load it again.
    mShownFace = -1;
  }
  if (mFaceView->GetAlpha() != alpha) mFaceView->SetAlpha((UINT8)alpha);
  SetForeground(title, titleColor);
  if (setTitleBackground && (titleBackground != 0 || titleBackgroundEvenZero) &&
      titleBackground != title->GetBackgroundColor())
    title->SetBackgroundColor(titleBackground);
  BOOLEAN withIcon = mLayoutMode == ICON_BUTTON_ICON_FIRST || mLayoutMode == ICON_BUTTON_TITLE_FIRST;
  // A look without an icon of its own keeps the icon already shown.
  if (withIcon && mIcons[icon].Id != 0 && mShownIcon != icon) {
    mIconView->SetImageById(&mIcons[icon].Package, mIcons[icon].Id);
    if (!mIconView->GetShowImage()) mIconView->SetShowImage(1);
    mShownIcon = icon;
  }
  if (mIndicatorOn && indicator >= 0) {
    UINT16 image = indicator ? mIndicatorImages[mIndicatorHot ? 1 : 0] : 0;
    if (image != 0 && image != mShownIndicator) {
      mIndicatorView->SetImageById(&mImages[CONTROL_LOOK_NORMAL].Package, image);
      mIndicatorView->SetShowImage(1);
    }
    // Recording 0 when hidden makes the next showing set the image again.
    mShownIndicator = image;
    if (mIndicatorView->IsVisible() != (image != 0 ? 1 : 0)) mIndicatorView->SetVisible(image != 0 ? 1 : 0);
  }
}

VOID CIconButton::SetState(UINT32 State) {
  // The base goes first because the table reads the state it stores.
  CControl::SetState(State);
  // A hidden button's view is hidden by the base; its looks wait for it to come back.
  if (State != CONTROL_STATE_HIDDEN) UpdateStateColours();
}

VOID CIconButton::OnFocusGained(UINT32 Argument) {
  CControl::OnFocusGained(Argument);
  UpdateStateColours();
}

VOID CIconButton::OnFocusLost(UINT32 Argument) {
  CControl::OnFocusLost(Argument);
  mIndicatorHot = 0;
  UpdateStateColours();
}

VOID CIconButton::OnHighlightChanged() {
  CControl::OnHighlightChanged();
  UpdateStateColours();
}

// ---- Activations --------------------------------------------------------------------------

VOID CIconButton::SendActivation(INT32 SubCode) {
  if (!CanReport()) return;
  CONTROL_EVENT_ARGUMENT argument = {};
  argument.SubCode = SubCode;
  Report(CONTROL_EVENT_VALUE_CHANGED, &argument);
}

VOID CIconButton::OnActivate() {
  // Goes through the handler, so this reports the secondary sub-code.
  if (mActionHandler != nullptr) mActionHandler->Invoke(0);
  UpdateStateColours();
}

BOOLEAN CIconButton::HandleCommand(UINT32 Command) {
  if (Command == KEY_ACTION_SELECT) return TRUE;
  // Only the key stroke that sent this command counts, never one read before it.
  switch (GetCommandScanCode(Command)) {
    // The key counts as handled even when SendActivation reports nothing.
    case SCAN_F4: SendActivation(ICON_BUTTON_SECONDARY); return TRUE;
    case SCAN_DELETE: SendActivation(ICON_BUTTON_PRIMARY); return TRUE;
    default: return CControl::HandleCommand(Command);
  }
}

BOOLEAN CIconButton::InIconZone(INT32 X, INT32 Y) const {
  if (mInnerView == nullptr) return FALSE;
  INT32 width = mInnerView->GetWidth();
  // For a width of 200 the zone is x 178 to 200; the left bound is exclusive and the right one
  // inclusive.
  return X > width - ICON_BUTTON_ICON_ZONE && X <= width && Y > 0 && Y <= mInnerView->GetHeight();
}

VOID CIconButton::OnClick(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  if (mState != CONTROL_STATE_NORMAL || mView == nullptr) return;
  INT32 x, y;
  // The position is read afresh relative to the frame view; the X and Y arguments are not used for
  // the zone test. A click outside the zone reports nothing.
  GetPointerIn(mView, &x, &y);
  if (InIconZone(x, y)) SendActivation(ICON_BUTTON_PRIMARY);
  UpdateStateColours();
}

VOID CIconButton::OnThirdButton(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  if (mState != CONTROL_STATE_NORMAL || mView == nullptr) return;
  INT32 x, y;
  GetPointerIn(mView, &x, &y);
  if (!InIconZone(x, y)) SendActivation(ICON_BUTTON_SECONDARY);
  UpdateStateColours();
}

VOID CIconButton::OnHoverEnter(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  if (mState != CONTROL_STATE_NORMAL || mView == nullptr || mInnerView == nullptr) return;
  INT32 x, y, width = mInnerView->GetWidth(), middle = mInnerView->GetHeight() / 2;
  GetPointerIn(mView, &x, &y);
  // With an inner size of 200 by 30 the pointer is hot for x 186 to 195 and y 11 to 25.
  UINT8 hot = x > width - INDICATOR_ZONE_RIGHT_INSET - INDICATOR_ZONE_WIDTH && x <= width - INDICATOR_ZONE_RIGHT_INSET &&
              y > middle - INDICATOR_ZONE_ABOVE && y <= middle + INDICATOR_ZONE_BELOW;
  // Repeated events that change nothing stop here; crossing the zone's edge while hovered goes on,
  // so the indicator image can switch.
  if (hot == mIndicatorHot && mHovered) return;
  mIndicatorHot = hot;
  CControl::OnHoverEnter(X, Y, Flags, Target);
  UpdateStateColours();
  CWidget::OnHoverEnter(X, Y, Flags, Target);
}

VOID CIconButton::OnHoverLeave(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {
  CControl::OnHoverLeave(X, Y, Flags, Target);
  mIndicatorHot = 0;
  UpdateStateColours();
  CWidget::OnHoverLeave(X, Y, Flags, Target);
}

// ---- Sizes --------------------------------------------------------------------------------

VOID CIconButton::OnWidthChanged(INT32 Width) {
  CControl::OnWidthChanged(Width);
  // Runs after the base so that the face takes the inner view's new width. The title and icon are
  // not moved here.
  if (mFaceView != nullptr && mInnerView != nullptr) mFaceView->SetWidth(mInnerView->GetWidth());
}

VOID CIconButton::OnHeightChanged(INT32 Height) {
  CControl::OnHeightChanged(Height);
  if (mFaceView != nullptr && mInnerView != nullptr) mFaceView->SetHeight(mInnerView->GetHeight());
}
