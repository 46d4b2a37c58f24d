// The real program under the test display with a stored session: the session's view is selected
// at start, its change monitor delivers a reading, a file the agent writes in the worktree reaches
// the diff pane moments later, and "Preview Group Revert" from the command palette previews the
// four changes of an agent (two edits, one new file, one deleted).
#include <gtest/gtest.h>
#include <signal.h>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/process.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "xdo.h"
#include "workspace/store.h"

namespace {

using pelko::testing::Xdo;

// The probe's first session view, or null while there is none or the file does not parse.
base::Json FirstSession(const std::string& probe) {
  auto bytes = base::ReadFile(probe);
  if (!bytes) return nullptr;
  base::Json doc = base::Json::parse(*bytes, nullptr, false);
  if (doc.is_discarded() || !doc.contains("sessions") || doc["sessions"].empty()) return nullptr;
  base::Json s = doc["sessions"][0];
  s["rollbackPreview"] = doc["rollbackPreview"];
  return s;
}

TEST(PelkoSessions, StoredSessionIsMonitoredAndPreviewedInTheRealProgram) {
  support::GitRepo repo;
  repo.Init().Write("a.txt", "one\n").Write("b.txt", "two\n").Write("gone.txt", "bye\n").CommitAll("base");
  support::TempDir dir("sessions-display-*");
  std::string state = dir.Join("state");
  std::string dirPath;
  {
    auto store = workspace::Store::New(state);
    ASSERT_TRUE(store) << store.error().Message();
    auto s = (*store)->Create(repo.Dir(), "Agent fix");
    ASSERT_TRUE(s) << s.error().Message();
    dirPath = (*s)->Dir;
  }
  std::string probe = dir.Join("probe.json");
  base::Command cmd;
  cmd.argv = {PELKO_EXE, "-state", state};
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probe);
  base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
  auto child = base::Start(cmd);
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  std::string pid = std::to_string((*child)->Pid());
  auto stop = [&] { ::kill((*child)->Pid(), SIGTERM); };

  // The stored session is selected, and its monitor delivers a first reading.
  bool first = support::WaitFor(
      [&] {
        base::Json s = FirstSession(probe);
        return !s.is_null() && s["selected"] == true && s["revision"].get<uint64_t>() >= 1;
      },
      std::chrono::seconds(20));
  if (!first) {
    stop();
    FAIL() << "no first reading: " << FirstSession(probe).dump();
  }
  base::Json s = FirstSession(probe);
  EXPECT_EQ(s["name"], "Agent fix");
  EXPECT_EQ(s["dir"], dirPath);
  EXPECT_EQ(s["message"], "Stopped");
  EXPECT_EQ(s["diffError"], "");
  EXPECT_EQ(s["hasBackup"], false);
  uint64_t revision = s["revision"].get<uint64_t>();

  // The agent's four changes reach the pane moments after they are written.
  ASSERT_TRUE(base::WriteFile(dirPath + "/a.txt", "one\nagent\n"));
  ASSERT_TRUE(base::WriteFile(dirPath + "/b.txt", "two\nagent\n"));
  ASSERT_TRUE(base::WriteFile(dirPath + "/new.txt", "added\n"));
  ASSERT_TRUE(base::Remove(dirPath + "/gone.txt"));
  // The window draws (and writes the probe) when something changed; the delivery is such a change.
  bool changed = support::WaitFor(
      [&] {
        base::Json now = FirstSession(probe);
        return !now.is_null() && now["revision"].get<uint64_t>() > revision &&
               now["lines"].get<uint64_t>() > 8;
      },
      std::chrono::seconds(10));
  EXPECT_TRUE(changed) << FirstSession(probe).dump();

  // "Preview Group Revert" from the command palette previews the four paths.
  auto window = [&] {
    std::string ids;
    support::WaitFor(
        [&] {
          return Xdo({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Pelko Code$"}, &ids) &&
                 !ids.empty();
        },
        std::chrono::seconds(20));
    return ids.substr(0, ids.find('\n'));
  };
  auto previewed = [&] {
    base::Json now = FirstSession(probe);
    return !now.is_null() && now["rollbackPreview"] == 4;
  };
  for (int attempt = 0; attempt < 5 && !previewed(); ++attempt) {
    std::string w = window();
    if (w.empty()) break;
    Xdo({"windowactivate", "--sync", w});
    Xdo({"windowfocus", "--sync", w});
    Xdo({"key", "--window", w, "Escape"});
    Xdo({"key", "--window", w, "ctrl+shift+p"});
    Xdo({"type", "--delay", "40", "Preview Group Revert"});
    Xdo({"key", "--window", w, "Return"});
    support::WaitFor(previewed, std::chrono::seconds(5));
  }
  EXPECT_TRUE(previewed()) << FirstSession(probe).dump();
  stop();
  auto waited = (*child)->Wait();
  ASSERT_TRUE(waited.has_value());
}

}  // namespace
