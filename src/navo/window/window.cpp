// Sections: the registry and the life cycle's calls · the platform handler · creation · content
// wiring · operations · closing.
#include "navo/window/window.h"

#include <algorithm>
#include <chrono>

#include "navo/app/application.h"
#include "navo/core/backend.h"
#include "navo/core/fatal.h"
#include "navo/core/queue.h"
#include "navo/internal/surface/png.h"
#include "navo/menu/menu.h"
#include "navo/window/page.h"
#include "navo/window/popup_menu.h"
#include "navo/window/roles.h"
#include "navo/window/window_state.h"

namespace navo {

// ---- the registry and the life cycle's calls ----

namespace {

// Carries a window from creation to close and keeps the process-wide list of open ones. NewWindow
// and newWindowFor both end in create, which makes the platform window with a Handler, registers
// the window and attaches its content. From then on platform events arrive through the Handler,
// while most public operations move to the main thread and test destroyed_ before they touch
// native_. A close that goes ahead ends in closed(), which detaches the content, removes the
// registry entry and drops native_. The registry holds strong references, so an open window lives
// on even if the program keeps no pointer to it.
struct WindowRegistry {
  std::mutex mu;  // guards every field
  uint64_t lastID = 0;
  std::vector<std::shared_ptr<Window>> open;
  std::weak_ptr<Window> focused;
};

WindowRegistry& windowRegistry() {
  // Allocated once and never freed, so code that still runs while the process exits cannot find
  // the registry already destroyed.
  static WindowRegistry* r = new WindowRegistry;
  return *r;
}

}  // namespace

bool closeWindowsForQuit() {
  // Windows() returns a copy, so the erasing that closed() does cannot upset this loop, and the
  // copy keeps each window alive through it. A window that went with its parent in the meantime
  // counts as closed, because close() returns true for it at once.
  for (auto& w : Windows()) {
    if (!w->close()) return false;
  }
  return true;
}

void windowsThemeChanged() {
  for (auto& w : Windows()) w->themeChanged();
}

void windowsLocaleChanged() {
  for (auto& w : Windows()) w->localeChanged();
}

std::vector<std::shared_ptr<Window>> Windows() {
  std::lock_guard lock(windowRegistry().mu);
  return windowRegistry().open;
}

std::shared_ptr<Window> FocusedWindow() {
  std::lock_guard lock(windowRegistry().mu);
  return windowRegistry().focused.lock();
}

// ---- the platform handler ----

class Window::Handler final : public platform::WindowHandler {
 public:
  // The window owns its handler through handler_, so the raw pointer is good for as long as the
  // window lives.
  explicit Handler(Window* w) : w_(w) {}
  void Blurred() override { w_->onBlur_.Fire(); }
  void Closed() override { w_->closed(); }
  void ClosedByPage() override { w_->closedByPage(); }
  void DownloadFinished(std::string_view, std::string_view, const std::optional<base::Error>&) override {}
  std::string DownloadStarted(std::string_view, std::string_view) override { return {}; }
  void EnteredFullScreen() override { w_->stateChanged(); }
  void Focused() override {
    {
      // The lock ends before the focus listeners run. A listener that calls FocusedWindow or
      // Windows takes the same mutex, which is not recursive.
      std::lock_guard lock(windowRegistry().mu);
      windowRegistry().focused = w_->weak_from_this();
    }
    w_->onFocus_.Fire();
  }
  void LeftFullScreen() override { w_->stateChanged(); }
  void LoadFailed(std::string_view url, int code, std::string_view description) override {
    w_->loadFailed(url, code, description);
  }
  void LoadFinished() override { w_->loadFinished(); }
  void Maximized() override { w_->stateChanged(); }
  void MenuItemClicked(int id) override { menuItemClicked(static_cast<uint64_t>(id), w_); }
  void Message(std::string_view) override {}
  void Minimized() override { w_->stateChanged(); }
  void Moved() override {
    w_->stateChanged();
    // Flyouts follow their parent before the move listeners run, so a listener finds them placed
    // again.
    w_->placeFlyouts();
    w_->onMove_.Fire();
  }
  void NavigationCommitted(std::string_view url) override { w_->navigationCommitted(url); }
  void NavigationStarted(std::string_view) override {}
  std::shared_ptr<platform::Window> NewWindow(const platform::NewWindowRequest& request) override {
    return w_->newPageWindow(request);
  }
  bool PermissionRequested(const std::vector<std::string>&, std::string_view) override { return false; }
  void RenderProcessGone(std::string_view reason) override { w_->renderProcessGone(reason); }
  void Resized() override {
    w_->stateChanged();
    w_->placeFlyouts();
    w_->onResize_.Fire();
  }
  void Restored() override { w_->stateChanged(); }
  void SchemeDownload(std::string_view) override {}
  void SchemeRequest(platform::SchemeRequest*) override {}
  // Asks the close listeners and, if none refuses, saves the window's state while the platform
  // window still exists to be read. Window::close calls this directly, so a close from code and
  // one reported by the platform follow the same path.
  bool ShouldClose() override {
    CloseEvent ev;
    w_->onClose_.Fire(ev);
    if (ev.DefaultPrevented()) return false;
    w_->closeState();
    return true;
  }
  bool SurfaceEvent(const platform::SurfaceEvent& e) override {
    // Has to come before the content's handler, which would otherwise read the drag event without
    // the starter's data filled in.
    resolveDataDrag(e.Drag);
    surface::Conn* c = w_->conn_.get();
    bool used = c && c->Event && c->Event(e);
    // A dropped file reaches the content first, then the window's listeners.
    if (e.Kind == platform::SurfaceEventKind::FileDrop && !w_->destroyed_) w_->onFileDrop_.Fire(e.Files);
    // Only the content's answer is reported. File drop listeners have no say in it.
    return used;
  }
  void TitleBarChanged() override {
    if (auto* c = w_->conn_.get(); c && c->TitleBarChanged) c->TitleBarChanged();
  }
  void TitleChanged(std::string_view title) override { w_->titleChanged(title); }
  void Unmaximized() override { w_->stateChanged(); }
  bool WillNavigate(const platform::Navigation& nav) override { return w_->willNavigate(nav); }

