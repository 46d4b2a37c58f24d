// The caption hooks of the Linux back end under a real window manager (openbox on a display of
// the test's own): the buttons the manager offers, each button's request carried out by the
// manager, a close the application prevents, and a fixed-size window without a maximise button.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/process.h"
#include "navo/app.h"
#include "navo/nativetest/nativetest.h"
#include "navo/queue.h"
#include "navo/window.h"
#include "support/app_worker.h"
#include "support/wm_display.h"

namespace navo {
namespace {

using Buttons = std::vector<std::string>;

// Evaluates cond on the UI thread until it holds; false after 10 s.
bool Eventually(const std::function<bool()>& cond) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (onMainValue<bool>(cond)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::shared_ptr<Window> Open(bool fixedSize) {
  WindowOptions o;
  o.Title = fixedSize ? "fixed" : "caption";
  o.Width = 480, o.Height = 320;
  o.TitleBarStyle = "hidden";
  o.DisableResize = fixedSize;
  o.Content = [](surface::Conn*) {};
  std::shared_ptr<Window> w;
  onMain([&] {
    w = NewWindow(o);
    w->Show();
  });
  return w;
}

// The X window behind the window, looked up at each use (UI thread): the back end may replace
// the one it made first.
std::function<uintptr_t()> HandleOf(const std::shared_ptr<Window>& w) {
  return [w] {
    auto n = w->Native();
    return n ? n->Handle() : uintptr_t{0};
  };
}

void CaptionButtonsAct() {
  auto w = Open(false);
  auto h = HandleOf(w);
  auto native = [w] { return w->Native(); };
  ASSERT_TRUE(Eventually([h] {
    return nativetest::CaptionButtons(h()) == Buttons{"minimize", "maximize", "close"};
  })) << "buttons: "
      << ::testing::PrintToString(onMainValue<Buttons>([h] { return nativetest::CaptionButtons(h()); }));
  // The keyboard opens no menu of the window system: the menu row is the toolkit's.
  EXPECT_FALSE(onMainValue<bool>([h] { return nativetest::EnterMenu(h()); }));

  std::atomic<int> closes{0};
  std::function<void()> remove;
  onMain([&] {
    remove = w->OnClose([&](CloseEvent& e) {
      ++closes;
      e.PreventDefault();
    });
  });
  struct Step {
    const char* press;  // empty: the framework's Restore
    std::function<bool()> holds;
  };
  const Step steps[] = {
      {"maximize", [native] { return native()->IsMaximized(); }},
      {"maximize", [native] { return !native()->IsMaximized(); }},
      {"minimize", [native] { return native()->IsMinimized() && !native()->IsVisible(); }},
      {"", [native] { return !native()->IsMinimized() && !native()->IsMaximized(); }},
      {"close", [&closes] { return closes.load() == 1; }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(*s.press ? s.press : "restore");
    if (*s.press) {
      EXPECT_TRUE(onMainValue<bool>(
          [h, p = std::string(s.press)] { return nativetest::PressCaptionButton(h(), p); }));
    } else {
      onMain([w] { w->Restore(); });
    }
    EXPECT_TRUE(Eventually(s.holds));
  }
  // The prevented close left the window open; without the listener the close goes through.
  EXPECT_FALSE(onMainValue<bool>([w] { return w->IsDestroyed(); }));
  EXPECT_FALSE(onMainValue<bool>([h] { return nativetest::PressCaptionButton(h(), "shade"); }));
  uintptr_t last = onMainValue<uintptr_t>(h);
  onMain([&] {
    remove();
    w->Close();
  });
  EXPECT_TRUE(onMainValue<bool>([w] { return w->IsDestroyed(); }));
  EXPECT_EQ(closes.load(), 1);
  // A window that is gone has no buttons (its X errors are not fatal).
  EXPECT_TRUE(onMainValue<Buttons>([last] { return nativetest::CaptionButtons(last); }).empty());
}

void FixedSizeHasNoMaximize() {
  auto w = Open(true);
  auto h = HandleOf(w);
  ASSERT_TRUE(Eventually([h] {
    return nativetest::CaptionButtons(h()) == Buttons{"minimize", "close"};
  })) << ::testing::PrintToString(onMainValue<Buttons>([h] { return nativetest::CaptionButtons(h()); }));
  EXPECT_FALSE(onMainValue<bool>([h] { return nativetest::PressCaptionButton(h(), "maximize"); }));
  onMain([w] { w->Close(); });
}

// The cases, in a child process of the test: its X connection must end before the display it
// runs on, which the parent owns.
TEST(CaptionHooks, WindowManagerCaption) {
  if (std::getenv("PELKO_CAPTION_CHILD") == nullptr) {
    support::WmDisplay display;
    ASSERT_TRUE(display.Start()) << "no Xvfb or openbox";
    base::Command child;
    child.argv = {"/proc/self/exe", "--gtest_filter=CaptionHooks.WindowManagerCaption"};
    child.env = display.Env();
    base::EnvSet(*child.env, "PELKO_CAPTION_CHILD", "1");
    child.timeout = std::chrono::seconds(120);
    auto r = base::Run(child);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
    EXPECT_NE(r->out.find("[  PASSED  ] 1 test"), std::string::npos) << r->out;
    return;
  }
  App.SetName("Caption Test");
  auto st = support::RunWithWorker(App, [&] {
    // Windows made one after another each get the manager's caption.
    for (int i = 0; i < 3; ++i) CaptionButtonsAct();
    FixedSizeHasNoMaximize();
  });
  ASSERT_TRUE(st.has_value()) << st.error().Message();
}

}  // namespace
}  // namespace navo
