// Review layers and the session diff text of a real session.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "workspace/store.h"

namespace workspace {
namespace {

using oskel::review::Input;

class LayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::move(*Store::New(state.Join("state")));
    repo.Init()
        .Write("a.txt", "one\ntwo\n")
        .Write("gone.txt", "bye\n")
        .Write("st.txt", "s\n")
        .Write(".gitignore", "*.log\n")
        .CommitAll("first");
    auto s = store->Create(repo.Dir(), "task");
    ASSERT_TRUE(s) << s.error().Message();
    ses = *s;
  }
  void write(const std::string& rel, std::string_view data) {
    ASSERT_TRUE(base::MakeDirAll(base::filepath::Dir(ses->Dir + "/" + rel)));
    ASSERT_TRUE(base::WriteFile(ses->Dir + "/" + rel, data));
  }
  std::string git(std::vector<std::string> args) { return repo.GitIn(ses->Dir, std::move(args)); }
  const Input* find(const std::vector<Input>& list, const std::string& path) {
    for (const Input& in : list) {
      if (in.Path == path) return &in;
    }
    return nullptr;
  }

  support::TempDir state{"pelko-layers-*"};
  support::GitRepo repo;
  std::unique_ptr<Store> store;
  std::shared_ptr<Session> ses;
};

TEST_F(LayersTest, NoChanges) {
  auto l = store->ReadLayers(*ses);
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_EQ(l->diff, "No changes in this session.");
  ASSERT_EQ(l->layers.size(), 3u);
  for (const auto& [name, list] : l->layers) EXPECT_TRUE(list.empty()) << name;
  auto again = store->ReadLayers(*ses);
  EXPECT_EQ(again->key, l->key);
  // What a caller shows of a fresh session before git is asked is this very reading.
  Layers unchanged = Store::UnchangedLayers();
  EXPECT_EQ(unchanged.diff, l->diff);
  EXPECT_EQ(unchanged.key, l->key);
  EXPECT_EQ(unchanged.layers.size(), l->layers.size());
  for (const auto& [name, list] : unchanged.layers) {
    EXPECT_TRUE(l->layers.contains(name)) << name;
    EXPECT_TRUE(list.empty()) << name;
  }
  // One changed file makes the real reading differ from it.
  write("a.txt", "changed\n");
  auto changed = store->ReadLayers(*ses);
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->key, unchanged.key);
  EXPECT_NE(changed->diff, unchanged.diff);
}

TEST_F(LayersTest, ThreeLayersWithNotes) {
  write("a.txt", "one\r\nTWO\r\n");
  ASSERT_TRUE(base::Remove(ses->Dir + "/gone.txt"));
  write("new.txt", "l1\nl2\nl3\nl4\nl5\n");
  write("bin.dat", std::string("a\0b", 3));
  write("x.log", "ignored");
  write("st.txt", "staged\n");
  git({"add", "st.txt"});
  write("st.txt", "staged\nand more\n");
  ASSERT_TRUE(base::Symlink("a.txt", ses->Dir + "/link"));

  auto l = store->ReadLayers(*ses);
  ASSERT_TRUE(l) << l.error().Message();
  const auto& session = l->layers.at("Session");
  std::vector<std::string> paths;
  for (const Input& in : session) paths.push_back(in.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "bin.dat", "gone.txt", "link", "new.txt", "st.txt"}));
  EXPECT_EQ(*find(session, "a.txt"), (Input{"a.txt", "one\ntwo\n", "one\nTWO\n", "", true, true, ""}));
  EXPECT_EQ(*find(session, "gone.txt"), (Input{"gone.txt", "bye\n", "", "", true, false, ""}));
  EXPECT_EQ(*find(session, "bin.dat"),
            (Input{"bin.dat", "", "", "Binary or non-UTF-8 file; text preview omitted", false, true, ""}));
  EXPECT_EQ(find(session, "link")->New, "a.txt");
  EXPECT_EQ(find(session, "new.txt")->New, "l1\nl2\nl3\nl4\nl5\n");

  const auto& staged = l->layers.at("Staged");
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(staged[0], (Input{"st.txt", "s\n", "staged\n", "", true, true, ""}));
  const auto& unstaged = l->layers.at("Unstaged");
  EXPECT_EQ(*find(unstaged, "st.txt"),
            (Input{"st.txt", "staged\n", "staged\nand more\n", "", true, true, ""}));
  EXPECT_EQ(*find(unstaged, "bin.dat"),
            (Input{"bin.dat", "", "", "Binary or non-UTF-8 file", false, true, ""}));
  EXPECT_EQ(*find(unstaged, "gone.txt"), (Input{"gone.txt", "bye\n", "", "", true, false, ""}));
  EXPECT_EQ(find(unstaged, "x.log"), nullptr);

  // The diff text: git's stat and patch, then every untracked file.
  EXPECT_NE(l->diff.find("a.txt"), std::string::npos);
  EXPECT_NE(l->diff.find("-two\n"), std::string::npos);
  EXPECT_NE(l->diff.find("\n+++ New file: new.txt\n+l1\n+l2\n+l3\n+l4\n+l5\n+\n"), std::string::npos)
      << l->diff;
  EXPECT_NE(l->diff.find("\n+++ New file: bin.dat\n[binary file]\n"), std::string::npos);
  EXPECT_NE(l->diff.find("\n+++ New file: link\n+a.txt\n"), std::string::npos);

  std::string key = l->key;
  EXPECT_EQ(store->ReadLayers(*ses)->key, key);
  write("new.txt", "l1\nchanged\n");
  EXPECT_NE(store->ReadLayers(*ses)->key, key);
  auto review = store->ReadReview(*ses);
  ASSERT_TRUE(review);
  EXPECT_EQ(review->layers.size(), 1u);
  EXPECT_EQ(review->key.size(), 64u);
  EXPECT_EQ(*store->ReadDiff(*ses), review->diff);
}

