// Sections: URL and file resolution · page operations · the page reports of the platform window.
#include "navo/window/page.h"

#include "base/file.h"
#include "base/log.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/userdirs.h"
#include "navo/app/application.h"
#include "navo/core/backend.h"
#include "navo/window/color.h"
#include "navo/core/queue.h"

namespace navo {

// The HTML text a window last loaded, its base URL, and whether a navigation committed there.
struct Window::HtmlDocument {
  std::string html, baseURL;
  bool shown = false;
};

std::string LoadError::Error() const { return fmt::format("navo: failed to load {}: {} ({})", URL, Description, Code); }

// ---- URL and file resolution ----

namespace {

constexpr std::string_view kOwnOrigin = "navo://localhost";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The scheme of an absolute URL, or empty for a relative one.
std::string schemeOf(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  // A colon after the first slash, question mark or hash belongs to the path, query or fragment,
  // so "a/b:c" is relative. By the same rule "localhost:8080" has the scheme "localhost".
  size_t stop = url.find_first_of("/?#");
  if (stop != std::string_view::npos && stop < colon) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; i++) {
    char c = url[i];
    if (!(isAlpha(c) || (i > 0 && (isDigit(c) || c == '+' || c == '-' || c == '.')))) return {};
    // Lower-cased so callers can compare against lower-case names.
    scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return scheme;
}

base::Status checkURL(std::string_view url) {
  for (size_t i = 0; i < url.size(); i++) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c < 0x20 || c == 0x7f) return base::Failf("navo: invalid URL {}: control character", base::Quote(url));
    // Both digits must be present, so a URL ending in "%4" is refused.
    if (c == '%' && (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2])))
      return base::Failf("navo: invalid URL {}: bad percent escape", base::Quote(url));
  }
  size_t colon = url.find(':');
  if (colon == 0) return base::Failf("navo: invalid URL {}: missing scheme", base::Quote(url));
  return base::Ok();
}

}  // namespace

base::Result<std::string> resolveURL(std::string_view url) {
  if (auto st = checkURL(url); !st) return base::Fail(st.error());
  if (!schemeOf(url).empty()) return std::string(url);
  if (url.starts_with("//")) return "navo:" + std::string(url);
  if (url.starts_with("/")) return std::string(kOwnOrigin) + std::string(url);
  return std::string(kOwnOrigin) + "/" + std::string(url);
}

base::Result<std::string> resolveFile(std::string_view name) {
  std::string n(name);
  if (base::filepath::IsAbs(n)) {
    auto st = base::Stat(n);
    if (!st) return base::Fail(st.error());
    return n;
  }
  // Candidates in order of preference, the first that exists winning. A working directory or
  // executable path that cannot be read only drops its own candidates.
  std::vector<std::string> tries;
  if (auto wd = base::WorkingDir()) tries.push_back(base::filepath::Join(*wd, n));
  if (auto exe = base::ExecutablePath()) {
    std::string dir = base::filepath::Dir(*exe);
    tries.push_back(base::filepath::Join(dir, n));
    // In a macOS bundle the executable's directory and Resources are siblings.
    tries.push_back(base::filepath::Join({dir, "..", "Resources", n}));
  }
  for (const auto& p : tries) {
    if (base::Stat(p)) return p;
  }
  return base::Failf("navo: file {} not found", base::Quote(name));
}

bool htmlDocumentIsAt(std::string_view baseURL, std::string_view url) {
  auto norm = [](std::string_view u) {
    if (size_t hash = u.find('#'); hash != std::string_view::npos) u = u.substr(0, hash);
    if (u.ends_with('/')) u.remove_suffix(1);
    return u;
  };
  return norm(url) == norm(baseURL.empty() ? std::string_view("about:blank") : baseURL);
}

// ---- page operations ----

Page& Window::WebPage() {
  // One lock shared by all windows guards the creation, so two threads asking first at the same
  // time get the same Page.
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (!page_) page_ = std::make_unique<Page>(this);
  return *page_;
}

// Runs fn on the UI thread, where the window's state is checked as well; with Content, or after
// the window is destroyed, it silently does nothing. Callers capture locals by reference, which
// relies on onMain finishing fn before it returns.
void Page::page(const std::function<void(platform::Window&)>& fn) {
  onMain([&] {
    if (w_->hasContent_ || w_->destroyed_ || !w_->native_) return;
    fn(*w_->native_);
  });
}

template <class T>
T Page::pageGet(const std::function<T(platform::Window&)>& fn) {
  return onMainValue<T>([&]() -> T {
    // Without a usable web page the getters give a value-initialized result: false, an empty
    // string, or 0 for the zoom factor.
    if (w_->hasContent_ || w_->destroyed_ || !w_->native_) return T{};
    return fn(*w_->native_);
  });
}

namespace {
constexpr std::string_view kShowsContent = "navo: the window shows Content, not a web page";
}

