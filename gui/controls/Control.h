// CControl: the base of every control and container that the widget factory builds from a page
// node. On the frame widget it adds a state (normal, inactive, hidden), hover and focus tracking
// with reports to the container above, a user callback through which the front end learns what
// the user did, a value and option data of a kind (gui/controls/ControlValues.h), per-state
// colours, images and icon references that the style properties fill, and a short move animation
// that containers use to bring a child into view.
//
// A control starts with two references (its creator's and its frame view's), is configured by
// ApplyStyleProperties, given its kinds, value, option data, user data and callback, registered
// for focus, and lives in the view tree until its frame view goes.
#pragma once

#include "gui/Animation.h"
#include "gui/TimerManager.h"
#include "gui/controls/ControlEvents.h"
#include "gui/controls/FrameWidget.h"
#include "gui/controls/StyleProperty.h"
#include "platform/Protocol/ImageProvider.h"

// States.
#define CONTROL_STATE_NORMAL 0
#define CONTROL_STATE_INACTIVE 1  // shown, not enabled
#define CONTROL_STATE_HIDDEN 2

// Per-state looks: colours, image paths and image references run in this order.
enum {
  CONTROL_LOOK_NORMAL = 0,
  CONTROL_LOOK_FOCUS = 1,
  CONTROL_LOOK_INACTIVE = 2,
  CONTROL_LOOK_HOVER = 3,
  CONTROL_LOOK_HOVER_FOCUS = 4,
  CONTROL_LOOKS = 5
};
// Icon references run in another order.
enum {
  CONTROL_ICON_NORMAL = 0,
  CONTROL_ICON_FOCUS = 1,
  CONTROL_ICON_HOVER = 2,
  CONTROL_ICON_HOVER_FOCUS = 3,
  CONTROL_ICON_INACTIVE = 4,
  CONTROL_ICONS = 5
};

#define CONTROL_CONTAINER_PARAMETERS 8
// The bytes of a typeface key (the typeface registry's records).
#define FONT_KEY_SIZE 16
#define CONTROL_MOVE_DURATION_MS 100
// The client tag of the move animation (containers tag their own animators otherwise).
#define CONTROL_MOVE_ANIMATION 0

// Scrolling a child into view: the edge of the viewport the child ends at, and the axis.
#define SCROLL_LEADING_EDGE 1
#define SCROLL_TRAILING_EDGE 2
#define SCROLL_AXIS_VERTICAL 0
#define SCROLL_AXIS_HORIZONTAL 1


// The view of the control that gained the focus last (containers read it when a focus
// notification reaches them); none once that view is destroyed.
extern CView *gLastFocusedView;
// Bit 0 while a control hands a command of action 10 to a widget's command handler, bit 1 while
// it hands it any other command; board services report the word.
extern UINT64 gControlActivityFlags;
#define CONTROL_ACTIVITY_INCREASE 0x1ull
#define CONTROL_ACTIVITY_OTHER 0x2ull

// An image given by an image package and an id (0: none); references start with the system's
// own image package (gSetupImagePackageGuid).
typedef struct {
  UINT16 Id;
  EFI_GUID Package;
} CONTROL_IMAGE_REFERENCE;

class CControl;
class CLabel;
class CLayout;

// The timer-client interface that a control embeds: each tick reports event 23 to the owner's
// user callback.
class CControlTimerClient : public CTimerClient {
 public:
  CControl *mOwner = nullptr;
  VOID OnTimerTick() override;
};

// A reference-counted object through which a control is told of its own activation (a click,
// Enter). Handler classes differ only in Invoke; this one reports the owner's activation. It starts
// with one reference, its owner's; an owner that goes first detaches it.
class CActionHandler : public CGuiObject {
 public:
  explicit CActionHandler(CControl *Owner) : mOwner(Owner) {}
  CActionHandler(const CActionHandler &) = delete;
  CActionHandler &operator=(const CActionHandler &) = delete;
  VOID AddRef() { ++mReferences; }
  VOID Release();
  virtual VOID Invoke(UINTN Argument);
  VOID Detach() { mOwner = nullptr; }

  CControl *mOwner;
  INT32 mReferences = 1;

 protected:
  virtual ~CActionHandler() {}
};

class CControl : public CFrameWidget, public CAnimationClient {
 public:
  explicit CControl(CView *Parent);
  BOOLEAN IsComplete() const override { return CFrameWidget::IsComplete() && mMoveAnimator != nullptr; }

