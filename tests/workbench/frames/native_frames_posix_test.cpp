// The frame records of a window group: ids that skip saved ones, the list written only when it
// changed, and a failed write on the seed's status line.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "oskel/settings/settings.h"
#include "support/temp_dir.h"
#include "workbench/app/application.h"

namespace pelko {
namespace {

struct GroupRig {
  support::TempDir dir{"native-frames-*"};
  std::string state = support::RealPath(dir.Path());
  std::shared_ptr<WindowGroup> group = std::make_shared<WindowGroup>();
  std::vector<std::unique_ptr<Application>> wins;
  Application& add() {
    auto w = std::make_unique<Application>();
    w->prefs().setStoreRoot(state);
    w->prefs().ensureSettings();
    if (!wins.empty()) w->prefs().shareSettings(wins.front()->prefs().sharedSettings());
    w->attach(group);
    wins.push_back(std::move(w));
    return *wins.back();
  }
  oskel::settings::State& st() { return wins.front()->prefs().settings()->state(); }
};

TEST(EnsureFrameID, TheSmallestIdNoWindowOrSavedRecordUses) {
  GroupRig r;
  Application& a = r.add();
  oskel::settings::NativeFrame one, three;
  one.Id = 1;
  three.Id = 3;
  three.HostId = 4;
  r.st().NativeFrames = {one, three};
  EXPECT_EQ(r.group->ensureFrameID(a), 2);
  EXPECT_EQ(r.group->ensureFrameID(a), 2);  // kept for the window's life
  Application& b = r.add();
  EXPECT_EQ(r.group->ensureFrameID(b), 5);
}

TEST(KeepNativeFrames, WritesOnlyAChangedListAndReportsAFailedWrite) {
  GroupRig r;
  Application& a = r.add();
  Application& b = r.add();
  a.addProject("/p/a");
  b.addProject("/p/b");
  b.addProject("/p/c");
  b.frames().setNativeHostID(7);
  r.group->keepNativeFrames();
  oskel::settings::State disk;
  ASSERT_TRUE(oskel::settings::DecodeState(base::ReadFile(r.state + "/state.json").value_or(""), disk));
  ASSERT_EQ(disk.NativeFrames.size(), 2u);
  EXPECT_EQ(disk.NativeFrames[0].Id, 1);
  EXPECT_EQ(disk.NativeFrames[0].HostId, 1);
  EXPECT_EQ(disk.NativeFrames[0].Projects, std::vector<std::string>{"/p/a"});
  EXPECT_EQ(disk.NativeFrames[1].Id, 2);
  EXPECT_EQ(disk.NativeFrames[1].HostId, 7);
  EXPECT_EQ(disk.NativeFrames[1].ActiveProject, "/p/c");

  // An unchanged list writes nothing: a state file that would refuse the write stays as it is.
  ASSERT_TRUE(base::WriteFileAtomic(r.state + "/state.json", "{broken"));
  r.group->keepNativeFrames();
  EXPECT_EQ(a.failures(), 0u);
  EXPECT_EQ(base::ReadFile(r.state + "/state.json").value_or(""), "{broken");

  // A changed list is written; the failure goes to the seed.
  b.setNativeClosed(true);
  r.group->keepNativeFrames();
  EXPECT_EQ(a.failures(), 1u);
  EXPECT_TRUE(a.status().starts_with("Window state: ")) << a.status();
  EXPECT_EQ(r.st().NativeFrames.size(), 1u);

  // Nothing is recorded while frames are restored or the program quits.
  b.setNativeClosed(false);
  r.group->restoring = true;
  EXPECT_FALSE(r.group->rememberNativeFrames());
  r.group->restoring = false;
  r.group->quitting = true;
  EXPECT_FALSE(r.group->rememberNativeFrames());
}

}  // namespace
}  // namespace pelko
