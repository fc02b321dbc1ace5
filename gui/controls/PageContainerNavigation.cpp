// Page containers: focus moves by command and by the navigation notifications of the children.
#include "gui/Application.h"
#include "gui/FocusChain.h"
#include "gui/RootWidget.h"
#include "gui/View.h"
#include "gui/controls/PageContainer.h"
#include "platform/KeyActions.h"

// The longest chain of remembered children followed down (a cycle of links ends there too).
#define ANCHOR_CHAIN_LIMIT 4096

// ---- Commands -----------------------------------------------------------------------------

// The view of the kind that a focus chain names; none when no chain has one.
static CView *NavigateFocusChains(UINT8 Kind) {
  CView *found = nullptr;
  CControl::FocusChainsNavigate(Kind, &found);
  return found;
}

BOOLEAN CPageContainer::HandleCommand(UINT32 Command) {
  CApplication *app = CApplication::GetInstance();
  CView *found = nullptr;
  switch (Command) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_UP:
      // Round to the last view that can take the focus: a disabled last entry would not.
      found = NavigateFocusChains(FOCUS_PREVIOUS_ENABLED);
      if (found == nullptr) found = NavigateFocusChains(FOCUS_LAST_ENABLED);
      break;
    case KEY_ACTION_RIGHT:
    case KEY_ACTION_DOWN:
    case KEY_ACTION_NEXT:
      found = NavigateFocusChains(FOCUS_NEXT_ENABLED);
      if (found == nullptr) found = NavigateFocusChains(FOCUS_FIRST_ENABLED);
      break;
    case KEY_ACTION_HOME:
      app->FocusFirst();
      return TRUE;
    case KEY_ACTION_END:
      found = NavigateFocusChains(FOCUS_LAST_ENABLED);
      if (found == nullptr) break;
      app->SetFocus(found);
      // Offered to the ancestors below this container, nearest first, until one takes it.
      for (CView *ancestor = found->GetParent(); ancestor != nullptr && ancestor != mView;
           ancestor = ancestor->GetParent())
        if (ancestor->GetDelegate() != nullptr && ForwardCommand(ancestor, KEY_ACTION_END)) break;
      return TRUE;
    default:
      break;
  }
  if (found != nullptr) {
    app->SetFocus(found);
    return TRUE;
  }
  if (mCallback == nullptr) return FALSE;
  CONTROL_EVENT_ARGUMENT argument = {};
  argument.Character = app->mLastKey.UnicodeChar;
  return Report(Command, &argument) != 0;
}

// ---- Notifications ------------------------------------------------------------------------

