#include "support/threads.h"

#include <dirent.h>

#include <thread>

#include "support/wait.h"

namespace support {

int ThreadCount() {
  // A sanitizer's runtime starts a helper thread of its own with the first thread the program
  // makes: one is made and joined before the first count, so counts never differ by that thread.
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  DIR* d = ::opendir("/proc/self/task");
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n;
}

int SettledThreadCount(int want) {
  int n = ThreadCount();
  support::WaitFor([&] { return (n = ThreadCount()) == want; }, std::chrono::seconds(5));
  return n;
}

}  // namespace support
