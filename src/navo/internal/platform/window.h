// Native windows: the options a window is made with, the window itself (also the web page it
// shows when it is not a toolkit-content window), the framework's per-window callbacks and the
// records of web pages (user scripts, navigations, custom-scheme requests, PDF output).
//
// Every method runs on the UI thread. Operations a platform cannot do do nothing, answer their
// empty value, or return base::kNotSupported ("not supported on this platform"); the web-page
// group has such defaults here so that a back end without web pages implements only the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "navo/internal/platform/platform.h"

namespace navo::platform {

struct Flyout;  // a flyout window's placement request (the toolkit input contracts)
class Window;

struct UserScript {
  std::string Source;
  bool AtDocumentEnd = false, AllFrames = false;
};

struct PDFOptions {
  bool Landscape = false;
  double PageWidth = 0, PageHeight = 0;
  double MarginTop = 0, MarginRight = 0, MarginBottom = 0, MarginLeft = 0;
  bool Background = false;  // print backgrounds
};

struct Navigation {
  std::string URL;
  bool IsMainFrame = false, UserInitiated = false, Unasked = false, Reload = false;
};

struct NewWindowRequest {
  std::string URL, FrameName, Disposition;
  int X = 0, Y = 0, Width = 0, Height = 0;
  uintptr_t Native = 0;
};

// Fields in the order of the contract; sizes and positions in device-independent pixels.
struct WindowOptions {
  std::string Title;
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool Center = false;
  bool UseContentSize = false;  // the size is the content area's
  Size MinSize, MaxSize;
  bool Resizable = false, Movable = false, Minimizable = false, Maximizable = false,
       Closable = false, Focusable = false, Fullscreenable = false, AlwaysOnTop = false,
       FullScreen = false, Maximized = false, SkipTaskbar = false, AutoHideMenu = false,
       HasShadow = false, Frameless = false, Transparent = false;
  std::optional<Color> BackgroundColor;
  std::string TitleBarStyle;  // "hidden" or "hiddenInset" draw the caption in the content
  int TitleBarHeight = 0;     // 0 for the default of 32
  std::optional<Point> TrafficLightPosition;
  std::string Vibrancy;
  double Opacity = 0;
  std::shared_ptr<platform::Window> Parent;
  bool Modal = false;
  std::shared_ptr<platform::Flyout> Flyout;
  bool Panel = false;
  std::vector<UserScript> UserScripts;
  std::vector<std::string> Schemes;
  bool DevTools = false;
  std::string UserAgent;
  double Zoom = 0;
  uintptr_t Native = 0;  // an existing native window to adopt
  bool Surface = false;  // toolkit content through a Surface instead of a web page
};

// ---- custom URL schemes ----

// The body of a scheme request: read until an empty result, then close.
class SchemeBody {
 public:
  virtual ~SchemeBody() = default;
  virtual base::Result<size_t> Read(std::span<char> into) = 0;
  virtual void Close() = 0;
};

using HeaderMap = std::map<std::string, std::vector<std::string>>;

// Answers one scheme request: Respond, then Write any number of times, then Finish; or Fail.
class SchemeResponder {
 public:
  virtual ~SchemeResponder() = default;
  virtual void Fail(const base::Error& err) = 0;
  virtual void Finish() = 0;
  virtual void Respond(int status, const HeaderMap& header) = 0;
  virtual void Write(std::string_view bytes) = 0;
};

class SchemeBodyWriter {
 public:
  virtual ~SchemeBodyWriter() = default;
  virtual base::Status WriteBody(std::string_view bytes) = 0;
};

struct SchemeRequest {
  std::stop_token Context;  // stops when the page abandons the request
  std::string Method, URL;
  HeaderMap Header;
  std::shared_ptr<SchemeBody> Body;  // none for requests without a body
  std::shared_ptr<SchemeResponder> Responder;
};

// ---- the window ----

// A native window. Methods grouped as the contract lists them.
class Window {
 public:
  virtual ~Window() = default;

  // visibility and focus
  virtual void Show() = 0;
  virtual void ShowInactive() = 0;
  virtual void Hide() = 0;
  virtual bool IsVisible() = 0;
  virtual void Focus() = 0;
  virtual void Blur() = 0;
  virtual bool IsFocused() = 0;
  virtual void Close() = 0;
  virtual void FlashFrame(bool) {}

  // state
  virtual void Maximize() = 0;
  virtual void Unmaximize() = 0;
  virtual bool IsMaximized() = 0;
  virtual void Minimize() = 0;
  virtual bool IsMinimized() = 0;
  virtual void Restore() = 0;
  virtual void SetFullScreen(bool on) = 0;
  virtual bool IsFullScreen() = 0;

  // geometry (device-independent pixels)
  virtual Rect Bounds() = 0;
  virtual void SetBounds(Rect r) = 0;
  virtual Rect ContentBounds() = 0;
  virtual void SetContentBounds(Rect r) = 0;
  virtual void Center() = 0;
  virtual void SetMinimumSize(Size s) = 0;
  virtual void SetMaximumSize(Size s) = 0;

  // abilities
  virtual void SetResizable(bool on) = 0;
  virtual bool IsResizable() = 0;
  virtual void SetMovable(bool on) = 0;
  virtual bool IsMovable() = 0;
  virtual void SetMinimizable(bool on) = 0;
  virtual bool IsMinimizable() = 0;
  virtual void SetMaximizable(bool on) = 0;
  virtual bool IsMaximizable() = 0;
  virtual void SetClosable(bool on) = 0;
  virtual bool IsClosable() = 0;
  virtual void SetAlwaysOnTop(bool on) = 0;
  virtual bool IsAlwaysOnTop() = 0;
  virtual void SetSkipTaskbar(bool) {}
  virtual void SetVisibleOnAllWorkspaces(bool) {}
  virtual void SetIgnoreMouseEvents(bool) {}
  virtual void SetContentProtection(bool) {}

