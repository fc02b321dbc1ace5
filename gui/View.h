// CView: the node of the retained view tree. A view has a parent, an ordered list of children
// (painted first to last, so the last is on top), a position relative to its offset source
// (normally the parent) kept as an absolute screen position, a size, an alignment, visual
// properties and at most one delegate widget that draws it and handles its events. A view with
// something to show renders into a cached surface of its own size, again only when dirty; the
// compositor's paint pass copies the cached pixels of the dirty screen areas.
//
// Reference counting: a view starts at 1; AppendChild adds one and RemoveChild drops one. A view
// made under a parent is owned by that parent; one made without a parent by its maker.
//
// The operations, numbered as the toolkit's cross-references count them: 1 destructor; 2-3
// absolute position; 4-5 offsets to another view; 6 effective alpha; 7-8 parent; 9-10 delegate;
// 11-17 child list; 18 Invalidate; 19 MarkDirty; 20 Render; 21 Composite; 22 OnLayoutRequested;
// 23 InvalidateChildCache; 24 IsDirty; 25-27 listeners; 28 ReleaseCaches; 29 IsCulled;
// 30 GetBounds; 31-32 cache surface; 33 Contains; 34 IntersectsScreen; 35-42 raw links;
// 43 FindById; 48-49 focus; 50 KeepInsideClipAncestor; 51 HitTest; 52 GetClipAncestor;
// 53 SizeToChildren; 54 OnChildGeometryChanged; 55 Relayout; 56-57 layout; 58-61 notifications;
// 62-63 focus search; 64-65 current child; 66 colour matrix; 67-69 image; 70 HandleCommand;
// 73-86 pointer events; 91 OnTimer; 92 UpdateHighlightPath; 93-196 the property getters and
// setters.
#pragma once

#include "gui/Graphics.h"

class CWidget;
class CLayout;
class CSurface;
class CViewListener;

// Listener masks fired by views. A listener is signalled when its mask shares a bit with the
// fired one, so "brought to front" also reaches x listeners and "relaid out" y listeners.
#define VIEW_CHANGED_X 1
#define VIEW_CHANGED_Y 2
#define VIEW_CHANGED_WIDTH 4
#define VIEW_CHANGED_HEIGHT 8
#define VIEW_LAYOUT_REQUESTED 16
#define VIEW_BROUGHT_TO_FRONT 17
#define VIEW_RELAID_OUT 18

// Alignment in the parent.
#define VIEW_ALIGN_START 0
#define VIEW_ALIGN_CENTRE 1
#define VIEW_ALIGN_END 2
#define VIEW_ALIGN_NONE 3

// The low byte of HitTest's flags asks for pointer targets only.
#define HIT_TEST_POINTER_TARGETS 1

#define VIEW_LISTENER_TABLE_STEP 100

typedef struct {
  CViewListener *Listener;
  UINT64 Mask;
} VIEW_LISTENER_ENTRY;

class CView : public CGuiObject {
 public:
  // Appended to the parent (which then holds the only reference); inherits its foreground colour.
  explicit CView(CView *Parent);
  virtual ~CView();
  CView(const CView &) = delete;
  CView &operator=(const CView &) = delete;

  VOID AddRef() { ++mReferences; }
  // At zero the view is destroyed.
  VOID Release();

