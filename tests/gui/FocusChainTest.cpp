// The keyboard focus chain: navigation over views in nested containers, focus moves, command
// routing, and the order operations with the ranges they are given checked against the chain.
#include <functional>
#include <map>
#include <string>

#include "gui/FocusChain.h"
#include "gui/PointerDispatcher.h"
#include "tests/gui/GuiFixture.h"

namespace {

// Records focus changes and the commands it is offered; handles those in `handles`.
class CFocusWidget : public CWidget {
 public:
  VOID OnFocusGained(UINT32) override { log->push_back('+' + name); }
  VOID OnFocusLost(UINT32) override { log->push_back('-' + name); }
  BOOLEAN HandleCommand(UINT32 Command) override {
    log->push_back(name + ":" + std::to_string(Command));
    return handles.find((char)('0' + Command)) != std::string::npos;
  }
  std::string name;
  std::string handles;  // commands as digits
  std::vector<std::string> *log = nullptr;
};

class FocusChain : public guitest::GuiFixture {
 protected:
  void SetUp() override {
    GuiFixture::SetUp();
    chain_ = CPointerDispatcher::GetInstance()->mFocusChain;
    ASSERT_NE(chain_, nullptr);
    EXPECT_EQ(CApplication::GetInstance()->mKeyListeners[chain_->mListenerIndex], chain_);
  }
  CView *View(CView *Parent, const std::string &Name, const std::string &Handles = "") {
    CView *view = new CView(Parent);
    CFocusWidget *widget = new CFocusWidget();
    widget->name = Name;
    widget->handles = Handles;
    widget->log = &log_;
    view->SetDelegate(widget);
    widget->Release();
    names_[view] = Name;
    return view;
  }
  // The order walked forwards, checked against the walk backwards and the ends.
  std::string Order() {
    std::string forward, backward;
    FOCUS_NODE *previous = nullptr;
    for (FOCUS_NODE *node = chain_->mFirst; node != nullptr; node = node->Next) {
      EXPECT_EQ(node->Previous, previous);
      forward += names_[node->View] + (node->Enabled ? "" : "~");
      previous = node;
    }
    EXPECT_EQ(chain_->mLast, previous);
    for (FOCUS_NODE *node = chain_->mLast; node != nullptr; node = node->Previous)
      backward = names_[node->View] + (node->Enabled ? "" : "~") + backward;
    EXPECT_EQ(forward, backward);
    return forward;
  }
  std::string Focused() {
    CView *view = chain_->GetFocusedView();
    return view == nullptr ? "" : names_[view];
  }
  std::string Log() {
    std::string text;
    for (const std::string &entry : log_) text += (text.empty() ? "" : " ") + entry;
    log_.clear();
    return text;
  }

