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
#include "navo/color.h"
#include "navo/internal/platform/window.h"
#include "navo/internal/surface/conn.h"
#include "navo/listeners.h"

namespace navo {

class Window;

// Attaches content to a window's connection (the toolkit's Content::AttachContent).
using ContentFunc = std::function<void(surface::Conn* conn)>;

struct WindowOptions {
  std::string Title;         // empty: the application's name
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
  ContentFunc Content;  // none: an empty window
};

// A preventable close.
struct CloseEvent : Preventable {};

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

  // ---- framework-internal ----
  class Handler;
  // Applies the current theme: background and the content's theme notice.
  void themeChanged();
  // The close listeners and, unless prevented, the destruction; whether the window is gone.
  bool close();
  surface::Conn* conn() { return conn_.get(); }

 private:
  friend std::shared_ptr<Window> NewWindow(WindowOptions options);
  Window() = default;
  void create(WindowOptions o);
  void attach(const ContentFunc& content);
  void closed();
  // The window moved, resized or changed state: its state is captured 300 ms after the last one.
  void stateChanged();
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

  Listeners<CloseEvent&> onClose_;
  Listeners<> onClosed_, onFocus_, onBlur_, onResize_, onMove_, onReadyToShow_;
  bool readyShown_ = false;
  std::string stateKey_;
  std::shared_ptr<std::atomic<uint64_t>> stateGen_ = std::make_shared<std::atomic<uint64_t>>(0);
  Listeners<const std::vector<std::string>&> onFileDrop_;
};

// Makes a window on the main thread; an invalid BackgroundColor or a back end that cannot make
// the window is fatal. Before the application is ready only other threads may call it (they
// wait for it).
std::shared_ptr<Window> NewWindow(WindowOptions options);
// The open windows in creation order.
std::vector<std::shared_ptr<Window>> Windows();
// The window that last reported focus, or null.
std::shared_ptr<Window> FocusedWindow();

}  // namespace navo
