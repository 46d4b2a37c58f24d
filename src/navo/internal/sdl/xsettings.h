// The desktop's settings as X11 publishes them (the XSETTINGS protocol: a settings manager owns
// the selection _XSETTINGS_S<screen> and keeps the settings in the _XSETTINGS_SETTINGS property
// of its window). The Linux back end reads the dark preference from them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

namespace navo::sdl {

struct XSettingColor {
  uint16_t R = 0, G = 0, B = 0, A = 0;
  bool operator==(const XSettingColor&) const = default;
};
using XSetting = std::variant<int32_t, std::string, XSettingColor>;

// The settings of a _XSETTINGS_SETTINGS property value; nothing for a malformed value.
std::optional<std::map<std::string, XSetting>> ParseXSettings(std::string_view data);

// Whether the settings ask for a dark appearance: Gtk/ApplicationPreferDarkTheme set, or a theme
// name (Net/ThemeName) ending in "-dark" or ":dark".
bool XSettingsPreferDark(const std::map<std::string, XSetting>& settings);

// The current settings of the default display's settings manager; empty without one.
std::map<std::string, XSetting> ReadXSettings();

// Watches the settings on a connection and thread of its own: changed runs on that thread
// whenever the settings manager publishes new settings, starts, or goes away.
class XSettingsWatch {
 public:
  XSettingsWatch();
  ~XSettingsWatch();
  XSettingsWatch(const XSettingsWatch&) = delete;
  XSettingsWatch& operator=(const XSettingsWatch&) = delete;
  // False without a display (nothing is watched then).
  bool Start(std::function<void()> changed);
  // Whether the watch's connection to the display broke; its thread has ended or is ending.
  bool Lost() const { return lost_; }

 private:
  void run();
  struct X;
  std::unique_ptr<X> x_;
  std::function<void()> changed_;
  int stopFd_ = -1;
  // Set by the connection's I/O error exit handler. Xlib's default ends the process with exit()
  // on the thread that hit the error; on this thread exit's destructors would join the thread
  // from itself ("Resource deadlock avoided") and race the UI thread's own exit.
  std::atomic<bool> lost_{false};
  std::thread thread_;
};

}  // namespace navo::sdl