  // ---- Widget operations ------------------------------------------------------------------
  VOID SetView(CView *View) override;
  // Hover and focus reports go to the nearest ancestor that has a delegate.
  VOID OnHoverEnter(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  VOID OnHoverLeave(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override;
  // Navigation actions become notifications sent up (handled); other actions are not handled.
  BOOLEAN HandleCommand(UINT32 Command) override;
  VOID OnFocusGained(UINT32 Argument) override;
  VOID OnFocusLost(UINT32 Argument) override;
  // Passes 0x900C and the focus notifications up; drops the rest.
  VOID OnNotify(UINT32 Code) override;
  VOID OnHighlightChanged() override { SyncSelected(); }
  CControl *AsControl() override { return this; }
  // The move animation: the move target follows the path.
  VOID OnAnimationStep(UINT32 Tag, double Progress) override;

  // ---- Control operations -----------------------------------------------------------------
  // The frame view's selected mark into the selected flag.
  virtual VOID SyncSelected();
  // What a button fires; nothing in the base.
  virtual VOID OnActivate() {}
  // Frees the texts, keeps the list (not owned) and applies the base attribute numbers in list
  // order; numbers the base does not know are skipped. Classes apply theirs after the base.
  virtual VOID ApplyStyleProperties(const CStyleProperty *List);
  virtual VOID SetUserData(UINT64 UserData) { mUserData = UserData; }
  virtual UINT64 GetUserData() const { return mUserData; }
  virtual VOID SetValueKind(UINT32 Kind) { mValueKind = Kind; }
  virtual VOID SetOptionKind(UINT32 Kind) { mOptionKind = Kind; }
  virtual VOID SetCallback(CONTROL_CALLBACK Callback) { mCallback = Callback; }
  // Frees the current value and takes the buffer (none allowed). The callback is not called.
  virtual VOID SetValue(VOID *Value);
  // Stores the state; the frame view is visible unless hidden and enabled only when normal.
  // Colours are not refreshed here.
  virtual VOID SetState(UINT32 State);
  virtual UINT32 GetState() const { return mState; }
  // Frees the current option data by the current option kind and takes the buffer.
  virtual VOID SetOptionData(VOID *OptionData);
  virtual VOID SetFocusable(UINT8 Focusable);
  // A focusable frame view is held by every focus chain, enabled exactly in the normal state.
  virtual VOID UpdateFocusRegistration();
  // The view that holds a container's or compound control's content; none in the base.
  virtual CView *GetInnerView() { return nullptr; }
  // The frame's border and fill colours follow the state, hover and focus.
  virtual VOID UpdateStateColours();

  // ---- The application's focus chains and last key ----------------------------------------
  // Each focus chain stores the view of the kind (FOCUS_*) it names in *Out, when it has one.
  static VOID FocusChainsNavigate(UINT8 Kind, CView **Out);
  static VOID FocusChainsReorder(CView **Views, UINT32 Count);
  static VOID FocusChainsInsertAfter(CView *Anchor, CView **Views, UINT32 Count);
  static VOID FocusChainsRemoveRange(CView *Anchor, CView **Views, UINT32 Count);
  // The last key stroke; with OnlyKeyCodes, none when the key-code input protocol is absent.
  static const KEY_INPUT_RECORD *GetLastKey(BOOLEAN OnlyKeyCodes = FALSE);
  static CHAR16 GetKeyChar() { return GetLastKey()->UnicodeChar; }
  static UINT16 GetKeyScanCode() { return GetLastKey()->ScanCode; }
  // The scan code of the key stroke that a command comes from: that of the stroke being
  // dispatched when the command is its action, else 0 (a command from elsewhere, or one that
  // arrives after the stroke was dispatched).
  static UINT16 GetCommandScanCode(UINT32 Command);
  // The pointer's position relative to the view (pointer events that rose from a child carry
  // the child's coordinates).
  static VOID GetPointerIn(const CView *View, INT32 *X, INT32 *Y);

  // ---- Reports ----------------------------------------------------------------------------
  // User data that names an item: neither 0 nor all ones.
  BOOLEAN HasItem() const { return mUserData != 0 && mUserData != ~0ull; }
  // Whether most events are reported: a callback, an item and a focusable frame view.
  BOOLEAN CanReport() const;
  // Calls the user callback (when there is one) with the event and the argument (a zero argument
  // for none); returns the argument's result byte.
  UINT8 Report(UINT32 Event, CONTROL_EVENT_ARGUMENT *Argument = nullptr);
  // Event 9 without a value, when the control can report.
  VOID ReportActivation();

  // ---- Images, icons and fonts ------------------------------------------------------------
  // A non-zero id stores the package GUID and the id of the look; id 0 stores a copy of the path
  // text (Length bytes). Look: CONTROL_LOOK_*.
  VOID SetLookImage(UINT32 Look, UINTN Length, const VOID *PathOrGuid, UINT16 ImageId);
  VOID SetNormalImage(UINTN Length, const VOID *PathOrGuid, UINT16 ImageId) {
    SetLookImage(CONTROL_LOOK_NORMAL, Length, PathOrGuid, ImageId);
  }
  VOID SetFocusImage(UINTN Length, const VOID *PathOrGuid, UINT16 ImageId) {
    SetLookImage(CONTROL_LOOK_FOCUS, Length, PathOrGuid, ImageId);
  }
  VOID SetHoverImage(UINTN Length, const VOID *PathOrGuid, UINT16 ImageId) {
    SetLookImage(CONTROL_LOOK_HOVER, Length, PathOrGuid, ImageId);
  }
  // The look's image, and the mark that the control has a look of its own for the state.
  VOID SetFocusLook(UINTN Length, const VOID *PathOrGuid, UINT16 ImageId);
  VOID SetHoverLook(UINTN Length, const VOID *PathOrGuid, UINT16 ImageId);
  // Whether the look has an image (a path or an id), and showing it in a view.
  BOOLEAN HasLookImage(UINT32 Look) const;
  VOID ShowLookImage(CView *View, UINT32 Look);
  VOID SetFontName(UINTN Length, const CHAR16 *Name);
  // The font name as the 16-byte key that labels look typefaces up by; none when the control has
  // no name or one too short to be a key.
  const UINT8 *GetFontKey() const {
    return mFontName != nullptr && mFontNameSize >= FONT_KEY_SIZE ? (const UINT8 *)mFontName : nullptr;
  }
  // Frees the title, the image paths and the font name.
  VOID FreeTexts();
  // The layout's setters 1 to 4 get attributes 342 to 345 scaled to the screen (x, y, x, y).
  VOID ApplyLayoutMargins(CLayout *Layout) const;
  // A label in Parent (whose view then holds it) with vertically centred text of the font size
  // scaled to the screen height, in Color; none when memory runs out.
  static CLabel *NewLabel(CView *Parent, INT32 FontSize, UINT32 Color);

  // ---- Moving a child into view -----------------------------------------------------------
  // Animates Target (the content that moves) so that Child ends Margin inside the leading or
  // trailing edge (Mode) of Viewport along the axis. An unknown mode or axis starts nothing.
  VOID ScrollChildIntoView(CView *Target, CView *Child, CView *Viewport, INT32 Margin, UINT32 Axis, UINT32 Mode);
  // The same vertically and at once.
  VOID PlaceChildInView(CView *Target, CView *Child, CView *Viewport, INT32 Margin, UINT32 Axis, UINT32 Mode);

  // ---- Members ----------------------------------------------------------------------------
  UINT32 mState = CONTROL_STATE_NORMAL;
  UINT32 mHovered = 0;
  UINT8 mFocusVariant = 0, mInactiveVariant = 0, mHoverVariant = 0, mHoverFocusVariant = 0;
  UINT8 mFocused = 0;
  UINT8 mSelected = 0;
  UINT8 mPressed = 0;
  UINT64 mUserData = 0;
  UINT32 mValueKind = 0;
  UINT32 mOptionKind = 0;
  CONTROL_CALLBACK mCallback = nullptr;
  VOID *mValue = nullptr;
  VOID *mOptionData = nullptr;
  const CStyleProperty *mPropertyList = nullptr;
  UINT32 mTextColors[CONTROL_LOOKS] = {0xFF404040u, 0, 0, 0, 0};
  UINT32 mBackgroundColors[CONTROL_LOOKS] = {};
  UINT32 mBorderColors[CONTROL_LOOKS] = {0xFFFFFFFFu, 0xFFF2B700u, 0, 0xFFF2B700u, 0};
  UINT32 mFillColors[CONTROL_LOOKS] = {0x33FFFFFFu, 0x33FFFFFFu, 0x0CFFFFFFu, 0x33FFFFFFu, 0};
  UINT32 mSelectedTextColor = 0;
  CHAR16 *mImagePaths[CONTROL_LOOKS] = {};
  CONTROL_IMAGE_REFERENCE mImages[CONTROL_LOOKS] = {};
  CONTROL_IMAGE_REFERENCE mIcons[CONTROL_ICONS] = {};
  CHAR16 *mTitle = nullptr;
  UINT32 mFontSize = 0;  // 0: the label's default
  // The font for the control's labels, byte for byte as the list gave it (the style sheets give the
  // 16-byte key that labels look typefaces up by), with a terminator after it.
  CHAR16 *mFontName = nullptr;
  UINTN mFontNameSize = 0;  // bytes of the name as given
  UINT32 mAlignment = 0;
  UINT32 mContainerParameters[CONTROL_CONTAINER_PARAMETERS] = {0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0};
  CAnimator *mMoveAnimator = nullptr;
  INT32 mMoveStartX = 0, mMoveStartY = 0, mMoveEndX = 0, mMoveEndY = 0;
  CView *mMoveTarget = nullptr;

 protected:
  ~CControl() override;
  // Applies one base attribute; a number the base does not know changes nothing.
  VOID ApplyBaseProperty(const CStyleProperty *Property);
};

// An animator reporting to the client with the tag, of the duration and easing; none when memory
// runs out.
CAnimator *NewClientAnimator(CAnimationClient *Client, UINT32 Tag, UINT32 DurationMs, EASING_CURVE Easing);
// Hands a command to a view's widget with the activity bit of the command set meanwhile.
BOOLEAN ForwardCommand(CView *View, UINT32 Command);
