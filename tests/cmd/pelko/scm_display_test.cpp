// The source-control panel of the real program under the test display, driven with xdotool and
// read back through the program's probe file and real git: a repository with one changed file
// opened with -repo; Ctrl+Shift+G typed into the window before anything has the focus opens the
// panel; a click on the file's "Changes" row, Space stages it, the commit message is typed and
// Ctrl+Enter commits. Rows and the message box are found by the boxes the probe reports, never by
// fixed pixels; every wait polls the probe or git with a deadline.
#include <gtest/gtest.h>

#include <string>

#include "program.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace {

using pelko::testing::Program;
using pelko::testing::Xdo;

// The program on a state folder with the repository as its project (the repository's own config
// holds git's identity), with the source-control part of its probe.
class ScmProgram : public Program {
 public:
  ScmProgram(const support::GitRepo& repo, const std::string& state, const std::string& probe)
      : Program({.probe = probe, .args = {"-state", state, "-repo", repo.Dir()}, .env = {}}) {}
  base::Json scm() const {
    base::Json d = doc();
    return d.is_null() || !d.contains("scm") ? base::Json(nullptr) : d["scm"];
  }
  // Clicks the centre of a box of the main window, given the keyboard first.
  bool click(const base::Json& box) { return clickBox(box, false); }
};

// The panel's row with the key, once the probe reports it laid out; null otherwise.
base::Json rowOf(const base::Json& scm, const std::string& key) {
  if (scm.is_null() || !scm.contains("rows")) return nullptr;
  for (const base::Json& r : scm["rows"]) {
    if (r["key"] == key && r["box"]["w"].get<double>() > 0 && r["box"]["h"].get<double>() > 0) return r;
  }
  return nullptr;
}

std::string git(const support::GitRepo& repo, std::vector<std::string> args) {
  base::Command c;
  c.argv = {"git", "-C", repo.Dir()};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.env = repo.Env();
  auto r = base::Run(c);
  return r ? r->out : "";
}

TEST(PelkoScm, OpenStageAndCommitThroughThePanel) {
  support::GitRepo repo;
  repo.Init();
  repo.Write("a.txt", "one\n");
  repo.Write("b.txt", "two\n");
  repo.CommitAll("base");
  repo.Write("a.txt", "one\nchanged\n");
  support::TempDir dir("scm-display-*");
  ScmProgram p(repo, dir.Join("state"), dir.Join("probe.json"));
  ASSERT_TRUE(p.started()) << p.error();
  ASSERT_FALSE(p.window().empty());
  ASSERT_TRUE(p.until([&] {
    base::Json d = p.doc();
    return !d.is_null() && d["project"] == repo.Dir() && d["mainArea"] == "files";
  })) << p.doc().dump();

  // Ctrl+Shift+G while nothing in the window has the focus. The first keys may reach the window
  // before it has the keyboard, so the stroke is typed again until the panel shows (a few tries).
  bool shown = false;
  for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
    p.keys({"ctrl+shift+g"});
    shown = p.until(
        [&] {
          base::Json d = p.doc();
          return !d.is_null() && d["mainArea"] == "sourceControl" && d["scm"]["visible"] == true;
        },
        std::chrono::seconds(5));
  }
  ASSERT_TRUE(shown) << p.doc().dump();

  // The "Changes" row of a.txt, laid out.
  const std::string key = "file:2:" + repo.Join("a.txt");
  base::Json row;
  ASSERT_TRUE(p.until([&] {
    row = rowOf(p.scm(), key);
    return !row.is_null();
  })) << p.scm().dump();
  EXPECT_EQ(row["label"], "a.txt");
  EXPECT_EQ(row["group"], 2);

  // A click chooses it; the diff pane reads its two sides.
  ASSERT_TRUE(p.click(row["box"]));
  ASSERT_TRUE(p.until([&] {
    base::Json s = p.scm();
    return !s.is_null() && s["choice"] == key;
  })) << p.scm().dump();

  // Space on the list stages the cursor row; the row moves to "Staged Changes".
  const std::string staged = "file:1:" + repo.Join("a.txt");
  ASSERT_TRUE(p.keys({"space"}));
  ASSERT_TRUE(p.until([&] {
    return p.status().starts_with("Stage complete. Recovery: ") && !rowOf(p.scm(), staged).is_null();
  })) << p.doc().dump();
  EXPECT_EQ(git(repo, {"diff", "--cached", "--name-only"}), "a.txt\n");
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "M  a.txt\n");

  // The message typed into the box, then Ctrl+Enter.
  base::Json box;
  ASSERT_TRUE(p.until([&] {
    base::Json s = p.scm();
    if (s.is_null() || !s.contains("messageBox") || s["messageBox"]["w"].get<double>() <= 0) return false;
    box = s["messageBox"];
    return true;
  })) << p.scm().dump();
  ASSERT_TRUE(p.click(box));
  const std::string message = "From the panel";
  std::string w = p.window();
  ASSERT_FALSE(w.empty());
  ASSERT_TRUE(Xdo({"type", "--window", w, "--delay", "30", message}));
  ASSERT_TRUE(p.until([&] { return p.scm()["message"] == message; })) << p.scm().dump();
  ASSERT_TRUE(p.keys({"ctrl+Return"}));
  ASSERT_TRUE(p.until([&] { return p.status() == "Git commit complete. Recovery record saved."; }))
      << p.doc().dump();
  EXPECT_EQ(git(repo, {"log", "-1", "--format=%s"}), message + "\n");
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "");
  EXPECT_EQ(git(repo, {"show", "HEAD:a.txt"}), "one\nchanged\n");
  // The panel reads again: the staged row goes and the new commit heads the history.
  std::string head = git(repo, {"rev-parse", "HEAD"});
  head = head.substr(0, head.find('\n'));
  ASSERT_TRUE(p.until([&] {
    base::Json s = p.scm();
    base::Json top = rowOf(s, "commit:" + head);
    return rowOf(s, staged).is_null() && !top.is_null() && top["label"] == message;
  })) << p.scm().dump();
  EXPECT_EQ(p.stop(), 0);
}

}  // namespace