  CFocusChain *chain_ = nullptr;
  std::map<CView *, std::string> names_;
  std::vector<std::string> log_;
};

TEST_F(FocusChain, NavigationOverNestedContainers) {
  CView *out = reinterpret_cast<CView *>(0x1);
  for (UINT8 kind = 0; kind <= 8; ++kind) EXPECT_FALSE(chain_->Navigate(kind, &out)) << int(kind);
  EXPECT_EQ(out, reinterpret_cast<CView *>(0x1));

  // Three containers, two of them nested; the order is the order the views were added in.
  CView *page = new CView(content_);
  CView *left = new CView(page), *right = new CView(page), *inner = new CView(right);
  CView *a = View(left, "a"), *b = View(left, "b"), *c = View(inner, "c"), *d = View(inner, "d"), *e = View(right, "e");
  CApplication *app = CApplication::GetInstance();
  for (auto [view, enabled] : {std::pair{a, 0}, {b, 1}, {c, 0}, {d, 1}, {e, 0}}) app->SetFocusable(view, (UINT8)enabled);
  EXPECT_EQ(Order(), "a~bc~de~");
  // Kinds 1 and 2 need a focus.
  EXPECT_FALSE(chain_->Navigate(FOCUS_NEXT_ENABLED, &out));
  EXPECT_FALSE(chain_->Navigate(FOCUS_PREVIOUS_ENABLED, &out));

  struct Case {
    CView *focus;
    UINT8 kind;
    const char *expected;  // "" for nothing
  } cases[] = {
      {b, FOCUS_PREVIOUS_ENABLED, ""},  {b, FOCUS_NEXT_ENABLED, "d"},  {d, FOCUS_PREVIOUS_ENABLED, "b"},
      {d, FOCUS_NEXT_ENABLED, ""},      {d, FOCUS_FIRST, "a"},         {d, FOCUS_LAST, "e"},
      {d, FOCUS_LAST_ENABLED, "d"},     {d, FOCUS_FIRST_ENABLED, "b"}, {b, FOCUS_FOCUSED, "b"},
      {b, 0, ""},                       {b, 8, ""},
  };
  for (const Case &k : cases) {
    chain_->SetFocus(k.focus);
    CView *found = nullptr;
    BOOLEAN any = chain_->Navigate(k.kind, &found);
    EXPECT_EQ(any ? names_[found] : std::string(), k.expected) << names_[k.focus] << " kind " << int(k.kind);
  }
  // Re-flagging keeps the place in the order.
  app->SetFocusable(a, 1);
  EXPECT_EQ(Order(), "abc~de~");
  EXPECT_TRUE(chain_->Navigate(FOCUS_FIRST_ENABLED, &out));
  EXPECT_EQ(out, a);
}

TEST_F(FocusChain, FocusMovesOnlyToEnabledViewsAndIsToldEveryTime) {
  CView *a = View(content_, "a"), *b = View(content_, "b"), *c = View(content_, "c");
  CApplication *app = CApplication::GetInstance();
  app->SetFocusable(a, 1), app->SetFocusable(b, 0), app->SetFocusable(c, 1);
  app->FocusFirst();
  EXPECT_EQ(Log(), "+a");
  chain_->SetFocus(b);  // disabled: the old focus stays
  chain_->SetFocus(content_);  // not in the chain
  EXPECT_EQ(Focused(), "a");
  chain_->SetFocus(a);  // the same view is told both
  EXPECT_EQ(Log(), "-a +a");
  chain_->EnsureFocus();  // nothing to do
  app->SetFocusable(a, 0);
  chain_->EnsureFocus();  // the focused view was disabled
  EXPECT_EQ(Log(), "-a +c");
  chain_->DropFocus(a);  // not the focused one
  chain_->DropFocus(c);
  EXPECT_EQ(Log(), "-c");
  EXPECT_EQ(Focused(), "");

  app->SetFocus(c);
  app->mQuit = 1;  // setup is being left: nobody is told
  app->ClearFocus();
  app->mQuit = 0;
  EXPECT_EQ(Log(), "+c");
  EXPECT_EQ(Order(), "");
  EXPECT_EQ(Focused(), "");
}

TEST_F(FocusChain, CommandsRiseFromTheFocusedViewThroughItsAncestors) {
  CView *page = View(content_, "page", "5");
  CView *group = View(page, "group", "4");
  CView *a = View(group, "a", "3"), *b = View(group, "b", "2"), *last = View(group, "last", "");
  CApplication *app = CApplication::GetInstance();
  app->SetFocusable(a, 1), app->SetFocusable(b, 1), app->SetFocusable(last, 1);
  compositor_->mPageView = page;

  struct Case {
    CView *focus;
    UINT8 forwards;
    UINT32 command;
    const char *offered;
  } cases[] = {
      {a, 0, 3, "a:3"},                               // the focused view handles it
      {a, 0, 4, "a:4 group:4"},                        // its container does
      {a, 0, 5, "a:5 group:5 page:5"},                 // and further up
      {a, 1, 2, "b:2"},                                // forwarded to the view after it
      {a, 1, 3, "b:3 group:3 page:3"},                 // then from the focused view's parent up
      {last, 1, 4, "last:4 group:4"},                  // the last view has no one to forward to
      {a, 0, 7, "a:7 group:7 page:7"},                 // nobody: dropped
  };
  for (const Case &k : cases) {
    chain_->SetFocus(k.focus);
    k.focus->SetForwardsCommands(k.forwards);
    Log();
    chain_->OnCommand(k.command);
    EXPECT_EQ(Log(), k.offered) << names_[k.focus] << " " << k.command;
    k.focus->SetForwardsCommands(0);
  }
  chain_->DropFocus(chain_->GetFocusedView());
  Log();
  chain_->OnCommand(6);  // no focus: the page shown takes it
  EXPECT_EQ(Log(), "page:6");
  compositor_->mPageView = nullptr;
  chain_->OnCommand(6);
  EXPECT_EQ(Log(), "");
}

TEST_F(FocusChain, OrderOperationsKeepTheChainWhole) {
  std::vector<CView *> v;
  for (char name = 'a'; name <= 'h'; ++name) v.push_back(View(content_, std::string(1, name)));
  CApplication *app = CApplication::GetInstance();
  for (int i = 0; i < 5; ++i) app->SetFocusable(v[i], 1);  // a b c d e
  EXPECT_EQ(Order(), "abcde");

  CView *stretch[] = {v[3], v[1], v[2]};
  EXPECT_EQ(chain_->Reorder(stretch, 3), EFI_SUCCESS);
  EXPECT_EQ(Order(), "adbce");
  CView *ends[] = {v[4], v[0], v[3], v[1], v[2], v[7]};  // the whole order (h is not in it)
  EXPECT_EQ(chain_->Reorder(ends, 6), EFI_SUCCESS);
  EXPECT_EQ(Order(), "eadbc");

  CView *inserted[] = {v[5], v[6]};
  EXPECT_EQ(chain_->InsertAfter(v[2], inserted, 2), EFI_SUCCESS);  // after the last: it grows
  EXPECT_EQ(Order(), "eadbcfg");
  CView *found = nullptr;
  EXPECT_TRUE(chain_->Navigate(FOCUS_LAST, &found));
  EXPECT_EQ(found, v[6]);
  CView *more[] = {v[7]};
  EXPECT_EQ(chain_->InsertAfter(v[4], more, 1), EFI_SUCCESS);
  EXPECT_EQ(Order(), "ehadbcfg");

  chain_->SetFocus(v[3]);
  Log();
  CView *removed[] = {v[3], v[0]};  // the stretch after h, in any order; d has the focus
  EXPECT_EQ(chain_->RemoveRange(v[7], removed, 2), EFI_SUCCESS);
  EXPECT_EQ(Order(), "ehbcfg");
  EXPECT_EQ(Log(), "-d");
  EXPECT_EQ(Focused(), "");
  CView *tail[] = {v[5], v[6]};
  EXPECT_EQ(chain_->RemoveRange(v[2], tail, 2), EFI_SUCCESS);
  EXPECT_EQ(Order(), "ehbc");
}

TEST_F(FocusChain, BadRangesChangeNothingAndAnswerAnError) {
  std::vector<CView *> v;
  for (char name = 'a'; name <= 'f'; ++name) v.push_back(View(content_, std::string(1, name)));
  CApplication *app = CApplication::GetInstance();
  for (int i = 0; i < 5; ++i) app->SetFocusable(v[i], 1);  // a b c d e; f is outside
  CView *a = v[0], *b = v[1], *c = v[2], *d = v[3], *e = v[4], *f = v[5];
  CView *many[21];
  for (CView *&slot : many) slot = f;

  struct Case {
    const char *what;
    std::function<EFI_STATUS()> call;
    EFI_STATUS expected;
  } cases[] = {
      {"reorder of two stretches", [&] { CView *s[] = {a, c}; return chain_->Reorder(s, 2); }, EFI_INVALID_PARAMETER},
      {"reorder naming a view twice", [&] { CView *s[] = {b, c, b}; return chain_->Reorder(s, 3); }, EFI_INVALID_PARAMETER},
      {"reorder of 21 views", [&] { return chain_->Reorder(many, 21); }, EFI_INVALID_PARAMETER},
      {"insert after a view outside", [&] { CView *s[] = {f}; return chain_->InsertAfter(f, s, 1); }, EFI_NOT_FOUND},
      {"insert of a view in the chain", [&] { CView *s[] = {f, c}; return chain_->InsertAfter(a, s, 2); }, EFI_INVALID_PARAMETER},
      {"insert of a view twice", [&] { CView *s[] = {f, f}; return chain_->InsertAfter(a, s, 2); }, EFI_INVALID_PARAMETER},
      {"insert of none", [&] { CView *s[] = {nullptr}; return chain_->InsertAfter(a, s, 1); }, EFI_INVALID_PARAMETER},
      {"insert of 21 views", [&] { return chain_->InsertAfter(a, many, 21); }, EFI_INVALID_PARAMETER},
      {"remove after a view outside", [&] { CView *s[] = {b}; return chain_->RemoveRange(f, s, 1); }, EFI_NOT_FOUND},
      {"remove of a stretch not after the anchor", [&] { CView *s[] = {c, d}; return chain_->RemoveRange(a, s, 2); }, EFI_INVALID_PARAMETER},
      {"remove of a gap", [&] { CView *s[] = {b, d}; return chain_->RemoveRange(a, s, 2); }, EFI_INVALID_PARAMETER},
      {"remove past the end", [&] { CView *s[] = {e, f}; return chain_->RemoveRange(d, s, 2); }, EFI_INVALID_PARAMETER},
      {"remove naming a view twice", [&] { CView *s[] = {b, b}; return chain_->RemoveRange(a, s, 2); }, EFI_INVALID_PARAMETER},
      {"add of none", [&] { return chain_->Add(nullptr, 1); }, EFI_INVALID_PARAMETER},
  };
  chain_->SetFocus(c);
  for (const Case &k : cases) {
    EXPECT_EQ(k.call(), k.expected) << k.what;
    EXPECT_EQ(Order(), "abcde") << k.what;
    EXPECT_EQ(Focused(), "c") << k.what;
  }
}

TEST_F(FocusChain, ADestroyedViewLeavesTheChainWithoutBeingTold) {
  CView *a = View(content_, "a"), *b = View(content_, "b"), *c = View(content_, "c");
  CApplication *app = CApplication::GetInstance();
  app->SetFocusable(a, 1), app->SetFocusable(b, 1), app->SetFocusable(c, 1);
  app->SetFocus(b);
  Log();
  content_->RemoveChild(b);
  EXPECT_EQ(Order(), "ac");
  EXPECT_EQ(Focused(), "");
  EXPECT_EQ(Log(), "");
  chain_->OnCommand(3);  // nothing left that could be freed memory
  app->EnsureFocus();
  EXPECT_EQ(Focused(), "a");
}

}  // namespace
