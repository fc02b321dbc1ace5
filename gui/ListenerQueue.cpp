/*
 * Holds the listeners in one doubly linked list and runs the signalled ones later. Signal only
 * sets the node's flag and the queue's dirty mark; Dispatch repeats its walk until a round leaves
 * that mark clear.
 */
#include "gui/ListenerQueue.h"

#include "gui/Singleton.h"

CListenerQueue *CListenerQueue::GetInstance() { return GuiSingleton<CListenerQueue>(); }

CViewListener::CViewListener() {
  CListenerQueue *queue = CListenerQueue::GetInstance();
  mNext = queue->mHead;
  if (mNext != nullptr) mNext->mPrevious = this;
  queue->mHead = this;
  mLinked = TRUE;
}

CViewListener::~CViewListener() { Unlink(); }

VOID CViewListener::Release() {
  if (--mReferences <= 0) delete this;
}

VOID CViewListener::Signal() {
  mPending = 1;
  CListenerQueue::GetInstance()->mDirty = 1;
}

VOID CViewListener::Unlink() {
  if (!mLinked) return;
  CListenerQueue *queue = CListenerQueue::GetInstance();
  if (mPrevious != nullptr)
    mPrevious->mNext = mNext;
  else if (queue->mHead == this)
    queue->mHead = mNext;
  if (mNext != nullptr) mNext->mPrevious = mPrevious;
  mNext = mPrevious = nullptr;
  mLinked = FALSE;
}

VOID CListenerQueue::Dispatch() {
  while (mDirty) {
    // Cleared before the walk, so that a signal raised by a running listener sets it again and
    // brings another round.
    mDirty = 0;
    CViewListener *node = mHead;
    while (node != nullptr) {
      if (!node->mPending) {
        node = node->mNext;
        continue;
      }
      node->mPending = 0;
      // Held across the call: the work may release it, or unlink and free its neighbours.
      node->AddRef();
      node->Invoke();
      // Read before Release, which may free the node. An unlinked node has lost its neighbours, so
      // the walk restarts at the head and passes over those already served, their flags being
      // clear.
      CViewListener *next = node->mLinked ? node->mNext : mHead;
      node->Release();
      node = next;
    }
  }
}
