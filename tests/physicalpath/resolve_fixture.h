// A real folder tree for the resolver tests of every platform: <root>/real/sub/file.txt, where
// root is itself a physical path (the temporary folder may sit behind a link).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/file.h"
#include "base/path.h"
#include "physicalpath/physicalpath.h"

namespace physicalpath {

class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir("", "physicalpath-*");
    ASSERT_TRUE(dir) << dir.error().Message();
    auto real = Resolve(*dir);
    ASSERT_TRUE(real) << real.error().Message();
    root_ = *real;
    ASSERT_TRUE(base::MakeDirAll(Under("real/sub")));
    ASSERT_TRUE(base::WriteFile(Under("real/sub/file.txt"), "x"));
  }
  void TearDown() override {
    if (!root_.empty()) base::RemoveAll(root_);
  }

  // root_ joined with a "/"-separated relative path, in the platform's cleaned form.
  std::string Under(std::string_view rel) const {
    return base::filepath::Join(root_, base::filepath::FromSlash(rel));
  }

  std::string root_;
};

// Makes `dir` the working folder until the scope ends.
class WorkingDirScope {
 public:
  explicit WorkingDirScope(const std::string& dir) {
    std::error_code ec;
    saved_ = std::filesystem::current_path(ec);
    if (ec) {
      ADD_FAILURE() << "current_path: " << ec.message();
      return;
    }
    std::filesystem::current_path(std::filesystem::path(std::u8string(dir.begin(), dir.end())), ec);
    if (ec) {
      ADD_FAILURE() << "chdir " << dir << ": " << ec.message();
      return;
    }
    ok_ = true;
  }
  ~WorkingDirScope() {
    std::error_code ec;
    if (ok_) std::filesystem::current_path(saved_, ec);
  }
  WorkingDirScope(const WorkingDirScope&) = delete;
  WorkingDirScope& operator=(const WorkingDirScope&) = delete;
  bool ok() const { return ok_; }

 private:
  std::filesystem::path saved_;
  bool ok_ = false;
};

}  // namespace physicalpath
