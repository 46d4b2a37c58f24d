#include "navo/internal/sdl/xsettings.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include <algorithm>
#include <mutex>

namespace navo::sdl {

namespace {

// Reads the property's fields in its byte order, failing once past the end.
class Reader {
 public:
  Reader(std::string_view d, bool msb) : d_(d), msb_(msb) {}
  bool ok() const { return ok_; }
  uint32_t u(int bytes) {
    if (!need(bytes)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      uint8_t b = static_cast<uint8_t>(d_[pos_ + (msb_ ? i : bytes - 1 - i)]);
      v = (v << 8) | b;
    }
    pos_ += bytes;
    return v;
  }
  std::string text(size_t n) {
    if (!need(n)) return {};
    std::string s(d_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  void skip(size_t n) {
    if (need(n)) pos_ += n;
  }

 private:
  bool need(size_t n) {
    if (!ok_ || d_.size() - pos_ < n) ok_ = false;
    return ok_;
  }
  std::string_view d_;
  bool msb_;
  size_t pos_ = 0;
  bool ok_ = true;
};

size_t padded(size_t n) { return (n + 3) & ~size_t(3); }

}  // namespace

std::optional<std::map<std::string, XSetting>> ParseXSettings(std::string_view data) {
  if (data.size() < 12) return std::nullopt;
  uint8_t order = static_cast<uint8_t>(data[0]);
  if (order > 1) return std::nullopt;
  Reader r(data, order == 1);
  r.skip(4);
  r.u(4);  // serial
  uint32_t n = r.u(4);
  std::map<std::string, XSetting> out;
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    uint8_t type = static_cast<uint8_t>(r.u(1));
    r.skip(1);
    uint16_t len = static_cast<uint16_t>(r.u(2));
    std::string name = r.text(len);
    r.skip(padded(len) - len);
    r.u(4);  // last change serial
    switch (type) {
      case 0:
        out[name] = static_cast<int32_t>(r.u(4));
        break;
      case 1: {
        uint32_t slen = r.u(4);
        std::string v = r.text(slen);
        r.skip(padded(slen) - slen);
        out[name] = v;
        break;
      }
      case 2: {
        XSettingColor c;
        c.R = static_cast<uint16_t>(r.u(2));
        c.G = static_cast<uint16_t>(r.u(2));
        c.B = static_cast<uint16_t>(r.u(2));
        c.A = static_cast<uint16_t>(r.u(2));
        out[name] = c;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  if (!r.ok()) return std::nullopt;
  return out;
}

bool XSettingsPreferDark(const std::map<std::string, XSetting>& s) {
  if (auto it = s.find("Gtk/ApplicationPreferDarkTheme"); it != s.end()) {
    if (auto* v = std::get_if<int32_t>(&it->second); v && *v != 0) return true;
  }
  if (auto it = s.find("Net/ThemeName"); it != s.end()) {
    if (auto* v = std::get_if<std::string>(&it->second)) {
      std::string name = *v;
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      return name.ends_with("-dark") || name.ends_with(":dark");
    }
  }
  return false;
}

std::map<std::string, XSetting> ReadXSettings() {
  // One connection of its own for the life of the process, used under a lock.
  static std::mutex mu;
  static ::Display* d = nullptr;
  static bool tried = false;
  std::lock_guard lock(mu);
  if (!tried) {
    tried = true;
    d = XOpenDisplay(nullptr);
  }
  if (!d) return {};
  std::string sel = "_XSETTINGS_S" + std::to_string(DefaultScreen(d));
  ::Window owner = XGetSelectionOwner(d, XInternAtom(d, sel.c_str(), False));
  if (owner == None) return {};
  Atom prop = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // An owner that went away meanwhile makes the read fail; the error is not fatal.
  auto old = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  int st = XGetWindowProperty(d, owner, prop, 0, 1 << 20, False, prop, &type, &format, &count, &after, &data);
  XSync(d, False);
  XSetErrorHandler(old);
  std::map<std::string, XSetting> out;
  if (st == Success && data && format == 8) {
    if (auto parsed = ParseXSettings(std::string_view(reinterpret_cast<char*>(data), count))) out = std::move(*parsed);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace navo::sdl