base::Status Page::LoadURL(const std::string& url) {
  // Tested here as well as in page(), which would skip the load without telling the caller. Ok
  // means that the URL was accepted; a load that fails later is reported through loadFailed.
  if (w_->hasContent_) return base::Fail(std::string(kShowsContent));
  auto resolved = resolveURL(url);
  if (!resolved) return base::Fail(resolved.error());
  page([&](platform::Window& pw) {
    // Forgets any HTML text, so that a later reload is not answered with it in willNavigate.
    w_->html_.reset();
    pw.LoadURL(*resolved);
  });
  return base::Ok();
}

base::Status Page::LoadFile(const std::string& name) {
  if (w_->hasContent_) return base::Fail(std::string(kShowsContent));
  auto path = resolveFile(name);
  if (!path) return base::Fail(path.error());
  page([&](platform::Window& pw) {
    w_->html_.reset();
    pw.LoadFile(*path, base::filepath::Dir(*path));
  });
  return base::Ok();
}

void Page::LoadHTML(const std::string& html, const std::string& baseURL) {
  page([&](platform::Window& pw) {
    // Stored before the load starts, so navigationCommitted can match the commit against it. It
    // counts as shown only from that commit on.
    w_->html_ = std::make_shared<Window::HtmlDocument>(Window::HtmlDocument{html, baseURL, false});
    pw.LoadHTML(html, baseURL);
  });
}

void Page::Reload() {
  page([](platform::Window& pw) { pw.Reload(false); });
}
void Page::ReloadIgnoringCache() {
  page([](platform::Window& pw) { pw.Reload(true); });
}
void Page::Stop() {
  page([](platform::Window& pw) { pw.StopLoading(); });
}
void Page::GoBack() {
  page([](platform::Window& pw) { pw.GoBack(); });
}
void Page::GoForward() {
  page([](platform::Window& pw) { pw.GoForward(); });
}
bool Page::CanGoBack() {
  return pageGet<bool>([](platform::Window& pw) { return pw.CanGoBack(); });
}
bool Page::CanGoForward() {
  return pageGet<bool>([](platform::Window& pw) { return pw.CanGoForward(); });
}
bool Page::IsLoading() {
  return pageGet<bool>([](platform::Window& pw) { return pw.IsLoading(); });
}
bool Page::IsDevToolsOpened() {
  return pageGet<bool>([](platform::Window& pw) { return pw.IsDevToolsOpened(); });
}
std::string Page::URL() {
  return pageGet<std::string>([](platform::Window& pw) { return pw.URL(); });
}
std::string Page::UserAgent() {
  return pageGet<std::string>([](platform::Window& pw) { return pw.UserAgent(); });
}
void Page::SetZoomFactor(double factor) {
  // Written as a negation so that NaN is refused along with zero and negative factors.
  if (!(factor > 0)) return;
  page([factor](platform::Window& pw) { pw.SetZoom(factor); });
}
double Page::ZoomFactor() {
  return pageGet<double>([](platform::Window& pw) { return pw.Zoom(); });
}
void Page::SetUserAgent(const std::string& agent) {
  page([&](platform::Window& pw) { pw.SetUserAgent(agent); });
}
void Page::OpenDevTools() {
  page([](platform::Window& pw) { pw.OpenDevTools(); });
}
void Page::CloseDevTools() {
  page([](platform::Window& pw) { pw.CloseDevTools(); });
}
void Page::ToggleDevTools() {
  // The query and the change share one UI-thread call, rather than two between which the state
  // could change.
  page([](platform::Window& pw) {
    if (pw.IsDevToolsOpened()) {
      pw.CloseDevTools();
    } else {
      pw.OpenDevTools();
    }
  });
}
void Page::Print() {
  page([](platform::Window& pw) { pw.Print(); });
}

void Page::SetWindowOpenHandler(WindowOpenHandler handler) {
  // newPageWindow reads the handler under the same lock.
  std::lock_guard lock(w_->mu_);
  w_->openHandler_ = std::move(handler);
}

// ---- the page reports of the platform window ----

namespace {

// The origins a page may reach the application from: the about and file schemes and the
// framework's own scheme. Loopback hosts are not trusted in a production build, which this is.
bool isTrusted(std::string_view url) {
  std::string scheme = schemeOf(url);
  return scheme == "about" || scheme == "file" || scheme == "navo";
}

}  // namespace

