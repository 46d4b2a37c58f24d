// Framework windows: one per platform window, made with NewWindow from options whose zero value
// is valid (800 x 600 DIP, centred, titled with the application's name). A window shows toolkit
// content attached through its surface connection; its title carries "*" in front while the
// document is edited; its background follows the system's light or dark theme; closing asks the
// close listeners (any may prevent it) while destroying does not; children go with their parent
// without being asked.
//
// Threads: every operation may be called from any thread; it runs on the main thread (through
// onMain). Listeners run on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "navo/window/color.h"
#include "navo/internal/platform/flyout.h"
#include "navo/internal/platform/window.h"
#include "navo/internal/surface/conn.h"
#include "navo/core/listeners.h"

namespace navo {

class Window;
class Menu;

// Attaches content to a window's connection (the toolkit's Content::AttachContent).
using ContentFunc = std::function<void(surface::Conn* conn)>;

struct WindowOptions {
  std::string Title;          // empty: the application's name
  int Width = 0, Height = 0;  // 0: 800 and 600
  bool UseContentSize = false;
  int X = 0, Y = 0;  // both 0: centred
  int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  bool Hidden = false;
  bool Frameless = false;
  bool DisableResize = false, DisableMove = false, DisableMinimize = false, DisableMaximize = false,
       DisableClose = false, DisableFullScreen = false;
  bool AlwaysOnTop = false, FullScreen = false, Maximized = false, SkipTaskbar = false;
  std::string BackgroundColor;  // a colour or light-dark(light, dark); empty: none
  double Opacity = 0;           // 0 or outside (0, 1]: 1
  std::shared_ptr<Window> Parent;
  std::string StateKey;
  ContentFunc Content;  // none: the window shows a web page (see Page)
  // A flyout placed against an anchor (its size is Width x Height); none: an ordinary window.
  std::shared_ptr<platform::Flyout> Flyout;
  bool Panel = false;  // a panel window: Escape closes it
  // "hidden": the content reaches under the title bar (macOS). Linux and Windows draw their own
  // title bar and take no notice of it.
  std::string TitleBarStyle;
};

// A preventable close.
struct CloseEvent : Preventable {};

// A page is about to navigate; preventing it refuses the navigation.
struct NavigateEvent : Preventable {
  std::string URL;
  bool UserInitiated = false;
};

// The page's title changed; preventing it keeps the window's title.
struct TitleEvent : Preventable {
  std::string Title;
};

// A page failed to load.
struct LoadError {
  std::string URL;
  int Code = 0;
  std::string Description;
  // "navo: failed to load <URL>: <Description> (<Code>)"
  std::string Error() const;
};

// What a page asked to open in a new window.
struct WindowOpenRequest {
  std::string URL, FrameName;
  int Width = 0, Height = 0;
};
// Options of the window to open for a page, or none to give it no window.
using WindowOpenHandler = std::function<std::optional<WindowOptions>(const WindowOpenRequest&)>;

// A signed rectangle in device-independent pixels.
struct Rectangle {
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const Rectangle&) const = default;
};

class Page;
struct DragImage;

class Window : public std::enable_shared_from_this<Window> {
 public:
  ~Window();

  uint64_t ID() const { return id_; }
  std::shared_ptr<Window> Parent() const { return parent_.lock(); }
  bool IsDestroyed() const { return destroyed_; }

  void Show();
  void Hide();
  bool IsVisible();
  void Focus();
  // Brings a minimised window back; whether the window is minimised now.
  void Restore();
  bool IsMinimized();
  // The preventable close: the close listeners run, then the window is destroyed unless one
  // prevented it.
  void Close();
  // Destroys the window without asking.
  void Destroy();

  void SetTitle(const std::string& title);
  // The title as set, without the edited marker; empty once closed.
  std::string Title();
  void SetDocumentEdited(bool edited);
  bool IsDocumentEdited();

  platform::Rect Bounds();
  void SetBounds(platform::Rect r);
  platform::Rect ContentBounds();
  // Keeps the position.
  void SetSize(int width, int height);
  void Center();

  // PNG bytes of the window: the content's own rendering for a content window (straight
  // alpha), else the platform's capture.
  base::Result<std::string> CapturePage();

  // The platform window; null once closed.
  std::shared_ptr<platform::Window> Native();

