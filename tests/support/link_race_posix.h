// Folders a hostile local user swaps for symbolic links, for the tests that check a write never
// leads outside the folder it was meant for: what a write changes at a path, the temporaries it
// leaves behind, and a thread that keeps swapping a folder for a link and back.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"

namespace support {

// What a write of the file at a path would change: its bytes, its identity or its time.
struct FileState {
  std::string data;
  ino_t ino = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileState&) const = default;
};

inline FileState fileState(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  auto data = base::ReadFile(path);
  EXPECT_TRUE(data) << path;
  return FileState{data ? *data : "", st.st_ino,
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Names in a folder that an atomic write left behind as temporaries (".oskel-" in the name).
inline std::vector<std::string> writeTemporaries(const std::string& folder) {
  std::vector<std::string> out;
  auto list = base::ReadDir(folder);
  if (!list) return out;
  for (const auto& e : *list) {
    if (e.name.find(".oskel-") != std::string::npos) out.push_back(e.name);
  }
  return out;
}

// Keeps swapping folder for a link named link and back, on a thread of its own, until stopped or
// destroyed: the folder leaves (to held), the link takes its name, then both go back; every step
// is one rename, so a reader sees at each moment either the folder or the link.
class LinkSwapper {
 public:
  LinkSwapper(std::string folder, std::string held, std::string link)
      : folder_(std::move(folder)), held_(std::move(held)), link_(std::move(link)) {
    racer_ = std::jthread([this] {
      while (!stop_.load()) {
        if (::rename(folder_.c_str(), held_.c_str()) != 0) break;
        if (::rename(link_.c_str(), folder_.c_str()) != 0) break;
        if (::rename(folder_.c_str(), link_.c_str()) != 0) break;
        if (::rename(held_.c_str(), folder_.c_str()) != 0) break;
        swaps_.fetch_add(1);
      }
    });
  }
  ~LinkSwapper() { stop(); }
  // Ends the swapping with the folder back in its place.
  void stop() {
    stop_.store(true);
    if (racer_.joinable()) racer_.join();
  }
  int64_t swaps() const { return swaps_.load(); }

 private:
  std::string folder_, held_, link_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> swaps_{0};
  std::jthread racer_;
};

}  // namespace support
