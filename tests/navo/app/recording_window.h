// A platform window for the framework's tests on the loop back end: it shows a web page or a
// content surface by recording every call it gets (one text line each), and lets the test play
// the platform's reports through the handler the framework gave it. A drag started on its surface
// is kept for the test to finish.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "navo/internal/platform/flyout.h"
#include "navo/internal/platform/window.h"

namespace navo::testing {

// One object plays both the window and its surface. Setters that keep a value feed the matching
// getter, and many also add a line to calls; methods with an empty body or a constant answer leave
// no trace. Nothing is reported to the handler except Closed, so a test that needs another report
// has to call the handler itself.
class RecordingWindow final : public platform::Window, public platform::Surface {
 public:
  RecordingWindow(const platform::WindowOptions& o, platform::WindowHandler* h)
      : options(o), handler(h), bounds_{o.X, o.Y, o.Width, o.Height}, title_(o.Title) {}

  // A copy, so a test can still inspect what the framework asked for after the creating call has
  // returned.
  platform::WindowOptions options;
  // Not owned: it has to outlive any call that reports through it, such as Close.
  platform::WindowHandler* handler;
  std::vector<std::string> calls;
  std::vector<platform::DragRequest> drags;  // started drags, in order
  int cancels = 0;
  bool devTools = false;
  bool visible = false;
  std::string url;

  void record(std::string line) { calls.push_back(std::move(line)); }
  // The calls recorded since the last take.
  std::vector<std::string> take() { return std::exchange(calls, {}); }

  // visibility and focus
  void Show() override { visible = true; }
  // Sets the same flag as Show and adds no line, so a test cannot tell the two apart here.
  void ShowInactive() override { visible = true; }
  void Hide() override { visible = false; }
  bool IsVisible() override { return visible; }
  void Focus() override {}
  void Blur() override {}
  bool IsFocused() override { return false; }
  void Close() override {
    // The flag is set before the handler is told, so a Close made from inside Closed returns at
    // once and the report is made a single time.
    if (closed_) return;
    closed_ = true;
    handler->Closed();
  }
  // state
  void Maximize() override {
    maximized_ = true;
    record("Maximize");
  }
  void Unmaximize() override {
    maximized_ = false;
    record("Unmaximize");
  }
  bool IsMaximized() override { return maximized_; }
  void Minimize() override { record("Minimize"); }
  bool IsMinimized() override { return false; }
  void Restore() override {}
  void SetFullScreen(bool on) override {
    fullScreen_ = on;
    record(fmt::format("SetFullScreen {}", on));
  }
  bool IsFullScreen() override { return fullScreen_; }
  // geometry
  platform::Rect Bounds() override { return bounds_; }
  // The new bounds are stored and recorded but not reported back. A move to 10, 20 with size 300
  // by 200 gives "SetBounds 10 20 300 200".
  void SetBounds(platform::Rect r) override {
    bounds_ = r;
    record(fmt::format("SetBounds {} {} {} {}", r.X, r.Y, r.Width, r.Height));
  }
  // There is no frame around the content, so both kinds of bounds share one rectangle. Setting the
  // content bounds changes Bounds too, but adds no line.
  platform::Rect ContentBounds() override { return bounds_; }
  void SetContentBounds(platform::Rect r) override { bounds_ = r; }
  void Center() override {}
  void SetMinimumSize(platform::Size) override {}
  void SetMaximumSize(platform::Size) override {}
  // abilities
  void SetResizable(bool) override {}
  bool IsResizable() override { return true; }
  void SetMovable(bool) override {}
  bool IsMovable() override { return true; }
  void SetMinimizable(bool) override {}
  bool IsMinimizable() override { return true; }
  void SetMaximizable(bool) override {}
  bool IsMaximizable() override { return true; }
  void SetClosable(bool) override {}
  bool IsClosable() override { return true; }
  void SetAlwaysOnTop(bool) override {}
  bool IsAlwaysOnTop() override { return false; }
  // appearance
  void SetTitle(std::string_view t) override {
    title_ = std::string(t);
    record(fmt::format("SetTitle {}", t));
  }
  std::string Title() override { return title_; }
  void SetBackgroundColor(platform::Color) override {}
  void SetDocumentEdited(bool e) override { record(fmt::format("SetDocumentEdited {}", e)); }
  // Each top-level label follows a space: File and Edit give "SetMenu File Edit". A null menu
  // gives "SetMenu none", while a menu without items gives just "SetMenu", so the two can be told
  // apart.
  void SetMenu(const std::shared_ptr<platform::Menu>& m) override {
    std::string labels;
    if (m) {
      for (const auto& it : m->Items) labels += " " + it->Label;
    }
    record("SetMenu" + (m ? labels : std::string(" none")));
  }
  // web page
  void LoadURL(std::string_view u) override {
    // Only LoadURL changes what URL() returns; LoadHTML and LoadFile leave the earlier address in
    // place.
    url = std::string(u);
    record(fmt::format("LoadURL {}", u));
  }
  void LoadHTML(std::string_view html, std::string_view base) override {
    record(fmt::format("LoadHTML {} {}", html, base));
  }
  void LoadFile(std::string_view path, std::string_view dir) override {
    record(fmt::format("LoadFile {} {}", path, dir));
  }
  // Booleans are formatted as words, so the line reads "Reload true" or "Reload false".
  void Reload(bool ignoringCache) override { record(fmt::format("Reload {}", ignoringCache)); }
  void StopLoading() override { record("StopLoading"); }
  void GoBack() override { record("GoBack"); }
  void GoForward() override { record("GoForward"); }
  bool CanGoBack() override { return true; }
  bool IsLoading() override { return true; }
  std::string URL() override { return url; }
  void SetUserAgent(std::string_view a) override { record(fmt::format("SetUserAgent {}", a)); }
  std::string UserAgent() override { return "recording"; }
  void SetZoom(double z) override { record(fmt::format("SetZoom {}", z)); }
  void Eval(std::string_view script) override { record(fmt::format("Eval {}", script)); }
  // Fixed, whatever SetZoom was given; a test checks SetZoom through its recorded line.
  double Zoom() override { return 1.5; }
  void OpenDevTools() override {
    devTools = true;
    record("OpenDevTools");
  }
  void CloseDevTools() override {
    devTools = false;
    record("CloseDevTools");
  }
  bool IsDevToolsOpened() override { return devTools; }
  void Print() override { record("Print"); }
  // Answers before it returns, with the text "png" in place of image data, so a caller's callback
  // runs inside its own call.
  void CapturePage(std::function<void(base::Result<std::string>)> done) override { done(std::string("png")); }
  // flyouts
  void PlaceFlyout(const platform::Flyout& f, platform::Size s) override {
    // The anchor comes first, then the size: an anchor at 10, 20 of 30 by 40 with a size of 200 by
    // 100 gives "PlaceFlyout 10 20 30 40 size 200 100".
    record(fmt::format("PlaceFlyout {} {} {} {} size {} {}", f.Anchor.X, f.Anchor.Y, f.Anchor.Width,
                       f.Anchor.Height, s.Width, s.Height));
  }
  // native
  uintptr_t Handle() override { return reinterpret_cast<uintptr_t>(this); }
  // Null unless the options asked for a surface; otherwise the window itself, which lives as long
  // as the window does.
  platform::Surface* Surface() override { return options.Surface ? this : nullptr; }