TEST_F(LayersTest, Limits) {
  write("exact.txt", std::string(2 << 20, 'x'));
  write("over.txt", std::string((2 << 20) + 1, 'x'));
  std::string manyLines(20001, '\n');
  write("lines.txt", manyLines);
  write("ok-lines.txt", std::string(20000, '\n'));
  write("bad-utf8.txt", "\xff\xfe");
  auto l = store->ReadLayers(*ses);
  ASSERT_TRUE(l) << l.error().Message();
  const auto& s = l->layers.at("Session");
  EXPECT_EQ(find(s, "exact.txt")->New.size(), size_t(2 << 20));
  EXPECT_EQ(find(s, "over.txt")->Note, "File exceeds 2 MiB text preview limit");
  EXPECT_EQ(find(s, "lines.txt")->Note, "File exceeds 20,000-line preview limit");
  EXPECT_EQ(find(s, "ok-lines.txt")->Note, "");
  EXPECT_EQ(find(s, "bad-utf8.txt")->Note, "Binary or non-UTF-8 file; text preview omitted");
  const auto& u = l->layers.at("Unstaged");
  EXPECT_EQ(find(u, "exact.txt")->Note, "");
  EXPECT_EQ(find(u, "over.txt")->Note, "File exceeds 2 MiB text preview limit");
  EXPECT_EQ(find(u, "lines.txt")->Note, "File exceeds 20,000-line preview limit");
  EXPECT_EQ(find(u, "bad-utf8.txt")->Note, "Binary or non-UTF-8 file");
  // Untracked files above 1 MiB are omitted from the diff text.
  EXPECT_NE(l->diff.find("\n+++ New file: exact.txt\n[preview omitted]\n"), std::string::npos);
}

TEST_F(LayersTest, EightMebibytesPerLayer) {
  // Five files of 1.9 MiB: the fifth would pass 8 MiB, a later small one still fits.
  for (int i = 0; i < 5; ++i) write("f" + std::to_string(i), std::string(1900 << 10, 'a' + i));
  write("g-small", "small\n");
  auto l = store->ReadLayers(*ses);
  ASSERT_TRUE(l) << l.error().Message();
  const auto& s = l->layers.at("Session");
  EXPECT_EQ(find(s, "f3")->Note, "");
  EXPECT_EQ(*find(s, "f4"),
            (Input{"f4", "", "", "Session text preview exceeds 8 MiB limit", false, true, ""}));
  EXPECT_EQ(find(s, "g-small")->New, "small\n");
  const auto& u = l->layers.at("Unstaged");
  EXPECT_EQ(find(u, "f4")->Note, "Layer exceeds 8 MiB text preview limit");
  EXPECT_EQ(find(u, "g-small")->New, "small\n");
}

TEST_F(LayersTest, TwoThousandFilesThenSentinel) {
  for (int i = 0; i < 2001; ++i) write(fmt::format("m/{:04}", i), "x");
  auto l = store->ReadLayers(*ses);
  ASSERT_TRUE(l) << l.error().Message();
  const auto& s = l->layers.at("Session");
  ASSERT_EQ(s.size(), 2001u);
  EXPECT_EQ(s.back(), (Input{"[preview limit]", "", "",
                             "More than 2000 changed files; remaining files omitted", false, false, ""}));
  EXPECT_EQ(s[1999].Path, "m/1999");
  const auto& u = l->layers.at("Unstaged");
  ASSERT_EQ(u.size(), 2001u);
  EXPECT_EQ(u.back().Note, "Remaining changed files omitted");
}

