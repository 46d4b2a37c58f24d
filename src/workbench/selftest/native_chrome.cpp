// The menu and caption probes: every UI language in turn, one language's caption and menu check,
// the caption check window's actions, the menu row reader and the popup reader.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>

#include "base/channel.h"
#include "base/file.h"
#include "base/log.h"
#include "base/strings.h"
#include "navo/app.h"
#include "localization/localization.h"
#include "navo/internal/platform/window.h"
#include "navo/nativetest/nativetest.h"
#include "navo/queue.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/attach.h"
#include "navo/window.h"
#include "workbench/app/application.h"
#include "workbench/frames/menu_bar.h"
#include "workbench/frames/window_group.h"
#include "workbench/selftest/native_checks.h"
#include "workbench/selftest/native_report.h"
#include "workbench/selftest/threads.h"

namespace pelko {

namespace {

using namespace std::chrono_literals;
using Popups = std::vector<std::vector<std::string>>;
using WeakApp = std::weak_ptr<Application*>;

// Sets the language preference in memory, hands it to the framework and rebuilds the menu bar of
// the window's frame. UI thread.
void setLanguage(Application& app, const std::string& language) {
  oskel::settings::Prefs p = app.prefs().current();
  p.Language = language;
  app.prefs().adopt(p);
  app.applyMenuLanguage();
  if (app.hasNativeFrame()) app.menuBar().sync(app);
  app.services().Invalidate();
}

// "[minimize close]": the list in square brackets, blank-separated.
std::string bracketList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i];
  return out + "]";
}

// [["File" "Edit"] ["Open"]]
std::string quotedLists(const Popups& lists) {
  std::string out = "[";
  for (size_t i = 0; i < lists.size(); ++i) {
    out += i ? " [" : "[";
    for (size_t j = 0; j < lists[i].size(); ++j) out += (j ? " " : "") + base::Quote(lists[i][j]);
    out += "]";
  }
  return out + "]";
}

// Whether the logical window can still be probed: its frame's current framework window is the
// one noted, and neither it nor its frame is closed or closing. UI thread.
bool usable(Application* app, const std::shared_ptr<navo::Window>& window) {
  if (app == nullptr || window == nullptr || app->windowUnavailable()) return false;
  NativeFrame* f = app->frames().nativeFrame();
  return f != nullptr && f->win != nullptr && f->win->framework() == window && !window->IsDestroyed();
}

uintptr_t handleOf(const std::shared_ptr<navo::Window>& window) {
  auto native = window ? window->Native() : nullptr;
  return native ? native->Handle() : 0;
}

// Evaluates cond on the UI thread every 25 ms for up to 3 s; false at once when stop is asked.
bool waitFor(std::stop_token stop, const std::function<bool()>& cond) {
  auto until = std::chrono::steady_clock::now() + 3s;
  for (;;) {
    if (onMainValueUnless<bool>(stop, cond)) return true;
    if (std::chrono::steady_clock::now() >= until || !sleepFor(stop, 25ms)) return false;
  }
}

}  // namespace

const std::vector<std::string>& menuGroupLabels() {
  static const std::vector<std::string> labels = {"File", "Edit", "Selection", "View", "Go", "Git"};
  return labels;
}

MenuObservation observePopups(const Popups& popups, const std::vector<std::string>& labels) {
  MenuObservation o;
  o.labels = popups;
  for (const auto& popup : popups) {
    std::set<std::string> shown;
    for (const std::string& raw : popup) {
      std::string text = raw.substr(0, raw.find('\t'));
      std::erase(text, '&');
      shown.insert(std::move(text));
    }
    bool all = true;
    for (const std::string& l : labels) all = all && shown.contains(l);
    if (all) o.found = true;
  }
  return o;
}

bool nativeSystemMenuLabels(Application& app, navo::Window* window, const std::vector<std::string>& labels) {
  if (window == nullptr) return false;
#ifdef _WIN32
  (void)app;
  auto native = window->Native();
  return native != nullptr && menuBarHoldsLabels(native->Handle(), labels);
#else
  // The logical window whose bar is installed on the framework window.
  Application* owner = nullptr;
  app.eachWindow([&](Application& w) {
    if (owner == nullptr && !w.windowUnavailable() && w.menuBar().window() == window) owner = &w;
  });
  if (owner == nullptr && app.menuBar().window() == window) owner = &app;
  if (owner == nullptr) return false;
  const std::vector<std::string>& drawn = owner->menuBar().drawnLabels();
  const std::vector<navo::ui::Rect>& boxes = owner->menuBar().labelBoxes();
  // No row laid out is no menu bar; neither is one with more items than a menu bar holds.
  if (boxes.empty() || drawn.size() > 32) return false;
  std::set<std::string> shown;
  for (size_t i = 0; i < drawn.size() && i < boxes.size(); ++i) {
    if (boxes[i].W <= 0 || boxes[i].H <= 0) continue;  // not placed on the row
    std::string text = drawn[i];
    std::erase(text, '&');
    shown.insert(std::move(text));
  }
  for (const std::string& l : labels) {
    if (!shown.contains(l)) return false;
  }
  return true;
#endif
}

