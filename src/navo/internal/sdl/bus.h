// A small client of the system message bus (D-Bus, through libdbus): method calls answering one
// value, property reads, and signal subscriptions served on a thread of its own. The bus address
// comes from DBUS_SYSTEM_BUS_ADDRESS when set, else the system's well-known socket.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

struct DBusMessage;  // libdbus's message

namespace navo::sdl {

// A basic value of a message: booleans, integers of any width, texts and object paths; other
// types are left empty.
using BusValue = std::variant<std::monostate, bool, int64_t, std::string>;

// One argument of a signal: a basic value (a variant's content is unwrapped), or for a dictionary
// of texts to variants (a{sv}) its entries.
struct BusArg {
  BusValue value;
  std::vector<std::pair<std::string, BusValue>> dict;
  // The dictionary entry's value; empty when there is none.
  BusValue Entry(std::string_view key) const;
};

struct BusSignal {
  std::string path, interface, member;
  std::vector<BusArg> args;
};

class Bus {
 public:
  // A private connection to the system bus.
  static base::Result<std::unique_ptr<Bus>> System();
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Calls a method with at most one unsigned 32-bit argument and answers the reply's first value;
  // the bus's error for a failed call. Blocks up to five seconds. Any thread.
  base::Result<BusValue> Call(const std::string& destination, const std::string& path, const std::string& interface,
                              const std::string& method, std::optional<uint32_t> arg = std::nullopt);
  // Reads a property (org.freedesktop.DBus.Properties.Get).
  base::Result<BusValue> Property(const std::string& destination, const std::string& path,
                                  const std::string& interface, const std::string& name);
  // Receives the signals of a match rule ("type='signal',sender=...,path=...,interface=...");
  // fn runs on the bus thread for every received signal with the given interface and member
  // (and path, when not empty). Call before Start.
  base::Status Subscribe(const std::string& rule, std::string interface, std::string member, std::string path,
                         std::function<void(const BusSignal&)> fn);
  // Starts the thread that receives the subscribed signals.
  base::Status Start();

 private:
  struct Conn;
  struct Subscription {
    std::string interface, member, path;
    std::function<void(const BusSignal&)> fn;
  };
  Bus();
  void run();
  base::Result<BusValue> exchange(DBusMessage* m, const std::string& what);

  std::unique_ptr<Conn> c_;
  std::vector<Subscription> subs_;
  int stopFd_ = -1;
  std::thread thread_;
};

}  // namespace navo::sdl
