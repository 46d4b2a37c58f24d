// A command macro whose first step is a real "git.fetch" from a local bare upstream: the next
// step waits until the fetch has ended and the source-control state has settled. The upstream's
// upload-pack is held behind a FIFO, so the fetch is in flight for exactly as long as the test
// wants, without timing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/file.h"
#include "base/strings.h"
#include "support/git_repo.h"
#include "support/wait.h"
#include "workbench/keys/keys_window.h"

namespace pelko::testing {
namespace {

const std::string kEmptyType = R"({"command": "type", "args": {"text": ""}})";

TEST(MacroGit, NextStepWaitsForARealFetch) {
  support::GitRepo g;
  g.Init();
  g.Write("a.txt", "a\n");
  g.CommitAll("first");
  std::string bare = g.AddBareRemote();
  g.Git("push", "-q", "origin", "main");
  // A newer commit upstream that only the fetch brings.
  std::string other = g.Clone(bare, "other");
  g.GitIn(other, {"commit", "-q", "--allow-empty", "-m", "upstream"});
  g.GitIn(other, {"push", "-q", "origin", "main"});
  std::string upstream(base::TrimSpace(g.GitIn(other, {"rev-parse", "HEAD"})));
  std::string before(base::TrimSpace(g.Git("rev-parse", "origin/main")));
  ASSERT_NE(before, upstream);

  // The fetch's upload-pack first reads a line from the gate.
  std::string gate = g.Join(".git/gate");
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  g.Git("config", "remote.origin.uploadpack", "read x < '" + gate + "'; git-upload-pack");

  KeysWindow w;
  w.app.switchFolder(g.Dir());
  w.view = [&w](ui::Context& c) {
    Keys& keys = w.app.keys();
    keys.beginFrame(c);
    ui::Element root = ui::Column(c).Fill().Children([&] { keys.commandMacroView(c); });
    keys.endFrame(c, root);
  };
  // The folder's first status reading settles before the macro starts.
  ASSERT_TRUE(support::WaitFor([&] {
    w.frame();
    return !w.app.gitSettling() && !w.app.busy();
  }));

  ASSERT_TRUE(w.app.keys().runBinding("runCommands", R"({"commands": ["git.fetch", )" + kEmptyType + "]}",
                                      KeyPlace::kWindow));
  ASSERT_TRUE(support::WaitFor([&] {
    w.frame();
    return w.app.keys().macro() != nullptr && w.app.keys().macro()->done == 1 && w.app.busy();
  }));
  // The fetch is held at the gate: however many frames pass, the second step does not start.
  for (int i = 0; i < 20; ++i) {
    w.h.advance(100);
    w.frame();
  }
  ASSERT_NE(w.app.keys().macro(), nullptr);
  EXPECT_EQ(w.app.keys().macro()->done, 1);
  EXPECT_EQ(std::string(base::TrimSpace(g.Git("rev-parse", "origin/main"))), before);

  {
    std::ofstream open(gate);
    open << "go\n";
  }
  ASSERT_TRUE(support::WaitFor([&] {
    w.h.advance(50);
    w.frame();
    return !w.app.keys().commandMacroRunning();
  }));
  EXPECT_EQ(w.app.status(), "Command macro complete");
  EXPECT_EQ(w.app.failures(), 0u);
  // The second step ran, after the fetch had brought the upstream commit.
  EXPECT_EQ(std::string(base::TrimSpace(g.Git("rev-parse", "origin/main"))), upstream);
}

}  // namespace
}  // namespace pelko::testing
