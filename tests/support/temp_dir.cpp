#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"

namespace support {

TempDir::TempDir(std::string_view pattern) {
  auto dir = base::MakeTempDir("", pattern);
  if (!dir) {
    ADD_FAILURE() << "temp dir: " << dir.error().Message();
    return;
  }
  path_ = *dir;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // Read-only folders (git objects, test fixtures) must not stop the removal.
  if (auto st = base::RemoveAll(path_); !st) {
    ADD_FAILURE() << "remove temp dir: " << st.error().Message();
  }
}

std::string TempDir::Join(std::string_view rel) const {
  return base::filepath::Join(path_, base::filepath::FromSlash(rel));
}

std::string TempDir::Write(std::string_view rel, std::string_view content) const {
  std::string full = Join(rel);
  if (auto st = base::MakeDirAll(base::filepath::Dir(full)); !st) {
    ADD_FAILURE() << "mkdir for " << full << ": " << st.error().Message();
    return full;
  }
  if (auto st = base::WriteFile(full, content); !st) {
    ADD_FAILURE() << "write " << full << ": " << st.error().Message();
  }
  return full;
}

}  // namespace support
