// The surface connection of one window: the only link between a framework window and the
// toolkit content it shows, in both directions. The window fills its fields before it attaches
// the content; attaching fills the content fields. Fields are in their contract order.
//
// Ownership: the window owns the surface and the clipboard and outlives the connection's use by
// the content (it calls Detach before it lets them go); Conn only points at them. Callbacks are
// called on the UI thread, except Invalidate and Post, which any thread may call.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "navo/internal/platform/platform.h"
#include "navo/transfer/transfer.h"

namespace navo::surface {

// Pixels drawn into memory: straight-alpha RGBA, rows of 4 x Width bytes, top row first.
struct Capture {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
};

// The item chosen from a popup menu, or null when the menu was dismissed.
using MenuChoice = std::function<void(std::shared_ptr<platform::MenuItem>)>;

struct Conn {
  // ---- filled by the window ----
  platform::Surface* Surface = nullptr;      // drawing and input surface of the window
  std::any Window;                           // the framework window; not used by the toolkit
  platform::Clipboard* Clipboard = nullptr;  // the back end's clipboard, or none
  std::function<void()> StartDrag;           // start moving the window with the pointer
  std::function<void()> TitleBarDoubleClicked;
  std::function<void()> Escape;              // Escape was not handled by the content
  std::function<base::Status(const transfer::Data& data, std::any local, const transfer::DragOptions& opts,
                             double x, double y)>
      StartDataDrag;
  std::function<void()> CancelDataDrag;
  std::function<bool()> IsDark;
  std::function<platform::Preferences()> Preferences;
  std::function<std::string()> Locale;
  std::function<platform::Region()> Region;
  std::function<bool()> RightToLeft;
  std::function<std::string()> UIFont;
  std::function<platform::FontRendering()> FontRendering;
  std::function<platform::TitleBar()> TitleBar;
  // Opens a URL outside the application; done gets the outcome. Callers go through OpenURL below,
  // which refuses every URL that is not http, https or mailto before it gets here.
  std::function<void(const std::string& url, std::function<void(base::Status)> done)> OpenURL;
  bool DevTools = false;                     // the developer tools may be opened
  std::function<void()> Invalidate;          // request a full frame; any thread
  // ---- filled by the content ----
  std::function<void()> Changed;             // the window's state changed; rebuild
  // ---- filled by the window ----
  std::function<void(std::function<void()>)> Post;  // run on the UI thread later; any thread
  std::function<void()> Ready;               // the first frame is drawn
  std::function<void(const platform::Menu& menu, double x, double y, MenuChoice chosen)> PopupMenu;
  std::function<void(const std::vector<platform::WebViewPlacement>&)> PlaceWebViews;
  // ---- filled by the content ----
  std::function<bool(const platform::SurfaceEvent&)> Event;  // true when handled
  std::function<void()> ThemeChanged;        // the system theme, preferences or fonts changed
  std::function<void()> TitleBarChanged;
  std::function<void()> LocaleChanged;
  std::function<surface::Capture()> Capture;  // draw the content into memory
  std::function<void()> ToggleDevTools;
  std::function<void()> Detach;              // the window is closing; release the content
  // The palette the content draws with now (a navo::ui::Theme), empty when it has none; popups
  // the window draws for it take their colours from it.
  std::function<std::any()> Palette;
};

// ---- host-side calls with their fallbacks ----

// Runs fn on the UI thread through Post; without Post, asks for a frame instead and drops fn.
void Post(const Conn& c, std::function<void()> fn);

// Opens url through the connection after checking it (platform::CheckExternalURL). A refused URL
// or a connection without OpenURL reports its error to done (or the log when done is empty)
// and never reaches the window.
void OpenURL(const Conn& c, const std::string& url, std::function<void(base::Status)> done);

// Clipboard calls. Without a clipboard they fail with base::kNotSupported; a failed read
// returns its error and no data, never part of it; a failed write returns its error.
std::vector<transfer::Format> ClipboardFormats(const Conn& c);
base::Result<std::string> ReadClipboard(const Conn& c);
base::Result<transfer::Data> ReadClipboardData(const Conn& c, const std::vector<transfer::Format>& formats);
base::Status WriteClipboard(const Conn& c, std::string_view text);
base::Status WriteClipboardData(const Conn& c, const transfer::Data& data);

}  // namespace navo::surface
