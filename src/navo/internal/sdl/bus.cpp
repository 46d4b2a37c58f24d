/*
 * Connects to the system bus, makes blocking calls and delivers subscribed signals from a
 * background loop. Calls and property reads build a message and pass it to exchange, which waits
 * for the reply and reduces it to its first value. Subscribe fills a list that run reads without a
 * lock, so subscriptions must come before Start. One connection carries both kinds of traffic, so
 * a thread waiting for its reply may read a signal off the socket; an event descriptor then wakes
 * the loop, and the same descriptor helps the destructor end it.
 */
#include "navo/internal/sdl/bus.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/file.h"

namespace navo::sdl {

namespace {

constexpr int kCallTimeoutMs = 5000;

// A bus error as ours; frees the error.
std::unexpected<base::Error> Failed(std::string_view what, DBusError& e) {
  auto out = base::Failf("navo: {}: {}", what, e.message ? e.message : "the bus did not answer");
  dbus_error_free(&e);
  return out;
}

// T must be the exact type libdbus uses for the argument, because it writes that many bytes into
// v. Widening comes afterwards, so a UINT32 of 4294967295 stays positive.
template <typename T>
int64_t Number(DBusMessageIter* it) {
  T v{};
  dbus_message_iter_get_basic(it, &v);
  return static_cast<int64_t>(v);
}

// Reads the value under the iterator without moving it, so callers step on themselves.
BusValue Basic(DBusMessageIter* it) {
  switch (dbus_message_iter_get_arg_type(it)) {
    case DBUS_TYPE_BOOLEAN:
      return Number<dbus_bool_t>(it) != 0;
    case DBUS_TYPE_BYTE:
      return Number<uint8_t>(it);
    case DBUS_TYPE_INT16:
      return Number<int16_t>(it);
    case DBUS_TYPE_UINT16:
      return Number<uint16_t>(it);
    case DBUS_TYPE_INT32:
      return Number<int32_t>(it);
    case DBUS_TYPE_UINT32:
      return Number<uint32_t>(it);
    case DBUS_TYPE_INT64:
      return Number<int64_t>(it);
    case DBUS_TYPE_UINT64:
      return Number<uint64_t>(it);
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH:
    case DBUS_TYPE_SIGNATURE: {
      const char* v = nullptr;
      dbus_message_iter_get_basic(it, &v);
      // The text belongs to the message, so it is copied before the message is unreferenced.
      return std::string(v ? v : "");
    }
    // The recursion also unwraps a variant inside a variant; an array inside one reaches the
    // default case and gives an empty value.
    case DBUS_TYPE_VARIANT: {
      DBusMessageIter sub;
      dbus_message_iter_recurse(it, &sub);
      return Basic(&sub);
    }
    default:
      return std::monostate{};
  }
}

BusArg Arg(DBusMessageIter* it) {
  BusArg a;
  // Only an array of dictionary entries fills dict. In a PropertiesChanged signal the changed
  // properties take this branch, while the interface name before them and the array of invalidated
  // names after them go through Basic, which leaves the latter empty.
  if (dbus_message_iter_get_arg_type(it) == DBUS_TYPE_ARRAY &&
      dbus_message_iter_get_element_type(it) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter entries;
    dbus_message_iter_recurse(it, &entries);
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
      DBusMessageIter kv;
      dbus_message_iter_recurse(&entries, &kv);
      BusValue key = Basic(&kv);
      // An entry whose key is not a text is skipped. The iterator must step from the key to the
      // value before the value can be read.
      if (auto* k = std::get_if<std::string>(&key); k && dbus_message_iter_next(&kv)) {
        a.dict.emplace_back(*k, Basic(&kv));
      }
      dbus_message_iter_next(&entries);
    }
    return a;
  }
  a.value = Basic(it);
  return a;
}

}  // namespace

BusValue BusArg::Entry(std::string_view key) const {
  for (const auto& [k, v] : dict) {
    if (k == key) return v;
  }
  return std::monostate{};
}

struct Bus::Conn {
  DBusConnection* c = nullptr;
  // Set by the destroying thread and read by the bus thread, hence atomic.
  std::atomic<bool> stop{false};
};

Bus::Bus() : c_(std::make_unique<Conn>()) {}

Bus::~Bus() {
  // The flag is set before the write so that the woken loop finds it true, and the thread must
  // have ended before its connection is closed. A signal callback must not destroy the Bus, since
  // the thread would then join itself.
  if (thread_.joinable()) {
    c_->stop = true;
    uint64_t one = 1;
    (void)::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (c_->c) {
    // libdbus wants a private connection closed before its last reference is dropped.
    dbus_connection_close(c_->c);
    dbus_connection_unref(c_->c);
  }
  // Closed last, because the dispatch status function installed by Start writes to this descriptor
  // for as long as the connection can call it.
  if (stopFd_ >= 0) ::close(stopFd_);
}

base::Result<std::unique_ptr<Bus>> Bus::System() {
  // Runs once per process. libdbus needs its locks because the loop and callers on other threads
  // share a connection.
  static bool threads = dbus_threads_init_default();
  if (!threads) return base::Fail("navo: the system bus: cannot initialise its threads");
  DBusError e;
  dbus_error_init(&e);
  // The address is read here rather than by libdbus, which keeps the first one it reads for
  // the life of the process.
  DBusConnection* c = nullptr;
  if (auto address = base::GetEnv("DBUS_SYSTEM_BUS_ADDRESS"); address && !address->empty()) {
    c = dbus_connection_open_private(address->c_str(), &e);
    // A connection opened by address must still register with the bus, which dbus_bus_get_private
    // does by itself. On failure e keeps the reason and c becomes null, so the check below reports
    // it.
    if (c && !dbus_bus_register(c, &e)) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
      c = nullptr;
    }
  } else {
    c = dbus_bus_get_private(DBUS_BUS_SYSTEM, &e);
  }
  if (!c) return Failed("the system bus", e);
  // A lost bus ends the watch, never the process.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  // From here the Bus owns the connection, so the early return below closes it through the
  // destructor.
  std::unique_ptr<Bus> b(new Bus);
  b->c_->c = c;
  b->stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (b->stopFd_ < 0) return base::Fail("navo: the system bus: cannot make an event descriptor");
  return b;
}