TEST_F(LayersTest, SidesFromGitOverLimitAndOddNames) {
  write("big.txt", std::string((2 << 20) + 1, 'b'));
  write("line\nbreak.txt", "odd\n");
  write("space name.txt", "s\n");
  git({"add", "big.txt", "line\nbreak.txt", "space name.txt"});
  write("space name.txt", "s2\n");
  auto l = store->ReadLayers(*ses);
  ASSERT_TRUE(l) << l.error().Message();
  const auto& st = l->layers.at("Staged");
  ASSERT_EQ(st.size(), 3u);
  EXPECT_EQ(*find(st, "big.txt"),
            (Input{"big.txt", "", "", "Git version exceeds 2 MiB preview limit", false, true, ""}));
  EXPECT_EQ(*find(st, "line\nbreak.txt"), (Input{"line\nbreak.txt", "", "odd\n", "", false, true, ""}));
  EXPECT_EQ(*find(st, "space name.txt"), (Input{"space name.txt", "", "s\n", "", false, true, ""}));
  const auto& u = l->layers.at("Unstaged");
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0], (Input{"space name.txt", "s\n", "s2\n", "", true, true, ""}));
}

TEST_F(LayersTest, RefusedPathBecomesNote) {
  // A tracked folder replaced by a link: its files are listed by git, refused by the path check.
  repo.Write("d/in.txt", "in\n");
  write("d/in.txt", "in\n");
  git({"add", "d/in.txt"});
  git({"commit", "-qm", "d"});
  ASSERT_TRUE(base::RemoveAll(ses->Dir + "/d"));
  ASSERT_TRUE(base::Symlink(repo.Dir(), ses->Dir + "/d"));
  write("fine.txt", "fine\n");
  auto l = store->ReadLayers(*ses);
  ASSERT_TRUE(l) << l.error().Message();
  const auto& u = l->layers.at("Unstaged");
  ASSERT_NE(find(u, "d/in.txt"), nullptr);
  EXPECT_EQ(find(u, "d/in.txt")->Note, "symlink parent refused");
  EXPECT_EQ(find(u, "fine.txt")->New, "fine\n");
}

