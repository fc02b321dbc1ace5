// The pointer dispatcher: presses, releases, clicks within 20 pixels, drags, hover changes and
// capture, sent to the views under the pointer; the cancelled press of a page change.
#include <map>
#include <string>

#include "gui/PointerDispatcher.h"
#include "tests/gui/GuiFixture.h"

namespace {

// Turns pointer events into text and compares whole sequences. The fixture builds a small tree of
// views, each with a widget of this class that appends what it hears to one log shared by them
// all. Run feeds operations straight to the dispatcher and returns the log joined by spaces, so
// expected strings check order, receiver, coordinates and target together. The dispatcher is a
// single instance whose press, hover, capture and focus outlast a Run; tests either build on that
// state or reset it first.
class CEventWidget : public CWidget {
 public:
  void Note(const char *What, UINT32 X, UINT32 Y, CView *Target) {
    // An entry reads event:receiver(x,y)>target. Coordinates are relative to a view and arrive
    // unsigned, so the cast is needed to show positions left of or above it: x 15 against a view
    // at 40 prints as -25.
    log->push_back(std::string(What) + ":" + name + "(" + std::to_string((INT32)X) + "," + std::to_string((INT32)Y) + ")>" +
                   (Target == nullptr ? "-" : (*names)[Target]));
  }
  VOID OnPress(UINT32 X, UINT32 Y, UINT32, CView *T) override { Note("press", X, Y, T); }
  VOID OnRelease(UINT32 X, UINT32 Y, UINT32, CView *T) override { Note("release", X, Y, T); }
  VOID OnClick(UINT32 X, UINT32 Y, UINT32, CView *T) override { Note("click", X, Y, T); }
  VOID OnReleaseOutside(UINT32 X, UINT32 Y, UINT32, CView *T) override { Note("outside", X, Y, T); }
  VOID OnDrag(UINT32 X, UINT32 Y, UINT32, CView *T) override { Note("drag", X, Y, T); }
  VOID OnHoverEnter(UINT32 X, UINT32 Y, UINT32, CView *T) override { Note("enter", X, Y, T); }
  VOID OnHoverLeave(UINT32 X, UINT32 Y, UINT32, CView *T) override { Note("leave", X, Y, T); }
  VOID OnThirdButton(UINT32 X, UINT32 Y, UINT32, CView *T) override { Note("third", X, Y, T); }
  VOID OnFocusGained(UINT32) override { log->push_back("focus:" + name); }
  std::string name;
  // Both point into the fixture and are used without a null check, so they must be set before the
  // widget can receive an event.
  std::vector<std::string> *log = nullptr;
  std::map<CView *, std::string> *names = nullptr;
};

// One pointer operation of the application, in absolute pixels.
struct Op {
  char kind;  // m move, p/r left press/release, P/R right press/release, t third
  UINT32 x, y;
};

class PointerDispatcher : public guitest::GuiFixture {
 protected:
  void SetUp() override {
    GuiFixture::SetUp();
    dispatcher_ = CPointerDispatcher::GetInstance();
    // Positions are given in absolute pixels and resolved from this root, so every expected string
    // depends on it being the content view.
    ASSERT_EQ(dispatcher_->mRootView, content_);
    EXPECT_EQ(CApplication::GetInstance()->mPointerListeners[dispatcher_->mListenerIndex], dispatcher_);
    // Two buttons side by side; a label fills most of the first and takes no pointer events.
    button_ = Make(content_, "button", 10, 10, 20, 20, TRUE);
    // Covers 12 to 28 in absolute pixels, so a press at (15, 15) lands on the label, yet the
    // button must get it, at (5, 5).
    label_ = Make(button_, "label", 2, 2, 16, 16, FALSE);
    other_ = Make(content_, "other", 40, 10, 20, 20, TRUE);
    field_ = Make(content_, "field", 10, 34, 40, 10, TRUE);
    // The content view has no logging widget, but it can be the target of an event and needs a
    // name for that.
    names_[content_] = "content";
    CApplication *app = CApplication::GetInstance();
    app->SetFocusable(button_, 1), app->SetFocusable(other_, 1), app->SetFocusable(field_, 1);
  }
  CView *Make(CView *Parent, const std::string &Name, int X, int Y, int W, int H, BOOLEAN Pointer) {
    CView *view = new CView(Parent);
    view->SetX(X), view->SetY(Y), view->SetWidth(W), view->SetHeight(H);
    view->SetAcceptsPointer(Pointer ? 1 : 0);
    CEventWidget *widget = new CEventWidget();
    widget->name = Name, widget->log = &log_, widget->names = &names_;
    view->SetDelegate(widget);
    // The view keeps the widget as its delegate; only the creator's reference is given up here.
    widget->Release();
    names_[view] = Name;
    return view;
  }
  std::string Run(std::initializer_list<Op> Ops) {
    // Only the log is cleared, not the dispatcher's state: a press made in one Run is still held
    // in the next. It also drops entries logged while a test was setting up, such as the focus
    // given to a view.
    log_.clear();
    for (const Op &op : Ops) {
      switch (op.kind) {
        case 'm': dispatcher_->OnMove(op.x, op.y, 0); break;
        case 'p': dispatcher_->OnLeftPress(op.x, op.y, 0); break;
        case 'r': dispatcher_->OnLeftRelease(op.x, op.y, 0); break;
        case 'P': dispatcher_->OnRightPress(op.x, op.y, 0); break;
        case 'R': dispatcher_->OnRightRelease(op.x, op.y, 0); break;
        case 't': dispatcher_->OnThirdButton(op.x, op.y, 0); break;
      }
    }
    std::string text;
    for (const std::string &entry : log_) text += (text.empty() ? "" : " ") + entry;
    return text;
  }

