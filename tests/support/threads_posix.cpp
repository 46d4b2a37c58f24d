#include "support/threads.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "support/wait.h"

namespace support {
namespace {

// Whether the task has begun to exit: the kernel sets PF_EXITING (0x4 in the flags field of
// /proc/<tid>/stat) before it clears the id a join waits on, so a thread that was joined is
// always marked, though it stays listed until the kernel releases it a moment later. A task that
// has already gone, or whose stat cannot be read, counts as gone.
bool Exiting(const char* tid) {
  std::string path = std::string("/proc/self/task/") + tid + "/stat";
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return true;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // The name (field 2) is in parentheses and may hold anything; the fields after its last ')'
  // are state, ppid, pgrp, session, tty, tpgid and then flags.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return true;
  unsigned long flags = 0;
  if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %lu", &flags) != 1) return true;
  return (flags & 0x4) != 0;
}

}  // namespace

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
    if (e->d_name[0] != '.' && !Exiting(e->d_name)) ++n;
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
