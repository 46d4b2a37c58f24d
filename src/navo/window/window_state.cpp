/*
 * Holds one process-wide map from window key to bounds and mode flags, filled from a JSON file on
 * first use. Restoring copies an entry into the options before the window exists; the init and
 * capture steps put a window's state into the map and mark it dirty. Saving does nothing unless
 * the map is dirty, and encodes the whole map each time. Restore, init and capture load the file
 * themselves, so they need no set-up call. The shared store has no lock, which is why calls must
 * stay on one thread.
 */
#include "navo/window/window_state.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "navo/app/application.h"
#include "navo/core/backend.h"
#include "navo/app/paths.h"

namespace navo::detail {

namespace {

struct Store {
  WindowStates states;
  bool loaded = false;
  bool dirty = false;
};

// Allocated once and not deleted, so the store is still usable while other static objects are
// destroyed at exit.
Store& store() {
  static Store* s = new Store;
  return *s;
}

void load() {
  Store& s = store();
  if (s.loaded) return;
  // Set before the file is read: a missing or undecodable file is tried once, not on every call,
  // until forgetWindowStates resets the flag.
  s.loaded = true;
  s.states.clear();
  auto path = windowStatePath();
  if (!path) return;
  auto text = readAppFile(*path);
  if (!text) return;  // missing or unreadable: start empty
  auto decoded = decodeWindowStates(*text);
  if (!decoded) {
    // Kept for inspection; the next save writes a fresh file.
    (void)base::Rename(*path, *path + ".bad");
    return;
  }
  s.states = std::move(*decoded);
}

}  // namespace

std::string encodeWindowStates(const WindowStates& states) {
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const auto& [key, st] : states) {  // std::map: byte order of the keys
    nlohmann::ordered_json v;
    v["x"] = st.X;
    v["y"] = st.Y;
    v["width"] = st.Width;
    v["height"] = st.Height;
    // The flags are written only when true; the decoder takes an absent flag as false, so nothing
    // is lost.
    if (st.Maximized) v["maximized"] = true;
    if (st.FullScreen) v["fullScreen"] = true;
    root[key] = std::move(v);
  }
  return root.dump(2);
}

base::Result<WindowStates> decodeWindowStates(std::string_view text) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value that
  // the next line tests.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return base::Fail("navo: window-state.json: not a JSON object");
  WindowStates out;
  // An absent member counts as 0, while a wrong type, such as 1.5 or a string, gives nullopt, so
  // the caller can tell a default from a bad value.
  auto integer = [](const nlohmann::json& v, const char* name) -> std::optional<int> {
    if (!v.contains(name)) return 0;
    const auto& m = v[name];
    if (!m.is_number_integer()) return std::nullopt;
    return m.get<int>();
  };
  auto flag = [](const nlohmann::json& v, const char* name) -> std::optional<bool> {
    if (!v.contains(name)) return false;
    if (!v[name].is_boolean()) return std::nullopt;
    return v[name].get<bool>();
  };
  // One bad entry rejects the whole file; load then sets it aside and starts with an empty map.
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it->is_object()) return base::Failf("navo: window-state.json: {} is not an object", it.key());
    auto x = integer(*it, "x"), y = integer(*it, "y"), w = integer(*it, "width"), h = integer(*it, "height");
    auto m = flag(*it, "maximized"), f = flag(*it, "fullScreen");
    if (!x || !y || !w || !h || !m || !f) return base::Failf("navo: window-state.json: bad value in {}", it.key());
    out[it.key()] = WindowState{*x, *y, *w, *h, *m, *f};
  }
  return out;
}

base::Result<std::string> windowStatePath() {
  auto dir = TRY(App.Path("userData"));
  return dir + "/window-state.json";
}