  CPointerDispatcher *dispatcher_ = nullptr;
  CView *button_ = nullptr, *label_ = nullptr, *other_ = nullptr, *field_ = nullptr;
  std::map<CView *, std::string> names_;
  std::vector<std::string> log_;
};

TEST_F(PointerDispatcher, ClicksDragsAndHoversReachTheViewsUnderThePointer) {
  struct Case {
    const char *what;
    CView *focus;
    // The arrays behind these lists live as long as the cases array, because they are initialised
    // in place. Copying a Case somewhere that outlives it would leave the list dangling.
    std::initializer_list<Op> ops;
    const char *expected;
  } cases[] = {
      {"a click on the label reaches the button, whose view takes the focus from the field", field_,
       {{'p', 15, 15}, {'r', 15, 15}},
       "press:button(5,5)>button outside:field(5,5)>button release:button(5,5)>button focus:button "
       "click:button(5,5)>button"},
      {"a move of 3 pixels in between makes it a drag", nullptr,
       {{'p', 15, 15}, {'m', 18, 15}, {'r', 18, 15}},
       "press:button(5,5)>button drag:button(8,5)>button release:button(8,5)>button"},
      {"15 and 10 pixels apart without a move: still a click", nullptr,
       {{'p', 20, 20}, {'r', 35, 10}},
       "press:button(10,10)>button release:button(25,0)>content click:button(25,0)>content"},
      {"21 pixels apart: no click", nullptr,
       {{'p', 20, 20}, {'r', 41, 20}},
       "press:button(10,10)>button release:button(31,10)>other"},
      {"released over another view while a third has the focus", field_,
       {{'p', 45, 15}, {'r', 15, 15}},
       "press:other(5,5)>other outside:field(5,5)>button release:other(-25,5)>button"},
      {"a release with no press before it sends nothing", nullptr, {{'r', 15, 15}}, ""},
      {"hovering over the label enters the button on every move, then leaves it", nullptr,
       {{'m', 15, 15}, {'m', 16, 15}, {'m', 45, 15}},
       "enter:button(5,5)>button enter:button(6,5)>button leave:button(35,5)>button enter:other(5,5)>other"},
      {"after a right click, moves are drags to the view until a left release", nullptr,
       {{'P', 45, 15}, {'R', 45, 15}, {'m', 15, 15}, {'p', 15, 15}, {'r', 15, 15}},
       "drag:other(-25,5)>button press:button(5,5)>button release:button(5,5)>button click:button(5,5)>button"},
      {"the third state goes to the view under the pointer without capture", nullptr,
       {{'t', 15, 15}, {'m', 15, 15}},
       "third:button(5,5)>button enter:button(5,5)>button"},
  };
  CFocusChain *chain = dispatcher_->mFocusChain;
  for (const Case &k : cases) {
    // Each case starts from its own focus, as the view that has it gets an extra event when a
    // release happens elsewhere.
    chain->DropFocus(chain->GetFocusedView());
    if (k.focus != nullptr) chain->SetFocus(k.focus);
    dispatcher_->Reset();
    // A right click leaves its view captured until a left release, so the capture is cleared to
    // keep one case from steering the next.
    dispatcher_->mCapturedView = nullptr;
    // In the case released over another view, the press at (45, 15) captures the view at (40, 10).
    // The release at (15, 15) reaches it as (-25, 5), while the focused field gets (5, 5),
    // measured from the button under the pointer.
    EXPECT_EQ(Run(k.ops), k.expected) << k.what;
  }
}

TEST_F(PointerDispatcher, ViewsThatGoAwayAreForgotten) {
  // The move sets the hovered view and the press the captured one, so the removal below has both
  // to clear.
  Run({{'m', 45, 15}, {'p', 45, 15}});
  EXPECT_EQ(dispatcher_->mHoveredView, other_);
  EXPECT_EQ(dispatcher_->mCapturedView, other_);
  content_->RemoveChild(other_);
  EXPECT_EQ(dispatcher_->mHoveredView, nullptr);
  EXPECT_EQ(dispatcher_->mCapturedView, nullptr);
  // The position lies where the removed view was. Now only the content view is there, which logs
  // nothing, and the release finds no captured view to go to.
  EXPECT_EQ(Run({{'m', 46, 15}, {'r', 46, 15}}), "");
  // Without a root view nothing is sent, and a move still ends a press.
  dispatcher_->mRootView = nullptr;
  // Fakes a pending press; the position itself does not matter as long as it differs from
  // POINTER_NO_PRESS.
  dispatcher_->mPressX = dispatcher_->mPressY = 5;
  EXPECT_EQ(Run({{'p', 15, 15}, {'m', 15, 15}}), "");
  EXPECT_EQ(dispatcher_->mPressX, POINTER_NO_PRESS);
}

// Stands for a tracker that listens while a drag lasts.
class DragListener : public CPointerListener {
 public:
  VOID OnPointerLeftRelease(UINT32 X, UINT32 Y, UINT32) override { ++releases; }
  int releases = 0;
};

TEST_F(PointerDispatcher, ACancelledPressReleasesWithoutAClickAndDropsTheDragListeners) {
  CApplication *app = CApplication::GetInstance();
  Run({{'p', 15, 15}});
  DragListener drag;
  // The result is the listener's index in the application's table, used below to see that its slot
  // was emptied. The listener lives on the stack, so it has to be out of the table before the test
  // returns.
  INT32 entry = app->AddPointerListener(&drag);
  ASSERT_GE(entry, 1);
  // Drops the entries of the press, leaving only what the cancelling sends.
  log_.clear();
  app->CancelPointerPress();
  // The release is sent as if at (0, 0), which is (-10, -10) from the button at (10, 10) and lies
  // over the content view. No click entry follows.
  EXPECT_EQ(log_, std::vector<std::string>{"release:button(-10,-10)>content"});
  // The drag listener hears the release before it is dropped, so a drag in progress can end.
  EXPECT_EQ(drag.releases, 1);
  EXPECT_EQ(app->mPointerListeners[entry], nullptr);
  EXPECT_EQ(app->mPointerListeners[dispatcher_->mListenerIndex], dispatcher_);
  EXPECT_EQ(dispatcher_->mCapturedView, nullptr);
  EXPECT_EQ(dispatcher_->mPressX, 15);  // as it was
  // With no press the position it had comes back.
  dispatcher_->mPressX = 7, dispatcher_->mPressY = 8;
  app->CancelPointerPress();
  EXPECT_EQ(dispatcher_->mPressX, 7);
  EXPECT_EQ(dispatcher_->mPressY, 8);
}

}  // namespace
