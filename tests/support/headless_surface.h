// A head-less window for toolkit tests: a surface that records what the content presents and
// asks for (frames, damage, cursor, text input, drop formats, web-view placements, access
// trees), an in-memory clipboard whose failures can be scripted, and a window that fills a
// surface connection with scripted system settings (dark mode, preferences, locale, fonts,
// title bar), popup-menu answers, opened URLs and a post queue run by the test.
//
// HeadlessSurface offers no optional capability; CapableHeadlessSurface offers all of them
// (damage, occlusion, wide gamut, idle, material), so a test picks what the host finds.
// Everything is called on the test's thread except Invalidate and Post of the connection, which
// any thread may call.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "navo/internal/platform/platform.h"
#include "navo/internal/surface/conn.h"
#include "navo/transfer/transfer.h"

namespace support {

namespace platform = navo::platform;
namespace transfer = navo::transfer;

// One presented frame. Pixels are copied as given (BGRA rows, stride bytes apart).
struct Present {
  int Width = 0, Height = 0, Stride = 0;
  std::vector<uint8_t> Pixels;
  std::optional<std::vector<platform::Rect>> Damage;  // set when presented with damage
};

class HeadlessSurface : public platform::Surface {
 public:
  // ---- scripted answers ----
  platform::SurfaceSize size{800, 600, 1};
  platform::SurfaceNative native;  // all zero: no native surface
  double refreshRate = 60;

  // ---- records ----
  std::vector<Present> presents;
  int frameRequests = 0;
  std::vector<platform::Cursor> cursors;  // every SetCursor, in order
  std::optional<platform::TextInputState> textInput;
  std::vector<transfer::Format> dropFormats;
  std::vector<std::vector<platform::WebViewPlacement>> placements;
  int accessUpdates = 0;
  std::optional<platform::AccessTree> accessTree;
  std::vector<platform::DragRequest> drags;  // started and not yet finished
  int dragCancels = 0;

  // The last cursor set, or the arrow when none was.
  platform::Cursor Cursor() const { return cursors.empty() ? platform::kCursorArrow : cursors.back(); }
  // Ends the oldest running drag: calls its Done once with the result.
  void FinishDrag(transfer::Result result);

  // ---- platform::Surface ----
  void CancelDataDrag() override;
  platform::SurfaceNative Native() override { return native; }
  base::Result<std::shared_ptr<platform::WebView>> NewWebView(const platform::WindowOptions*,
                                                              platform::WindowHandler*) override;
  void PlaceWebViews(const std::vector<platform::WebViewPlacement>& p) override { placements.push_back(p); }
  void PresentPixels(std::span<const uint8_t> pixels, int stride, int width, int height) override;
  double RefreshRate() override { return refreshRate; }
  void RequestFrame() override { ++frameRequests; }
  void SetCursor(platform::Cursor c) override { cursors.push_back(c); }
  void SetDropFormats(const std::vector<transfer::Format>& f) override { dropFormats = f; }
  void SetTextInput(const platform::TextInputState& s) override { textInput = s; }
  platform::SurfaceSize Size() override { return size; }
  void StartDataDrag(platform::DragRequest r) override { drags.push_back(std::move(r)); }
  void UpdateAccessibility(const platform::AccessTree* t) override;

 protected:
  // Copies a frame when PixelsWellFormed accepts it, as a real surface shows it; false when it
  // is ignored.
  bool record(std::span<const uint8_t> pixels, int stride, int width, int height,
              std::optional<std::vector<platform::Rect>> damage);
};

class CapableHeadlessSurface : public HeadlessSurface,
                               public platform::DamageSurface,
                               public platform::OccludableSurface,
                               public platform::WideGamutSurface,
                               public platform::IdleSurface,
                               public platform::MaterialSurface {
 public:
  bool occluded = false;
  bool wideGamut = false;
  bool material = false;
  int idles = 0;

  void PresentDamage(std::span<const uint8_t> pixels, int stride, int width, int height,
                     const std::vector<platform::Rect>& damage) override {
    record(pixels, stride, width, height, damage);
  }
  bool Occluded() override { return occluded; }
  bool WideGamut() override { return wideGamut; }
  void Idle() override { ++idles; }
  bool ShowsMaterial() override { return material; }
};

// An in-memory clipboard. Thread-safe: the toolkit's services may call it from any thread.
class HeadlessClipboard : public platform::Clipboard {
 public:
  // While set, every read and write fails with this error and changes nothing.
  void SetFailure(std::optional<base::Error> err);
  // The data on the clipboard now.
  transfer::Data Contents();
  int Writes();