  // ---- Tree -------------------------------------------------------------------------------
  INT32 GetAbsoluteX() const { return mAbsoluteX; }
  INT32 GetAbsoluteY() const { return mAbsoluteY; }
  INT32 GetOffsetXTo(const CView *Other) const { return Other->mAbsoluteX - mAbsoluteX; }
  INT32 GetOffsetYTo(const CView *Other) const { return Other->mAbsoluteY - mAbsoluteY; }
  // Alpha times every ancestor's alpha, one ancestor at a time, truncated.
  UINT8 GetEffectiveAlpha() const;
  CView *GetParent() const { return mParent; }
  VOID SetParent(CView *Parent);
  CWidget *GetDelegate() const { return mDelegate; }
  // Gives a widget this view (CWidget::SetView).
  VOID SetDelegate(CWidget *Widget);
  // Links the child at the end (taking it from an earlier parent) and adds a reference; null for
  // a child that is this view or one of its ancestors.
  CView *AppendChild(CView *Child);
  VOID NotifyChildAdded(CView *Child);
  // Unlinks the child, tells the layout, then drops the parent's reference.
  VOID RemoveChild(CView *Child);
  VOID MoveChildToFront(CView *Child);
  VOID BringToFront();
  VOID MoveChildToBack(CView *Child);
  VOID SendToBack();
  CView *GetNextSibling() const { return mNextSibling; }
  VOID SetNextSibling(CView *View) { mNextSibling = View; }
  CView *GetPreviousSibling() const { return mPreviousSibling; }
  VOID SetPreviousSibling(CView *View) { mPreviousSibling = View; }
  CView *GetFirstChild() const { return mFirstChild; }
  VOID SetFirstChild(CView *View) { mFirstChild = View; }
  CView *GetLastChild() const { return mLastChild; }
  VOID SetLastChild(CView *View) { mLastChild = View; }
  CView *FindById(UINT32 Id);
  CView *GetCurrentChild() const { return mCurrentChild; }
  VOID SetCurrentChild(CView *View) { mCurrentChild = View; }

  // ---- Painting -----------------------------------------------------------------------------
  VOID Invalidate();
  VOID MarkDirty();
  // The layout pass of the subtree: dirty views with content render into their cache surface.
  virtual VOID Render();
  // The paint pass of the subtree: the parts of the cached surfaces inside the dirty rectangles
  // (screen coordinates) are drawn onto the canvas, whose device is the screen shifted by the
  // offset.
  virtual VOID Composite(CCanvas *Canvas, INT32 Count, CRect *Rectangles, const CRect &Clip, INT32 OffsetX,
                         INT32 OffsetY);
  VOID OnLayoutRequested();
  VOID InvalidateChildCache() { mChildCacheValid = 0; }
  BOOLEAN IsDirty() const { return mDirty; }
  VOID ReleaseCaches();
  // True (and the subtree's caches released) when the view is hidden or wholly off screen.
  BOOLEAN IsCulled();
  CSurface *GetCacheSurface() const { return mCacheSurface; }
  // The cache surface's pixels, making the surface when there is none; null when it cannot be.
  UINT32 *GetCachePixels();
  VOID SetColorMatrix(const float Matrix[20]);
  // The image shown with the show-image flag (a reference is held); none clears it.
  VOID SetImage(CBitmap *Image);
  CBitmap *GetImage() const { return mImage; }
  // Through the image cache (gui/ViewImages.cpp): an image by URL, by image-package GUID and id
  // (id 0: a firmware-volume file), or from 32-bit ARGB pixels of the view's size stored under
  // a key; a failed load shows the cache's placeholder.
  VOID SetImageFromFile(CONST CHAR8 *Url);
  VOID SetImageById(CONST EFI_GUID *PackageGuid, UINT16 Id);
  VOID SetImageFromData(CONST UINT32 *Pixels, UINTN Length, CONST EFI_GUID *Key);

  // ---- Geometry -----------------------------------------------------------------------------
  CRect GetBounds() const;
  BOOLEAN Contains(INT32 X, INT32 Y) const;
  BOOLEAN IntersectsScreen() const;
  VOID KeepInsideClipAncestor();
  CView *HitTest(INT32 X, INT32 Y, UINT32 Flags);
  CView *GetClipAncestor() const;
  VOID SizeToChildren();
  VOID OnChildGeometryChanged(BOOLEAN Relayout);
  VOID Relayout();
  CLayout *GetLayout() const { return mLayout; }
  // Holds a reference to the layout and lays the view out; none changes nothing.
  CLayout *SetLayout(CLayout *Layout);
  VOID ApplyAlignment();

  // ---- Listeners ----------------------------------------------------------------------------
  // Registers the listener for the mask (one reference added per registration).
  CViewListener *AddListener(CViewListener *Listener, UINT64 Mask);
  VOID RemoveListener(CViewListener *Listener);
  // Signals every listener whose mask shares a bit; their work runs at the next dispatch.
  VOID FireListeners(UINT64 Mask);

