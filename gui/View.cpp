// CView: the tree, geometry, alignment, hit testing, focus search, listeners and event
// forwarding. Rendering and composition are in ViewRender.cpp.
#include "gui/View.h"

#include "gui/Compositor.h"
#include "gui/Layout.h"
#include "gui/ListenerQueue.h"
#include "gui/Surface.h"
#include "gui/ViewObservers.h"
#include "gui/Widget.h"

// ---- Life cycle ---------------------------------------------------------------------------

CView::CView(CView *Parent) {
  if (Parent == nullptr) return;
  // AppendChild added a reference for the parent; dropping one here means that the creator must
  // not release the view itself. When AppendChild refuses, the count stays as it was.
  if (Parent->AppendChild(this) == this) --mReferences;  // the parent holds the only reference
  mForegroundColor = Parent->mForegroundColor;
}

CView::~CView() {
  // Nothing may keep a pointer to this view past this point.
  NotifyViewDestroyed(this);
  // The pointer is cleared before the release, so the child removals below find no layout to
  // notify.
  if (mLayout != nullptr) {
    CLayout *layout = mLayout;
    mLayout = nullptr;
    layout->Release();
  }
  while (mFirstChild != nullptr) RemoveChild(mFirstChild);
  DestroyCacheSurface();
  if (mChildCache != nullptr) mChildCache->Release();
  mChildCache = nullptr;
  SetImage(nullptr);
  if (mParent != nullptr) {
    // Destroyed while still linked (deleted directly): the parent forgets it.
    CView *parent = mParent;
    UnlinkFromParent();
    if (parent->mLayout != nullptr) parent->mLayout->ChildRemoved(parent, this);
  }
  if (mDelegate != nullptr) {
    // The link is cut on this side first; a call back from the widget then finds a view without a
    // delegate.
    CWidget *widget = mDelegate;
    mDelegate = nullptr;
    widget->SetView(nullptr);
  }
  // Gives back the references AddListener took, one for each occupied entry.
  for (INT32 i = 0; i < mListenerCapacity; ++i)
    if (mListeners[i].Listener != nullptr) mListeners[i].Listener->Release();
  GuiFreePool(mListeners);
  mListeners = nullptr;
  mListenerCapacity = mListenerCount = 0;
}

VOID CView::Release() {
  // This may delete the view, so a caller must not touch it afterwards unless it holds another
  // reference.
  if (--mReferences <= 0) delete this;
}

// Whether View is Root or lies below it.
static BOOLEAN IsWithin(const CView *View, const CView *Root) {
  for (const CView *v = View; v != nullptr; v = v->GetParent())
    if (v == Root) return TRUE;
  return FALSE;
}

// Takes the view out of its parent's list, and out of every link the parent and the ancestors
// keep to it or into its subtree, without touching reference counts.
VOID CView::UnlinkFromParent() {
  CView *parent = mParent;
  // A view without a previous sibling replaces the list head only if it really is the head, and
  // the same holds for the tail below.
  if (mPreviousSibling != nullptr)
    mPreviousSibling->mNextSibling = mNextSibling;
  else if (parent->mFirstChild == this)
    parent->mFirstChild = mNextSibling;
  if (mNextSibling != nullptr)
    mNextSibling->mPreviousSibling = mPreviousSibling;
  else if (parent->mLastChild == this)
    parent->mLastChild = mPreviousSibling;
  mNextSibling = mPreviousSibling = nullptr;
  // Views that took their offset from this one fall back to the parent, so no offset source in
  // this list points at a view that has left.
  if (parent->mChildOffsetSource == this) parent->mChildOffsetSource = nullptr;
  for (CView *sibling = parent->mFirstChild; sibling != nullptr; sibling = sibling->mNextSibling)
    if (sibling->mOffsetSource == this) sibling->mOffsetSource = parent;
  // Containers keep the focused and the highlighted descendant, at any depth.
  for (CView *ancestor = parent; ancestor != nullptr; ancestor = ancestor->mParent) {
    if (ancestor->mCurrentChild != nullptr && IsWithin(ancestor->mCurrentChild, this)) ancestor->mCurrentChild = nullptr;
    if (ancestor->mHighlightedView != nullptr && IsWithin(ancestor->mHighlightedView, this))
      ancestor->mHighlightedView = nullptr;
  }
  mParent = nullptr;
  mOffsetSource = nullptr;
}

