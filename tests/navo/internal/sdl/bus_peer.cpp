/*
 * Starts a private dbus-daemon, claims a name on it and answers method calls from a background
 * thread while the test's thread changes the answers and sends signals. The constructor works in a
 * fixed order: daemon, address, connection, name, thread; a failure on the way leaves problem_ set
 * and ready_ false. Both threads use the one connection, while the tables of answers are shared
 * under a mutex. The destructor goes backwards: thread, connection, daemon.
 */
#include "bus_peer.h"

#include <dbus/dbus.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

namespace navo::sdl::test {

// Holds the libdbus side so that the header needs none of its types. paths is keyed by interface
// and method; props by object path, interface and property name.
struct BusPeer::State {
  DBusConnection* c = nullptr;
  std::mutex mu;  // guards the answers
  std::map<std::pair<std::string, std::string>, std::string> paths;
  std::map<std::tuple<std::string, std::string, std::string>, Value> props;
  std::atomic<bool> stop{false};
  std::thread thread;

  // Writes v as a D-Bus variant, whose signature must match the value inside: "b" for bool, "u"
  // for uint32_t. Property replies and change signals both use it.
  static void AppendVariant(DBusMessageIter* it, const Value& v) {
    DBusMessageIter var;
    if (auto* b = std::get_if<bool>(&v)) {
      // libdbus reads a boolean as a 32-bit dbus_bool_t through the pointer, so the address of a
      // one-byte bool will not do.
      dbus_bool_t x = *b;
      dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "b", &var);
      dbus_message_iter_append_basic(&var, DBUS_TYPE_BOOLEAN, &x);
    } else {
      dbus_uint32_t x = std::get<uint32_t>(v);
      dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "u", &var);
      dbus_message_iter_append_basic(&var, DBUS_TYPE_UINT32, &x);
    }
    dbus_message_iter_close_container(it, &var);
  }

  // Sends one reply to the call: the stored property, the stored path, or an error when nothing
  // matches. The error keeps a caller from waiting for its timeout.
  void answer(DBusMessage* m) {
    // A method call may leave out its interface; the getter then returns null, which std::string
    // cannot be built from.
    std::string iface = dbus_message_get_interface(m) ? dbus_message_get_interface(m) : "";
    std::string member = dbus_message_get_member(m) ? dbus_message_get_member(m) : "";
    std::string path = dbus_message_get_path(m) ? dbus_message_get_path(m) : "";
    DBusMessage* reply = nullptr;
    std::lock_guard lock(mu);
    if (iface == "org.freedesktop.DBus.Properties" && member == "Get") {
      const char* i = nullptr;
      const char* n = nullptr;
      // With arguments of other types this returns false and the call ends in the error reply
      // below.
      if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &i, DBUS_TYPE_STRING, &n, DBUS_TYPE_INVALID)) {
        if (auto it = props.find({path, i, n}); it != props.end()) {
          reply = dbus_message_new_method_return(m);
          DBusMessageIter args;
          dbus_message_iter_init_append(reply, &args);
          AppendVariant(&args, it->second);
        }
      }
    } else if (auto it = paths.find({iface, member}); it != paths.end()) {
      reply = dbus_message_new_method_return(m);
      const char* p = it->second.c_str();
      dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
    }
    if (!reply)
      reply = dbus_message_new_error(m, "org.freedesktop.DBus.Error.UnknownMethod", "not answered here");
    // Sending only queues the message; the flush writes it out. The queue holds its own reference,
    // so ours is released afterwards.
    dbus_connection_send(c, reply, nullptr);
    dbus_connection_flush(c);
    dbus_message_unref(reply);
  }

  void run() {
    // The wait lasts at most 50 ms, so a set stop flag is soon noticed. The call returns false
    // once the connection is lost, which also ends the loop.
    while (!stop && dbus_connection_read_write(c, 50)) {
      // One read can bring in several messages, so the queue is emptied before waiting again.
      while (DBusMessage* m = dbus_connection_pop_message(c)) {
        if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) answer(m);
        dbus_message_unref(m);
      }
    }
  }
};

