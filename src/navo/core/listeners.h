// Listener lists and cancellable events.
//
// Every event source keeps one Listeners list per event. Add registers a callback and returns a
// function that removes it again; Fire calls the callbacks in registration order on a copy taken
// under the list's own lock, so callbacks may add, remove and fire freely (a callback added
// during a firing is first called by the next one; one removed during a firing still runs in it).
// The lock is never held while a callback runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace navo {

template <class... Args>
class Listeners {
 public:
  using Fn = std::function<void(Args...)>;

  Listeners() : state_(std::make_shared<State>()) {}
  Listeners(const Listeners&) = delete;
  Listeners& operator=(const Listeners&) = delete;

  // Registers fn; the returned function removes exactly this registration (again: nothing). A
  // one-shot registration is dropped when the next firing takes its copy.
  std::function<void()> Add(Fn fn, bool once = false) {
    uint64_t id;
    {
      std::lock_guard lock(state_->mu);
      id = ++state_->next;
      state_->list.push_back(Entry{id, std::make_shared<Fn>(std::move(fn)), once});
    }
    std::weak_ptr<State> weak = state_;
    return [weak, id] {
      if (auto s = weak.lock()) Remove(*s, id);
    };
  }

  // The number of registrations.
  int Len() const {
    std::lock_guard lock(state_->mu);
    return static_cast<int>(state_->list.size());
  }

  // Calls every callback registered before the call, in order, with the same arguments; never
  // stops early.
  template <class... A>
  void Fire(A&&... args) const {
    std::vector<std::shared_ptr<Fn>> calls = Snapshot();
    for (const auto& fn : calls) (*fn)(args...);
  }

  // Empties the list.
  void Clear() {
    std::lock_guard lock(state_->mu);
    state_->list.clear();
  }

 private:
  struct Entry {
    uint64_t id;
    std::shared_ptr<Fn> fn;
    bool once;
  };
  struct State {
    mutable std::mutex mu;
    uint64_t next = 0;
    std::vector<Entry> list;
  };

  static void Remove(State& s, uint64_t id) {
    std::lock_guard lock(s.mu);
    for (auto it = s.list.begin(); it != s.list.end(); ++it) {
      if (it->id == id) {
        s.list.erase(it);
        return;
      }
    }
  }

  std::vector<std::shared_ptr<Fn>> Snapshot() const {
    std::lock_guard lock(state_->mu);
    std::vector<std::shared_ptr<Fn>> out;
    if (state_->list.empty()) return out;
    out.reserve(state_->list.size());
    bool any_once = false;
    for (const Entry& e : state_->list) {
      out.push_back(e.fn);
      any_once = any_once || e.once;
    }
    if (any_once) std::erase_if(state_->list, [](const Entry& e) { return e.once; });
    return out;
  }

  std::shared_ptr<State> state_;
};

// A cancellable event: any callback may prevent the default action; the source reads the flag
// after every callback has run.
class Preventable {
 public:
  void PreventDefault() { prevented_ = true; }
  bool DefaultPrevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

// The application is about to quit (before-quit and will-quit).
struct QuitEvent : Preventable {};

}  // namespace navo
