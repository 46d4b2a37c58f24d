// Shared helpers of the source-control tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "oskel/git/git.h"
#include "sourcecontrol/internal.h"
#include "sourcecontrol/sourcecontrol.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace sourcecontrol::testing {

inline oskel::git::Repo OpenOrFail(const std::string& folder) {
  auto r = oskel::git::Repo::Open(folder);
  EXPECT_TRUE(r) << (r ? "" : r.error().Message());
  return r ? *r : oskel::git::Repo{};
}

template <typename R>
std::string Msg(const R& r) {
  return r ? std::string("<ok>") : r.error().Message();
}
inline std::string Msg(const Recorded& r) { return r.Ok() ? "<ok>" : r.Err->Message(); }
inline std::string Msg(const CommitResult& r) { return r.Ok() ? "<ok>" : r.Err->Message(); }

inline std::string ReadOr(const std::string& path) {
  auto r = base::ReadFile(path);
  return r ? *r : std::string("<missing>");
}

// Names in a folder, or none when it does not exist.
inline std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  if (auto entries = base::ReadDir(folder)) {
    for (const auto& e : *entries) out.push_back(e.name);
  }
  return out;
}

// A repository with a first commit and a Manager whose records go to a private folder.
struct Fixture {
  support::GitRepo git;
  support::TempDir state{"pelko-state-*"};
  Manager manager;
  oskel::git::Repo repo;

  Fixture() {
    git.Init();
    git.Write("a.txt", "one\ntwo\nthree\n");
    git.Write("b.txt", "bee\n");
    git.CommitAll("first");
    manager.Dir = state.Path();
    repo = OpenOrFail(git.Dir());
  }
  std::string Index() const { return ReadOr(git.Join(".git/index")); }
  std::string Records(const char* kind = "source-index") const { return state.Join(kind); }
};

}  // namespace sourcecontrol::testing
