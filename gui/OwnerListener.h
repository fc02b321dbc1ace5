// A change listener that calls one member function of the object that made it, for widgets that
// follow their own views or their children's. The owner keeps the reference it was made with and
// lets the listener go with Drop before it is destroyed; a view that still holds the listener
// afterwards only keeps a detached node, whose pending call does nothing.
#pragma once

#include "gui/ListenerQueue.h"
#include "gui/View.h"

template <typename OWNER>
class COwnerListener : public CViewListener {
 public:
  typedef VOID (OWNER::*METHOD)();

  // Registered on the view for the mask; none when memory runs out.
  static COwnerListener *Watch(CView *View, UINT64 Mask, OWNER *Owner, METHOD Method) {
    if (View == nullptr) return nullptr;
    COwnerListener *listener = new COwnerListener(Owner, Method);
    if (listener == nullptr) return nullptr;
    if (View->AddListener(listener, Mask) == nullptr) {
      listener->Release();
      return nullptr;
    }
    return listener;
  }
  // Detaches the listener, takes it off the view (when the view is given and still lives) and
  // drops the owner's reference; *Listener becomes none.
  static VOID Drop(COwnerListener **Listener, CView *View) {
    COwnerListener *listener = *Listener;
    *Listener = nullptr;
    if (listener == nullptr) return;
    listener->mOwner = nullptr;
    if (View != nullptr) View->RemoveListener(listener);
    listener->Release();
  }

  VOID Invoke() override {
    if (mOwner != nullptr) (mOwner->*mMethod)();
  }

 private:
  COwnerListener(OWNER *Owner, METHOD Method) : mOwner(Owner), mMethod(Method) {}
  OWNER *mOwner;
  METHOD mMethod;
};