  std::vector<std::string> AvailableFormats() override { return Formats(); }
  base::Status Clear() override;
  void Close() override {}
  base::Status Flush() override;
  std::vector<transfer::Format> Formats() override;
  base::Result<transfer::Data> ReadData(const std::vector<transfer::Format>& formats) override;
  base::Result<std::string> ReadHTML() override { return read(transfer::kHTML); }
  base::Result<std::string> ReadImage() override { return read(transfer::kPNG); }
  base::Result<std::string> ReadText() override;
  base::Status WriteData(const transfer::Data& data, std::function<void()> released) override;
  base::Status WriteHTML(std::string_view html) override;
  base::Status WriteImage(std::string_view png) override;
  base::Status WriteText(std::string_view text) override;

 private:
  base::Result<std::string> read(std::string_view format);
  base::Status write(transfer::Data d, std::function<void()> released);

  std::mutex mu_;
  transfer::Data data_;
  std::function<void()> released_;
  std::optional<base::Error> failure_;
  int writes_ = 0;
};

// A window with a head-less surface: fills a connection with its settings and callbacks.
class HeadlessWindow {
 public:
  // A window over a surface of its own (capable chooses CapableHeadlessSurface).
  explicit HeadlessWindow(bool capable = false);
  // The connection's content fields are left empty for the content to fill.
  navo::surface::Conn& Conn() { return conn_; }
  HeadlessSurface& Surface() { return *surface_; }
  CapableHeadlessSurface* Capable() { return dynamic_cast<CapableHeadlessSurface*>(surface_.get()); }
  HeadlessClipboard& Clipboard() { return clipboard_; }

  // ---- scripted system settings (read by the connection's callbacks) ----
  bool dark = false;
  platform::Preferences preferences;
  std::string locale = "en-US";
  platform::Region region{"en-US", 0, 12};
  bool rightToLeft = false;
  std::string uiFont;
  platform::FontRendering fontRendering;
  platform::TitleBar titleBar;
  // The item a popup menu answers with: by ID, or dismissed when nullopt.
  std::optional<int> menuChoice;
  // The outcome of opening a URL.
  base::Status openResult;
  // The outcome of starting a data drag (an error means Done is never called).
  base::Status dragResult;

  // ---- records ----
  std::atomic<int> isDarkQueries{0};
  std::atomic<int> preferencesQueries{0};
  std::atomic<int> invalidations{0};
  int readies = 0;
  int escapes = 0;
  int windowDrags = 0;
  int titleBarDoubleClicks = 0;
  std::vector<std::string> openedURLs;
  struct ShownMenu {
    platform::Menu Menu;
    double X = 0, Y = 0;
  };
  std::vector<ShownMenu> menus;
  struct DataDrag {
    transfer::Data Data;
    transfer::DragOptions Options;
    double X = 0, Y = 0;
  };
  std::vector<DataDrag> dataDrags;

  // Ends the oldest data drag started through the connection: calls its Done once.
  void FinishDataDrag(transfer::Result result);
  // Runs the functions posted so far, in order, on the calling thread; returns how many ran.
  int RunPosted();
  int PendingPosts();
  // The ThemeChanged notice as the framework gives it, when the content installed one.
  void ChangeTheme();
  // Sends one surface event to the content; false when none is attached.
  bool Send(const platform::SurfaceEvent& e);

 private:
  std::unique_ptr<HeadlessSurface> surface_;
  HeadlessClipboard clipboard_;
  navo::surface::Conn conn_;
  std::mutex postMu_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace support
