// The saved window records of state.json as the window group reads them back, and the numbers
// that place a window: its id, its window-state key and its default and least sizes.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "oskel/settings/records.h"

namespace pelko {

// At most this many records are restored, with ids from 1 to kMaxFrameID and at most
// kMaxFrameProjects projects each.
inline constexpr size_t kMaxFrameRecords = 128;
inline constexpr int64_t kMaxFrameID = int64_t{1} << 30;
inline constexpr size_t kMaxFrameProjects = 256;

// A new operating-system window's size and the least size it may be given.
inline constexpr int kFrameWidth = 1280, kFrameHeight = 820;
inline constexpr int kFrameMinWidth = 640, kFrameMinHeight = 420;

// The records a restore accepts, in order: records with an id outside 1..kMaxFrameID or the id
// of an earlier accepted record are skipped; a host id outside that range becomes the record's
// id; projects that are not valid frame roots, are listed in `closed` (exact text) or have the
// identity of a project accepted before (in any record) are dropped; the active project is the
// accepted project of the saved active project's identity, else empty. A record left with no
// project is still accepted.
std::vector<oskel::settings::NativeFrame> acceptFrameRecords(
    const std::vector<oskel::settings::NativeFrame>& saved, const std::vector<std::string>& closed);

// The smallest frame id from 1 up that is not taken (the vector sorted, repeats allowed).
int64_t smallestFreeFrameID(const std::set<int64_t>& taken);
int64_t smallestFreeFrameID(const std::vector<int64_t>& sortedTaken);

// The key of a frame in the framework's window-state file: "pelko:", the SHA-256 of the session
// store's root in lower-case hex, ":" and the frame id.
std::string frameStateKey(std::string_view storeRoot, int64_t id);

// A session as the start-up split sees it: its project and its worktree folder.
struct SplitSession {
  std::string project;
  std::string worktree;
};

// The owner groups of one window's start-up projects: each project forms its own group unless a
// session of one of the window's projects has the project as its worktree folder (or a worktree
// folder strictly holding it), in which case it joins that session's project. Groups in the order
// of their first project; each keeps its projects in order.
std::vector<std::vector<std::string>> splitProjectGroups(const std::vector<std::string>& projects,
                                                         const std::vector<SplitSession>& sessions);

}  // namespace pelko
