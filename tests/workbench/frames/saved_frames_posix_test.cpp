// The saved window records as a restore accepts them, frame ids, window-state keys and the split of
// start-up projects.
#include "workbench/frames/saved_frames.h"

#include <gtest/gtest.h>

#include "base/process.h"

namespace pelko {
namespace {

// The saved record of a frame (not the window group's live frame of the same name).
using SavedFrame = oskel::settings::NativeFrame;

// The default host 0 is not a valid id, so a record built without a host comes back from
// acceptFrameRecords hosted by itself.
SavedFrame record(int64_t id, std::vector<std::string> projects = {}, std::string active = "",
                  int64_t host = 0) {
  SavedFrame f;
  f.Id = id;
  f.HostId = host;
  f.Projects = std::move(projects);
  f.ActiveProject = std::move(active);
  return f;
}

TEST(AcceptFrameRecords, TwoHundredRecordsRestoreOneHundredTwentyEight) {
  std::vector<SavedFrame> saved;
  // Each record has a project of its own, so no project is dropped as a repeat and only the limit
  // of 128 records is at work. Records 129 to 200 are cut.
  for (int i = 1; i <= 200; ++i) saved.push_back(record(i, {"/p/" + std::to_string(i)}));
  auto got = acceptFrameRecords(saved, {});
  ASSERT_EQ(got.size(), 128u);
  EXPECT_EQ(got.front().Id, 1);
  EXPECT_EQ(got.back().Id, 128);
  EXPECT_EQ(got.back().Projects, std::vector<std::string>{"/p/128"});
}

// Valid ids run from 1 to 1073741824. Of the two records with id 5 the first is kept, so host 9 of
// the second never counts.
TEST(AcceptFrameRecords, BadAndRepeatedIdsSkippedBadHostIdsBecomeTheOwnId) {
  const std::vector<SavedFrame> saved = {
      record(0),
      record(1073741825),
      record(5, {}, "", 0),
      record(5, {}, "", 9),
      record(6, {}, "", 1073741825),
      record(7, {}, "", 3),
      record(1073741824, {}, "", -1),
  };
  auto got = acceptFrameRecords(saved, {});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(std::vector<int64_t>({got[0].Id, got[1].Id, got[2].Id, got[3].Id}),
            std::vector<int64_t>({5, 6, 7, 1073741824}));
  // Hosts 0, 1073741825 and -1 are out of range and give way to the record's own id. Host 3 stays
  // although no record here has the id 3.
  EXPECT_EQ(std::vector<int64_t>({got[0].HostId, got[1].HostId, got[2].HostId, got[3].HostId}),
            std::vector<int64_t>({5, 6, 3, 1073741824}));
}

TEST(AcceptFrameRecords, ThreeHundredProjectsRestoreTwoHundredFiftySix) {
  std::vector<std::string> projects;
  for (int i = 0; i < 300; ++i) projects.push_back("/p/" + std::to_string(i));
  auto got = acceptFrameRecords({record(1, projects)}, {});
  // The limit of 256 holds per record and keeps the first ones, /p/0 to /p/255.
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].Projects.size(), 256u);
  EXPECT_EQ(got[0].Projects.back(), "/p/255");
}

TEST(AcceptFrameRecords, InvalidClosedAndRepeatedProjectsDropped) {
  using namespace std::string_literals;
  // In order: a relative path, a path of 4097 characters, one with a NUL byte, a .git component in
  // other case, a closed project, a good path, the same path with a trailing slash, and a remote
  // path, which is accepted. The s suffix matters: without it the string would end at the NUL and
  // read as plain /a.
  const std::vector<std::string> projects = {
      "rel/path",   "/" + std::string(4096, 'x'), "/a\0b"s, "/r/.GIT", "/closed", "/keep", "/keep/",
      "/ssh:h/srv",
  };
  auto got = acceptFrameRecords({record(1, projects, "/closed"), record(2, {"/keep", "/other"}, "/other/")},
                                {"/closed"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Projects, (std::vector<std::string>{"/keep", "/ssh:h/srv"}));
  EXPECT_EQ(got[0].ActiveProject, "");  // its active project was dropped
  // A project of an earlier record is not restored again; the active project is the accepted path.
  EXPECT_EQ(got[1].Projects, (std::vector<std::string>{"/other"}));
  EXPECT_EQ(got[1].ActiveProject, "/other");
}

TEST(AcceptFrameRecords, ARecordWithoutProjectsIsStillRestored) {
  auto got = acceptFrameRecords({record(3, {"relative"})}, {});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].Projects.empty());
  EXPECT_EQ(got[0].HostId, 3);
}

TEST(SmallestFreeFrameID, FillsTheFirstGap) {
  struct Case {
    std::set<int64_t> taken;
    int64_t id;
  };
  // Ids start at 1, so the taken values -4 and 0 in the last case fill no place and 2 is the first
  // gap.
  const Case cases[] = {{{}, 1}, {{1, 3}, 2}, {{1, 2, 3}, 4}, {{2, 3}, 1}, {{-4, 0, 1}, 2}};
  for (const Case& c : cases) EXPECT_EQ(smallestFreeFrameID(c.taken), c.id);
}

TEST(FrameStateKey, IsPelkoSha256OfTheStoreRootAndTheId) {
  const std::string root = "/home/me/.pelko";
  // The digest `sha256sum` prints for the root's bytes.
  const std::string hex = "eb4e33f13ce03e09141c0eac0ab89f00abf20d0a9416cf90937699d1041cc28a";
  EXPECT_EQ(frameStateKey(root, 7), "pelko:" + hex + ":7");
#ifndef _WIN32
  base::Command sum;
  sum.argv = {"sha256sum"};
  // The bytes go in without a newline, which would change the digest. Only the first 64 characters
  // of the output are compared, as the tool prints a file name after them.
  sum.stdin_data = root;
  auto r = base::Run(sum);
  ASSERT_TRUE(r && r->Success());
  EXPECT_EQ(r->out.substr(0, 64), hex);
#endif
  EXPECT_EQ(kFrameWidth, 1280);
  EXPECT_EQ(kFrameHeight, 820);
  EXPECT_EQ(kFrameMinWidth, 640);
  EXPECT_EQ(kFrameMinHeight, 420);
}

TEST(SplitProjectGroups, AWorktreeStaysWithItsSessionsProject) {
  struct Case {
    const char* name;
    std::vector<std::string> projects;
    std::vector<SplitSession> sessions;
    std::vector<std::vector<std::string>> groups;
  };
  // A session ties its project to its worktree, so /W or a path inside it, such as /W/sub, joins
  // the group of /A. When /A is not among the window's projects there is nothing to join, and /W
  // forms its own group.
  const Case cases[] = {
      {"W is a worktree of A", {"/A", "/B", "/W"}, {{"/A", "/W"}}, {{"/A", "/W"}, {"/B"}}},
      {"no sessions", {"/A", "/B"}, {}, {{"/A"}, {"/B"}}},
      {"inside a worktree", {"/A", "/W/sub"}, {{"/A", "/W"}}, {{"/A", "/W/sub"}}},
      {"session of a project the window lacks", {"/B", "/W"}, {{"/A", "/W"}}, {{"/B"}, {"/W"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitProjectGroups(c.projects, c.sessions), c.groups);
  }
}

}  // namespace
}  // namespace pelko
