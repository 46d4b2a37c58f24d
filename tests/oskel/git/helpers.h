// Shared helpers of the git driver tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "base/file.h"
#include "oskel/git/git.h"
#include "support/git_repo.h"

namespace oskel::git::testing {

// Opens the fixture's work tree (or another folder) and fails the test when that fails.
inline Repo OpenOrFail(const std::string& folder) {
  auto r = Repo::Open(folder);
  EXPECT_TRUE(r) << (r ? "" : r.error().Message());
  return r ? *r : Repo{};
}

// The message of a failed result, or "<ok>".
template <typename R>
std::string Msg(const R& r) {
  return r ? std::string("<ok>") : r.error().Message();
}

inline std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  size_t e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace oskel::git::testing