  // ---- Events -------------------------------------------------------------------------------
  VOID BroadcastNotification(UINT32 Code);
  VOID DeliverNotification(UINT32 Code);
  // To the nearest ancestor with a delegate (never this view).
  VOID SendNotificationUp(UINT32 Code);
  CView *FindFocusableForward(CView *Start);
  CView *FindFocusableBackward(CView *Start);
  VOID OnFocusGained(UINT32 Argument);
  VOID OnFocusLost(UINT32 Argument);
  BOOLEAN HandleCommand(UINT32 Command);
  // Pointer events (coordinates relative to the view, the view under the pointer last).
  VOID OnPointerEvent(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  VOID OnPress(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  VOID OnRelease(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  VOID OnClick(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  VOID OnReleaseOutside(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  VOID OnRightPress(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {}
  VOID OnRightRelease(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {}
  VOID OnThirdButton(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  VOID OnDrag(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  VOID OnHoverEnter(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  VOID OnHoverLeave(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target);
  VOID OnTimer(UINT32 Parameter);
  VOID UpdateHighlightPath();

  // ---- Properties (getter, then setter; "raw" setters only store) ----------------------------
  UINT32 GetId() const { return mId; }
  VOID SetId(UINT32 Id) { mId = Id; }
  INT32 GetX() const { return mX; }
  VOID SetX(INT32 X) { SetPosition(FALSE, X); }
  INT32 GetY() const { return mY; }
  VOID SetY(INT32 Y) { SetPosition(TRUE, Y); }
  INT32 GetWidth() const { return mWidth; }
  // Sizes below 0 are taken as 0.
  VOID SetWidth(INT32 Width) { SetSize(FALSE, Width); }
  INT32 GetHeight() const { return mHeight; }
  VOID SetHeight(INT32 Height) { SetSize(TRUE, Height); }
  INT32 GetRotation() const { return mRotation; }
  VOID SetRotation(INT32 Degrees);
  INT32 GetPivotX() const { return mPivotX; }
  VOID SetPivotX(INT32 X);
  INT32 GetPivotY() const { return mPivotY; }
  VOID SetPivotY(INT32 Y);
  UINT8 GetAlpha() const { return mAlpha; }
  VOID SetAlpha(UINT8 Alpha);
  UINT32 GetBackgroundColor() const { return mBackgroundColor; }
  VOID SetBackgroundColor(UINT32 Argb);
  UINT32 GetForegroundColor() const { return mForegroundColor; }
  VOID SetForegroundColor(UINT32 Argb);
  UINT8 GetChildCacheFlag() const { return mChildCacheFlag; }
  VOID SetChildCacheFlag(UINT8 Value);
  UINT8 IsFocusable() const { return mFocusable; }
  VOID SetFocusable(UINT8 Value) { mFocusable = Value; }
  UINT8 GetForwardsCommands() const { return mForwardsCommands; }
  VOID SetForwardsCommands(UINT8 Value) { mForwardsCommands = Value; }
  UINT8 GetClipChildren() const { return mClipChildren; }
  VOID SetClipChildren(UINT8 Value);
  UINT8 GetSpareFlag() const { return mSpareFlag; }
  VOID SetSpareFlag(UINT8 Value) { mSpareFlag = Value; }
  UINT8 IsEnabled() const { return mEnabled; }
  VOID SetEnabled(UINT8 Value) { mEnabled = Value; }
  UINT8 GetShadow() const { return mShadow; }
  VOID SetShadow(UINT8 Value);
  UINT8 GetBorder() const { return mBorder; }
  VOID SetBorder(UINT8 Value);
  UINT8 GetFill() const { return mFill; }
  VOID SetFill(UINT8 Value);
  INT32 GetHorizontalAlignment() const { return mHorizontalAlignment; }
  VOID SetHorizontalAlignment(INT32 Alignment);
  INT32 GetVerticalAlignment() const { return mVerticalAlignment; }
  VOID SetVerticalAlignment(INT32 Alignment);
  UINT8 IsVisible() const { return mVisible; }
  VOID SetVisible(UINT8 Value);
  UINT8 GetOwnOffset() const { return mOwnOffset; }
  VOID SetOwnOffset(UINT8 Value) { mOwnOffset = Value; }
  CView *GetChildOffsetSource() const { return mChildOffsetSource; }
  VOID SetChildOffsetSource(CView *View) { mChildOffsetSource = View; }
  CView *GetOffsetSource() const { return mOffsetSource; }
  VOID SetOffsetSource(CView *View);
  UINT8 GetOutline() const { return mOutline; }
  VOID SetOutline(UINT8 Value);
  UINT32 GetBlurStyle() const { return mBlurStyle; }
  VOID SetBlurStyle(UINT32 Style) { mBlurStyle = Style; }
  INT32 GetOutlineWidth() const { return mOutlineWidth; }
  VOID SetOutlineWidth(INT32 Width);
  INT32 GetMarginX() const { return mMarginX; }
  VOID SetMarginX(INT32 Margin) { mMarginX = Margin; }
  INT32 GetMarginY() const { return mMarginY; }
  VOID SetMarginY(INT32 Margin) { mMarginY = Margin; }
  float GetSpareValue() const { return mSpareValue; }
  VOID SetSpareValue(float Value);
  UINT8 GetAcceptsPointer() const { return mAcceptsPointer; }
  VOID SetAcceptsPointer(UINT8 Value) { mAcceptsPointer = Value; }
  UINT8 GetBlurBehind() const { return mBlurBehind; }
  VOID SetBlurBehind(UINT8 Value) { mBlurBehind = Value; }
  UINT8 GetShowImage() const { return mShowImage; }
  VOID SetShowImage(UINT8 Value);
  UINT8 GetHasContent() const { return mHasContent; }
  VOID SetHasContent(UINT8 Value) { mHasContent = Value; }
  UINT8 GetOpaque() const { return mOpaque; }
  VOID SetOpaque(UINT8 Value) { mOpaque = Value; }
  UINT8 GetFreePosition() const { return mFreePosition; }
  VOID SetFreePosition(UINT8 Value) { mFreePosition = Value; }
  UINT8 GetSpareFlag2() const { return mSpareFlag2; }
  VOID SetSpareFlag2(UINT8 Value) { mSpareFlag2 = Value; }
  INT32 GetExtraWidth1() const { return mExtraWidth1; }
  VOID SetExtraWidth1(INT32 Width) { mExtraWidth1 = Width; }
  INT32 GetExtraWidth2() const { return mExtraWidth2; }
  VOID SetExtraWidth2(INT32 Width) { mExtraWidth2 = Width; }
  UINT8 GetSizeToContent() const { return mSizeToContent; }
  VOID SetSizeToContent(UINT8 Value) { mSizeToContent = Value; }
  UINT8 GetSizeToContentWidth() const { return mSizeToContentWidth; }
  VOID SetSizeToContentWidth(UINT8 Value) { mSizeToContentWidth = Value; }
  UINT8 GetSizeToContentHeight() const { return mSizeToContentHeight; }
  VOID SetSizeToContentHeight(UINT8 Value) { mSizeToContentHeight = Value; }
  UINT8 GetKeepInside() const { return mKeepInside; }
  VOID SetKeepInside(UINT8 Value) { mKeepInside = Value; }
  UINT8 GetColorMatrixFlag() const { return mColorMatrixFlag; }
  VOID SetColorMatrixFlag(UINT8 Value) { mColorMatrixFlag = Value; }
  float GetScale() const { return mScale; }
  VOID SetScale(float Scale);
  UINT8 GetKeepCache() const { return mKeepCache; }
  VOID SetKeepCache(UINT8 Value) { mKeepCache = Value; }
  CView *GetHighlightedView() const { return mHighlightedView; }
  VOID SetHighlightedView(CView *View) { mHighlightedView = View; }
  UINT8 GetHighlightPath() const { return mHighlightPath; }
  VOID SetHighlightPath(UINT8 Value) { mHighlightPath = Value; }
  UINT8 GetHighlighted() const { return mHighlighted; }
  VOID SetHighlighted(UINT8 Value) { mHighlighted = Value; }
  // A pointer-wide value the view carries (the front end tags page views with their page).
  UINTN GetTag() const { return mTag; }
  VOID SetTag(UINTN Tag) { mTag = Tag; }
  // A mark for reorderable containers.
  UINT16 GetOrderMark() const { return mOrderMark; }
  VOID SetOrderMark(UINT16 Mark) { mOrderMark = Mark; }

  INT32 GetReferenceCount() const { return mReferences; }
  UINT32 GetListenerCount() const { return (UINT32)mListenerCount; }
  INT32 GetListenerCapacity() const { return mListenerCapacity; }
  const VIEW_LISTENER_ENTRY *GetListenerTable() const { return mListeners; }

 protected:
  VOID ShowCachedImage(CBitmap *Image);
  VOID UpdateAbsolute(BOOLEAN Vertical);
  VOID SetPosition(BOOLEAN Vertical, INT32 Value);
  VOID SetSize(BOOLEAN Vertical, INT32 Value);
  VOID UnlinkFromParent();
  VOID DestroyCacheSurface();
  VOID CompositeCachedBitmap(CCanvas *Canvas, CBitmap *Bitmap, INT32 Count, const CRect *Rectangles,
                             const CRect &Box, INT32 OffsetX, INT32 OffsetY, BOOLEAN UseColorMatrix);

  CView *mParent = nullptr;
  CView *mFirstChild = nullptr, *mLastChild = nullptr;
  CView *mNextSibling = nullptr, *mPreviousSibling = nullptr;
  UINT8 mDirty = 0;
  CWidget *mDelegate = nullptr;
  CSurface *mCacheSurface = nullptr;
  UINT8 mChildCacheValid = 0;
  CBitmap *mChildCache = nullptr;
  INT32 mAbsoluteX = 0, mAbsoluteY = 0;
  CLayout *mLayout = nullptr;
  CView *mCurrentChild = nullptr;
  UINT32 mId = 0;
  INT32 mX = 0, mY = 0;
  INT32 mWidth = 0, mHeight = 0;
  INT32 mRotation = 0;
  INT32 mPivotX = 0, mPivotY = 0;
  UINT8 mAlpha = 255;
  UINT32 mBackgroundColor = 0;
  UINT32 mForegroundColor = 0;
  UINT8 mChildCacheFlag = 0, mFocusable = 0, mForwardsCommands = 0, mClipChildren = 0, mSpareFlag = 0, mEnabled = 0,
        mShadow = 0;
  UINT8 mBorder = 1, mFill = 1;
  INT32 mHorizontalAlignment = VIEW_ALIGN_NONE, mVerticalAlignment = VIEW_ALIGN_NONE;
  UINT8 mVisible = 1;
  UINT8 mOwnOffset = 0;
  CView *mChildOffsetSource = nullptr;
  CView *mOffsetSource = nullptr;
  UINT8 mOutline = 0;
  UINT32 mBlurStyle = 0;
  INT32 mOutlineWidth = 0;
  INT32 mMarginX = 0, mMarginY = 0;
  float mSpareValue = 0;
  UINT8 mAcceptsPointer = 0;
  UINT8 mBlurBehind = 0;
  UINT8 mShowImage = 0, mHasContent = 0, mOpaque = 0, mFreePosition = 0, mSpareFlag2 = 0;
  INT32 mExtraWidth1 = 0, mExtraWidth2 = 0;
  UINT8 mSizeToContent = 0, mSizeToContentWidth = 0, mSizeToContentHeight = 0;
  UINT8 mKeepInside = 0;
  UINT8 mColorMatrixFlag = 0;
  float mScale = 1.0f;
  UINT8 mKeepCache = 0;
  CView *mHighlightedView = nullptr;
  UINT8 mHighlightPath = 0, mHighlighted = 0;
  INT32 mListenerCapacity = 0, mListenerCount = 0;
  VIEW_LISTENER_ENTRY *mListeners = nullptr;
  CBitmap *mImage = nullptr;
  INT32 mImageWidth = 0, mImageHeight = 0;
  float mColorMatrix[20] = {};
  UINTN mTag = 0;
  UINT16 mOrderMark = 0;
  INT32 mReferences = 1;
};

// Clears the child-cache-valid flag of the view and of every ancestor that has the child-cache
// flag.
VOID InvalidateAncestorCaches(CView *View);