// ---- Tree ---------------------------------------------------------------------------------

UINT8 CView::GetEffectiveAlpha() const {
  // Multiplies the alphas up to the root, rounding down at each step: 128 under a parent with 128
  // gives 128 * 128 / 255 = 64, and an ancestor with 255 changes nothing.
  UINT32 a = mAlpha;
  for (const CView *ancestor = mParent; ancestor != nullptr; ancestor = ancestor->mParent)
    a = ancestor->mAlpha * a / 255;
  return (UINT8)a;
}

VOID CView::SetParent(CView *Parent) {
  // Sets only the parent pointer and the position; sibling links and references are the work of
  // AppendChild and RemoveChild. The parent's mChildOffsetSource is used only while this view has
  // no source yet and mOwnOffset is clear. Otherwise the parent itself is the source, and a null
  // parent leaves none.
  mParent = Parent;
  if (Parent != nullptr && Parent->mChildOffsetSource != nullptr && mOffsetSource == nullptr && !mOwnOffset)
    mOffsetSource = Parent->mChildOffsetSource;
  else
    mOffsetSource = Parent;
  // A view placed under a new parent is where the parent is, before any setter moves it.
  UpdateAbsolute(FALSE);
  UpdateAbsolute(TRUE);
}

VOID CView::SetDelegate(CWidget *Widget) {
  mDelegate = Widget;
  if (Widget != nullptr) Widget->SetView(this);
}

CView *CView::AppendChild(CView *Child) {
  if (Child == nullptr) return nullptr;
  // Refuses the view itself and its ancestors, which would close the tree into a loop and make the
  // recursive walks endless.
  for (CView *ancestor = this; ancestor != nullptr; ancestor = ancestor->mParent)
    if (ancestor == Child) return nullptr;
  // Taken before the old parent lets go: RemoveChild releases a reference, and a view with just
  // that one would be deleted in the middle of the move.
  ++Child->mReferences;
  // A view moving from another parent: that parent's reference goes with it.
  if (Child->mParent != nullptr) Child->mParent->RemoveChild(Child);
  Child->mPreviousSibling = mLastChild;
  Child->mNextSibling = nullptr;
  if (mLastChild != nullptr)
    mLastChild->mNextSibling = Child;
  else
    mFirstChild = Child;
  // The end of the list is the front: HitTest asks the last child first. Appending a child again
  // to the same parent therefore brings it to the front.
  mLastChild = Child;
  Child->SetParent(this);
  return Child;
}

// AppendChild does not tell the layout, so whoever adds a child to a view with a layout calls this
// as a separate step.
VOID CView::NotifyChildAdded(CView *Child) {
  if (mLayout != nullptr) mLayout->ChildAdded(this, Child);
}

VOID CView::RemoveChild(CView *Child) {
  if (Child == nullptr || Child->mParent != this) return;
  // What it showed must not stay on the screen.
  if (Child->mVisible) Child->Invalidate();
  // Invalidate has to come before this, while the child still has its place on the screen.
  // SetParent(nullptr) then recomputes the positions of the detached subtree.
  Child->UnlinkFromParent();
  Child->SetParent(nullptr);
  // The layout hears of it while the child still exists; only then is the reference dropped.
  if (mLayout != nullptr) mLayout->ChildRemoved(this, Child);
  Child->Release();
}

VOID CView::MoveChildToFront(CView *Child) {
  // Only relinks the list: references, layout and dirty state stay as they are.
  if (Child == nullptr || Child->mParent != this || Child == mLastChild) return;
  if (Child->mPreviousSibling != nullptr)
    Child->mPreviousSibling->mNextSibling = Child->mNextSibling;
  else
    mFirstChild = Child->mNextSibling;
  // The child is not the last one, as checked above, so it has a next sibling.
  Child->mNextSibling->mPreviousSibling = Child->mPreviousSibling;
  Child->mPreviousSibling = mLastChild;
  Child->mNextSibling = nullptr;
  mLastChild->mNextSibling = Child;
  mLastChild = Child;
}

