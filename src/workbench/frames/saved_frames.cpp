/*
 * Cleans stored frame records, picks free frame ids, builds a frame's state key and splits
 * projects into groups. Projects are compared by file identity, so two spellings of one folder
 * count as one, while the results keep the spelling that was passed in. The functions keep no
 * state between calls.
 */
#include "workbench/frames/saved_frames.h"

#include <algorithm>
#include <map>

#include "base/crypto.h"
#include "base/path.h"
#include "workbench/frames/folder_identity.h"

namespace pelko {

namespace {

bool validFrameID(int64_t id) { return id >= 1 && id <= kMaxFrameID; }

}  // namespace

std::vector<oskel::settings::NativeFrame> acceptFrameRecords(
    const std::vector<oskel::settings::NativeFrame>& saved, const std::vector<std::string>& closed) {
  std::vector<oskel::settings::NativeFrame> out;
  std::set<int64_t> ids;
  std::set<std::string> taken;  // identities of the projects accepted so far
  for (const oskel::settings::NativeFrame& rec : saved) {
    if (out.size() >= kMaxFrameRecords) break;
    // The first record with an id wins; a later one is dropped whole, projects included.
    if (!validFrameID(rec.Id) || ids.contains(rec.Id)) continue;
    ids.insert(rec.Id);
    oskel::settings::NativeFrame r;
    r.Id = rec.Id;
    // An unusable host id falls back to the record's own id.
    r.HostId = validFrameID(rec.HostId) ? rec.HostId : rec.Id;
    r.ActiveSession = rec.ActiveSession;
    std::string activeID = rec.ActiveProject.empty() ? std::string() : fileIdentity(rec.ActiveProject);
    for (const std::string& p : rec.Projects) {
      if (r.Projects.size() >= kMaxFrameProjects) break;
      if (!validFrameRoot(p) || std::find(closed.begin(), closed.end(), p) != closed.end()) continue;
      std::string id = fileIdentity(p);
      // The set spans all records, so a project listed in two frames stays with the earlier one.
      if (!taken.insert(id).second) continue;
      r.Projects.push_back(p);
      if (r.ActiveProject.empty() && !activeID.empty() && id == activeID) r.ActiveProject = p;
    }
    // A record left without projects is still kept, with its id and session.
    out.push_back(std::move(r));
  }
  return out;
}

namespace {

// Needs ascending input: {1, 2, 4} moves id to 3, then 4 ends the loop. Repeats and values below 1
// are skipped; empty input gives 1.
template <typename Sorted>
int64_t smallestFree(const Sorted& taken) {
  int64_t id = 1;
  for (int64_t t : taken) {
    if (t < id) continue;
    if (t > id) break;
    ++id;
  }
  return id;
}

}  // namespace

int64_t smallestFreeFrameID(const std::set<int64_t>& taken) { return smallestFree(taken); }

int64_t smallestFreeFrameID(const std::vector<int64_t>& sortedTaken) { return smallestFree(sortedTaken); }

std::string frameStateKey(std::string_view storeRoot, int64_t id) {
  return "pelko:" + base::Sha256Hex(storeRoot) + ":" + std::to_string(id);
}

std::vector<std::vector<std::string>> splitProjectGroups(const std::vector<std::string>& projects,
                                                         const std::vector<SplitSession>& sessions) {
  std::set<std::string> own;
  for (const std::string& p : projects) own.insert(fileIdentity(p));
  std::vector<std::string> keys;  // owner identities in order of first use
  std::map<std::string, std::vector<std::string>> groups;
  for (const std::string& p : projects) {
    std::string owner = fileIdentity(p);
    std::string pid = owner;
    for (const SplitSession& s : sessions) {
      // A session whose project isn't in the list can't own a group.
      if (!own.contains(fileIdentity(s.project))) continue;
      bool holds = fileIdentity(s.worktree) == pid ||
                   (base::filepath::Within(s.worktree, p) && !base::filepath::Equal(s.worktree, p));
      if (holds) {
        owner = fileIdentity(s.project);
        // The first matching session decides. With projects A and B, unnested, and a session of A
        // whose worktree is B, the result is one group, A and B.
        break;
      }
    }
    if (!groups.contains(owner)) keys.push_back(owner);
    groups[owner].push_back(p);
  }
  std::vector<std::vector<std::string>> out;
  for (const std::string& k : keys) out.push_back(std::move(groups[k]));
  return out;
}

}  // namespace pelko