base::Status smokeNativeCaptionActions(std::stop_token stop) {
  struct Check {
    std::shared_ptr<navo::Window> window;
    std::function<void()> removeListener;
    std::atomic<bool> closeRequested{false};
    bool drawn = false;  // UI thread
  };
  auto check = std::make_shared<Check>();
  onMainUnless(stop, [check] {
    navo::WindowOptions o;
    o.Title = "PELKO isolated caption check";
    o.Width = 480;
    o.Height = 320;
    o.TitleBarStyle = "hidden";
    navo::ui::Content content =
        navo::ui::View([](navo::ui::Context& c) { navo::ui::Text(c, "Native caption check"); });
    o.Content = [content](navo::surface::Conn* conn) { content.AttachContent(conn); };
    check->window = navo::NewWindow(o);
    if (!check->window) return;
    std::weak_ptr<Check> weak = check;
    check->removeListener = check->window->OnClose([weak](navo::CloseEvent& e) {
      if (auto c = weak.lock()) c->closeRequested = true;
      e.PreventDefault();
    });
    // The caption is driven once the content has drawn: before, the window is still being set
    // up and a request of the window manager may be lost.
    check->window->OnReadyToShow([weak] {
      if (auto c = weak.lock()) c->drawn = true;
    });
    check->window->Show();
  });
  if (!onMainValueUnless<bool>(stop, [check] { return check->window != nullptr; }))
    return base::Fail("native caption check window was not created");
  // On every way out the listener goes first, so the final close is not prevented. A task asked
  // to stop does not wait for the UI thread: the close is queued instead.
  struct Closer {
    std::shared_ptr<Check> check;
    std::stop_token stop;
    ~Closer() {
      auto close = [c = check] {
        if (c->removeListener) c->removeListener();
        c->window->Close();
      };
      if (!onMainUnless(stop, close)) navo::postMain(close);
    }
  } closer{check, stop};

  auto w = check->window;
  // The X window behind the framework window is looked up at each use: the back end may replace
  // the one it made first.
  auto handle = [w] { return handleOf(w); };
  auto native = [w] { return w->Native(); };
  auto maximized = [native] {
    auto n = native();
    return n != nullptr && n->IsMaximized();
  };
  auto minimized = [native] {
    auto n = native();
    return n != nullptr && n->IsMinimized();
  };
  // Minimised for good: the manager has also taken the window off the screen (an iconic window
  // is unmapped), so a restore that follows maps it again rather than racing the unmap.
  auto iconic = [native] {
    auto n = native();
    return n != nullptr && n->IsMinimized() && !n->IsVisible();
  };
  auto press = [handle, stop](const std::string& name) -> base::Status {
    if (!onMainValueUnless<bool>(stop, [&] { return navo::nativetest::PressCaptionButton(handle(), name); }))
      return base::Fail(fmt::format("native caption {} button missing", name));
    return base::Ok();
  };
  auto wait = [stop](const std::string& step, const std::function<bool()>& cond) -> base::Status {
    if (!waitFor(stop, cond)) return base::Fail(fmt::format("native caption action did not {}", step));
    return base::Ok();
  };
  TRY(wait("show controls", [handle, check] {
    return check->drawn && check->window->IsVisible() &&
           navo::nativetest::CaptionButtons(handle()).size() == 3;
  }));
  TRY(press("maximize"));
  TRY(wait("maximize", maximized));
  TRY(press("maximize"));
  TRY(wait("restore", [maximized] { return !maximized(); }));
  TRY(press("minimize"));
  TRY(wait("minimize", iconic));
  onMainUnless(stop, [w] { w->Restore(); });
  TRY(wait("restore after minimize", [maximized, minimized] { return !minimized() && !maximized(); }));
  TRY(press("close"));
  TRY(wait("request guarded close", [check] { return check->closeRequested.load(); }));
  return base::Ok();
}

