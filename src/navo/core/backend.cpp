/*
 * Holds the process's single back end and the flag that tells whether it was initialised.
 * CurrentBackend makes the back end once, preferring one left by UseBackend, and later calls
 * return the same object.
 */
#include "navo/core/backend.h"

#include <atomic>
#include <mutex>

#include "navo/core/fatal.h"

namespace navo {
namespace {

struct Slot {
  std::mutex mu;
  std::unique_ptr<platform::Backend> installed;
  std::once_flag made;
  std::unique_ptr<platform::Backend> backend;
  bool used = false;
};

Slot& slot() {
  static Slot s;
  return s;
}

std::atomic<bool> initializedFlag{false};

// Recorded during static initialisation, which runs on the process's first thread.
const std::thread::id kMainThread = std::this_thread::get_id();

}  // namespace

bool backendInitialized() { return initializedFlag.load(); }

void markBackendInitialized() { initializedFlag.store(true); }

std::thread::id detail::mainThreadId() { return kMainThread; }

platform::Backend& CurrentBackend() {
  Slot& s = slot();
  std::call_once(s.made, [&] {
    std::lock_guard lock(s.mu);
    // Set under the same mutex that UseBackend takes, so an installation either lands before this
    // choice or is fatal.
    s.used = true;
    s.backend = s.installed ? std::move(s.installed) : NewPlatformBackend();
  });
  return *s.backend;
}

void UseBackend(std::unique_ptr<platform::Backend> backend) {
  Slot& s = slot();
  std::lock_guard lock(s.mu);
  if (s.used) Fatal("navo: UseBackend called after the back end was made");
  // Until the first use, a later installation replaces an earlier one.
  s.installed = std::move(backend);
}

}  // namespace navo
