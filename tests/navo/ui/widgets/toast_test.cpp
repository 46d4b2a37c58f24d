// Toasts in a head-less window with a fake clock: the newest three show, timers pause and
// resume, OnClose runs once in queue order, ids count per window, actions close their toast.
#include "navo/ui/widgets/toast.h"

#include <gtest/gtest.h>

#include "input/input_harness.h"
#include "navo/ui/widgets/widget_state.h"

namespace navo::ui {
namespace {

using testing::InputHarness;
using namespace std::chrono_literals;

// The viewport of the toasts in the last pass (null when none was built).
Node* viewport(InputHarness& h) {
  Node* o = h.e.build.overlay;
  if (o == nullptr) return nullptr;
  for (Node* k = o->first; k != nullptr; k = k->next)
    if (k->rare().widget == "Toasts") return k;
  return nullptr;
}

// The first text of a subtree.
std::string firstText(const Node* n) {
  if (n->kind == kindText) return n->text;
  for (const Node* k = n->first; k != nullptr; k = k->next) {
    std::string t = firstText(k);
    if (!t.empty()) return t;
  }
  return {};
}

std::vector<std::string> shown(InputHarness& h) {
  std::vector<std::string> out;
  if (Node* v = viewport(h))
    for (Node* k = v->first; k != nullptr; k = k->next) out.push_back(firstText(k));
  return out;
}

Node* card(InputHarness& h, const std::string& title) {
  if (Node* v = viewport(h))
    for (Node* k = v->first; k != nullptr; k = k->next)
      if (firstText(k) == title) return k;
  return nullptr;
}

// A window whose view runs the queued actions once, in its next frame.
struct ToastWindow {
  std::vector<std::function<void(Context&)>> todo;
  InputHarness h{[this](Context& c) {
    auto now = std::move(todo);
    todo.clear();
    for (auto& f : now) f(c);
  }};
  void run(std::function<void(Context&)> f) {
    todo.push_back(std::move(f));
    h.frame();
  }
  std::vector<QueuedToast>& queue() { return widgetState(&h.e).toasts; }
};

Toast titled(const std::string& id, std::chrono::nanoseconds timeout = 0ns) {
  Toast t;
  t.ID = id;
  t.Title = id;
  t.Timeout = timeout;
  return t;
}

TEST(ToastTest, NewestThreeShowAndTheOldestReturnsWithItsTimer) {
  ToastWindow w;
  w.run([](Context& c) { AddToast(c, titled("a")); });
  w.h.advance(1000);
  w.run([](Context& c) {
    AddToast(c, titled("b"));
    AddToast(c, titled("c"));
    AddToast(c, titled("d"));
  });
  EXPECT_EQ(shown(w.h), (std::vector<std::string>{"b", "c", "d"}));
  w.run([](Context& c) { CloseToast(c, "c"); });
  EXPECT_EQ(shown(w.h), (std::vector<std::string>{"a", "b", "d"}));
  // "a" was added a second before the others: it goes first, 4 s after it came.
  w.h.advance(2999);
  w.h.frame();
  EXPECT_EQ(shown(w.h).size(), 3u);
  w.h.advance(1);
  w.h.frame();
  EXPECT_EQ(shown(w.h), (std::vector<std::string>{"b", "d"}));
}

TEST(ToastTest, SameTextReplacesInPlaceAndFadesInAgain) {
  ToastWindow w;
  w.run([](Context& c) { ShowToast(c, "saved"); });
  w.run([](Context& c) { ShowToast(c, "other"); });
  uint64_t id = card(w.h, "saved")->id;
  w.h.advance(3000);
  w.run([](Context& c) { ShowToast(c, "saved"); });
  ASSERT_EQ(w.queue().size(), 2u);
  EXPECT_EQ(w.queue()[0].t.ID, "saved");
  Node* k = card(w.h, "saved");
  EXPECT_EQ(k->id, id);
  EXPECT_FLOAT_EQ(k->opacity, 0);
  w.h.advance(100);
  w.h.frame();
  EXPECT_FLOAT_EQ(card(w.h, "saved")->opacity, 0.5f);
  // The restarted time-out: still there 3.9 s later, gone at 4 s.
  w.h.advance(3800);
  w.h.frame();
  EXPECT_NE(card(w.h, "saved"), nullptr);
  w.h.advance(100);
  w.h.frame();
  EXPECT_EQ(card(w.h, "saved"), nullptr);
}

TEST(ToastTest, TimeoutsAndWakeUps) {
  ToastWindow w;
  w.run([](Context& c) {
    AddToast(c, titled("forever", -1ns));
    AddToast(c, titled("default"));
  });
  // A wake-up is asked for when the fade-out begins and when the toast is due.
  w.h.advance(300);
  w.h.frame();
  EXPECT_FLOAT_EQ(card(w.h, "default")->opacity, 1);
  w.h.advance(3700);
  w.h.frame();
  EXPECT_EQ(shown(w.h), (std::vector<std::string>{"forever"}));
  w.h.advance(3'600'000);
  w.h.frame();
  EXPECT_EQ(shown(w.h), (std::vector<std::string>{"forever"}));
}

TEST(ToastTest, HoverPausesAndTheRemainderContinues) {
  ToastWindow w;
  w.run([](Context& c) { AddToast(c, titled("t")); });
  w.h.frame();
  w.h.advance(1000);
  Node* k = card(w.h, "t");
  ASSERT_NE(k, nullptr);
  w.h.move(k->x + 2, k->y + 2);
  w.h.frame();
  EXPECT_TRUE(widgetState(&w.h.e).toastsPaused);
  w.h.advance(10'000);
  w.h.frame();
  ASSERT_NE(card(w.h, "t"), nullptr);
  w.h.move(1, 1);
  w.h.frame();
  EXPECT_FALSE(widgetState(&w.h.e).toastsPaused);
  // 1 s ran before the hover: 3 s are left.
  w.h.advance(2999);
  w.h.frame();
  EXPECT_NE(card(w.h, "t"), nullptr);
  w.h.advance(1);
  w.h.frame();
  EXPECT_EQ(card(w.h, "t"), nullptr);
}

TEST(ToastTest, BackgroundWindowNeverExpires) {
  ToastWindow w;
  w.h.e.focusState.windowFocused = false;
  w.run([](Context& c) { AddToast(c, titled("t")); });
  w.h.advance(60'000);
  w.h.frame();
  EXPECT_NE(card(w.h, "t"), nullptr);
  EXPECT_FLOAT_EQ(card(w.h, "t")->opacity, 1);
}

TEST(ToastTest, GeneratedIdsCountPerWindow) {
  ToastWindow w;
  std::vector<std::string> ids;
  w.run([&](Context& c) {
    ids.push_back(AddToast(c, Toast{}));
    ids.push_back(AddToast(c, Toast{}));
    ids.push_back(AddToast(c, titled("mine")));
    ids.push_back(AddToast(c, Toast{}));
  });
  EXPECT_EQ(ids, (std::vector<std::string>{"toast-1", "toast-2", "mine", "toast-4"}));
  // Outside a frame nothing is added.
  EXPECT_EQ(AddToast(*w.h.e.publicContext, Toast{}), "");
}

TEST(ToastTest, CloseAllRunsOnCloseInQueueOrderOnce) {
  ToastWindow w;
  std::vector<std::string> closed;
  w.run([&](Context& c) {
    for (const char* id : {"x", "y", "z"}) {
      Toast t = titled(id);
      t.OnClose = [&closed, id] { closed.push_back(id); };
      AddToast(c, t);
    }
  });
  w.run([](Context& c) { CloseToast(c, ""); });
  EXPECT_EQ(closed, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_TRUE(w.queue().empty());
  w.h.advance(10'000);
  w.h.frame();
  EXPECT_EQ(closed.size(), 3u);
}

TEST(ToastTest, ActionRunsThenCloses) {
  ToastWindow w;
  std::vector<std::string> log;
  w.run([&](Context& c) {
    Toast t = titled("deleted");
    t.Action = "Undo";
    t.OnAction = [&] { log.push_back("action"); };
    t.OnClose = [&] { log.push_back("close"); };
    AddToast(c, t);
  });
  w.h.advance(500);
  w.h.frame();
  Node* k = card(w.h, "deleted");
  ASSERT_NE(k, nullptr);
  Node* btn = k->first->next;
  ASSERT_NE(btn, nullptr);
  w.h.click(btn->x + 2, btn->y + 2);
  w.h.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"action", "close"}));
  EXPECT_TRUE(w.queue().empty());
}

TEST(ToastTest, AnnouncedUnlessInert) {
  ToastWindow w;
  std::vector<std::string> said;
  // The announcements of a frame go to assistive technology at its end: read them in the pass.
  w.run([&](Context& c) {
    Toast t = titled("Saved");
    t.Description = "All files";
    AddToast(c, t);
    said = w.h.e.accessibility.announcements;
  });
  EXPECT_EQ(said, (std::vector<std::string>{"Saved", "All files"}));
  w.run([&](Context& c) {
    w.h.e.build.inert = true;
    AddToast(c, titled("quiet"));
    w.h.e.build.inert = false;
    said = w.h.e.accessibility.announcements;
  });
  EXPECT_TRUE(said.empty());
  EXPECT_NE(card(w.h, "quiet"), nullptr);
}

}  // namespace
}  // namespace navo::ui
