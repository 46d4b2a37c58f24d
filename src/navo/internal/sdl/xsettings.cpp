#include "navo/internal/sdl/xsettings.h"

#include "navo/internal/sdl/x_io_errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

// The setting types of the XSETTINGS format.
enum class SettingType : uint8_t { Integer = 0, String = 1, Color = 2 };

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
    auto type = static_cast<SettingType>(r.u(1));
    r.skip(1);
    uint16_t len = static_cast<uint16_t>(r.u(2));
    std::string name = r.text(len);
    r.skip(padded(len) - len);
    r.u(4);  // last change serial
    switch (type) {
      case SettingType::Integer:
        out[name] = static_cast<int32_t>(r.u(4));
        break;
      case SettingType::String: {
        uint32_t slen = r.u(4);
        std::string v = r.text(slen);
        r.skip(padded(slen) - slen);
        out[name] = v;
        break;
      }
      case SettingType::Color: {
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
  Atom prop = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  // The server is held while the owner is asked and read, so it cannot vanish in between (an
  // error on a vanished window would end the process under Xlib's default handler).
  XGrabServer(d);
  ::Window owner = XGetSelectionOwner(d, XInternAtom(d, sel.c_str(), False));
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int st = owner == None ? BadWindow
                         : XGetWindowProperty(d, owner, prop, 0, 1 << 20, False, prop, &type, &format, &count,
                                              &after, &data);
  XUngrabServer(d);
  XFlush(d);
  std::map<std::string, XSetting> out;
  if (st == Success && data && format == 8) {
    if (auto parsed = ParseXSettings(std::string_view(reinterpret_cast<char*>(data), count)))
      out = std::move(*parsed);
  }
  if (data) XFree(data);
  return out;
}

// ---- watching ----

struct XSettingsWatch::X {
  ::Display* d = nullptr;
  Atom selection = None, settings = None, manager = None;
  ::Window owner = None;
};

XSettingsWatch::XSettingsWatch() = default;

XSettingsWatch::~XSettingsWatch() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (stopFd_ >= 0) ::close(stopFd_);
  // A broken connection is left open: closing it waits forever in Xlib for the reader that the
  // error stopped. It is one connection, lost once, with the display already gone.
  if (x_ && x_->d && !lost_) {
    XCloseDisplay(x_->d);
    ForgetXIOErrors(x_->d);
  }
}

bool XSettingsWatch::Start(std::function<void()> changed) {
  if (thread_.joinable()) return true;
  x_ = std::make_unique<X>();
  x_->d = XOpenDisplay(nullptr);
  if (!x_->d) return false;
  // A broken connection ends the watch, not the process: the UI thread's own connection breaks
  // too and the back end decides what happens then.
  SurviveXIOErrors(x_->d);
  XSetIOErrorExitHandler(
      x_->d, [](::Display*, void* self) { static_cast<XSettingsWatch*>(self)->lost_ = true; }, this);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) return false;
  ::Display* d = x_->d;
  std::string sel = "_XSETTINGS_S" + std::to_string(DefaultScreen(d));
  x_->selection = XInternAtom(d, sel.c_str(), False);
  x_->settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  x_->manager = XInternAtom(d, "MANAGER", False);
  // A settings manager that starts announces itself on the root window.
  XSelectInput(d, DefaultRootWindow(d), StructureNotifyMask);
  XSync(d, False);  // watching from the moment Start returns
  changed_ = std::move(changed);
  thread_ = std::thread([this] { run(); });
  return true;
}

void XSettingsWatch::run() {
  ::Display* d = x_->d;
  // Held server: the owner cannot vanish between the question and the selection of its events.
  auto follow = [&] {
    XGrabServer(d);
    x_->owner = XGetSelectionOwner(d, x_->selection);
    if (x_->owner != None) XSelectInput(d, x_->owner, PropertyChangeMask | StructureNotifyMask);
    XUngrabServer(d);
    XFlush(d);
  };
  follow();
  for (;;) {
    while (!lost_ && XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (lost_) break;
      bool notify = false;
      if (e.type == ClientMessage && e.xclient.message_type == x_->manager &&
          static_cast<Atom>(e.xclient.data.l[1]) == x_->selection) {
        follow();
        notify = true;
      } else if (e.type == DestroyNotify && x_->owner != None && e.xdestroywindow.window == x_->owner) {
        follow();
        notify = true;
      } else if (e.type == PropertyNotify && e.xproperty.window == x_->owner &&
                 e.xproperty.atom == x_->settings) {
        notify = true;
      }
      if (notify && changed_) changed_();
    }
    if (lost_) return;
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
  }
}

}  // namespace navo::sdl