// The delegate of the nearest ancestor that has one.
static CWidget *UpperDelegate(CView *View) {
  for (CView *ancestor = View->GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
    if (ancestor->GetDelegate() != nullptr) return ancestor->GetDelegate();
  return nullptr;
}

// Page containers at the top of the screen and detached ones have nobody to tell.
static BOOLEAN IsOutsideTheTree(CView *Frame) {
  if (Frame == nullptr || Frame->GetParent() == nullptr) return TRUE;
  CRootWidget *root = CRootWidget::GetInstance();
  return root != nullptr && root->GetView() == Frame;
}

BOOLEAN CPageContainer::MoveFocus(BOOLEAN Backward, BOOLEAN Wrap) {
  // The scans run over this page's children: a view that reported from deeper down stands for
  // the child it lies in.
  CView *anchor = mView->GetCurrentChild();
  while (anchor != nullptr && anchor->GetParent() != mView) anchor = anchor->GetParent();
  CView *found;
  // Without an anchor the scan starts at the far end, which is already the whole round.
  if (anchor != nullptr)
    found = Backward ? mView->FindFocusableBackward(anchor->GetPreviousSibling())
                     : mView->FindFocusableForward(anchor->GetNextSibling());
  else
    found = nullptr;
  if (found == nullptr && (Wrap || anchor == nullptr))
    found = Backward ? mView->FindFocusableBackward(mView->GetLastChild())
                     : mView->FindFocusableForward(mView->GetFirstChild());
  if (found == nullptr) return FALSE;
  CApplication::GetInstance()->SetFocus(found);
  return TRUE;
}

VOID CPageContainer::RecordFocus(BOOLEAN MarkSelection) {
  mView->SetCurrentChild(gLastFocusedView);
  gLastFocusedView = mView;
  mView->SendNotificationUp(NOTIFY_FOCUS_GAINED);
  if (MarkSelection && mView != nullptr) mView->UpdateHighlightPath();
}

VOID CPageContainer::OnNotify(UINT32 Code) {
  if (IsOutsideTheTree(mView)) return;
  UINT32 mode = mNavigationMode;
  if (mode == PAGE_NAVIGATE_PASS_UP) {
    mView->SendNotificationUp(Code);
    return;
  }
  if (Code == NOTIFY_REDRAW_PAGE) {
    mView->MarkDirty();
    mView->SendNotificationUp(Code);
    return;
  }
  BOOLEAN rootAbove = UpperDelegate(mView) == CRootWidget::GetInstance();

  if (mode == PAGE_NAVIGATE_ROW || mode > PAGE_NAVIGATE_PASS_UP) {
    switch (Code) {
      case NOTIFY_LEFT:
      case NOTIFY_RIGHT:
        if (!MoveFocus(Code == NOTIFY_LEFT, FALSE)) mView->SendNotificationUp(Code);
        return;
      case NOTIFY_NEXT: MoveFocus(FALSE, TRUE); return;
      case NOTIFY_FOCUS_GAINED: RecordFocus(FALSE); return;
      default: return;
    }
  }

  // Two-way navigation. Up and down by the mode's filter; left and right as up and down.
  BOOLEAN wrap = rootAbove || mode == PAGE_NAVIGATE_WRAP || mode == PAGE_NAVIGATE_DOWN_LEAVES ||
                 mode == PAGE_NAVIGATE_UP_LEAVES || mode == PAGE_NAVIGATE_BOTH_LEAVE;
  BOOLEAN verticalFree = mode == PAGE_NAVIGATE_WRAP || mode == PAGE_NAVIGATE_LEAVE;
  switch (Code) {
    case NOTIFY_UP:
    case NOTIFY_DOWN: {
      BOOLEAN up = Code == NOTIFY_UP;
      if (!verticalFree) {
        BOOLEAN leaves = mode == PAGE_NAVIGATE_BOTH_LEAVE || (up ? mode == PAGE_NAVIGATE_UP_LEAVES
                                                                  : mode == PAGE_NAVIGATE_DOWN_LEAVES);
        if (leaves) mView->SendNotificationUp(Code);
        return;
      }
    }
      [[fallthrough]];
    case NOTIFY_LEFT:
    case NOTIFY_RIGHT: {
      BOOLEAN backward = Code == NOTIFY_LEFT || Code == NOTIFY_UP;
      if (MoveFocus(backward, wrap)) return;
      // At the end without wrapping: the sideways mode stops there, the others pass it on.
      if (!wrap && mode != PAGE_NAVIGATE_SIDEWAYS) mView->SendNotificationUp(Code);
      return;
    }
    case NOTIFY_NEXT: mView->SendNotificationUp(Code); return;
    case NOTIFY_FOCUS_GAINED: RecordFocus(TRUE); return;
    default: return;
  }
}

VOID CTarqSetupPageContainer::OnNotify(UINT32 Code) {
  if (IsOutsideTheTree(mView)) return;
  switch (Code) {
    case NOTIFY_LEFT:
    case NOTIFY_RIGHT:
      for (CView *child = mView->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        CWidget *delegate = child->GetDelegate();
        if (delegate == nullptr || !delegate->IsKindOf(&gHorizontalListContainerClass)) continue;
        ForwardCommand(child, Code == NOTIFY_LEFT ? KEY_ACTION_LEFT : KEY_ACTION_RIGHT);
        return;
      }
      return;
    case NOTIFY_NEXT: mView->SendNotificationUp(Code); return;
    case NOTIFY_FOCUS_GAINED: {
      RecordFocus(TRUE);
      // The item that has the focus: down the remembered children of nested page containers.
      CView *innermost = mView->GetCurrentChild();
      if (innermost == nullptr) return;
      CWidget *delegate = innermost->GetDelegate();
      if (delegate != nullptr && delegate->IsKindOf(&gPageContainerClass))
        for (UINT32 steps = 0; innermost->GetCurrentChild() != nullptr && steps < ANCHOR_CHAIN_LIMIT; ++steps)
          innermost = innermost->GetCurrentChild();
      CControl *item = innermost->GetDelegate() != nullptr ? innermost->GetDelegate()->AsControl() : nullptr;
      if (mCallback == nullptr || item == nullptr) return;
      CONTROL_EVENT_ARGUMENT argument = {};
      argument.Item = item->GetUserData();
      Report(CONTROL_EVENT_ITEM_FOCUSED, &argument);
      return;
    }
    default: return;
  }
}
