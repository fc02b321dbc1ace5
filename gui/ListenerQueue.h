// Deferred change listeners: a view change only signals its listeners; the loops call the
// pending ones once per iteration through the listener queue.
#pragma once

#include "gui/GuiPlatform.h"

// A reference-counted listener node, linked into the listener queue while it lives. Subclasses
// override Invoke with their work.
class CViewListener : public CGuiObject {
 public:
  CViewListener();
  VOID AddRef() { ++mReferences; }
  // At zero the node unlinks itself and is freed.
  VOID Release();
  // Pending from now on; the next CListenerQueue::Dispatch invokes it once.
  VOID Signal();
  virtual VOID Invoke() {}
  VOID Unlink();

  UINT8 mPending = 0;
  CViewListener *mNext = nullptr, *mPrevious = nullptr;
  INT32 mReferences = 1;
  BOOLEAN mLinked = FALSE;

 protected:
  virtual ~CViewListener();
};

class CListenerQueue : public CGuiObject {
 public:
  static CListenerQueue *GetInstance();
  // Invokes every pending listener once and clears its flag; listeners signalled meanwhile are
  // invoked in a further round before it returns.
  VOID Dispatch();

  UINT8 mDirty = 0;
  CViewListener *mHead = nullptr;
};