  // The window's own menu bar (null for none), replacing the previous one. The back ends of this
  // build have no native window menus: the window keeps the tree for its content to draw and
  // shows nothing of its own.
  void SetMenu(std::shared_ptr<navo::Menu> menu);
  // The tree last set; null when none was.
  std::shared_ptr<navo::Menu> Menu() const;

  std::function<void()> OnClose(std::function<void(CloseEvent&)> fn) { return onClose_.Add(std::move(fn)); }
  std::function<void()> OnClosed(std::function<void()> fn) { return onClosed_.Add(std::move(fn)); }
  std::function<void()> OnFocus(std::function<void()> fn) { return onFocus_.Add(std::move(fn)); }
  std::function<void()> OnBlur(std::function<void()> fn) { return onBlur_.Add(std::move(fn)); }
  std::function<void()> OnResize(std::function<void()> fn) { return onResize_.Add(std::move(fn)); }
  std::function<void()> OnMove(std::function<void()> fn) { return onMove_.Add(std::move(fn)); }
  // The content drew its first frame (once per window).
  std::function<void()> OnReadyToShow(std::function<void()> fn) { return onReadyToShow_.Add(std::move(fn)); }
  std::function<void()> OnFileDrop(std::function<void(const std::vector<std::string>&)> fn) {
    return onFileDrop_.Add(std::move(fn));
  }

  // ---- web pages (page.cpp) ----
  // The window's page; its operations do nothing on a window that shows content.
  navo::Page& WebPage();
  std::function<void()> OnWillNavigate(std::function<void(NavigateEvent&)> fn) {
    return onWillNavigate_.Add(std::move(fn));
  }
  std::function<void()> OnDidNavigate(std::function<void(const std::string&)> fn) {
    return onDidNavigate_.Add(std::move(fn));
  }
  std::function<void()> OnDidFinishLoad(std::function<void()> fn) {
    return onDidFinishLoad_.Add(std::move(fn));
  }
  std::function<void()> OnDidFailLoad(std::function<void(const LoadError&)> fn) {
    return onDidFailLoad_.Add(std::move(fn));
  }
  std::function<void()> OnPageTitleUpdated(std::function<void(TitleEvent&)> fn) {
    return onPageTitleUpdated_.Add(std::move(fn));
  }
  std::function<void()> OnRenderGone(std::function<void(const std::string&)> fn) {
    return onRenderGone_.Add(std::move(fn));
  }

  // ---- data drags and flyouts (drag.cpp) ----
  // Starts an operating-system drag of the data; the result reaches opts.Done exactly once.
  base::Status StartDataDrag(const transfer::Data& data, const transfer::DragOptions& opts);
  void CancelDataDrag();
  bool IsFlyout();
  // Moves a flyout's anchor and places it again; nothing for an ordinary window.
  void SetAnchor(Rectangle anchor);

  // ---- framework-internal ----
  class Handler;
  // The toolkit's drag entry (UI thread).
  base::Status startDataDrag(const transfer::Data& data, std::any local, const transfer::DragOptions& opts,
                             double x, double y);
  void cancelDataDrag();
  // Places every open flyout whose parent is this window (UI thread).
  void placeFlyouts();
  // For a flyout: stores the size (each side at least 1) and places it; false for other windows.
  bool setFlyoutSize(int width, int height);
  // Escape in a flyout or panel posts its preventable close.
  void escape();
  // The page reports of the platform window (UI thread).
  bool willNavigate(const platform::Navigation& nav);
  void navigationCommitted(std::string_view url);
  void loadFinished();
  void loadFailed(std::string_view url, int code, std::string_view description);
  void titleChanged(std::string_view title);
  std::shared_ptr<platform::Window> newPageWindow(const platform::NewWindowRequest& request);
  void closedByPage();
  void renderProcessGone(std::string_view reason);
  bool trusted() const { return trusted_; }
  // Applies the current theme: background and the content's theme notice.
  void themeChanged();
  // The close listeners and, unless prevented, the destruction; whether the window is gone.
  bool close();
  surface::Conn* conn() { return conn_.get(); }
  // The platform window (UI thread); null once closed.
  platform::Window* platformWindow() { return destroyed_ ? nullptr : native_.get(); }
  // Whether the window shows toolkit content rather than a web page.
  bool showsContent() const { return hasContent_; }
  // The UI language changed: the content's notice (UI thread).
  void localeChanged();