// Returns whether the navigation may go on. Subframe navigations pass without raising an event.
bool Window::willNavigate(const platform::Navigation& nav) {
  if (!nav.IsMainFrame) return true;
  if (nav.Reload && html_ && html_->shown) {
    // A text page reloads its text, not its base URL.
    std::weak_ptr<Window> weak = weak_from_this();
    std::shared_ptr<HtmlDocument> doc = html_;
    postMain([weak, doc] {
      auto w = weak.lock();
      // Comparing pointers detects a load or navigation that replaced the document after this was
      // posted; the reload is then dropped.
      if (!w || w->html_ != doc || w->destroyed_ || !w->native_) return;
      // A fresh record with shown false: if the old one were kept, the reload's commit would find
      // it shown and navigationCommitted would discard it, leaving the next reload without its
      // text.
      w->html_ = std::make_shared<HtmlDocument>(HtmlDocument{doc->html, doc->baseURL, false});
      w->native_->LoadHTML(doc->html, doc->baseURL);
    });
    return false;
  }
  // Such a navigation goes ahead without an event, so handlers have no chance to prevent it.
  if (nav.Unasked) return true;
  NavigateEvent ev;
  ev.URL = nav.URL;
  ev.UserInitiated = nav.UserInitiated;
  onWillNavigate_.Fire(ev);
  return !ev.DefaultPrevented();
}

void Window::navigationCommitted(std::string_view url) {
  if (html_) {
    // The first commit at the base URL marks the text as shown, and the next commit means the page
    // has moved on, so the text is dropped. A commit elsewhere before the text is shown leaves it
    // waiting.
    if (html_->shown) {
      html_.reset();
    } else if (htmlDocumentIsAt(html_->baseURL, url)) {
      html_->shown = true;
    }
  }
  trusted_ = isTrusted(url);
  {
    std::lock_guard lock(outMu_);
    domReady_ = false;
  }
  // Fired after the lock is released, so a handler may call code that takes outMu_.
  onDidNavigate_.Fire(std::string(url));
}

void Window::loadFinished() {
  onDidFinishLoad_.Fire();
  // Ready-to-show fires once per window, on its first finished load. The destroyed test comes
  // after the event above because a handler may have destroyed the window.
  if (readyShown_ || destroyed_) return;
  readyShown_ = true;
  onReadyToShow_.Fire();
}

void Window::loadFailed(std::string_view url, int code, std::string_view description) {
  onDidFailLoad_.Fire(LoadError{std::string(url), code, std::string(description)});
}

void Window::titleChanged(std::string_view title) {
  // An empty title keeps the previous one and raises no event.
  if (title.empty()) return;
  TitleEvent ev;
  ev.Title = std::string(title);
  onPageTitleUpdated_.Fire(ev);
  // Handlers have just run: one may have prevented the change or destroyed the window, so both are
  // checked before native_ is used.
  if (ev.DefaultPrevented() || destroyed_ || !native_) return;
  title_ = std::string(title);
  native_->SetTitle(displayedTitle());
}

std::shared_ptr<platform::Window> Window::newPageWindow(const platform::NewWindowRequest& request) {
  WindowOpenHandler handler;
  {
    std::lock_guard lock(mu_);
    // Copied under the lock and called outside it, so the handler may itself call
    // SetWindowOpenHandler without deadlock.
    handler = openHandler_;
  }
  if (!handler) {
    std::string scheme = schemeOf(request.URL);
    // With no handler set, the page gets no new window; only valid http and https targets go to
    // the system, and other schemes are dropped.
    if ((scheme == "http" || scheme == "https") && checkURL(request.URL)) {
      // The system opens it on the UI thread once the platform's call has returned.
      std::string url = request.URL;
      postMain([url] {
        if (auto st = CurrentBackend().Shell().OpenExternal(url); !st) base::Log("navo: {}", st.error().Message());
      });
    }
    return nullptr;
  }
  std::optional<WindowOptions> chosen = handler(WindowOpenRequest{request.URL, request.FrameName, request.Width, request.Height});
  if (!chosen) return nullptr;
  WindowOptions o = *chosen;
  // A zero width takes both lengths from the request: options of 0 by 300 with a request of 500 by
  // 400 give 500 by 400. A width set by the handler keeps its own height too.
  if (o.Width == 0 && request.Width > 0) {
    o.Width = request.Width;
    o.Height = request.Height;
  }
  // The new window has to show the requested web page, so these two options from the handler are
  // ignored.
  o.Content = nullptr;
  o.Flyout = nullptr;
  // A bad colour is logged and cleared instead of costing the page its window.
  if (!o.BackgroundColor.empty() && !parseBackground(o.BackgroundColor)) {
    base::Log("navo: window open handler: {}", parseBackground(o.BackgroundColor).error().Message());
    o.BackgroundColor.clear();
  }
  auto w = newWindowFor(std::move(o), request.Native);
  // The window may be missing or already destroyed by now; the platform then gets null, as when
  // the handler declines.
  return w && !w->destroyed_ ? w->native_ : nullptr;
}

void Window::closedByPage() {
  // Only top-level windows exist here; an embedded page would ignore its script's close.
  close();
}

void Window::renderProcessGone(std::string_view reason) { onRenderGone_.Fire(std::string(reason)); }

}  // namespace navo
