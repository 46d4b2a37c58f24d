// Launch paths reached through links: rebased onto the path a window knows and queued first in
// the window that owns it.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "base/file.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "workbench/app/application.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;

struct RebaseRig {
  support::TempDir dir{"rebase-*"};
  std::string root = support::RealPath(dir.Path());
  std::mutex mu;
  std::vector<std::function<void()>> queued;
  std::shared_ptr<WindowGroup> group = std::make_shared<WindowGroup>();
  std::vector<std::unique_ptr<Application>> wins;
  std::vector<int> raised;

  Application& add() {
    auto w = std::make_unique<Application>();
    w->setMainQueue([this](std::function<void()> fn) {
      std::lock_guard lock(mu);
      queued.push_back(std::move(fn));
      return true;
    });
    w->attach(group);
    int index = static_cast<int>(wins.size());
    w->setRaise([this, index] { raised.push_back(index); });
    wins.push_back(std::move(w));
    return *wins.back();
  }
  void runQueued() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mu);
      now.swap(queued);
    }
    for (auto& fn : now) fn();
  }
  // Runs one window's queue step and its job to the end. The queue is shared with the other
  // window's posts (its document read, its checks): run whatever arrives until this window's job
  // has ended, rather than stopping at the first post.
  void step(Application& w) {
    w.advanceLaunchRequests();
    ASSERT_TRUE(support::WaitFor([&] {
      runQueued();
      return !w.busy();
    }));
  }
};

TEST(LaunchRebase, ALinkedPathGoesFirstToTheWindowWithTheOpenDocument) {
  RebaseRig r;
  Application& first = r.add();
  Application& second = r.add();
  std::string real = r.root + "/real";
  fs::create_directories(real);
  ASSERT_TRUE(base::WriteFileAtomic(real + "/doc.txt", "one\ntwo\nthree\n"));
  fs::create_directory_symlink(real, r.root + "/project");
  fs::create_directory_symlink(real, r.root + "/alias");
  std::string project = r.root + "/project";
  second.addProject(project);
  second.beginFileBatch(project, project + "/doc.txt", 0, 0);
  // The document is read in the background; it is open once its read has come back.
  ASSERT_TRUE(support::WaitFor([&] {
    r.runQueued();
    second.drainPosts();
    return second.files().fileSpace() != nullptr && !second.files().fileSpace()->docs.empty();
  }));
  second.acceptLaunchRequest({project + "/waiting.txt"}, std::nullopt);  // waits in its queue

  // No window knows the alias by its text: the front window takes it and its job rebases it.
  first.acceptLaunchRequest({r.root + "/alias/doc.txt"}, instance::Position{r.root + "/alias/doc.txt", 2, 1});
  ASSERT_EQ(first.launchFolders().size(), 1u);
  r.step(first);
  EXPECT_TRUE(first.launchFolders().empty());
  ASSERT_EQ(second.launchFolders().size(), 2u);
  EXPECT_EQ(second.launchFolders().front(), (LaunchTarget{project + "/doc.txt", 2, 1}));
  EXPECT_EQ(second.launchFolders().back().path, project + "/waiting.txt");
  EXPECT_EQ(second.launchReceived(), 2u);
  EXPECT_EQ(r.raised.back(), 1);
  EXPECT_TRUE(first.openDocuments().empty());
}

TEST(LaunchRebase, WithoutAnOwnerTheTargetStaysInThisWindowFirst) {
  RebaseRig r;
  Application& w = r.add();
  w.requeueResolvedLaunch("/x/a.txt", 3, 0);
  w.requeueResolvedLaunch("/x/b.txt", 0, 0);
  ASSERT_EQ(w.launchFolders().size(), 2u);
  EXPECT_EQ(w.launchFolders().front().path, "/x/b.txt");
  EXPECT_EQ(w.launchReceived(), 0u);
  EXPECT_EQ(r.raised, (std::vector<int>{0, 0}));
}

}  // namespace
}  // namespace pelko
