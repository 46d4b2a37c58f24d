// Replace in files while folders on the way are links or are swapped for links: nothing outside
// the searched folder is ever rewritten, and a refused replace leaves the file as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/beneath.h"
#include "base/file.h"
#include "oskel/search/search.h"
#include "oskel/search/search_internal.h"
#include "support/link_race_posix.h"
#include "support/temp_dir.h"

namespace oskel::search {
namespace {

constexpr char kText[] = "one foo\n";

Options query() {
  Options o;
  o.Query = "foo";
  o.MatchCase = true;
  return o;
}

File searched(const std::string& folder, const std::string& rel) {
  auto [res, err] = search::Run({}, folder, {}, query());
  EXPECT_FALSE(err) << err->Message();
  for (const File& f : res.Files) {
    if (f.Rel == rel) return f;
  }
  ADD_FAILURE() << "no matches in " << rel;
  return {};
}

// A searched folder "root" holding sub/a.txt and, beside it, a folder "outside" holding a file of
// the same name and bytes (so that every check on the bytes would pass there too).
struct Tree {
  support::TempDir tmp;
  std::string root = tmp.Join("root");
  std::string outside = tmp.Join("outside");
  std::string inside = tmp.Write("root/sub/a.txt", kText);
  std::string outside_file = tmp.Write("outside/sub/a.txt", kText);
  std::string other_file = tmp.Write("root/other/a.txt", kText);
};

enum class Swap { kLinkOutside, kLinkInside, kFolderInside };

// Moves root/sub to root/sub.real and puts in its place a link to outside/sub, a link to
// root/other, or root/other itself.
void swapSub(const Tree& t, Swap how) {
  ASSERT_EQ(::rename(t.tmp.Join("root/sub").c_str(), t.tmp.Join("root/sub.real").c_str()), 0);
  if (how == Swap::kFolderInside) {
    ASSERT_EQ(::rename(t.tmp.Join("root/other").c_str(), t.tmp.Join("root/sub").c_str()), 0);
    return;
  }
  std::string target = how == Swap::kLinkOutside ? t.tmp.Join("outside/sub") : t.tmp.Join("root/other");
  ASSERT_EQ(::symlink(target.c_str(), t.tmp.Join("root/sub").c_str()), 0);
}

TEST(ReplaceLinks, ALinkOnTheWayIsRefusedAndNothingIsRewritten) {
  struct Case {
    const char* name;
    bool after_checks;  // swapped once the bytes read passed their checks, else before the replace
    Swap how;
    const char* want;  // the start of the refusal; "" for the words on a link
  } cases[] = {
      {"link outside, before", false, Swap::kLinkOutside, "file is outside the current workspace"},
      {"link inside, before", false, Swap::kLinkInside, ""},
      {"link outside, after the checks", true, Swap::kLinkOutside, ""},
      {"link inside, after the checks", true, Swap::kLinkInside, ""},
      {"another folder, after the checks", true, Swap::kFolderInside, "file location changed"},
  };
  for (int n = 0; n < 2 * static_cast<int>(std::size(cases)); ++n) {
    const Case& c = cases[n / 2];
    // Both ways of opening beneath a folder: openat2, and the walk of kernels without it.
    const bool walk = n % 2 == 1;
    base::ForceBeneathWalkForTests(walk);
    SCOPED_TRACE(std::string(c.name) + (walk ? ", walk" : ", openat2"));
    Tree t;
    File f = searched(t.root, "sub/a.txt");
    ASSERT_EQ(f.Path, t.inside);
    const std::string real = t.tmp.Join("root/sub.real/a.txt");
    support::FileState outside = support::fileState(t.outside_file), other = support::fileState(t.other_file),
                       original = support::fileState(t.inside);
    const std::string other_now = c.how == Swap::kFolderInside ? t.inside : t.other_file;
    if (c.after_checks) {
      detail::SetReplaceCheckedHookForTests([&] { swapSub(t, c.how); });
    } else {
      swapSub(t, c.how);
    }
    auto r = ReplaceFile(t.root, "bar", -1, f, query());
    detail::SetReplaceCheckedHookForTests(nullptr);
    base::ForceBeneathWalkForTests(false);
    ASSERT_FALSE(r);
    if (*c.want != '\0') {
      EXPECT_TRUE(r.error().Message().starts_with(c.want)) << r.error().Message();
    } else {
      EXPECT_NE(r.error().Message().find("symbolic link"), std::string::npos) << r.error().Message();
    }
    EXPECT_EQ(support::fileState(t.outside_file), outside);
    EXPECT_EQ(support::fileState(other_now), other);
    EXPECT_EQ(support::fileState(real), original);
    for (const char* d : {"root/sub.real", "root/sub", "outside/sub"}) {
      EXPECT_EQ(support::writeTemporaries(t.tmp.Join(d)), std::vector<std::string>{}) << d;
    }
  }
}

TEST(ReplaceLinks, TheFileItselfAsALinkIsRefused) {
  Tree t;
  File f = searched(t.root, "sub/a.txt");
  ASSERT_EQ(::unlink(t.inside.c_str()), 0);
  ASSERT_EQ(::symlink(t.other_file.c_str(), t.inside.c_str()), 0);
  support::FileState other = support::fileState(t.other_file);
  auto r = ReplaceFile(t.root, "bar", -1, f, query());
  ASSERT_FALSE(r);
  EXPECT_EQ(support::fileState(t.other_file), other);
}

// A second thread keeps swapping root/sub for a link to outside/sub and back while replaces run;
// each replace either rewrites root's file or is refused, and the outside file never changes.
void raceSwaps() {
  Tree t;
  File f = searched(t.root, "sub/a.txt");
  const std::string sub = t.tmp.Join("root/sub"), held = t.tmp.Join("root/sub.held"),
                    link = t.tmp.Join("root/sub.link");
  ASSERT_EQ(::symlink(t.tmp.Join("outside/sub").c_str(), link.c_str()), 0);
  const support::FileState outside = support::fileState(t.outside_file);

  support::LinkSwapper racer(sub, held, link);
  int ok = 0, refused = 0;
  for (int i = 0; i < 400; ++i) {
    // "foo" for "foo": the bytes stay the same, so every try passes the checks on the bytes, and
    // a rewrite shows as a new file (identity and time) at the place it landed.
    auto r = ReplaceFile(t.root, "foo", -1, f, query());
    (r ? ok : refused)++;
  }
  racer.stop();
  ::testing::Test::RecordProperty("replaced", ok);
  ::testing::Test::RecordProperty("refused", refused);
  EXPECT_GT(racer.swaps(), 0);
  EXPECT_EQ(support::fileState(t.outside_file), outside) << ok << " replaced, " << refused << " refused";
  EXPECT_EQ(support::writeTemporaries(t.tmp.Join("outside/sub")), std::vector<std::string>{});
  EXPECT_EQ(support::writeTemporaries(sub), std::vector<std::string>{});

  // Once the folders hold still, the replace goes through to root's own file.
  support::FileState before = support::fileState(t.inside);
  auto r = ReplaceFile(t.root, "foo", -1, f, query());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_NE(support::fileState(t.inside).ino, before.ino);
  EXPECT_EQ(support::fileState(t.outside_file), outside);
}

TEST(ReplaceLinks, AFolderSwappedForALinkDuringReplacesNeverLeadsOutside) { raceSwaps(); }

TEST(ReplaceLinks, AFolderSwappedForALinkNeverLeadsOutsideWhenWalking) {
  base::ForceBeneathWalkForTests(true);
  raceSwaps();
  base::ForceBeneathWalkForTests(false);
}

}  // namespace
}  // namespace oskel::search
