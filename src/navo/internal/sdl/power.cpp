#include "navo/internal/sdl/power.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#undef Status

#include <unistd.h>

#include "base/file.h"
#include "navo/internal/sdl/bus.h"

namespace navo::sdl {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";

std::string Attribute(const std::string& dir, const char* name) {
  auto v = base::ReadFile(dir + "/" + name);
  if (!v) return {};
  std::string s = *v;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

bool OnBatteryFrom(const std::string& supplyDir) {
  auto entries = base::ReadDir(supplyDir);
  if (!entries) return false;
  bool discharging = false;
  for (const base::DirEntry& e : *entries) {
    std::string dir = supplyDir + "/" + e.name;
    std::string type = Attribute(dir, "type");
    if (type.empty()) continue;
    if (Attribute(dir, "scope") == "Device") continue;  // a peripheral's own battery or charger
    if (type == "Battery") {
      if (Attribute(dir, "status") == "Discharging") discharging = true;
    } else if (type != "UPS" && Attribute(dir, "online") == "1") {
      return false;  // on mains (or USB or wireless) power
    }
  }
  return discharging;
}

std::optional<std::chrono::milliseconds> XIdleTime() {
  // One connection of its own for the life of the process, used under a lock.
  static std::mutex mu;
  static ::Display* d = nullptr;
  static bool tried = false, extension = false;
  std::lock_guard lock(mu);
  if (!tried) {
    tried = true;
    d = XOpenDisplay(nullptr);
    int event = 0, error = 0;
    extension = d && XScreenSaverQueryExtension(d, &event, &error);
  }
  if (!extension) return std::nullopt;
  XScreenSaverInfo info{};
  if (!XScreenSaverQueryInfo(d, DefaultRootWindow(d), &info)) return std::nullopt;
  return std::chrono::milliseconds(info.idle);
}

Power::Power(std::function<void(std::function<void()>)> post, std::function<void(std::string_view)> event)
    : post_(std::move(post)), event_(std::move(event)) {}

Power::~Power() { alive_.reset(); }  // events still queued on the UI thread now do nothing

std::chrono::milliseconds Power::IdleTime() { return XIdleTime().value_or(std::chrono::milliseconds(0)); }

std::function<void()> Power::KeepAwake(bool, std::string_view) {
  // The screen saver comes back once the last of overlapping requests ends; a release that runs
  // twice counts once.
  if (holds_++ == 0) SDL_DisableScreenSaver();
  auto released = std::make_shared<bool>(false);
  return [this, released, alive = token_] {
    if (*released || alive.expired()) return;
    *released = true;
    if (--holds_ == 0) SDL_EnableScreenSaver();
  };
}

void Power::Watch() {
  if (watchRequested_) return;
  watchRequested_ = true;
  auto bus = Bus::System();
  if (!bus) return;  // no system bus: no power events to report
  Bus& b = **bus;
  auto report = [this](std::string name) {
    post_([this, name, alive = token_] {
      if (!alive.expired() && event_) event_(name);
    });
  };
  auto sleep = b.Subscribe(fmt::format("type='signal',sender='{}',path='{}',interface='{}.Manager',member='PrepareForSleep'",
                                       kLogin, kLoginPath, kLogin),
                           std::string(kLogin) + ".Manager", "PrepareForSleep", kLoginPath, [report](const BusSignal& s) {
                             if (s.args.empty()) return;
                             if (auto* going = std::get_if<bool>(&s.args[0].value)) report(*going ? "suspend" : "resume");
                           });
  if (!sleep) return;
  // This session's locked state: the login manager's LockedHint, set by the screen locker.
  auto session = b.Call(kLogin, kLoginPath, std::string(kLogin) + ".Manager", "GetSessionByPID",
                        static_cast<uint32_t>(::getpid()));
  if (session) {
    if (auto* path = std::get_if<std::string>(&*session)) {
      auto subscribed = b.Subscribe(
          fmt::format("type='signal',sender='{}',path='{}',interface='org.freedesktop.DBus.Properties',"
                      "member='PropertiesChanged',arg0='{}.Session'",
                      kLogin, *path, kLogin),
          "org.freedesktop.DBus.Properties", "PropertiesChanged", *path, [this](const BusSignal& s) {
            if (s.args.size() < 2) return;
            BusValue v = s.args[1].Entry("LockedHint");
            auto* now = std::get_if<bool>(&v);
            if (!now) return;
            bool value = *now;
            post_([this, value, alive = token_] {
              if (alive.expired() || locked_ == value) return;
              locked_ = value;
              if (event_) event_(value ? "lock-screen" : "unlock-screen");
            });
          });
      // Read after subscribing, so a change in between is not lost.
      if (auto now = b.Property(kLogin, *path, std::string(kLogin) + ".Session", "LockedHint"); subscribed && now) {
        if (auto* v = std::get_if<bool>(&*now)) locked_ = *v;
      }
    }
  }
  if (!b.Start()) return;
  bus_ = std::move(*bus);
}

}  // namespace navo::sdl
