// The restore check's waits on a head-less group of real windows over real files: a state with
// one saved frame never becomes ready, project tabs decide how many framework windows it waits
// for, and a restored tab is the disk's only when its buffer holds no unsaved edits.
#include <gtest/gtest.h>

#include "../frames/group_fixture.h"
#include "base/file.h"
#include "workbench/selftest/native_checks.h"

namespace pelko {
namespace {

using testing::FrameRig;

oskel::settings::NativeFrame frameRecord(int64_t id, std::vector<std::string> projects) {
  oskel::settings::NativeFrame f;
  f.Id = id;
  f.ActiveProject = projects.empty() ? std::string() : projects.back();
  f.Projects = std::move(projects);
  return f;
}

TEST(RestoreCheck, OneSavedFrameNeverBecomesReady) {
  FrameRig r;
  std::string a = r.folder("a");
  Application& first = r.make();
  r.st().NativeFrames = {frameRecord(1, {a})};
  r.group->restoreNativeFrames(first, "");
  ASSERT_EQ(r.group->windows.size(), 1u);
  for (bool tabs : {true, false}) {
    r.setProjectTabs(tabs);
    EXPECT_FALSE(restoreWindowsPresent(*r.group, r.st().NativeFrames, 1)) << tabs;
  }
  // Two saved frames restored as two windows are what the check waits for.
  FrameRig two;
  Application& seed = two.make();
  two.st().NativeFrames = {frameRecord(1, {two.folder("a")}), frameRecord(2, {two.folder("b")})};
  two.group->restoreNativeFrames(seed, "");
  ASSERT_EQ(two.group->windows.size(), 2u);
  two.setProjectTabs(true);
  EXPECT_TRUE(restoreWindowsPresent(*two.group, two.st().NativeFrames, 1));
}

TEST(RestoreCheck, ProjectTabsOffWaitsForAFrameworkWindowAFrame) {
  FrameRig r;
  Application& seed = r.make();
  r.st().NativeFrames = {frameRecord(1, {r.folder("a")}), frameRecord(2, {r.folder("b")}),
                         frameRecord(3, {r.folder("c")})};
  r.group->restoreNativeFrames(seed, "");
  ASSERT_EQ(r.group->windows.size(), 3u);
  const auto& frames = r.st().NativeFrames;
  r.setProjectTabs(false);
  // Tabs off: the logical windows each in a framework window of their own.
  EXPECT_FALSE(restoreWindowsPresent(*r.group, frames, 1));
  EXPECT_FALSE(restoreWindowsPresent(*r.group, frames, 2));
  EXPECT_TRUE(restoreWindowsPresent(*r.group, frames, 3));
  // Tabs on: all of them in one.
  r.setProjectTabs(true);
  EXPECT_TRUE(restoreWindowsPresent(*r.group, frames, 1));
  EXPECT_FALSE(restoreWindowsPresent(*r.group, frames, 3));
}

TEST(RestoreCheck, AnUnsavedBufferIsNotTheDisk) {
  FrameRig r;
  std::string a = r.folder("a");
  Application& w = r.make();
  w.addProject(a);
  DocumentPtr clean = r.openFile(w, a, "clean.txt", false);
  DocumentPtr dirty = r.openFile(w, a, "dirty.txt", true);
  ASSERT_TRUE(clean && dirty);
  EXPECT_TRUE(restoredTabMatchesDisk(*clean, a + "/clean.txt"));
  // Unsaved edits: the buffer differs from the disk and is marked so.
  EXPECT_FALSE(restoredTabMatchesDisk(*dirty, a + "/dirty.txt"));
  // A file changed on disk after it was restored is not the buffer either.
  ASSERT_TRUE(base::WriteFileAtomic(a + "/clean.txt", "changed\n"));
  EXPECT_FALSE(restoredTabMatchesDisk(*clean, a + "/clean.txt"));
  // CRLF on disk, read as CRLF: the buffer written its way is the disk's bytes.
  ASSERT_TRUE(base::WriteFileAtomic(a + "/crlf.txt", "one\r\ntwo\r\n"));
  FolderWorkspace& ws = w.columns().openFolder(a);
  auto crlf = w.columns().openFile(ws, a + "/crlf.txt");
  ASSERT_TRUE(crlf.has_value());
  EXPECT_TRUE(restoredTabMatchesDisk(**crlf, a + "/crlf.txt"));
  // The same bytes in LF are another file: the line-end style differs.
  ASSERT_TRUE(base::WriteFileAtomic(a + "/crlf.txt", "one\ntwo\n"));
  EXPECT_FALSE(restoredTabMatchesDisk(**crlf, a + "/crlf.txt"));
}

}  // namespace
}  // namespace pelko