  // appearance
  virtual void SetTitle(std::string_view title) = 0;
  virtual std::string Title() = 0;
  virtual base::Status SetIcon(std::string_view) { return base::Fail(base::kNotSupported); }
  virtual void SetBackgroundColor(Color c) = 0;
  virtual void SetOpacity(double) {}
  virtual double Opacity() { return 1; }
  virtual void SetHasShadow(bool) {}
  virtual bool HasShadow() { return false; }
  virtual void SetVibrancy(std::string_view) {}
  // state "normal", "indeterminate", "paused" or "error" (others remove it), value 0..1
  virtual void SetProgressBar(std::string_view, double) {}
  virtual void SetDocumentEdited(bool edited) = 0;
  virtual void SetRepresentedFile(std::string_view) {}

  // menu and caption
  virtual void SetMenu(const std::shared_ptr<Menu>& menu) = 0;
  virtual void SetAutoHideMenu(bool) {}
  virtual platform::TitleBar TitleBar() { return {}; }
  virtual void TitleBarDoubleClicked() {}
  virtual void StartDrag() {}

  // web page; a toolkit-content window has none
  virtual void LoadURL(std::string_view) {}
  virtual void LoadHTML(std::string_view, std::string_view) {}
  virtual void LoadFile(std::string_view, std::string_view) {}
  virtual void Reload(bool) {}
  virtual void StopLoading() {}
  virtual void GoBack() {}
  virtual void GoForward() {}
  virtual bool CanGoBack() { return false; }
  virtual bool CanGoForward() { return false; }
  virtual bool IsLoading() { return false; }
  virtual std::string URL() { return {}; }
  virtual void Eval(std::string_view) {}
  virtual void CallAsyncFunction(std::string_view,
                                 std::function<void(base::Result<std::string>)> done) {
    done(base::Fail(base::kNotSupported));
  }
  virtual void SetUserScripts(const std::vector<UserScript>&) {}
  virtual void SetUserAgent(std::string_view) {}
  virtual std::string UserAgent() { return {}; }
  virtual void SetZoom(double) {}
  virtual double Zoom() { return 1; }
  virtual std::vector<std::string> DroppedFiles() { return {}; }

  // developer tools
  virtual void OpenDevTools() {}
  virtual void CloseDevTools() {}
  virtual bool IsDevToolsOpened() { return false; }

  // print and capture
  virtual void Print() {}
  virtual void PrintToPDF(const PDFOptions&, std::function<void(base::Result<std::string>)> done) {
    done(base::Fail(base::kNotSupported));
  }
  // PNG bytes of the window's content.
  virtual void CapturePage(std::function<void(base::Result<std::string>)> done) = 0;

  // flyouts
  virtual void PlaceFlyout(const platform::Flyout&, Size) {}

  // native
  virtual uintptr_t Handle() = 0;
  virtual uintptr_t WebViewHandle() { return 0; }
  // The toolkit-content surface, or null for web windows.
  virtual platform::Surface* Surface() = 0;
};

// The framework's callbacks for one window, called on the UI thread until Closed.
class WindowHandler {
 public:
  virtual ~WindowHandler() = default;
  virtual void Blurred() = 0;
  virtual void Closed() = 0;
  virtual void ClosedByPage() = 0;
  virtual void DownloadFinished(std::string_view url, std::string_view path,
                                const std::optional<base::Error>& err) = 0;
  // Where to save the download; empty refuses it.
  virtual std::string DownloadStarted(std::string_view url, std::string_view suggested_name) = 0;
  virtual void EnteredFullScreen() = 0;
  virtual void Focused() = 0;
  virtual void LeftFullScreen() = 0;
  virtual void LoadFailed(std::string_view url, int code, std::string_view description) = 0;
  virtual void LoadFinished() = 0;
  virtual void Maximized() = 0;
  virtual void MenuItemClicked(int id) = 0;
  virtual void Message(std::string_view text) = 0;
  virtual void Minimized() = 0;
  virtual void Moved() = 0;
  virtual void NavigationCommitted(std::string_view url) = 0;
  virtual void NavigationStarted(std::string_view url) = 0;
  // The window that hosts the page's new window, or null to refuse.
  virtual std::shared_ptr<Window> NewWindow(const NewWindowRequest& request) = 0;
  virtual bool PermissionRequested(const std::vector<std::string>& permissions,
                                   std::string_view origin) = 0;
  virtual void RenderProcessGone(std::string_view reason) = 0;
  virtual void Resized() = 0;
  virtual void Restored() = 0;
  virtual void SchemeDownload(std::string_view url) = 0;
  virtual void SchemeRequest(platform::SchemeRequest* request) = 0;
  // false keeps the window open.
  virtual bool ShouldClose() = 0;
  // true when consumed.
  virtual bool SurfaceEvent(const platform::SurfaceEvent& event) = 0;
  virtual void TitleBarChanged() = 0;
  virtual void TitleChanged(std::string_view title) = 0;
  virtual void Unmaximized() = 0;
  // false cancels the navigation.
  virtual bool WillNavigate(const Navigation& navigation) = 0;
};

}  // namespace navo::platform
