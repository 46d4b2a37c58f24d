// A private message bus (a real dbus-daemon) and a service on it standing in for the system's
// login manager or NetworkManager: it owns a well-known name, answers property reads and one
// method, and emits signals when the test says so.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/process.h"
#include "support/temp_dir.h"

namespace navo::sdl::test {

class BusPeer {
 public:
  using Value = std::variant<bool, uint32_t>;

  // Starts the bus and connects, owning name.
  explicit BusPeer(const std::string& name);
  ~BusPeer();
  // The bus runs and the name is owned; else Problem() says why.
  bool Ready() const { return ready_; }
  const std::string& Problem() const { return problem_; }
  const std::string& Address() const { return address_; }

  // Answers calls of interface.method with the object path.
  void AnswerWithPath(const std::string& interface, const std::string& method, const std::string& objectPath);
  // Sets a property; once the peer runs, also announces it (PropertiesChanged).
  void SetProperty(const std::string& path, const std::string& interface, const std::string& name, Value v);
  // Emits a signal with one boolean argument.
  void EmitBool(const std::string& path, const std::string& interface, const std::string& member, bool v);

 private:
  struct State;
  std::unique_ptr<State> s_;
  // The bus's socket lives here, removed after the daemon (killed, it cannot remove the socket).
  support::TempDir socketDir_{"navo-bus-*"};
  std::unique_ptr<base::Child> daemon_;
  std::string address_, problem_;
  bool ready_ = false;
};

// Points the system bus at another address for the life of the value.
class SystemBusAt {
 public:
  explicit SystemBusAt(const std::string& address) {
    if (const char* v = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) saved_ = v;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  ~SystemBusAt() {
    if (saved_) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_->c_str(), 1);
    } else {
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace navo::sdl::test