VOID CView::BringToFront() {
  if (mParent != nullptr) mParent->MoveChildToFront(this);
  // Fired even when the view has no parent or was in front already.
  FireListeners(VIEW_BROUGHT_TO_FRONT);
}

VOID CView::MoveChildToBack(CView *Child) {
  if (Child == nullptr || Child->mParent != this || Child == mFirstChild) return;
  // The child is not the first one, so a previous sibling exists; the next one may be null.
  Child->mPreviousSibling->mNextSibling = Child->mNextSibling;
  if (Child->mNextSibling != nullptr)
    Child->mNextSibling->mPreviousSibling = Child->mPreviousSibling;
  else
    mLastChild = Child->mPreviousSibling;
  Child->mPreviousSibling = nullptr;
  Child->mNextSibling = mFirstChild;
  mFirstChild->mPreviousSibling = Child;
  mFirstChild = Child;
}

VOID CView::SendToBack() {
  if (mParent != nullptr) mParent->MoveChildToBack(this);
}

CView *CView::FindById(UINT32 Id) {
  // Searches depth first, a view before its children, so of several views with the same id the
  // first in tree order is found.
  if (mId == Id) return this;
  for (CView *child = mFirstChild; child != nullptr; child = child->mNextSibling) {
    CView *found = child->FindById(Id);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// ---- Dirty state --------------------------------------------------------------------------

VOID CView::Invalidate() { CCompositor::GetInstance()->Invalidate(this); }

VOID CView::MarkDirty() {
  // The flag outlives the request: a view that moves while it is still dirty asks for its render
  // again in UpdateAbsolute or SetPosition.
  mDirty = 1;
  CCompositor::GetInstance()->RequestLayout(this);
}

VOID CView::OnLayoutRequested() {
  FireListeners(VIEW_LAYOUT_REQUESTED);
  // Set after the listeners have run, so it stands whatever they did to it.
  mDirty = 1;
}

// The walk includes View itself. Callers pass the parent when only the view's place or outline
// changed, and the view when its own child cache is affected too.
VOID InvalidateAncestorCaches(CView *View) {
  for (CView *v = View; v != nullptr; v = v->GetParent())
    if (v->GetChildCacheFlag()) v->InvalidateChildCache();
}

// ---- Geometry -----------------------------------------------------------------------------

CRect CView::GetBounds() const {
  return {(float)mAbsoluteX, (float)mAbsoluteY, (float)mAbsoluteX + (float)mWidth, (float)mAbsoluteY + (float)mHeight};
}

BOOLEAN CView::Contains(INT32 X, INT32 Y) const {
  // Right and bottom edges are exclusive: x 100 with width 50 covers 100 to 149, and a width of 0
  // contains nothing. The sums are taken in 64 bits so that large coordinates cannot overflow.
  return (INT64)mAbsoluteX <= X && X < (INT64)mAbsoluteX + mWidth && (INT64)mAbsoluteY <= Y &&
         Y < (INT64)mAbsoluteY + mHeight;
}

BOOLEAN CView::IntersectsScreen() const {
  CView *root = CCompositor::GetInstance()->mRootView;
  // Without a root view nothing counts as being on the screen.
  return root != nullptr && GetBounds().Overlaps(root->GetBounds());
}

// The absolute position follows the offset source down the subtree; a moved view that still waits
// for a render asks for it where it is now.
VOID CView::UpdateAbsolute(BOOLEAN Vertical) {
  // A source at 100 and an own x of 20 give 120. The recursion follows the child links, but each
  // child adds to its own offset source, which need not be this view.
  if (Vertical)
    mAbsoluteY = mOffsetSource != nullptr ? mOffsetSource->mAbsoluteY + mY : mY;
  else
    mAbsoluteX = mOffsetSource != nullptr ? mOffsetSource->mAbsoluteX + mX : mX;
  for (CView *child = mFirstChild; child != nullptr; child = child->mNextSibling) {
    child->UpdateAbsolute(Vertical);
    if (child->mDirty && !child->IsCulled()) CCompositor::GetInstance()->RequestLayout(child);
  }
}

VOID CView::SetPosition(BOOLEAN Vertical, INT32 Value) {
  INT32 *field = Vertical ? &mY : &mX;
  INT32 old = *field;
  // Called before and after the change, so both the area left and the area entered are repainted.
  // An unchanged value takes the same path, which refreshes the absolute position after a new
  // offset source; only the parent's notification at the end needs a real change.
  Invalidate();
  *field = Value;
  UpdateAbsolute(Vertical);
  Invalidate();
  // Coming back on screen after a cull: rendered where it is now.
  if (mDirty && !IsCulled()) CCompositor::GetInstance()->RequestLayout(this);
  // The ancestors' caches show this view at its old place. Its own cache stays valid, because the
  // children move along with it.
  InvalidateAncestorCaches(mParent);
  FireListeners(Vertical ? VIEW_CHANGED_Y : VIEW_CHANGED_X);
  if (mDelegate != nullptr) {
    if (Vertical)
      mDelegate->OnYChanged(mY);
    else
      mDelegate->OnXChanged(mX);
  }
  // A view with mFreePosition set can still make the parent grow to its content, but does not
  // trigger the parent's layout. The comparison with the old value also keeps parent and child
  // from notifying each other endlessly.
  if (old != Value && mParent != nullptr) mParent->OnChildGeometryChanged(!mFreePosition);
}

VOID CView::SetSize(BOOLEAN Vertical, INT32 Value) {
  if (Value < 0) Value = 0;
  INT32 *field = Vertical ? &mHeight : &mWidth;
  INT32 old = *field;
  // Covers the area of the old size; the render requested below deals with the new one.
  Invalidate();
  *field = Value;
  // The view's own children are arranged for the new size before the parent arranges this view
  // among its siblings.
  if (mLayout != nullptr) mLayout->Layout(this);
  if (mParent != nullptr) mParent->Relayout();
  // Rebuilt at the new size by the next render pass.
  DestroyCacheSurface();
  // Centred and end-aligned positions depend on the size, so they are worked out again here, for
  // the subtree as well.
  ApplyAlignment();
  CCompositor::GetInstance()->RequestLayout(this);
  FireListeners(Vertical ? VIEW_CHANGED_HEIGHT : VIEW_CHANGED_WIDTH);
  if (mDelegate != nullptr) {
    if (Vertical)
      mDelegate->OnHeightChanged(mHeight);
    else
      mDelegate->OnWidthChanged(mWidth);
  }
  if (old != Value && mParent != nullptr) mParent->OnChildGeometryChanged(!mFreePosition);
  // Comes last, because the layouts and the alignment above can still move the view.
  if (mKeepInside) KeepInsideClipAncestor();
}

VOID CView::ApplyAlignment() {
  if (mParent != nullptr) {
    // In a parent 300 wide, a view 100 wide with margin 10 goes to x 10 at the start, 100 in the
    // centre and 190 at the end; centring ignores the margin.
    switch (mHorizontalAlignment) {
      case VIEW_ALIGN_START: SetX(mMarginX); break;
      case VIEW_ALIGN_CENTRE: SetX((mParent->mWidth - mWidth) / 2); break;
      case VIEW_ALIGN_END: SetX(mParent->mWidth - mMarginX - mWidth); break;
      default: break;
    }
    switch (mVerticalAlignment) {
      case VIEW_ALIGN_START: SetY(mMarginY); break;
      case VIEW_ALIGN_CENTRE: SetY((mParent->mHeight - mHeight) / 2); break;
      case VIEW_ALIGN_END: SetY(mParent->mHeight - mMarginY - mHeight); break;
      default: break;
    }
  }
  // The children align to this view's size, so they follow it even when this view has no parent.
  for (CView *child = mFirstChild; child != nullptr; child = child->mNextSibling) child->ApplyAlignment();
}

VOID CView::SetVisible(UINT8 Value) {
  // Hiding repaints the area it covered; showing is repainted by the render that follows.
  if (mVisible && !Value) Invalidate();
  mVisible = Value;
  CCompositor::GetInstance()->RequestLayout(this);
  // Both layouts run again, since a layout may leave hidden children out, as CTreeLayout does, and
  // close the gap.
  if (mLayout != nullptr) mLayout->Layout(this);
  if (mParent != nullptr) mParent->Relayout();
}

VOID CView::SizeToChildren() {
  if (!mSizeToContent && !mSizeToContentWidth && !mSizeToContentHeight) return;
  // The extent is measured from 0 to the farthest right and bottom edges of the visible children,
  // so a child lying wholly at negative coordinates adds nothing.
  INT32 right = 0, bottom = 0;
  for (CView *child = mFirstChild; child != nullptr; child = child->mNextSibling) {
    if (!child->mVisible) continue;
    if (child->mX + child->mWidth > right) right = child->mX + child->mWidth;
    if (child->mY + child->mHeight > bottom) bottom = child->mY + child->mHeight;
  }
  // The two extra widths are added to the extent: 4 and 6 with children reaching to 100 give 110.
  // The height has no such extra.
  if (right != mWidth && (mSizeToContent || mSizeToContentWidth)) SetWidth(mExtraWidth1 + mExtraWidth2 + right);
  if (bottom != mHeight && (mSizeToContent || mSizeToContentHeight)) SetHeight(bottom);
}

VOID CView::OnChildGeometryChanged(BOOLEAN Relayout_) {
  // The size is settled first, so that the layout pass works with the final one.
  SizeToChildren();
  if (Relayout_) Relayout();
}

VOID CView::Relayout() {
  // The listeners hear of it even when the view has no layout.
  if (mLayout != nullptr) mLayout->Layout(this);
  FireListeners(VIEW_RELAID_OUT);
}

CLayout *CView::SetLayout(CLayout *Layout) {
  // Null changes nothing, so a layout cannot be taken away through this method.
  if (Layout == nullptr) return nullptr;
  if (mLayout != nullptr && mLayout != Layout) mLayout->Release();
  // The view holds a reference of its own beside the caller's. Setting the same layout again
  // leaves the count alone, but still runs a pass.
  if (mLayout != Layout) {
    mLayout = Layout;
    Layout->AddRef();
  }
  Layout->Layout(this);
  return Layout;
}

// Starts at the parent, so the view's own clipping does not count. The root view stands in when no
// ancestor clips, and it may be null.
CView *CView::GetClipAncestor() const {
  for (CView *ancestor = mParent; ancestor != nullptr; ancestor = ancestor->mParent)
    if (ancestor->mClipChildren) return ancestor;
  return CCompositor::GetInstance()->mRootView;
}

VOID CView::KeepInsideClipAncestor() {
  CView *clip = GetClipAncestor();
  if (clip == nullptr) return;
  CRect a = clip->GetBounds(), b = GetBounds();
  if (!a.IsEmpty() && !b.IsEmpty() && b.Left >= a.Left && b.Top >= a.Top && b.Right <= a.Right && b.Bottom <= a.Bottom)
    return;
  INT32 dx = 0, dy = 0;
  // The left and top edges are tested first, so a view that sticks out on both sides is aligned
  // there. A left edge at 90 in an area from 100 gives 10; a right edge at 320 in an area up to
  // 300 gives -20.
  if (b.Left < a.Left)
    dx = (INT32)(a.Left - b.Left);
  else if (b.Right > a.Right)
    dx = (INT32)(a.Right - b.Right);
  if (b.Top < a.Top)
    dy = (INT32)(a.Top - b.Top);
  else if (b.Bottom > a.Bottom)
    dy = (INT32)(a.Bottom - b.Bottom);
  // The difference was measured on the screen but can be added to the relative position, because
  // the offset source does not move.
  SetX(mX + dx);
  SetY(mY + dy);
}

CView *CView::HitTest(INT32 X, INT32 Y, UINT32 Flags) {
  if (!mVisible) return nullptr;
  // Children of a view that does not clip can lie outside it, so they are searched even when the
  // point misses the view itself.
  if (!mClipChildren || Contains(X, Y)) {
    // From front to back, so the topmost child under the point wins.
    for (CView *child = mLastChild; child != nullptr; child = child->mPreviousSibling) {
      CView *found = child->HitTest(X, Y, Flags);
      // With a nonzero low byte in Flags, a hit that does not accept the pointer is passed over
      // and the siblings behind it are tried.
      if (found != nullptr && ((Flags & 0xFF) == 0 || found->mAcceptsPointer)) return found;
    }
  }
  // Returned without looking at mAcceptsPointer: the caller's loop filters it, so only the view on
  // which the search began can come back unfiltered.
  return Contains(X, Y) ? this : nullptr;
}

// ---- Focus search and highlight -----------------------------------------------------------

static BOOLEAN TakesFocus(const CView *View) {
  // A view without a delegate has no widget to act on the focus, so it is not a candidate.
  return View->GetDelegate() != nullptr && View->IsFocusable() && View->IsVisible() && View->IsEnabled();
}

CView *CView::FindFocusableForward(CView *Start) {
  // Start itself is a candidate, followed by its later siblings. A hidden view rules out its whole
  // subtree, whereas a disabled or unfocusable one is still searched for focusable children.
  for (CView *v = Start; v != nullptr; v = v->mNextSibling) {
    if (!v->mVisible) continue;
    if (TakesFocus(v)) return v;
    // The search first resumes at the child that was current, which covers that child and its
    // later siblings. Only if this finds nothing does it begin at the first child, to reach the
    // earlier ones.
    CView *found = v->mCurrentChild != nullptr ? FindFocusableForward(v->mCurrentChild) : nullptr;
    if (found == nullptr) found = FindFocusableForward(v->mFirstChild);
    if (found != nullptr) return found;
  }
  return nullptr;
}

CView *CView::FindFocusableBackward(CView *Start) {
  // The mirror image of the forward search: previous siblings, and the last child where the other
  // takes the first.
  for (CView *v = Start; v != nullptr; v = v->mPreviousSibling) {
    if (!v->mVisible) continue;
    if (TakesFocus(v)) return v;
    CView *found = v->mCurrentChild != nullptr ? FindFocusableBackward(v->mCurrentChild) : nullptr;
    if (found == nullptr) found = FindFocusableBackward(v->mLastChild);
    if (found != nullptr) return found;
  }
  return nullptr;
}

VOID CView::UpdateHighlightPath() {
  if (!mHighlightPath) return;
  if (mHighlightedView != nullptr) {
    CView *old = mHighlightedView;
    // The link and the flag are cleared before the widget is told, so it sees the finished state
    // and a nested update does not handle the old view twice.
    mHighlightedView = nullptr;
    old->mHighlighted = 0;
    if (old->mDelegate != nullptr) old->mDelegate->OnHighlightChanged();
  }
  CView *last = mCurrentChild;
  // The chain of current children ends at the deepest one; a cycle of links ends the walk too.
  for (INT32 steps = 0; last != nullptr && last->mCurrentChild != nullptr && steps < 4096; ++steps)
    last = last->mCurrentChild;
  // Without a current child the old highlight is gone and no new one is set.
  if (last == nullptr) return;
  mHighlightedView = last;
  // Set before the call, so the widget reads the new state. A view that stays the end of the chain
  // is switched off and on again.
  last->mHighlighted = 1;
  if (last->mDelegate != nullptr) last->mDelegate->OnHighlightChanged();
}

// ---- Listeners ----------------------------------------------------------------------------

CViewListener *CView::AddListener(CViewListener *Listener, UINT64 Mask) {
  if (Listener == nullptr) return nullptr;
  INT32 slot = -1;
  // Entries freed by RemoveListener are reused first, so the order of the table need not be the
  // order of adding. A listener added twice gets two entries and two references.
  for (INT32 i = 0; i < mListenerCapacity && slot < 0; ++i)
    if (mListeners[i].Listener == nullptr) slot = i;
  if (slot < 0) {
    INT32 capacity = mListenerCapacity + VIEW_LISTENER_TABLE_STEP;
    VIEW_LISTENER_ENTRY *table =
        (VIEW_LISTENER_ENTRY *)GuiAllocateZeroPool((UINTN)capacity * sizeof(VIEW_LISTENER_ENTRY));
    // The old table is still in place here, so a failed allocation leaves the registered listeners
    // working.
    if (table == nullptr) return nullptr;
    for (INT32 i = 0; i < mListenerCapacity; ++i) table[i] = mListeners[i];
    GuiFreePool(mListeners);
    slot = mListenerCapacity;
    mListeners = table;
    mListenerCapacity = capacity;
  }
  mListeners[slot] = {Listener, Mask};
  ++mListenerCount;
  Listener->AddRef();
  return Listener;
}

VOID CView::RemoveListener(CViewListener *Listener) {
  for (INT32 i = 0; i < mListenerCapacity; ++i) {
    if (Listener == nullptr || mListeners[i].Listener != Listener) continue;
    // The entry is emptied rather than closed up, so a removal from within FireListeners does not
    // shift other entries under its loop. It happens before the release, which may destroy the
    // listener.
    mListeners[i] = {nullptr, 0};
    --mListenerCount;
    Listener->Release();
    return;
  }
}

VOID CView::FireListeners(UINT64 Mask) {
  // Counts occupied entries, which lets the walk stop at the last one instead of covering the
  // empty rest of the table.
  INT32 seen = 0;
  for (INT32 i = 0; i < mListenerCapacity && seen < mListenerCount; ++i) {
    if (mListeners[i].Listener == nullptr) continue;
    ++seen;
    // One common bit is enough, so a listener can wait for several events with one entry.
    if (mListeners[i].Mask & Mask) mListeners[i].Listener->Signal();
  }
}

// ---- Notifications, commands, focus and pointer events ------------------------------------

VOID CView::BroadcastNotification(UINT32 Code) {
  // A view's widget hears the code before those of its children.
  DeliverNotification(Code);
  for (CView *child = mFirstChild; child != nullptr; child = child->mNextSibling) child->BroadcastNotification(Code);
}

VOID CView::DeliverNotification(UINT32 Code) {
  if (mDelegate != nullptr) mDelegate->OnNotify(Code);
}

VOID CView::SendNotificationUp(UINT32 Code) {
  for (CView *ancestor = mParent; ancestor != nullptr; ancestor = ancestor->mParent) {
    // Views without a delegate are skipped, and the nearest ancestor that has one is the only
    // receiver.
    if (ancestor->mDelegate == nullptr) continue;
    ancestor->DeliverNotification(Code);
    return;
  }
}

// FALSE without a delegate reports the command as not handled.
BOOLEAN CView::HandleCommand(UINT32 Command) { return mDelegate != nullptr ? mDelegate->HandleCommand(Command) : FALSE; }

VOID CView::OnFocusGained(UINT32 Argument) {
  if (mDelegate != nullptr) mDelegate->OnFocusGained(Argument);
}

VOID CView::OnFocusLost(UINT32 Argument) {
  if (mDelegate != nullptr) mDelegate->OnFocusLost(Argument);
}

VOID CView::OnTimer(UINT32 Parameter) {
  if (mDelegate != nullptr) mDelegate->OnTimer(Parameter);
}

// To the delegate; without one, either to the parent view or nowhere.
#define POINTER_EVENT(Operation, ToParent)                                     \
  VOID CView::Operation(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) {     \
    if (mDelegate != nullptr)                                                  \
      mDelegate->Operation(X, Y, Flags, Target);                               \
    else if (ToParent && mParent != nullptr)                                   \
      mParent->Operation(X, Y, Flags, Target);                                 \
  }
// Events with TRUE climb until they meet a view with a delegate or the top. Coordinates and Target
// pass through unchanged, so the widget that receives one can find a view below its own in Target.
POINTER_EVENT(OnPointerEvent, FALSE)
POINTER_EVENT(OnPress, TRUE)
POINTER_EVENT(OnRelease, TRUE)
POINTER_EVENT(OnClick, FALSE)
POINTER_EVENT(OnReleaseOutside, TRUE)
POINTER_EVENT(OnThirdButton, FALSE)
POINTER_EVENT(OnDrag, FALSE)
POINTER_EVENT(OnHoverEnter, TRUE)
POINTER_EVENT(OnHoverLeave, TRUE)
#undef POINTER_EVENT

// ---- Property setters with side effects ---------------------------------------------------

VOID CView::SetRotation(INT32 Degrees) {
  // The rotation changes the area covered, so the old and the new one are both repainted.
  Invalidate();
  mRotation = Degrees;
  Invalidate();
  // Starts at this view, unlike a move, so its own child cache is discarded too.
  InvalidateAncestorCaches(this);
}

VOID CView::SetPivotX(INT32 X) {
  Invalidate();
  mPivotX = X;
  Invalidate();
}

VOID CView::SetPivotY(INT32 Y) {
  Invalidate();
  mPivotY = Y;
  Invalidate();
}

VOID CView::SetAlpha(UINT8 Alpha) {
  mAlpha = Alpha;
  // Asks for a repaint only; unlike the colour setters it requests no render.
  Invalidate();
}

VOID CView::SetBackgroundColor(UINT32 Argb) {
  mBackgroundColor = Argb;
  // Colour setters switch this on and leave it on, even for a fully transparent colour.
  mHasContent = 1;
  CCompositor::GetInstance()->RequestLayout(this);
}

VOID CView::SetForegroundColor(UINT32 Argb) {
  mForegroundColor = Argb;
  mHasContent = 1;
  CCompositor::GetInstance()->RequestLayout(this);
}

VOID CView::SetChildCacheFlag(UINT8 Value) {
  mChildCacheFlag = Value;
  // A cached picture from before the switch must not be used again, whichever way the flag
  // changes.
  mChildCacheValid = 0;
  Invalidate();
}

VOID CView::SetClipChildren(UINT8 Value) {
  mClipChildren = Value;
  CCompositor::GetInstance()->RequestLayout(this);
}

#define CONTENT_SWITCH(Setter, Field)                   \
  VOID CView::Setter(UINT8 Value) {                     \
    Field = Value;                                      \
    mHasContent = (mHasContent || Value) ? 1 : 0;       \
    CCompositor::GetInstance()->RequestLayout(this);    \
  }
// Switching one of these off leaves mHasContent set, because other content may still need the view
// to be rendered.
CONTENT_SWITCH(SetShadow, mShadow)
CONTENT_SWITCH(SetBorder, mBorder)
CONTENT_SWITCH(SetFill, mFill)
#undef CONTENT_SWITCH

VOID CView::SetHorizontalAlignment(INT32 Alignment) {
  mHorizontalAlignment = Alignment;
  // Applies both axes and goes through the subtree, not just the axis that changed.
  ApplyAlignment();
  CCompositor::GetInstance()->RequestLayout(this);
}

VOID CView::SetVerticalAlignment(INT32 Alignment) {
  mVerticalAlignment = Alignment;
  ApplyAlignment();
  CCompositor::GetInstance()->RequestLayout(this);
}

VOID CView::SetOffsetSource(CView *View) {
  mOffsetSource = View;
  CCompositor::GetInstance()->RequestLayout(this);
  // The coordinates keep their values; setting them again makes the absolute position follow the
  // new source.
  SetX(mX);
  SetY(mY);
}

VOID CView::SetOutline(UINT8 Value) {
  Invalidate();
  mOutline = Value;
  Invalidate();
  // Begins at the parent, since the outline concerns the caches that contain this view and not its
  // own child cache.
  InvalidateAncestorCaches(mParent);
}

VOID CView::SetOutlineWidth(INT32 Width) {
  Invalidate();
  mOutlineWidth = Width;
  Invalidate();
  InvalidateAncestorCaches(mParent);
}

VOID CView::SetSpareValue(float Value) {
  mSpareValue = Value;
  CCompositor::GetInstance()->RequestLayout(this);
}

VOID CView::SetShowImage(UINT8 Value) {
  mShowImage = Value;
  mHasContent = (mHasContent || Value) ? 1 : 0;
  // Switching the image off needs a render as much as switching it on.
  MarkDirty();
}

VOID CView::SetScale(float Scale) {
  mScale = Scale;
  CCompositor::GetInstance()->RequestLayout(this);
}

VOID CView::SetColorMatrix(const float Matrix[20]) {
  // Null keeps the current matrix. The values are copied, so the caller's array may go away, and
  // no repaint is requested here.
  if (Matrix == nullptr) return;
  for (int i = 0; i < 20; ++i) mColorMatrix[i] = Matrix[i];
}

VOID CView::SetImage(CBitmap *Image) {
  // The new reference is taken before the old one is dropped, because both can be the same bitmap.
  if (Image != nullptr) Image->AddRef();
  if (mImage != nullptr) mImage->Release();
  mImage = Image;
  mImageWidth = Image != nullptr ? Image->Width() : 0;
  mImageHeight = Image != nullptr ? Image->Height() : 0;
  // Removing the image requests no render, which also spares the destructor a layout request for a
  // view that is going away.
  if (Image != nullptr) MarkDirty();
}