void restoreWindowState(const std::string& key, platform::WindowOptions& o) {
  load();
  auto it = store().states.find(key);
  // An entry without a positive size, for instance one decoded without "width", leaves the options
  // as the caller set them.
  if (it == store().states.end() || it->second.Width <= 0 || it->second.Height <= 0) return;
  const WindowState& st = it->second;
  o.UseContentSize = false;
  o.Maximized = st.Maximized;
  o.FullScreen = st.FullScreen;
  auto displays = CurrentBackend().Screen().Displays();
  for (const auto& d : displays) {
    const platform::Rect& a = d.WorkArea;
    // The overlap with this work area, negative when the two are apart. A window at X 1800, 800
    // wide, on an area from 0 to 1920 gives min(2600, 1920) - 1800 = 120, enough for the 100
    // needed; 50 are needed vertically. A window smaller than these limits must lie fully inside.
    int ox = std::min(st.X + st.Width, a.X + a.Width) - std::max(st.X, a.X);
    int oy = std::min(st.Y + st.Height, a.Y + a.Height) - std::max(st.Y, a.Y);
    if (ox >= std::min(st.Width, 100) && oy >= std::min(st.Height, 50)) {
      o.X = st.X, o.Y = st.Y, o.Width = st.Width, o.Height = st.Height;
      o.Center = false;
      return;
    }
  }
  // Off every display: the stored size, cut to the primary work area, centred.
  o.Width = st.Width, o.Height = st.Height;
  for (const auto& d : displays) {
    if (!d.Primary) continue;
    o.Width = std::min(o.Width, d.WorkArea.Width);
    o.Height = std::min(o.Height, d.WorkArea.Height);
  }
  o.Center = true;
}

void captureWindowState(const std::string& key, platform::Window& native) {
  if (key.empty()) return;
  load();
  Store& s = store();
  WindowState st;
  // Starting from the stored entry keeps the last normal bounds while the window is maximised,
  // full-screen or minimised, as only the flags are refreshed then.
  if (auto it = s.states.find(key); it != s.states.end()) st = it->second;
  st.Maximized = native.IsMaximized();
  st.FullScreen = native.IsFullScreen();
  platform::Rect b = native.Bounds();
  if (!st.Maximized && !st.FullScreen && !native.IsMinimized() && b.Width > 0 && b.Height > 0) {
    st.X = b.X, st.Y = b.Y, st.Width = b.Width, st.Height = b.Height;
  }
  if (st.Width <= 0 || st.Height <= 0) return;
  // An unchanged state leaves the dirty flag alone, so it causes no file write.
  if (auto it = s.states.find(key); it != s.states.end() && it->second == st) return;
  s.states[key] = st;
  s.dirty = true;
}

void initWindowState(const std::string& key, const platform::WindowOptions& o, platform::Window& native) {
  if (key.empty()) return;
  load();
  Store& s = store();
  // A window that starts maximised or full-screen has no normal bounds to read, so they are seeded
  // from the options. A key that is already stored keeps its bounds and goes through the capture
  // below.
  if (!s.states.contains(key) && (o.Maximized || o.FullScreen)) {
    WindowState st{o.X, o.Y, o.Width, o.Height, o.Maximized, o.FullScreen};
    if (o.Center) {
      for (const auto& d : CurrentBackend().Screen().Displays()) {
        if (!d.Primary) continue;
        // For a 1200 wide window on a work area from 0 to 1920 this gives (1920 - 1200) / 2 = 360.
        st.X = d.WorkArea.X + (d.WorkArea.Width - o.Width) / 2;
        st.Y = d.WorkArea.Y + (d.WorkArea.Height - o.Height) / 2;
      }
    }
    s.states[key] = st;
    s.dirty = true;
    return;
  }
  captureWindowState(key, native);
}

void saveWindowStates() {
  Store& s = store();
  if (!s.dirty) return;
  auto path = windowStatePath();
  if (!path) return;  // stays dirty: tried again at the next save
  std::string text = encodeWindowStates(s.states);
  auto st = writeAppFile(*path, [&](const base::ChunkWriter& write) { return write(text); });
  // A failed write keeps the map dirty, so the next save tries again.
  s.dirty = !st.has_value();
}

void forgetWindowStates() {
  store() = Store{};
}

}  // namespace navo::detail