// Sends the call (taking it) and answers the reply's first value.
base::Result<BusValue> Bus::exchange(DBusMessage* m, const std::string& what) {
  DBusError e;
  dbus_error_init(&e);
  // Other messages that arrive during this wait, signals included, stay queued on the connection
  // for run to pop.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(c_->c, m, kCallTimeoutMs, &e);
  dbus_message_unref(m);
  if (!reply) return Failed(what, e);
  DBusMessageIter it;
  BusValue out;
  // A reply without arguments is a success with an empty value, not an error.
  if (dbus_message_iter_init(reply, &it)) out = Basic(&it);
  dbus_message_unref(reply);
  return out;
}

base::Result<BusValue> Bus::Call(const std::string& destination, const std::string& path, const std::string& interface,
                                 const std::string& method, std::optional<uint32_t> arg) {
  DBusMessage* m = dbus_message_new_method_call(destination.c_str(), path.c_str(), interface.c_str(), method.c_str());
  if (!m) return base::Failf("navo: {}.{}: cannot build the call", interface, method);
  if (arg) {
    dbus_uint32_t v = *arg;
    dbus_message_append_args(m, DBUS_TYPE_UINT32, &v, DBUS_TYPE_INVALID);
  }
  return exchange(m, interface + "." + method);
}

base::Result<BusValue> Bus::Property(const std::string& destination, const std::string& path,
                                     const std::string& interface, const std::string& name) {
  DBusMessage* m = dbus_message_new_method_call(destination.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get");
  if (!m) return base::Failf("navo: {}.{}: cannot build the call", interface, name);
  // libdbus takes a text argument as the address of a char pointer, so both pointers need
  // variables of their own.
  const char* i = interface.c_str();
  const char* n = name.c_str();
  dbus_message_append_args(m, DBUS_TYPE_STRING, &i, DBUS_TYPE_STRING, &n, DBUS_TYPE_INVALID);
  return exchange(m, interface + "." + name);
}

base::Status Bus::Subscribe(const std::string& rule, std::string interface, std::string member, std::string path,
                            std::function<void(const BusSignal&)> fn) {
  DBusError e;
  dbus_error_init(&e);
  // Passing an error makes this wait for the bus's answer, so a refused rule is reported here and
  // no subscription is stored.
  dbus_bus_add_match(c_->c, rule.c_str(), &e);
  if (dbus_error_is_set(&e)) return Failed("subscribing to " + interface + "." + member, e);
  subs_.push_back({std::move(interface), std::move(member), std::move(path), std::move(fn)});
  return base::Ok();
}

base::Status Bus::Start() {
  int fd = -1;
  if (!dbus_connection_get_unix_fd(c_->c, &fd)) return base::Fail("navo: the system bus has no descriptor to wait on");
  // Messages that another thread's call read meanwhile wake the thread too.
  dbus_connection_set_dispatch_status_function(
      c_->c,
      [](DBusConnection*, DBusDispatchStatus status, void* data) {
        if (status == DBUS_DISPATCH_DATA_REMAINS) {
          uint64_t one = 1;
          (void)::write(*static_cast<int*>(data), &one, sizeof one);
        }
      },
      &stopFd_, nullptr);
  thread_ = std::thread([this] { run(); });
  return base::Ok();
}

void Bus::run() {
  int fd = -1;
  dbus_connection_get_unix_fd(c_->c, &fd);
  for (;;) {
    // The zero timeout moves waiting bytes without blocking; sleeping is left to poll, which can
    // watch stopFd_ as well.
    if (!dbus_connection_read_write(c_->c, 0)) return;  // disconnected
    // The queue is emptied before sleeping, because a message already read off the socket no
    // longer makes fd readable and poll would not report it.
    while (DBusMessage* m = dbus_connection_pop_message(c_->c)) {
      if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_SIGNAL) {
        BusSignal s;
        const char* p = dbus_message_get_path(m);
        const char* i = dbus_message_get_interface(m);
        const char* n = dbus_message_get_member(m);
        s.path = p ? p : "";
        s.interface = i ? i : "";
        s.member = n ? n : "";
        DBusMessageIter it;
        if (dbus_message_iter_init(m, &it)) {
          do {
            s.args.push_back(Arg(&it));
          } while (dbus_message_iter_next(&it));
        }
        // A signal arrives when it matches any of the connection's rules, so it is compared with
        // each subscription again. Callbacks run one after another here, and a slow one delays the
        // rest.
        for (const Subscription& sub : subs_) {
          if (sub.interface == s.interface && sub.member == s.member && (sub.path.empty() || sub.path == s.path)) {
            sub.fn(s);
          }
        }
      }
      dbus_message_unref(m);
    }
    if (c_->stop) return;
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Reading resets the counter to zero; otherwise poll would return at once from then on. Stop
    // requests and queued-message wake-ups share the descriptor, and the flag tells them apart.
    if (fds[1].revents) {
      uint64_t n = 0;
      (void)::read(stopFd_, &n, sizeof n);
      if (c_->stop) return;
    }
    if (fds[0].revents & (POLLHUP | POLLERR)) return;
  }
}

}  // namespace navo::sdl
