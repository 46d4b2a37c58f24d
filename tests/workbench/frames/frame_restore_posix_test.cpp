// Bringing saved frame records back as logical windows at start-up, and splitting a window's
// start-up projects into one window per owner group.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

#include "base/file.h"
#include "base/json.h"
#include "group_fixture.h"
#include "support/git_repo.h"

namespace pelko {
namespace {

using testing::FrameRig;

oskel::settings::NativeFrame frameRecord(int64_t id, std::vector<std::string> projects, std::string active,
                                         int64_t host = 0) {
  oskel::settings::NativeFrame f;
  f.Id = id;
  f.HostId = host;
  f.Projects = std::move(projects);
  f.ActiveProject = std::move(active);
  return f;
}

TEST(FrameRestore, RecordsBecomeWindowsInRecordOrder) {
  FrameRig r;
  std::string a = r.folder("a"), b = r.folder("b"), c = r.folder("c"), s = r.folder("start");
  Application& first = r.make();
  first.addProject(s);
  r.st().NativeFrames = {frameRecord(4, {a, b}, b, 9), frameRecord(2, {c, a}, c), frameRecord(7, {}, "")};
  ASSERT_TRUE(r.group->restoreNativeFrames(first, ""));
  ASSERT_EQ(r.group->windows.size(), 3u);
  Application& w2 = *r.group->windows[1];
  Application& w3 = *r.group->windows[2];
  EXPECT_EQ(first.frames().nativeFrameID(), 4);
  EXPECT_EQ(first.frames().nativeHostID(), 9);
  // The start-up project no record took joins the first window.
  EXPECT_EQ(first.projects(), (std::vector<std::string>{a, b, s}));
  EXPECT_EQ(first.project(), b);
  EXPECT_TRUE(first.frames().restoredProjects().contains(s));
  EXPECT_EQ(w2.frames().nativeFrameID(), 2);
  EXPECT_EQ(w2.frames().nativeHostID(), 2);
  EXPECT_EQ(w2.projects(), std::vector<std::string>{c});  // a was taken by the first record
  EXPECT_EQ(w3.projects(), std::vector<std::string>{});   // an empty record is still a window
  EXPECT_FALSE(r.group->restoring);

  // Once restored there is nothing more to restore.
  EXPECT_FALSE(r.group->restoreNativeFrames(first, ""));
}

TEST(FrameRestore, TheRepoFolderGoesToItsOwnerWhichComesToTheFront) {
  FrameRig r;
  std::string a = r.folder("a"), c = r.folder("c");
  Application& first = r.make();
  r.st().NativeFrames = {frameRecord(1, {a}, a), frameRecord(2, {c}, c)};
  ASSERT_TRUE(r.group->restoreNativeFrames(first, c));
  Application* owner = r.group->windows.front();
  EXPECT_NE(owner, &first);
  EXPECT_EQ(owner->project(), c);
  EXPECT_TRUE(owner->showFiles());
  EXPECT_EQ(r.group->seed, owner);
}

TEST(FrameRestore, NoSavedRecordsKeepsTheStartUpProjects) {
  FrameRig r;
  Application& first = r.make();
  first.addProject(r.folder("s"));
  EXPECT_FALSE(r.group->restoreNativeFrames(first, ""));
  EXPECT_EQ(r.group->windows.size(), 1u);
  EXPECT_EQ(first.projects().size(), 1u);
}

TEST(FrameRestore, SplitKeepsASessionWorktreeWithItsProject) {
  FrameRig r;
  support::GitRepo repo;
  repo.Init().Write("a.txt", "one\n").CommitAll("base");
  std::string A = support::RealPath(repo.Dir());
  std::string B = r.folder("b");
  auto s = r.store->Create(A, "task");
  ASSERT_TRUE(s) << s.error().Message();
  std::string W = (*s)->Dir;
  Application& w = r.make();
  w.addProject(A);
  w.addProject(B);
  w.addProject(W);
  w.sessionViewList().push_back(std::make_shared<SessionView>());
  w.sessionViewList().back()->data = *s;
  w.setProjects(w.projects(), B);  // B active: its group stays in this window
  ASSERT_TRUE(r.group->splitStartupProjects());
  ASSERT_EQ(r.group->windows.size(), 2u);
  Application& n = *r.group->windows[1];
  EXPECT_EQ(w.projects(), std::vector<std::string>{B});
  EXPECT_EQ(w.project(), B);
  EXPECT_EQ(n.projects(), (std::vector<std::string>{A, W}));
  EXPECT_EQ(n.project(), A);
  ASSERT_EQ(n.sessionViews().size(), 1u);  // the session follows its project
  EXPECT_TRUE(w.sessionViews().empty());
  EXPECT_EQ(n.frames().nativeHostID(), w.frames().nativeHostID());
  EXPECT_FALSE(r.group->restoring);
  // Once a window has a frame, nothing is split any more.
  r.group->createNativeWindow(w);
  EXPECT_FALSE(r.group->splitStartupProjects());
}

// The writes of one file name in a folder, seen through inotify: a finished write in place or a
// rename onto the name.
class NameWrites {
 public:
  NameWrites(const std::string& dir, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO), 0) << std::strerror(errno);
  }
  ~NameWrites() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The writes since the last call (the events are queued by the kernel as the writes end).
  int take() {
    int n = 0;
    alignas(inotify_event) char buf[8192];
    for (;;) {
      ssize_t got = ::read(fd_, buf, sizeof buf);
      if (got <= 0) return n;
      for (ssize_t off = 0; off < got;) {
        auto* ev = reinterpret_cast<inotify_event*>(buf + off);
        if (ev->len > 0 && name_ == ev->name) ++n;
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }

 private:
  std::string name_;
  int fd_ = -1;
};

TEST(FrameRestore, StartingManyRestoredWindowsWritesTheStateOnce) {
  // Each window's frame used to keep the records on its own, so N restored windows rewrote the
  // state file N times, each time longer. The start-up keeps them once, with every window.
  FrameRig r;
  Application& first = r.make();
  std::vector<oskel::settings::NativeFrame> records;
  // Four saved frames of three projects each: the projects are split into a window each, and
  // the new windows take frame ids and hosts as their frames are made.
  for (int i = 1; i <= 4; ++i) {
    std::vector<std::string> projects;
    for (int p = 0; p < 3; ++p)
      projects.push_back(r.folder("f" + std::to_string(i) + "-p" + std::to_string(p)));
    records.push_back(frameRecord(i, projects, projects[0], i));
  }
  r.st().NativeFrames = records;
  ASSERT_TRUE(r.group->restoreNativeFrames(first, ""));
  r.group->splitStartupProjects();
  ASSERT_EQ(r.group->windows.size(), 12u);
  NameWrites writes(r.state, "state.json");
  std::vector<Application*> shown;
  r.group->createNativeWindows([&](Application& w) { shown.push_back(&w); });
  EXPECT_EQ(writes.take(), 1);
  // Last in group order first, so the first window ends in front; every one has its frame.
  ASSERT_EQ(shown.size(), 12u);
  EXPECT_EQ(shown.front(), r.group->windows.back());
  EXPECT_EQ(shown.back(), r.group->windows.front());
  for (Application* w : r.group->windows) EXPECT_NE(w->frames().nativeFrame(), nullptr);
  // The file holds the twelve records in group order.
  auto text = base::ReadFile(r.state + "/state.json");
  ASSERT_TRUE(text) << text.error().Message();
  auto json = base::Json::parse(*text);
  ASSERT_TRUE(json.contains("pelkoNativeFrames"));
  const auto& saved = json["pelkoNativeFrames"];
  ASSERT_EQ(saved.size(), 12u);
  for (size_t i = 0; i < saved.size(); ++i)
    EXPECT_EQ(saved[i]["id"].get<int64_t>(), r.group->windows[i]->frames().nativeFrameID()) << i;
  // Nothing changed since: keeping again writes nothing.
  r.group->keepNativeFrames();
  EXPECT_EQ(writes.take(), 0);
}

}  // namespace
}  // namespace pelko