BusPeer::BusPeer(const std::string& name) : s_(std::make_unique<State>()) {
  // Must come before the connection is made, because two threads will use it.
  dbus_threads_init_default();
  base::Command cmd;
  // --nofork keeps the daemon as our direct child, so Kill reaches it; --print-address=1 writes
  // the address to standard output, which is piped.
  cmd.argv = {"dbus-daemon", "--session",         "--nofork",
              "--nopidfile", "--print-address=1", "--address=unix:dir=" + socketDir_.Path()};
  auto child = base::Start(cmd, {.pipe_stdin = false, .pipe_stdout = true, .pipe_stderr = false});
  if (!child) {
    problem_ = child.error().Message();
    return;
  }
  daemon_ = std::move(*child);
  // The address may arrive in pieces, so reading goes on until a newline. An empty read means the
  // output ended first.
  while (address_.find('\n') == std::string::npos) {
    auto out = daemon_->ReadOut(256);
    if (!out || out->empty()) {
      problem_ = "the bus printed no address";
      return;
    }
    address_ += *out;
  }
  address_.resize(address_.find('\n'));
  DBusError e;
  dbus_error_init(&e);
  // A private connection may be closed by its user, as the destructor does; a shared one may not.
  // Opened by address, it must also be registered by hand before it can claim a name.
  s_->c = dbus_connection_open_private(address_.c_str(), &e);
  if (!s_->c || !dbus_bus_register(s_->c, &e) ||
      dbus_bus_request_name(s_->c, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &e) !=
          DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    // Losing the name to another owner is a result, not a D-Bus error, so e.message can be null
    // here.
    problem_ = std::string("cannot own the name: ") + (e.message ? e.message : "");
    dbus_error_free(&e);
    return;
  }
  // Losing the bus must not make libdbus end the test process.
  dbus_connection_set_exit_on_disconnect(s_->c, FALSE);
  s_->thread = std::thread([s = s_.get()] { s->run(); });
  ready_ = true;
}

BusPeer::~BusPeer() {
  // The thread uses the connection, so it is stopped and joined before the connection is closed.
  // After a failed start there is no thread to join.
  s_->stop = true;
  if (s_->thread.joinable()) s_->thread.join();
  if (s_->c) {
    dbus_connection_close(s_->c);
    dbus_connection_unref(s_->c);
  }
  if (daemon_) {
    daemon_->Kill();
    (void)daemon_->Wait();
  }
}

void BusPeer::AnswerWithPath(const std::string& interface, const std::string& method,
                             const std::string& objectPath) {
  std::lock_guard lock(s_->mu);
  // A second answer for the same method replaces the first.
  s_->paths[{interface, method}] = objectPath;
}

void BusPeer::SetProperty(const std::string& path, const std::string& interface, const std::string& name,
                          Value v) {
  {
    // The value is stored before the signal goes out, so a listener that reads the property on
    // being told gets the new value. The lock ends with this block and is not held while sending.
    std::lock_guard lock(s_->mu);
    s_->props[{path, interface, name}] = v;
  }
  if (!ready_) return;
  DBusMessage* m =
      dbus_message_new_signal(path.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged");
  DBusMessageIter args, dict, entry;
  dbus_message_iter_init_append(m, &args);
  const char* i = interface.c_str();
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &i);
  // The signal's arguments have to be a string, a dictionary of variants and an array of strings.
  // Containers are closed innermost first, before their parent is touched again.
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  const char* n = name.c_str();
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &n);
  State::AppendVariant(&entry, v);
  dbus_message_iter_close_container(&dict, &entry);
  dbus_message_iter_close_container(&args, &dict);
  DBusMessageIter invalidated;
  // The list of invalidated names is empty, but it belongs to the signature and must be there.
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &invalidated);
  dbus_message_iter_close_container(&args, &invalidated);
  dbus_connection_send(s_->c, m, nullptr);
  dbus_connection_flush(s_->c);
  dbus_message_unref(m);
}

// Only sends the signal: no stored property changes, so later reads answer as before. Does nothing
// unless the peer is ready.
void BusPeer::EmitBool(const std::string& path, const std::string& interface, const std::string& member,
                       bool v) {
  if (!ready_) return;
  DBusMessage* m = dbus_message_new_signal(path.c_str(), interface.c_str(), member.c_str());
  dbus_bool_t x = v;
  dbus_message_append_args(m, DBUS_TYPE_BOOLEAN, &x, DBUS_TYPE_INVALID);
  dbus_connection_send(s_->c, m, nullptr);
  dbus_connection_flush(s_->c);
  dbus_message_unref(m);
}

}  // namespace navo::sdl::test