void smokeNativeChromeOne(Application& app, CheckThreads& threads, NativeChromeDone done) {
  std::vector<std::string> labels;
  std::string tag = app.menuLocale();
  for (const std::string& l : menuGroupLabels()) labels.push_back(localization::Label(tag, l));
  std::shared_ptr<navo::Window> window;
  if (NativeFrame* f = app.frames().nativeFrame(); f != nullptr && f->win != nullptr)
    window = f->win->framework();
  WeakApp weak = app.weakSelf();
  threads.start([&threads, weak, window, labels, done = std::move(done)](std::stop_token stop) {
    NativeChromeProof proof;
    auto report = [&](base::Status st) { done(std::move(st), proof); };
    onMainUnless(stop, [&] {
      Application* a = liveWindow(weak);
      if (!usable(a, window)) return;
      proof.buttons = navo::nativetest::CaptionButtons(handleOf(window));
      proof.menuBar = nativeSystemMenuLabels(*a, window.get(), labels);
    });
    if (proof.buttons != std::vector<std::string>{"minimize", "maximize", "close"})
      return report(
          base::Fail(fmt::format("native caption buttons missing: {}", bracketList(proof.buttons))));
    if (auto st = smokeNativeCaptionActions(stop); !st) return report(st);
    proof.controls = true;
    if (proof.menuBar) return report(base::Ok());

    // The keyboard menu: a reader looks at the popups 300 ms after its start and ends the menu.
    auto observed = std::make_shared<base::Channel<MenuObservation>>(1);
    threads.start([observed, labels](std::stop_token stop) {
      if (!sleepFor(stop, 300ms)) return;
      onMainUnless(stop, [&] {
        observed->TrySend(observePopups(navo::nativetest::Popups(), labels));
        navo::nativetest::EndMenu();
      });
    });
    bool entered = onMainValueUnless<bool>(stop, [&] {
      return usable(liveWindow(weak), window) && navo::nativetest::EnterMenu(handleOf(window));
    });
    auto got = observed->ReceiveFor(5s, stop);
    if (stop.stop_requested()) return report(base::Fail("native menu probe stopped"));
    if (!got) return report(base::Fail("native menu probe timed out"));
    proof.menuPopup = got->found;
    proof.popupLabels = got->labels;
    if (entered && got->found) return report(base::Ok());
    report(base::Fail(fmt::format("native Alt/F10 menu did not expose the six groups (entered={}, labels={})",
                                  entered, quotedLists(got->labels))));
  });
}

void smokeNativeChrome(Application& app, CheckThreads& threads, NativeChromeDone done) {
  std::string saved = app.prefs().current().Language;
  WeakApp weak = app.weakSelf();
  threads.start([&threads, weak, saved, done = std::move(done)](std::stop_token stop) {
    std::vector<std::string> passed;
    NativeChromeProof proof;
    auto finish = [&](base::Status st) {
      onMainUnless(stop, [&] {
        if (Application* a = liveWindow(weak)) setLanguage(*a, saved);
      });
      proof.languages = passed;
      done(std::move(st), proof);
    };
    for (const localization::Choice& choice : localization::Choices()) {
      const std::string& tag = choice.Tag;
      onMainUnless(stop, [&] {
        if (Application* a = liveWindow(weak)) setLanguage(*a, tag);
      });
      if (!sleepFor(stop, 100ms)) return finish(base::Fail("menu probe stopped"));
      using Answer = std::pair<base::Status, NativeChromeProof>;
      auto answers = std::make_shared<base::Channel<Answer>>(1);
      bool started = onMainValueUnless<bool>(stop, [&] {
        Application* a = liveWindow(weak);
        if (a == nullptr) return false;
        smokeNativeChromeOne(*a, threads, [answers](base::Status st, NativeChromeProof p) {
          answers->TrySend({std::move(st), std::move(p)});
        });
        return true;
      });
      if (!started) return finish(base::Fail(fmt::format("menu language {}: the window closed", tag)));
      auto got = answers->ReceiveFor(15s, stop);
      if (!got) return finish(base::Fail(fmt::format("menu language {} timed out", tag)));
      proof = std::move(got->second);
      if (!got->first)
        return finish(base::Fail(base::Wrap(got->first.error(), fmt::format("menu language {}", tag))));
      passed.push_back(tag);
    }
    finish(base::Ok());
  });
}

void runNativeChromeHook(Application& app, CheckThreads& threads, const std::string& path, bool fixedSize) {
  if (fixedSize) {
    if (NativeFrame* f = app.frames().nativeFrame();
        f != nullptr && f->win != nullptr && f->win->framework()) {
      if (auto native = f->win->framework()->Native()) native->SetResizable(false);
    }
  }
  WeakApp weak = app.weakSelf();
  smokeNativeChrome(app, threads, [weak, path](base::Status st, NativeChromeProof proof) {
    // The answer is written on the UI thread, where the language is read.
    navo::postMain([weak, path, st = std::move(st), proof = std::move(proof)] {
      nlohmann::json out = nlohmann::json::object();
      out["error"] = st ? "" : st.error().Message();
      out["buttons"] = proof.buttons;
      out["languages"] = proof.languages;
      out["menuBar"] = proof.menuBar;
      out["menuPopup"] = proof.menuPopup;
      out["controls"] = proof.controls;
      out["popupLabels"] = proof.popupLabels ? nlohmann::json(*proof.popupLabels) : nlohmann::json(nullptr);
      Application* a = liveWindow(weak);
      out["language"] = a != nullptr ? a->prefs().current().Language : std::string("<closed>");
      if (auto w = writeNativeReport(path, out, 0600); !w)
        base::LogLine("native chrome hook: " + w.error().Message());
      navo::App.Quit();
    });
  });
}

}  // namespace pelko