// The files each layer lists come from one "git status" where it can tell them exactly; in every
// state of the index and work tree they are the files git's own listings name: the Session layer
// "git diff <base>" and the untracked files, Unstaged "git diff" and the untracked files, Staged
// "git diff --cached HEAD"; the diff text holds git's patch against the base and shows every
// untracked file.
TEST_F(LayersTest, LayerFilesMatchGitsListings) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"work tree edit", [this] { write("a.txt", "edited\n"); }},
      {"staged edit",
       [this] {
         write("a.txt", "staged\n");
         git({"add", "a.txt"});
       }},
      {"staged, then the work tree back at HEAD",
       [this] {
         write("a.txt", "staged\n");
         git({"add", "a.txt"});
         write("a.txt", "one\ntwo\n");
       }},
      {"staged, then edited again",
       [this] {
         write("st.txt", "first\n");
         git({"add", "st.txt"});
         write("st.txt", "second\n");
       }},
      {"removed from the index only",
       [this] {
         git({"rm", "-q", "--cached", "gone.txt"});
       }},
      {"added with intent",
       [this] {
         write("later.txt", "later\n");
         git({"add", "-N", "later.txt"});
       }},
      {"renamed in the index",
       [this] {
         git({"mv", "st.txt", "moved.txt"});
       }},
      {"a commit past the base",
       [this] {
         write("a.txt", "committed\n");
         git({"commit", "-qam", "agent"});
         write("st.txt", "after\n");
       }},
      {"a conflict",
       [this] {
         write("a.txt", "theirs\n");
         git({"commit", "-qam", "theirs"});
         std::string theirs(base::TrimSpace(git({"rev-parse", "HEAD"})));
         git({"reset", "-q", "--hard", "HEAD~1"});
         write("a.txt", "ours\n");
         git({"commit", "-qam", "ours"});
         (void)repo.Run({"cherry-pick", theirs}, ses->Dir);
       }},
      {"odd names",
       [this] {
         write("space name.txt", "s\n");
         write("line\nbreak.txt", "n\n");
         write("\xc3\xa9t\xc3\xa9/caf\xc3\xa9.txt", "u\n");
         write("x.log", "ignored\n");
         write("a.txt", "edited\n");
       }},
  };
  const std::string_view nul("\0", 1);
  auto listed = [&](const std::string& out) {
    std::vector<std::string> v;
    for (std::string& n : base::Split(out, nul)) {
      if (!n.empty()) v.push_back(std::move(n));
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  auto paths = [](const std::vector<Input>& list) {
    std::vector<std::string> v;
    for (const Input& in : list) v.push_back(in.Path);
    return v;
  };
  auto join = [&](std::string a, const std::string& b) { return listed(a + std::string(nul) + b); };
  for (const Case& c : cases) {
    auto made = store->Create(repo.Dir(), c.name);
    ASSERT_TRUE(made) << made.error().Message();
    ses = *made;
    c.make();
    auto l = store->ReadLayers(*ses);
    ASSERT_TRUE(l) << c.name << ": " << l.error().Message();
    const std::vector<std::string> dashes = {"diff", "--no-renames", "--name-only", "-z"};
    auto diffNames = [&](std::vector<std::string> more) {
      std::vector<std::string> args = dashes;
      args.insert(args.end(), more.begin(), more.end());
      return git(args);
    };
    std::string others = git({"ls-files", "--others", "--exclude-standard", "-z"});
    EXPECT_EQ(paths(l->layers.at("Session")), join(diffNames({ses->Base.Head, "--"}), others)) << c.name;
    EXPECT_EQ(paths(l->layers.at("Unstaged")), join(diffNames({"--"}), others)) << c.name;
    EXPECT_EQ(paths(l->layers.at("Staged")), listed(diffNames({"--cached", "HEAD", "--"}))) << c.name;
    // The diff text begins with git's stat and patch of the whole work tree against the base.
    std::string patch = git({"-c", "core.quotepath=false", "diff", "--no-ext-diff", "--no-textconv",
                             "--no-color", "--patch-with-stat", ses->Base.Head, "--"});
    if (patch.empty() && others.empty()) {
      EXPECT_EQ(l->diff, "No changes in this session.") << c.name;
    } else {
      EXPECT_TRUE(l->diff.starts_with(patch.empty() ? "\n" : patch)) << c.name << "\n" << l->diff;
    }
    std::vector<std::string> shown;
    for (size_t at = l->diff.find("+++ New file: "); at != std::string::npos;
         at = l->diff.find("+++ New file: ", at + 1)) {
      size_t from = at + 14;
      // A name may hold a line break: the untracked names are matched by what follows them.
      size_t end = l->diff.find("\n", from);
      std::string name = l->diff.substr(from, end - from);
      if (name == "line") name = "line\nbreak.txt";
      shown.push_back(name);
    }
    EXPECT_EQ(shown, listed(others)) << c.name;
  }
}

// A reading told which paths changed since the one before takes its untracked files from that
// reading where the paths tell them, and lists them through git where they do not; either way it
// equals a reading that lists everything.
TEST_F(LayersTest, UntrackedFilesFollowTheChangedPaths) {
  write("keep.txt", "k\n");
  write("new.txt", "n\n");
  LayersBasis basis;
  auto first = store->ReadLayers(*ses, {}, basis, nullptr);
  ASSERT_TRUE(first) << first.error().Message();
  ASSERT_TRUE(basis.valid);
  EXPECT_EQ(basis.untracked, (std::vector<std::string>{"keep.txt", "new.txt"}));

  struct Step {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> changed;  // relative to the session folder
    std::vector<std::string> untracked;
  };
  const Step steps[] = {
      {"tracked file edited", [this] { write("a.txt", "edited\n"); }, {"a.txt"}, {"keep.txt", "new.txt"}},
      {"untracked file edited", [this] { write("keep.txt", "k2\n"); }, {"keep.txt"}, {"keep.txt", "new.txt"}},
      {"untracked file removed",
       [this] { ASSERT_TRUE(base::Remove(ses->Dir + "/new.txt")); },
       {"new.txt"},
       {"keep.txt"}},
      {"tracked file removed",
       [this] { ASSERT_TRUE(base::Remove(ses->Dir + "/gone.txt")); },
       {"gone.txt"},
       {"keep.txt"}},
      {"ignored file made", [this] { write("x.log", "log\n"); }, {"x.log"}, {"keep.txt"}},
      {"new file made", [this] { write("fresh.txt", "f\n"); }, {"fresh.txt"}, {"fresh.txt", "keep.txt"}},
      {"file made in a new folder",
       [this] { write("sub/f.txt", "f\n"); },
       {"sub"},
       {"fresh.txt", "keep.txt", "sub/f.txt"}},
      // Only the folder's own event: its untracked file must not stay listed.
      {"folder with an untracked file removed",
       [this] { ASSERT_TRUE(base::RemoveAll(ses->Dir + "/sub")); },
       {"sub"},
       {"fresh.txt", "keep.txt"}},
      {"ignore rules changed",
       [this] { write(".gitignore", "*.log\nfresh.txt\n"); },
       {".gitignore"},
       {"keep.txt"}},
      // A change it cannot place: the files are listed again, and one made unnamed is found.
      {"a path outside the folder",
       [this] { write("other.txt", "o\n"); },
       {"../elsewhere.txt"},
       {"keep.txt", "other.txt"}},
  };
  // Makes the step's change, then a reading told its paths, equal to one told nothing.
  auto run = [&](const Step& step) {
    step.make();
    std::vector<std::string> changed;
    for (const std::string& rel : step.changed)
      changed.push_back(base::filepath::Clean(ses->Dir + "/" + rel));
    auto told = store->ReadLayers(*ses, {}, basis, &changed);
    ASSERT_TRUE(told) << step.name << ": " << told.error().Message();
    auto whole = store->ReadLayers(*ses);
    ASSERT_TRUE(whole) << step.name;
    EXPECT_EQ(told->diff, whole->diff) << step.name;
    EXPECT_EQ(told->key, whole->key) << step.name;
    ASSERT_TRUE(basis.valid) << step.name;
    EXPECT_EQ(basis.untracked, step.untracked) << step.name;
  };
  for (const Step& step : steps) run(step);

  // A reading with nothing staged and HEAD at the base reads the tracked diff and the unstaged
  // files from one diff of the work tree against the index; it equals a whole reading through
  // edits, removals, a symbolic link and a mode change, and so does the reading after a staged
  // edit or a moved HEAD, which another index file or HEAD keeps from that path.
  ASSERT_TRUE(basis.indexAtBase);
  const Step more[] = {
      {"tracked files edited",
       [this] {
         write("a.txt", "plain edit\n");
         write("st.txt", "s2\n");
       },
       {"a.txt", "st.txt"},
       {"keep.txt", "other.txt"}},
      {"tracked edit undone", [this] { write("st.txt", "s\n"); }, {"st.txt"}, {"keep.txt", "other.txt"}},
      {"link made",
       [this] { ASSERT_TRUE(base::Symlink("a.txt", ses->Dir + "/link")); },
       {"link"},
       {"keep.txt", "link", "other.txt"}},
      {"mode changed",
       [this] { ASSERT_TRUE(base::Chmod(ses->Dir + "/a.txt", 0755)); },
       {"a.txt"},
       {"keep.txt", "link", "other.txt"}},
      {"edit staged",
       [this] {
         write("st.txt", "staged\n");
         git({"add", "st.txt"});
       },
       {"st.txt"},
       {"keep.txt", "link", "other.txt"}},
      {"staged edit committed: HEAD moves",
       [this] {
         git({"commit", "-qm", "moved"});
       },
       {"st.txt"},
       {"keep.txt", "link", "other.txt"}},
  };
  for (const Step& step : more) run(step);
  EXPECT_FALSE(basis.indexAtBase);

  // The untracked files really are the basis's: a file made without being named stays unseen until
  // a change names it or a reading is told nothing.
  write("unnamed.txt", "u\n");
  write("a.txt", "edited again\n");
  const std::vector<std::string> onlyA = {ses->Dir + "/a.txt"};
  auto told = store->ReadLayers(*ses, {}, basis, &onlyA);
  ASSERT_TRUE(told) << told.error().Message();
  EXPECT_NE(told->diff.find("+edited again"), std::string::npos);
  EXPECT_EQ(told->diff.find("+++ New file: unnamed.txt"), std::string::npos);
  auto untold = store->ReadLayers(*ses, {}, basis, nullptr);
  ASSERT_TRUE(untold) << untold.error().Message();
  EXPECT_NE(untold->diff.find("+++ New file: unnamed.txt"), std::string::npos);

  // A failed reading leaves no basis to build on.
  ASSERT_TRUE(base::WriteFile(ses->Dir + "/.git", "gitdir: /nonexistent/elsewhere\n"));
  EXPECT_FALSE(store->ReadLayers(*ses, {}, basis, &onlyA));
  EXPECT_FALSE(basis.valid);
}

}  // namespace
}  // namespace workspace
