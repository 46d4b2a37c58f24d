// The reading rule's options of a local work tree, kept while nothing git reads them from has
// changed, so that a reading does not start a "git config" listing before its status and diff
// each time. The answer is kept under the stamps (size, modification and change times, file
// identity) of every configuration file git would read there: the system file, the global ones
// (GIT_CONFIG_GLOBAL, or ~/.gitconfig and the XDG one), the repository's "config" and
// "config.worktree", every file an include or includeIf names in any of them, the ".git" entry and
// "commondir" file that say which repository it is, HEAD when an include depends on the branch,
// and the git program itself; and under the environment variables git takes its configuration
// from. Whatever cannot be vouched for (a file whose stamp cannot be taken, an include that cannot
// be resolved, a condition the cache does not know, an origin outside those files, a file changed
// too recently for its stamp to tell a later change) is listed again every time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace workspace {

class RuleCache {
 public:
  // A file is trusted only when its times lie this long before the listing began: a write in the
  // same clock tick as the listing's read would otherwise leave its stamp as it was.
  static constexpr int64_t kSettledNs = int64_t{2'000'000'000};
  // Past this many work trees the cache starts again.
  static constexpr size_t kMostFolders = 4096;

  // Runs git with `args` in the folder and gives its standard output; exit status 1 is marked
  // by identity (oskel::git::kExitStatus1).
  using Lister = std::function<base::Result<std::string>(const std::vector<std::string>& args)>;

  explicit RuleCache(base::Clock& clock = base::RealClock()) : clock_(clock) {}
  RuleCache(const RuleCache&) = delete;
  RuleCache& operator=(const RuleCache&) = delete;

  // The reading rule's "-c" options for the local work tree whose top folder is `folder`: the
  // answer kept for it while every stamp it was kept under holds, else a new listing through `list`.
  base::Result<std::vector<std::string>> Options(const std::string& folder, const Lister& list);

  // How many listings ran (for tests).
  int64_t Listings();
  // With keeping off every call lists again and keeps nothing, as without a cache (for a
  // benchmark beside it); what was kept before is used again once keeping is back on.
  void SetKeeping(bool keep);

 private:
  struct Entry {
    std::string env;                                         // the variables and the git program
    std::vector<std::pair<std::string, std::string>> files;  // each path with its stamp
    std::vector<std::string> options;
  };
  // Whether `e` still holds for the environment key `env`.
  static bool holds(const Entry& e, const std::string& env);

  base::Clock& clock_;
  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  // The system file's path for an environment key, as git names it.
  std::unordered_map<std::string, std::string> systemFiles_;
  int64_t listings_ = 0;
  bool keeping_ = true;
};

// The cache every reading of the process shares.
RuleCache& sharedRuleCache();

}  // namespace workspace
