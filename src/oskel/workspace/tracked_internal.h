// The tracked files of a local work tree read in process from git's index file, for the listing
// that asks git only for the untracked ones.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "oskel/workspace/path_index.h"

namespace oskel::workspace {

// The work tree's tracked files as `git ls-files --cached --deduplicate` lists them in its top
// folder `top` (index order, each path once), without the ones `git ls-files --deleted` lists
// (gone from the disk; skip-worktree entries are kept, as git keeps them) and without hidden
// names. `gitDir` is the repository git finds from `top`; a missing index file holds no entries.
// nullopt when the index cannot be read here (a split or sparse index, an extension git requires
// readers to know, bytes that do not parse): the caller asks git then; nullopt too at a stop
// (looked at every 1,024 entries).
std::optional<PathIndex> TrackedFiles(const std::string& top, const std::string& gitDir,
                                      std::stop_token stop = {});

}  // namespace oskel::workspace