  // ---- the surface ----
  void CancelDataDrag() override { ++cancels; }
  platform::SurfaceNative Native() override { return {}; }
  base::Result<std::shared_ptr<platform::WebView>> NewWebView(const platform::WindowOptions*,
                                                              platform::WindowHandler*) override {
    return base::Fail(base::kNotSupported);
  }
  void PlaceWebViews(const std::vector<platform::WebViewPlacement>&) override {}
  void PresentPixels(std::span<const uint8_t>, int, int, int) override {}
  double RefreshRate() override { return 60; }
  // No frame follows, so nothing is drawn on a timer.
  void RequestFrame() override {}
  void SetCursor(platform::Cursor) override {}
  void SetDropFormats(const std::vector<transfer::Format>&) override {}
  void SetTextInput(const platform::TextInputState&) override {}
  // Follows bounds_, so SetBounds also changes the surface's size.
  platform::SurfaceSize Size() override {
    return {static_cast<double>(bounds_.Width), static_cast<double>(bounds_.Height), 1};
  }
  // The request is moved into the list, which keeps what it owns alive until the test is done with
  // it.
  void StartDataDrag(platform::DragRequest request) override { drags.push_back(std::move(request)); }
  void UpdateAccessibility(const platform::AccessTree*) override {}

 private:
  platform::Rect bounds_;
  std::string title_;
  // Never cleared again: a closed window stays closed.
  bool closed_ = false;
  bool maximized_ = false, fullScreen_ = false;
};

}  // namespace navo::testing
