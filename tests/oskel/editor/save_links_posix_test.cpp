// Saves while folders on the way are links or are swapped for links: nothing outside the workspace
// is ever written, a refused save leaves the file as it was, and a folder link the user opened the
// file through that leads inside the workspace still saves to its target.
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/beneath.h"
#include "base/crypto.h"
#include "base/file.h"
#include "oskel/editor/editor.h"
#include "support/link_race_posix.h"
#include "support/temp_dir.h"

namespace oskel::editor {
namespace {

constexpr char kSaveText[] = "one foo\n";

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
    const support::FileState outside = support::fileState(t.outside_file);
    SaveHooks hooks;
    hooks.afterDigestCheck = [&] {
      ASSERT_EQ(::rename(t.tmp.Join("root/sub").c_str(), t.tmp.Join("root/sub.real").c_str()), 0);
      ASSERT_EQ(::symlink(t.tmp.Join("outside/sub").c_str(), t.tmp.Join("root/sub").c_str()), 0);
    };
    auto st = WriteSave(t.request(t.inside, "mine\n"), hooks);
    base::ForceBeneathWalkForTests(false);
    ASSERT_FALSE(st) << walk;
    EXPECT_NE(st.error().Message().find("symbolic link"), std::string::npos) << st.error().Message();
    EXPECT_EQ(support::fileState(t.outside_file), outside) << walk;
    EXPECT_EQ(*base::ReadFile(t.tmp.Join("root/sub.real/a.txt")), kSaveText) << walk;
    for (const char* d : {"root/sub.real", "outside/sub"}) {
      EXPECT_EQ(support::writeTemporaries(t.tmp.Join(d)), std::vector<std::string>{}) << d;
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
  const support::FileState outside = support::fileState(t.outside_file);

  support::LinkSwapper racer(sub, held, link);
  int ok = 0, refused = 0;
  for (int i = 0; i < 400; ++i) {
    // The same bytes again: every try passes the digest check wherever it reads, and a write shows
    // as a new file (identity and time) at the place it landed.
    (WriteSave(t.request(t.inside, kSaveText)) ? ok : refused)++;
  }
  racer.stop();
  EXPECT_GT(racer.swaps(), 0);
  EXPECT_EQ(support::fileState(t.outside_file), outside) << ok << " saved, " << refused << " refused";
  EXPECT_EQ(support::writeTemporaries(t.tmp.Join("outside/sub")), std::vector<std::string>{});
  EXPECT_EQ(support::writeTemporaries(sub), std::vector<std::string>{});

  // Once the folders hold still, the save goes through to root's own file.
  support::FileState before = support::fileState(t.inside);
  auto st = WriteSave(t.request(t.inside, kSaveText));
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_NE(support::fileState(t.inside).ino, before.ino);
  EXPECT_EQ(support::fileState(t.outside_file), outside);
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
    const support::FileState target = support::fileState(c.watched);
    auto st = WriteSave(t.request(c.path, "mine\n"));
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Message(), c.want) << c.name;
    EXPECT_EQ(support::fileState(c.watched), target) << c.name;
    EXPECT_EQ(base::Lstat(t.tmp.Join(c.link))->type, base::FileType::kSymlink) << c.name;
  }
}

}  // namespace
}  // namespace oskel::editor
