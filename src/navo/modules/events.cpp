// The modules that the back end's notifications drive: power events, network status, display
// changes, global shortcuts and notification clicks.
#include <atomic>

#include "navo/app/application.h"
#include "navo/core/backend.h"
#include "navo/modules/modules.h"
#include "navo/core/queue.h"

namespace navo {

PowerModule Power;
NetworkModule Network;
ScreenModule Screen;
GlobalShortcutModule GlobalShortcut;

// ---- power ----

std::function<void()> PowerModule::add(Listeners<>& list, std::function<void()> fn) {
  auto remove = list.Add(std::move(fn));
  bool first;
  {
    // The lock covers only the flag, so of several threads adding their first listener at once
    // exactly one sees watching_ false. WhenReady is called after the lock is released.
    std::lock_guard lock(mu_);
    first = !watching_;
    watching_ = true;
  }
  // The platform reports power events once asked, and is asked once, when the application is
  // ready.
  if (first) App.WhenReady([] { CurrentBackend().Power().Watch(); });
  // Calling the returned function takes out this listener alone. watching_ stays true, so a later
  // add does not ask the platform a second time.
  return remove;
}

void PowerModule::event(std::string_view name) {
  if (name == "suspend") {
    onSuspend_.Fire();
  } else if (name == "resume") {
    onResume_.Fire();
  } else if (name == "lock-screen") {
    onLockScreen_.Fire();
  } else if (name == "unlock-screen") {
    onUnlockScreen_.Fire();
  }
}

bool PowerModule::OnBattery() {
  return onMainValue<bool>([] { return CurrentBackend().Power().OnBattery(); });
}

std::chrono::milliseconds PowerModule::IdleTime() {
  return onMainValue<std::chrono::milliseconds>([] { return CurrentBackend().Power().IdleTime(); });
}

std::function<void()> PowerModule::KeepAwake(bool display, std::string_view reason) {
  std::string why(reason);
  std::function<void()> end = onMainValue<std::function<void()>>(
      [&] { return CurrentBackend().Power().KeepAwake(display, why); });
  // A platform that gives no release function still yields a callable one, so callers can call the
  // result without testing it.
  if (!end) return [] {};
  // The platform's release runs once, on the main thread.
  auto once = std::make_shared<std::atomic<bool>>(false);
  // Copies of the returned function share one flag through the shared_ptr, and exchange gives
  // false to a single caller, so calling two copies, even from two threads, ends the request once.
  return [end, once] {
    if (once->exchange(true)) return;
    onMain(end);
  };
}

// ---- network ----

NetworkStatus NetworkModule::Status() const {
  std::lock_guard lock(mu_);
  return status_;
}

std::function<void()> NetworkModule::OnChange(std::function<void(NetworkStatus)> fn) {
  auto remove = onChange_.Add(std::move(fn));
  bool first;
  {
    std::lock_guard lock(mu_);
    first = !watching_;
    watching_ = true;
  }
  // The listener is already in onChange_ here, so the first report that Watch brings finds it.
  if (first) App.WhenReady([] { CurrentBackend().Network().Watch(); });
  return remove;
}

void NetworkModule::changed(bool online, bool metered) {
  NetworkStatus now{online, metered};
  {
    std::lock_guard lock(mu_);
    // Repeated reports are dropped. From the initial false/false, a first report of offline and
    // unmetered fires nothing, online and unmetered fires once, and the same report again fires
    // nothing.
    if (status_ == now) return;
    status_ = now;
  }
  // Fired after mu_ is released, because a listener may call Status() or OnChange(), which take
  // the same non-recursive mutex.
  onChange_.Fire(now);
}

// ---- displays ----

std::vector<platform::Display> ScreenModule::Displays() {
  return onMainValue<std::vector<platform::Display>>([] { return CurrentBackend().Screen().Displays(); });
}

platform::Point ScreenModule::CursorPoint() {
  return onMainValue<platform::Point>([] { return CurrentBackend().Screen().CursorPoint(); });
}

// ---- global shortcuts ----

base::Result<int> GlobalShortcutModule::Register(std::string_view accelerator, std::function<void()> fn) {
  needsApp("GlobalShortcut.Register");
  int id;
  {
    std::lock_guard lock(mu_);
    // Ids start at 1 and count up; an id whose registration fails is not handed out again.
    id = ++next_;
    // Stored before the back end is asked, so a press that follows the registration at once finds
    // its function.
    fns_[id] = std::move(fn);
  }
  std::string accel(accelerator);
  // This failure is what the caller gets when the loop has stopped and the lambda below never runs
  // to overwrite it.
  base::Status st = base::Fail("navo: the event loop has stopped");
  onMain([&] { st = CurrentBackend().RegisterHotkey(id, accel); });
  if (!st) {
    std::lock_guard lock(mu_);
    fns_.erase(id);
    return base::Fail(st.error());
  }
  return id;
}

void GlobalShortcutModule::Unregister(int id) {
  {
    std::lock_guard lock(mu_);
    // An unknown or already unregistered id ends here without reaching the back end. Erasing first
    // also means that a press still on its way finds no function to run.
    if (fns_.erase(id) == 0) return;
  }
  onMain([id] { CurrentBackend().UnregisterHotkey(id); });
}

void GlobalShortcutModule::pressed(int id) {
  std::function<void()> fn;
  {
    std::lock_guard lock(mu_);
    auto it = fns_.find(id);
    // Copied under the lock and called outside it, so a shortcut's function may register shortcuts
    // or unregister itself without deadlock.
    if (it != fns_.end()) fn = it->second;
  }
  if (fn) fn();
}

// ---- notifications ----

namespace {

struct NotificationRegistry {
  std::mutex mu;  // guards every field
  uint64_t next = 0;
  std::map<std::string, std::shared_ptr<Notification>> shown;
};

// Created on first use and never destroyed, so it stays usable while other static objects are torn
// down at exit.
NotificationRegistry& notifications() {
  static NotificationRegistry* r = new NotificationRegistry;
  return *r;
}

}  // namespace

// id_ is declared before opts_ and so is initialised first, copying the ID before opts is moved
// from. Swapping the two members would break this.
Notification::Notification(NotificationOptions opts) : id_(opts.ID), opts_(std::move(opts)) {}

std::shared_ptr<Notification> NewNotification(NotificationOptions opts) {
  NotificationRegistry& r = notifications();
  std::lock_guard lock(r.mu);
  if (opts.ID.empty()) {
    // A generated id never collides with one still registered.
    do {
      // If the program itself registered "navo-1" and next is 0, the first pass makes "navo-1",
      // finds it taken, and the second settles on "navo-2".
      opts.ID = "navo-" + std::to_string(++r.next);
    } while (r.shown.contains(opts.ID));
  }
  auto n = std::make_shared<Notification>(std::move(opts));
  // The registry's reference keeps the notification alive for clicks even when the caller drops
  // its own. An explicit ID already in use is taken over: clicks then go to the new object.
  r.shown[n->ID()] = n;
  return n;
}

bool NotificationsSupported() {
  return onMainValue<bool>([] { return CurrentBackend().NotificationsSupported(); });
}

base::Status Notification::Show() {
  needsApp("Notification.Show");
  platform::Notification p;
  p.ID = id_;
  p.Title = opts_.Title;
  p.Subtitle = opts_.Subtitle;
  p.Body = opts_.Body;
  p.Silent = opts_.Silent;
  p.Group = opts_.Group;
  // Shared with the completion callback, which may run after the posted function has returned.
  auto q = std::make_shared<ResultQueue<base::Status>>();
  bool queued = postMain([q, p] {
    CurrentBackend().ShowNotification(p, [q](base::Status st) { deliver(*q, std::move(st)); });
  });
  if (!queued) return base::Fail("navo: the event loop has stopped");
  return await(*q);
}

void Notification::Close() {
  onClick_.Clear();
  {
    NotificationRegistry& r = notifications();
    std::lock_guard lock(r.mu);
    auto it = r.shown.find(id_);
    // The entry is erased only if it is still this object; a newer notification registered under
    // the same ID keeps its place.
    if (it != r.shown.end() && it->second.get() == this) r.shown.erase(it);
  }
  if (!App.initialized()) return;
  std::string id = id_;
  onMain([id] { CurrentBackend().RemoveNotification(id); });
}

void notificationClicked(const std::string& id) {
  // Holding a reference keeps the object alive while its listeners run, even if one calls Close(),
  // which drops the registry's reference. Close() also takes the registry lock, so that lock must
  // be released before clicked().
  std::shared_ptr<Notification> n;
  {
    NotificationRegistry& r = notifications();
    std::lock_guard lock(r.mu);
    auto it = r.shown.find(id);
    if (it != r.shown.end()) n = it->second;
  }
  if (n) n->clicked();
  // The application's listeners receive the id even when no notification is registered under it.
  App.notificationClickListeners().Fire(id);
}

}  // namespace navo
