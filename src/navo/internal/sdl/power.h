// Power state on Linux: the idle time from the X server's screen-saver extension, the battery
// state from the kernel's power-supply class (/sys/class/power_supply), keeping awake through
// SDL's screen-saver switch (which keeps the display and so the system awake), and suspend, resume, lock and unlock from the login manager
// (systemd-logind) on the system bus.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "navo/internal/platform/services.h"

namespace navo::sdl {

class Bus;

// Whether the machine runs on battery, from a power-supply class folder (normally
// /sys/class/power_supply): false while any supply other than a battery (mains, USB, wireless)
// is online; otherwise true when a system battery (not a device's, such as a mouse's) is
// discharging. False when the folder cannot be read.
bool OnBatteryFrom(const std::string& supplyDir);

// The time since the last user input on the default display, from the screen-saver extension;
// nothing without a display or the extension.
std::optional<std::chrono::milliseconds> XIdleTime();

class Power final : public platform::Power {
 public:
  // post runs a function on the UI thread (from any thread); event gets each power event's name
  // there.
  Power(std::function<void(std::function<void()>)> post, std::function<void(std::string_view)> event);
  ~Power() override;

  // 0 when the X server cannot tell.
  std::chrono::milliseconds IdleTime() override;
  std::function<void()> KeepAwake(bool display, std::string_view reason) override;
  bool OnBattery() override { return OnBatteryFrom(supplyDir_); }
  // Starts reporting once: "suspend" and "resume" around the system's sleep, "lock-screen" and
  // "unlock-screen" when this session's locked state changes. Without a system bus or login
  // manager nothing is reported.
  void Watch() override;
  // Whether Watch reached the login manager (for tests and diagnostics).
  bool Watching() const { return bus_ != nullptr; }

  // Test hook: reads the battery state from another folder.
  void SetSupplyDir(std::string dir) { supplyDir_ = std::move(dir); }

 private:
  std::function<void(std::function<void()>)> post_;
  std::function<void(std::string_view)> event_;
  std::string supplyDir_ = "/sys/class/power_supply";
  int holds_ = 0;  // UI thread: keep-awake requests not yet released
  bool watchRequested_ = false;
  std::optional<bool> locked_;  // UI thread: the session's last known locked state
  std::unique_ptr<Bus> bus_;
  // Reset first when this goes (UI thread); posted work holds the token and checks it there.
  // Other threads copy only the token, which never changes, so they race with nothing.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  const std::weak_ptr<char> token_ = alive_;
};

}  // namespace navo::sdl
