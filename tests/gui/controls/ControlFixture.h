// Shared pieces of the control-layer tests: a container that records the notifications and
// pointer events reaching it, property lists built from a table, a recording user callback,
// animation passes on the virtual clock, and pool allocations that fail on request.
#pragma once

#include <cstring>
#include <vector>

#include "gui/Animation.h"
#include "gui/controls/Control.h"
#include "tests/gui/GuiFixture.h"

namespace controltest {

// A plain widget (not a control) that records what reaches its view from below.
class CRecorder : public CWidget {
 public:
  VOID OnNotify(UINT32 Code) override { mNotifications.push_back(Code); }
  VOID OnPress(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override { ++mPresses; }
  VOID OnRelease(UINT32 X, UINT32 Y, UINT32 Flags, CView *Target) override { ++mReleases; }
  std::vector<UINT32> mNotifications;
  int mPresses = 0, mReleases = 0;
};

// A view under Parent whose delegate records (the view holds the widget's only reference).
inline CView *MakeRecorderView(CView *Parent, CRecorder **Recorder) {
  CView *view = new CView(Parent);
  CRecorder *recorder = new CRecorder();
  view->SetDelegate(recorder);
  recorder->Release();
  *Recorder = recorder;
  return view;
}

// A property list built from {attribute, bytes} rows; freed with the builder.
class CPropertyList {
 public:
  // Every record, also those behind an end mark (which FreeStyleProperties leaves).
  ~CPropertyList() {
    while (mHead != nullptr) {
      CStyleProperty *next = mHead->Next;
      GuiFreePool(mHead);
      mHead = next;
    }
  }
  CPropertyList &Add(UINT32 Attribute, const void *Value, UINT16 Size) {
    AppendStyleProperty(&mHead, Attribute, Value, Size);
    return *this;
  }
  CPropertyList &U32(UINT32 Attribute, UINT32 Value) { return Add(Attribute, &Value, 4); }
  CPropertyList &U16(UINT32 Attribute, UINT16 Value) { return Add(Attribute, &Value, 2); }
  CPropertyList &U8(UINT32 Attribute, UINT8 Value) { return Add(Attribute, &Value, 1); }
  CPropertyList &Text(UINT32 Attribute, const char16_t *Text, UINT16 Size) { return Add(Attribute, Text, Size); }
  const CStyleProperty *Head() const { return mHead; }
  CStyleProperty *mHead = nullptr;
};

// What the user callback received.
struct REPORT {
  UINT64 UserData;
  UINT32 Event;
  CONTROL_EVENT_ARGUMENT Argument;
};
inline std::vector<REPORT> gReports;
// The result byte the recording callback sets for key events.
inline UINT8 gReportResult;
inline VOID RecordReport(UINT64 UserData, const CONTROL_EVENT *Event, CONTROL_EVENT_ARGUMENT *Argument) {
  gReports.push_back({UserData, Event->Event, *Argument});
  Argument->Result = gReportResult;
}

class ControlFixture : public guitest::GuiFixture {
 protected:
  void SetUp() override {
    GuiFixture::SetUp();
    gReports.clear();
    gReportResult = 0;
  }
  void TearDown() override {
    RestoreAllocations();
    GuiFixture::TearDown();
  }
  // A control of class T under Parent; the test keeps the creator's reference until Drop.
  template <typename T = CControl>
  static T *Make(CView *Parent) {
    T *control = CreateFrameWidget<T>(Parent);
    EXPECT_NE(control, nullptr);
    return control;
  }
  // Takes the control's frame view out of its parent and drops the creator's reference.
  static void Drop(CControl *Control) {
    CView *view = Control->GetView();
    if (view != nullptr && view->GetParent() != nullptr) view->GetParent()->RemoveChild(view);
    Control->Release();
  }
  // Animation passes every 10 ms of virtual time for Ms milliseconds.
  static void RunAnimations(int Ms) {
    CApplication *app = CApplication::GetInstance();
    for (int t = 0; t < Ms; t += 10) {
      AdvanceMs(10);
      app->mAnimationRequest = 0;
      app->FireCallbacks(CALLBACK_ANIMATION);
    }
  }

  // Pool allocations fail from the Nth one on (counted from 1) until RestoreAllocations.
  void FailAllocationsFrom(int N) {
    sAllowed = N - 1;
    sAllocatePool = systemTable_->BootServices->AllocatePool;
    systemTable_->BootServices->AllocatePool = CountedAllocatePool;
  }
  void RestoreAllocations() {
    if (sAllocatePool != nullptr) systemTable_->BootServices->AllocatePool = sAllocatePool;
    sAllocatePool = nullptr;
  }
  static EFI_STATUS EFIAPI CountedAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
    if (sAllowed-- <= 0) return EFI_OUT_OF_RESOURCES;
    return sAllocatePool(Type, Size, Buffer);
  }
  static inline int sAllowed = 0;
  static inline EFI_ALLOCATE_POOL sAllocatePool = nullptr;
};

}  // namespace controltest