 private:
  Window* w_;
};

// ---- creation ----

std::shared_ptr<Window> NewWindow(WindowOptions options) {
  if (isMainThread() && !App.IsReady())
    Fatal("navo: NewWindow called on the main thread before the application is ready");
  std::optional<Background> bg;
  if (!options.BackgroundColor.empty()) {
    // Parsed before the window object is made, so a bad colour stops the program with nothing half
    // created.
    auto parsed = parseBackground(options.BackgroundColor);
    if (!parsed) Fatal(parsed.error().Message());
    bg = *parsed;
  }
  // The constructor is private and std::make_shared cannot reach it, hence the plain new.
  std::shared_ptr<Window> w(new Window);
  w->background_ = bg;
  // The lambda captures options and w by reference, which relies on onMain returning only after
  // create has run.
  onMain([&] { w->create(std::move(options), 0); });
  return w;
}

// Unlike NewWindow, this ignores a colour that does not parse and leaves the window without a
// background, so a bad value here does not stop the program.
std::shared_ptr<Window> Window::newWindowFor(WindowOptions options, uintptr_t adopt) {
  std::optional<Background> bg;
  if (!options.BackgroundColor.empty()) {
    if (auto parsed = parseBackground(options.BackgroundColor)) bg = *parsed;
  }
  std::shared_ptr<Window> w(new Window);
  w->background_ = bg;
  onMain([&] { w->create(std::move(options), adopt); });
  return w;
}

namespace {

// How long after the last move, resize or state change a keyed window's state is captured.
constexpr std::chrono::milliseconds kStateDelay{300};

// Fills in defaults for unset options and turns the Disable flags into their opposites, so empty
// options give a window that can be resized, moved and closed.
platform::WindowOptions platformOptions(const WindowOptions& o) {
  platform::WindowOptions p;
  p.Title = o.Title.empty() ? App.Name() : o.Title;
  p.Width = o.Width > 0 ? o.Width : 800;
  p.Height = o.Height > 0 ? o.Height : 600;
  p.X = o.X;
  p.Y = o.Y;
  // Unset and zero look the same, so a window cannot be asked for at exactly 0, 0. X = 0 with Y =
  // 10 is taken as a position.
  p.Center = o.X == 0 && o.Y == 0;
  p.UseContentSize = o.UseContentSize;
  p.MinSize = {o.MinWidth, o.MinHeight};
  p.MaxSize = {o.MaxWidth, o.MaxHeight};
  p.Resizable = !o.DisableResize;
  p.Movable = !o.DisableMove;
  p.Minimizable = !o.DisableMinimize;
  p.Maximizable = !o.DisableMaximize;
  p.Closable = !o.DisableClose;
  p.Fullscreenable = !o.DisableFullScreen;
  p.Focusable = true;
  p.HasShadow = true;
  p.AlwaysOnTop = o.AlwaysOnTop;
  p.FullScreen = o.FullScreen;
  p.Maximized = o.Maximized;
  p.SkipTaskbar = o.SkipTaskbar;
  p.Frameless = o.Frameless;
  // 0.4 stays 0.4, while 0, -1 and 1.5 become 1. NaN fails the comparisons and becomes 1 too.
  p.Opacity = o.Opacity > 0 && o.Opacity <= 1 ? o.Opacity : 1;
  p.Surface = static_cast<bool>(o.Content);
  if (o.Parent) p.Parent = o.Parent->Native();
  p.Flyout = o.Flyout;
  // A window given both is a flyout, not a panel.
  p.Panel = o.Panel && !o.Flyout;
  return p;
}

}  // namespace

// The order of steps matters. Restored state and the background must be in p before the platform
// window is made from it. destroyed_ turns false only once native_ is set, because other methods
// take false to mean that native_ can be used. The window is registered and its content attached
// before the creation listeners hear of it, and showing comes last.
void Window::create(WindowOptions o, uintptr_t adopt) {
  platform::Backend& b = CurrentBackend();
  {
    std::lock_guard lock(windowRegistry().mu);
    // IDs start at 1 and are not reused while the process runs.
    id_ = ++windowRegistry().lastID;
  }
  parent_ = o.Parent;
  title_ = o.Title.empty() ? App.Name() : o.Title;
  platform::WindowOptions p = platformOptions(o);
  p.Native = adopt;
  hasContent_ = static_cast<bool>(o.Content);
  if (o.Flyout) {
    // The window keeps its own copy, so changing flyout_ later leaves the caller's object alone.
    // The size is taken from p, where the defaults are already filled in.
    flyout_ = std::make_shared<platform::Flyout>(*o.Flyout);
    flyoutSize_ = {p.Width, p.Height};
  }
  panel_ = p.Panel;
  stateKey_ = o.StateKey;
  if (!stateKey_.empty()) detail::restoreWindowState(stateKey_, p);
  if (background_) p.BackgroundColor = b.Theme().IsDark() ? background_->Dark : background_->Light;
  handler_ = std::make_unique<Handler>(this);
  auto native = b.NewWindow(p, handler_.get());
  if (!native) Fatal(native.error().Message());
  native_ = *native;
  destroyed_ = false;
  if (!stateKey_.empty()) detail::initWindowState(stateKey_, p, *native_);
  {
    std::lock_guard lock(windowRegistry().mu);
    windowRegistry().open.push_back(shared_from_this());
  }
  if (o.Content) attach(o.Content);
  App.windowCreatedListeners().Fire(this);
  if (!o.Hidden) native_->Show();
}

// ---- content wiring ----

void Window::attach(const ContentFunc& content) {
  platform::Backend& b = CurrentBackend();
  conn_ = std::make_unique<surface::Conn>();
  surface::Conn& c = *conn_;
  // The callbacks below hold the window weakly. They are stored in conn_, which the window owns,
  // so a strong pointer would make the window keep itself alive until conn_ was cleared.
  std::weak_ptr<Window> weak = weak_from_this();
  c.Surface = native_->Surface();
  c.Window = weak;
  c.Clipboard = &b.Clipboard();
  c.StartDrag = [weak] {
    if (auto w = weak.lock(); w && w->native_) w->native_->StartDrag();
  };
  c.TitleBarDoubleClicked = [weak] {
    if (auto w = weak.lock(); w && w->native_) w->native_->TitleBarDoubleClicked();
  };
  c.StartDataDrag = [weak](const transfer::Data& data, std::any local, const transfer::DragOptions& opts,
                           double x, double y) -> base::Status {
    auto w = weak.lock();
    if (!w) return base::Fail("navo: window has been destroyed");
    return w->startDataDrag(data, std::move(local), opts, x, y);
  };
  c.CancelDataDrag = [weak] {
    if (auto w = weak.lock()) w->cancelDataDrag();
  };
  c.Escape = [weak] {
    if (auto w = weak.lock()) w->escape();
  };
  // Theme, language and font questions go to the back end on each call and are not stored here, so
  // content that asks again after a change notice gets the new answer.
  c.IsDark = [&b] { return b.Theme().IsDark(); };
  c.Preferences = [&b] { return b.Theme().Preferences(); };
  c.Locale = [&b] {
    auto langs = b.App().PreferredLanguages();
    return langs.empty() ? std::string("en-US") : langs.front();
  };
  c.Region = [&b] { return b.App().Region(); };
  c.RightToLeft = [] { return false; };
  c.UIFont = [&b] { return b.Theme().UIFont(); };
  c.FontRendering = [&b] { return b.Theme().FontRendering(); };
  c.TitleBar = [weak] {
    auto w = weak.lock();
    return w && w->native_ ? w->native_->TitleBar() : platform::TitleBar{};
  };
  // Returns at once: the platform's shell opens the URL on the main thread after the current
  // event, and the outcome goes to done there unless the window has closed meanwhile (the URL
  // opens either way).
  c.OpenURL = [weak, &b](const std::string& url, std::function<void(base::Status)> done) {
    postMain([weak, &b, url, done = std::move(done)] {
      base::Status s = b.Shell().OpenExternal(url);
      if (!done) return;
      if (auto w = weak.lock(); w && !w->destroyed_) done(s);
    });
  };
  // Any number of requests from any thread before the main thread gets to it: one Changed.
  c.Invalidate = [weak] {
    auto w = weak.lock();
    // exchange returns the previous value: the first caller sees false and posts, and later ones
    // see true and leave.
    if (!w || w->invalidating_.exchange(true)) return;
    postMain([weak] {
      auto w = weak.lock();
      if (!w) return;
      // Cleared before Changed runs, so an Invalidate made from inside Changed posts another
      // round. Cleared afterwards, that request would be lost.
      w->invalidating_ = false;
      if (w->conn_ && w->conn_->Changed) w->conn_->Changed();
    });
  };
  c.Post = [weak](std::function<void()> fn) {
    postMain([weak, fn = std::move(fn)] {
      // If the window closes first, fn is dropped without running, so a caller must not count on
      // it for work that has to happen.
      if (auto w = weak.lock(); w && !w->destroyed_) fn();
    });
  };
  c.Ready = [weak] {
    auto w = weak.lock();
    if (!w || w->destroyed_ || w->readyShown_) return;
    w->readyShown_ = true;
    w->onReadyToShow_.Fire();
  };
  // Without native popup menus the toolkit draws the menu in a popup window of its own.
  c.PopupMenu = [weak, &b](const platform::Menu& menu, double x, double y, surface::MenuChoice chosen) {
    auto w = weak.lock();
    // The caller still gets an answer when no popup can be shown: null, the same as for no choice.
    if (!b.ToolkitMenus() || !w || w->destroyed_) {
      if (chosen) chosen(nullptr);
      return;
    }
    // menu is only a reference and may be gone by the time a choice arrives. The shared copy keeps
    // the items available for the lookup.
    auto snap = std::make_shared<platform::Menu>(menu);
    showToolkitPopup(menu, w, x, y, [snap, chosen](int id) {
      if (!chosen) return;
      // The item may sit in a sub-menu.
      std::function<std::shared_ptr<platform::MenuItem>(const platform::Menu&)> find =
          [&](const platform::Menu& m) -> std::shared_ptr<platform::MenuItem> {
        for (const auto& item : m.Items) {
          if (!item) continue;
          if (item->ID == id) return item;
          // A sub-menu is searched before the items that follow it, and the first item with the id
          // wins.
          if (item->Submenu) {
            if (auto in = find(*item->Submenu)) return in;
          }
        }
        return nullptr;
      };
      // An id of 0 means nothing was chosen. It gives null, as does an id found nowhere in the
      // tree.
      chosen(id != 0 ? find(*snap) : nullptr);
    });
  };
  c.PlaceWebViews = [weak](const std::vector<platform::WebViewPlacement>& p) {
    auto w = weak.lock();
    if (w && w->native_ && w->native_->Surface()) w->native_->Surface()->PlaceWebViews(p);
  };
  // Called last, so the content finds every callback in place and may use them at once.
  content(&c);
}

void Window::themeChanged() {
  if (destroyed_ || !native_) return;
  platform::Backend& b = CurrentBackend();
  if (background_) native_->SetBackgroundColor(b.Theme().IsDark() ? background_->Dark : background_->Light);
  if (conn_ && conn_->ThemeChanged) conn_->ThemeChanged();
}

void Window::localeChanged() {
  if (destroyed_ || !conn_ || !conn_->LocaleChanged) return;
  conn_->LocaleChanged();
}

// ---- operations ----

Window::~Window() = default;

// The pointer returned keeps the platform object alive even after closed() has dropped the
// window's own reference.
std::shared_ptr<platform::Window> Window::Native() {
  return onMainValue<std::shared_ptr<platform::Window>>([this] { return destroyed_ ? nullptr : native_; });
}

void Window::Show() {
  // destroyed_ is tested inside the main-thread call, as in the operations below. Tested on the
  // calling thread, the window could close before the call got its turn.
  onMain([this] {
    if (!destroyed_) native_->Show();
  });
}
void Window::Hide() {
  onMain([this] {
    if (!destroyed_) native_->Hide();
  });
}
bool Window::IsVisible() {
  return onMainValue<bool>([this] { return !destroyed_ && native_->IsVisible(); });
}
void Window::Focus() {
  onMain([this] {
    if (!destroyed_) native_->Focus();
  });
}

void Window::Restore() {
  onMain([this] {
    if (!destroyed_) native_->Restore();
  });
}
bool Window::IsMinimized() {
  return onMainValue<bool>([this] { return !destroyed_ && native_->IsMinimized(); });
}

// The marker is added only for display and never stored in title_. "Notes" shows as "*Notes" while
// edited, and Title() still returns "Notes".
std::string Window::displayedTitle() const { return edited_ ? "*" + title_ : title_; }

void Window::SetTitle(const std::string& title) {
  onMain([this, title] {
    title_ = title;
    if (!destroyed_) native_->SetTitle(displayedTitle());
  });
}

void Window::SetMenu(std::shared_ptr<navo::Menu> menu) {
  // Taken before menu is moved into menu_ below, which leaves the parameter empty.
  std::shared_ptr<platform::Menu> snap = snapshot(menu);
  {
    // A mutex guards menu_ instead of the main thread, so Menu() can answer from any thread
    // without waiting for it.
    std::lock_guard lock(menuMu_);
    menu_ = std::move(menu);
  }
  // The platform window gets the snapshot; the Linux back end keeps it and draws nothing.
  onMain([this, snap] {
    if (!destroyed_) native_->SetMenu(snap);
  });
}

std::shared_ptr<navo::Menu> Window::Menu() const {
  std::lock_guard lock(menuMu_);
  return menu_;
}

std::string Window::Title() {
  return onMainValue<std::string>([this] { return destroyed_ ? std::string() : title_; });
}

void Window::SetDocumentEdited(bool edited) {
  onMain([this, edited] {
    // Setting the same value again stops here. A change is remembered even for a closed window,
    // whose flag can still be read.
    if (edited == edited_) return;
    edited_ = edited;
    if (destroyed_) return;
    native_->SetDocumentEdited(edited);
    // The marker is part of the native title, so the title has to be sent again whenever the flag
    // changes.
    native_->SetTitle(displayedTitle());
  });
}

bool Window::IsDocumentEdited() {
  return onMainValue<bool>([this] { return edited_; });
}

platform::Rect Window::Bounds() {
  return onMainValue<platform::Rect>([this] { return destroyed_ ? platform::Rect{} : native_->Bounds(); });
}
void Window::SetBounds(platform::Rect r) {
  onMain([this, r] {
    if (!destroyed_) native_->SetBounds(r);
  });
}
platform::Rect Window::ContentBounds() {
  return onMainValue<platform::Rect>(
      [this] { return destroyed_ ? platform::Rect{} : native_->ContentBounds(); });
}
void Window::SetSize(int width, int height) {
  onMain([this, width, height] {
    // Tried first because a flyout's size is applied by placing it again, not through its bounds.
    // For other windows, SetSize(640, 480) on a window at {100, 50, 800, 600} gives {100, 50, 640,
    // 480}.
    if (setFlyoutSize(width, height) || destroyed_) return;
    platform::Rect r = native_->Bounds();
    native_->SetBounds({r.X, r.Y, width, height});
  });
}
void Window::Center() {
  onMain([this] {
    if (!destroyed_) native_->Center();
  });
}

base::Result<std::string> Window::CapturePage() {
  std::optional<base::Result<std::string>> out;
  onMain([&] {
    if (destroyed_) {
      out = base::Fail("navo: the window is closed");
    } else if (conn_ && conn_->Capture) {
      out = surface::EncodePNG(conn_->Capture());
    } else {
      // The callback writes to a local by reference, so it has to run before CapturePage returns.
      // If it has not run by the end of onMain, out is still empty and the error below is
      // returned.
      native_->CapturePage([&](base::Result<std::string> r) { out = std::move(r); });
    }
  });
  if (!out) return base::Fail("navo: the capture did not finish");
  return std::move(*out);
}

// ---- closing ----

void Window::Close() {
  onMain([this] { close(); });
}

// For the main thread; Close() is the entry for other threads. True means the window is gone,
// including one that was closed already, and false means a listener refused.
bool Window::close() {
  if (destroyed_) return true;
  if (!handler_->ShouldClose()) return false;  // a close that goes ahead saved the state
  // A close listener may itself have destroyed the window during ShouldClose, so destroyed_ is
  // tested a second time.
  if (!destroyed_ && native_) native_->Close();
  return true;
}

void Window::Destroy() {
  onMain([this] {
    if (destroyed_ || !native_) return;
    // Destroying skips ShouldClose, which otherwise saves the state, so it is saved here.
    closeState();
    native_->Close();  // reports Closed, which finishes the window
  });
}

void Window::stateChanged() {
  if (stateKey_.empty() || destroyed_) return;
  platform::Backend& b = CurrentBackend();
  // A burst of moves keeps one capture pending: each change starts the delay again.
  if (stateTimer_ != 0) b.CancelTimer(stateTimer_);
  std::weak_ptr<Window> weak = weak_from_this();
  // Moves at 0, 100 and 250 ms lead to a single capture at about 550 ms. The timer holds the
  // window weakly and so does not prolong its life.
  stateTimer_ = b.AddTimer(kStateDelay, [weak] {
    auto w = weak.lock();
    if (!w) return;
    // This timer has fired, so its number is forgotten before anything else could try to cancel
    // it.
    w->stateTimer_ = 0;
    if (w->destroyed_ || !w->native_) return;
    detail::captureWindowState(w->stateKey_, *w->native_);
  });
}

void Window::stopStateTimer() {
  if (stateTimer_ == 0) return;
  CurrentBackend().CancelTimer(stateTimer_);
  stateTimer_ = 0;
}

void Window::closeState() {
  if (destroyed_ || !native_) return;
  // The capture below takes the place of any pending one.
  stopStateTimer();
  if (!stateKey_.empty()) detail::captureWindowState(stateKey_, *native_);
  detail::saveWindowStates();
}

void Window::closed() {
  if (destroyed_) return;
  // Erasing the registry entry may drop the last other reference. self keeps the window alive
  // until this method returns.
  auto self = shared_from_this();
  cancelDataDrag();
  stopStateTimer();  // a window closed without being asked (its parent closing) captures nothing later
  // Set before the content detaches and the closed listeners run, so window operations they call
  // find a closed window and leave native_ alone.
  destroyed_ = true;
  if (conn_) {
    auto conn = std::move(conn_);  // the field is cleared before the content lets go
    if (conn->Detach) conn->Detach();
  }
  bool last = false;
  {
    // The lock covers the erase and the emptiness test but ends before the listeners run, since
    // they may call Windows() themselves.
    std::lock_guard lock(windowRegistry().mu);
    auto& open = windowRegistry().open;
    open.erase(std::remove(open.begin(), open.end(), self), open.end());
    if (windowRegistry().focused.lock() == self) windowRegistry().focused.reset();
    last = open.empty();
  }
  onClosed_.Fire();
  native_.reset();
  // last was settled before the closed listeners ran, so a window opened by one of them does not
  // change it.
  if (last) App.lastWindowClosed();
}

}  // namespace navo