 private:
  friend std::shared_ptr<Window> NewWindow(WindowOptions options);
  // Makes a window on the main thread, adopting an existing native window when `adopt` is set.
  static std::shared_ptr<Window> newWindowFor(WindowOptions options, uintptr_t adopt);
  Window() = default;
  void create(WindowOptions o, uintptr_t adopt);
  void attach(const ContentFunc& content);
  void closed();
  // The window moved, resized or changed state: its state is captured 300 ms after the last one,
  // by a timer of the UI thread's loop.
  void stateChanged();
  // Cancels a pending capture.
  void stopStateTimer();
  // Before the platform window goes: capture the state and write the file.
  void closeState();
  std::string displayedTitle() const;

  uint64_t id_ = 0;
  std::weak_ptr<Window> parent_;
  std::shared_ptr<platform::Window> native_;
  std::unique_ptr<Handler> handler_;
  std::unique_ptr<surface::Conn> conn_;
  std::atomic<bool> invalidating_{false};
  std::atomic<bool> destroyed_{true};
  std::optional<Background> background_;
  std::string title_;
  bool edited_ = false;
  mutable std::mutex menuMu_;  // guards menu_ only
  std::shared_ptr<navo::Menu> menu_;

  Listeners<CloseEvent&> onClose_;
  Listeners<> onClosed_, onFocus_, onBlur_, onResize_, onMove_, onReadyToShow_;
  bool readyShown_ = false;
  std::string stateKey_;
  uint64_t stateTimer_ = 0;  // the back end's timer of a pending capture, 0 for none (UI thread)
  Listeners<const std::vector<std::string>&> onFileDrop_;

  // web pages
  friend class Page;
  struct HtmlDocument;
  void placeFlyout();
  base::Status startDataDragWith(const transfer::Data& data, std::any local,
                                 const transfer::DragOptions& opts, double x, double y, DragImage img);
  bool hasContent_ = false;
  std::unique_ptr<navo::Page> page_;
  std::shared_ptr<HtmlDocument> html_;  // UI thread
  std::mutex mu_;                       // guards openHandler_
  WindowOpenHandler openHandler_;
  bool trusted_ = false;
  std::mutex outMu_;  // guards domReady_
  bool domReady_ = false;
  Listeners<NavigateEvent&> onWillNavigate_;
  Listeners<const std::string&> onDidNavigate_, onRenderGone_;
  Listeners<> onDidFinishLoad_;
  Listeners<const LoadError&> onDidFailLoad_;
  Listeners<TitleEvent&> onPageTitleUpdated_;

  // flyouts (UI thread)
  std::shared_ptr<platform::Flyout> flyout_;
  platform::Size flyoutSize_;
  bool panel_ = false;
};

// Makes a window on the main thread; an invalid BackgroundColor or a back end that cannot make
// the window is fatal. Before the application is ready only other threads may call it (they
// wait for it).
std::shared_ptr<Window> NewWindow(WindowOptions options);
// The open windows in creation order.
std::vector<std::shared_ptr<Window>> Windows();
// The window that last reported focus, or null.
std::shared_ptr<Window> FocusedWindow();

// ---- framework-internal: the life cycle's calls (UI thread) ----

// Closes the open windows one by one, in order, each through its preventable close event; false
// as soon as one refuses (the windows closed before it stay closed).
bool closeWindowsForQuit();
// The system theme or the theme source changed: backgrounds and the content's theme notice.
void windowsThemeChanged();
// The UI language changed: every content's notice.
void windowsLocaleChanged();

// ---- framework-internal (drag.cpp) ----

// Gives a drag event of this process's drag in flight the starter's data and in-process value;
// every other event loses any it carried. Null does nothing. UI thread.
void resolveDataDrag(platform::DataDragEvent* event);

// A drag preview as premultiplied BGRA rows; no image gives no pixels and 0 x 0. A side outside
// 1..4096 stops the program.
struct DragImage {
  std::vector<uint8_t> Pixels;
  int Width = 0, Height = 0;
};
DragImage dragImage(const std::optional<transfer::Image>& image);

// The reserved format that carries a drag's session token.
inline constexpr std::string_view kDragSessionFormat = "application/x-navo-drag-session";

}  // namespace navo
