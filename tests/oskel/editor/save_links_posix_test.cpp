// Saves while folders on the way are links or are swapped for links: nothing outside the workspace
// is ever written, a refused save leaves the file as it was, and a folder link the user opened the
// file through that leads inside the workspace still saves to its target.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/beneath.h"
#include "base/crypto.h"
#include "base/file.h"
#include "oskel/editor/editor.h"
#include "support/temp_dir.h"

namespace oskel::editor {
namespace {

constexpr char kSaveText[] = "one foo\n";

// What a write of the file at `path` would change: its bytes, its identity or its time.
struct SavedState {
  std::string data;
  ino_t ino = 0;
  int64_t mtime_ns = 0;
  bool operator==(const SavedState&) const = default;
};

SavedState savedState(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  auto data = base::ReadFile(path);
  EXPECT_TRUE(data) << path;
  return SavedState{data ? *data : "", st.st_ino,
                    static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Names in `folder` that a save left behind as temporaries.
std::vector<std::string> saveTemporaries(const std::string& folder) {
  std::vector<std::string> out;
  auto list = base::ReadDir(folder);
  if (!list) return out;
  for (const auto& e : *list) {
    if (e.name.find(".oskel-") != std::string::npos) out.push_back(e.name);
  }
  return out;
}

// A workspace "root" holding sub/a.txt and other/a.txt, and beside it a folder "outside" holding a
// file of the same name and bytes (so that every check on the bytes would pass there too).
struct SaveTree {
  support::TempDir tmp;
  std::string root = support::RealPath(tmp.Path()) + "/root";
  std::string inside = tmp.Write("root/sub/a.txt", kSaveText);
  std::string outside_file = tmp.Write("outside/sub/a.txt", kSaveText);
  std::string other_file = tmp.Write("root/other/a.txt", kSaveText);

  SaveRequest request(const std::string& path, const std::string& data) const {
    SaveRequest r;
    r.Root = root;
    r.Path = path;
    r.Data = data;
    r.Expected = base::Sha256Hex(kSaveText);
    return r;
  }
};

TEST(SaveLinks, AFolderSwappedForALinkAfterTheChecksIsRefused) {
  for (bool walk : {false, true}) {
    // Both ways of opening beneath a folder: openat2, and the walk of kernels without it.
    base::ForceBeneathWalkForTests(walk);
    SaveTree t;
    const SavedState outside = savedState(t.outside_file);
    SaveHooks hooks;
    hooks.afterDigestCheck = [&] {
      ASSERT_EQ(::rename(t.tmp.Join("root/sub").c_str(), t.tmp.Join("root/sub.real").c_str()), 0);
      ASSERT_EQ(::symlink(t.tmp.Join("outside/sub").c_str(), t.tmp.Join("root/sub").c_str()), 0);
    };
    auto st = WriteSave(t.request(t.inside, "mine\n"), hooks);
    base::ForceBeneathWalkForTests(false);
    ASSERT_FALSE(st) << walk;
    EXPECT_NE(st.error().Message().find("symbolic link"), std::string::npos) << st.error().Message();
    EXPECT_EQ(savedState(t.outside_file), outside) << walk;
    EXPECT_EQ(*base::ReadFile(t.tmp.Join("root/sub.real/a.txt")), kSaveText) << walk;
    for (const char* d : {"root/sub.real", "outside/sub"}) {
      EXPECT_EQ(saveTemporaries(t.tmp.Join(d)), std::vector<std::string>{}) << d;
    }
  }
}

// A second thread keeps swapping root/sub for a link to outside/sub and back while saves run;
// each save either writes root's file or is refused, and the outside file never changes.
TEST(SaveLinks, AFolderSwappedForALinkDuringSavesNeverLeadsOutside) {
  SaveTree t;
  const std::string sub = t.tmp.Join("root/sub"), held = t.tmp.Join("root/sub.held"),
                    link = t.tmp.Join("root/sub.link");
  ASSERT_EQ(::symlink(t.tmp.Join("outside/sub").c_str(), link.c_str()), 0);
  const SavedState outside = savedState(t.outside_file);

  std::atomic<bool> stop{false};
  std::atomic<int64_t> swaps{0};
  std::thread racer([&] {
    while (!stop.load()) {
      // The folder leaves, the link takes its name, then both go back: every step is one rename.
      if (::rename(sub.c_str(), held.c_str()) != 0) break;
      if (::rename(link.c_str(), sub.c_str()) != 0) break;
      if (::rename(sub.c_str(), link.c_str()) != 0) break;
      if (::rename(held.c_str(), sub.c_str()) != 0) break;
      swaps.fetch_add(1);
    }
  });
  int ok = 0, refused = 0;
  for (int i = 0; i < 400; ++i) {
    // The same bytes again: every try passes the digest check wherever it reads, and a write shows
    // as a new file (identity and time) at the place it landed.
    (WriteSave(t.request(t.inside, kSaveText)) ? ok : refused)++;
  }
  stop.store(true);
  racer.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_EQ(savedState(t.outside_file), outside) << ok << " saved, " << refused << " refused";
  EXPECT_EQ(saveTemporaries(t.tmp.Join("outside/sub")), std::vector<std::string>{});
  EXPECT_EQ(saveTemporaries(sub), std::vector<std::string>{});

  // Once the folders hold still, the save goes through to root's own file.
  SavedState before = savedState(t.inside);
  auto st = WriteSave(t.request(t.inside, kSaveText));
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_NE(savedState(t.inside).ino, before.ino);
  EXPECT_EQ(savedState(t.outside_file), outside);
}

TEST(SaveLinks, LinksTheUserOpenedThrough) {
  // A folder link inside the workspace that leads inside it: the save writes its target, and the
  // link stays a link.
  {
    SaveTree t;
    ASSERT_EQ(::symlink(t.tmp.Join("root/other").c_str(), t.tmp.Join("root/via").c_str()), 0);
    auto st = WriteSave(t.request(t.root + "/via/a.txt", "through the link\n"));
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(*base::ReadFile(t.other_file), "through the link\n");
    EXPECT_EQ(base::Lstat(t.tmp.Join("root/via"))->type, base::FileType::kSymlink);
  }
  // A folder link that leads outside the workspace, and the file itself a link (to a file inside
  // or outside): refused as before, nothing written.
  struct Case {
    const char* name;
    std::string link, target, path;
    const char* want;
    std::string watched;  // the file that must not change
  };
  SaveTree t;
  ASSERT_EQ(::unlink(t.inside.c_str()), 0);
  const Case cases[] = {
      {"folder link outside", "root/out", t.tmp.Join("outside/sub"), t.root + "/out/a.txt",
       "file is outside the current workspace", t.outside_file},
      {"file link inside", "root/sub/a.txt", t.other_file, t.inside, "only regular files can be edited",
       t.other_file},
      {"file link outside", "root/sub/b.txt", t.outside_file, t.root + "/sub/b.txt",
       "file is outside the current workspace", t.outside_file},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::symlink(c.target.c_str(), t.tmp.Join(c.link).c_str()), 0) << c.name;
    const SavedState target = savedState(c.watched);
    auto st = WriteSave(t.request(c.path, "mine\n"));
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Message(), c.want) << c.name;
    EXPECT_EQ(savedState(c.watched), target) << c.name;
    EXPECT_EQ(base::Lstat(t.tmp.Join(c.link))->type, base::FileType::kSymlink) << c.name;
  }
}

}  // namespace
}  // namespace oskel::editor
