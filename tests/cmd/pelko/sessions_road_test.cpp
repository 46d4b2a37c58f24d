// An agent session's whole road through the real program under the test display, driven with
// xdotool and read back through the program's probe file: a repository with a dirty tracked file
// opened with -repo; "Agent fix" typed and "New isolated session" clicked; the "Custom" profile
// chosen and its command entered; the agent (a POSIX script that edits two files, adds one,
// deletes another, prints, rings the bell, sends a desktop notification and exits 3) launched in a
// real terminal in the worktree; its four changes in the diff pane; the group revert previewed and
// confirmed, then undone; and a restart that keeps the session, its profile and its undo.
// Controls are found by the boxes the probe reports, never by fixed pixels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "program.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace {

using pelko::testing::GitIdentity;
using pelko::testing::kProgramLimit;
using pelko::testing::Program;
using pelko::testing::Xdo;

// The files of the repository's first commit.
const std::map<std::string, std::string> kBase = {
    {"a.txt", "one\n"}, {"b.txt", "two\n"}, {"gone.txt", "bye\n"}, {"keep.txt", "kept\n"}};
// What the agent leaves in its worktree (gone.txt deleted).
const std::map<std::string, std::string> kAgent = {
    {"a.txt", "one\nagent\n"}, {"b.txt", "two\nagent\n"}, {"keep.txt", "kept\n"}, {"new.txt", "added\n"}};

// The program, started on the state folder, with the session part of its probe.
class SessionsProgram : public Program {
 public:
  // With openRepo the repository opens as the window's project (-repo); without it the window
  // starts from what the state folder keeps. git's identity is the repository's own.
  SessionsProgram(const support::GitRepo& repo, const std::string& state, const std::string& probe,
                  bool openRepo)
      : Program({.probe = probe, .args = args(repo, state, openRepo), .env = env()}) {}

  // The first session view, or null.
  base::Json session() const {
    base::Json d = doc();
    if (d.is_null() || !d.contains("sessions") || d["sessions"].empty()) return nullptr;
    return d["sessions"][0];
  }

  // The box the probe reports for the control showing text, once it has one.
  std::optional<base::Json> target(const std::string& text) {
    std::optional<base::Json> found;
    support::WaitFor(
        [&] {
          base::Json d = doc();
          // Only a settled probe's boxes are where the controls are drawn.
          if (d.is_null() || !d.contains("sessionControls") || d["settled"] != true) return false;
          const base::Json& t = d["sessionControls"]["targets"];
          if (!t.contains(text)) return false;
          found = t[text];
          return true;
        },
        kProgramLimit);
    return found;
  }
  // Clicks the control showing text; false when the probe never places it.
  bool click(const std::string& text) {
    auto box = target(text);
    return box && clickBox(*box);
  }
  // Clicks the text field of that index (in tree order), then types the text over its own.
  bool typeIntoField(size_t index, const std::string& text) {
    std::optional<base::Json> box;
    support::WaitFor(
        [&] {
          base::Json d = doc();
          if (d.is_null() || !d.contains("sessionControls") || d["settled"] != true) return false;
          const base::Json& inputs = d["sessionControls"]["inputs"];
          if (inputs.size() <= index) return false;
          box = inputs[index];
          return true;
        },
        kProgramLimit);
    if (!box || !clickBox(*box)) return false;
    // The field's own text (the task field starts with one) is replaced.
    Xdo({"key", "ctrl+a"});
    return Xdo({"type", "--delay", "30", text});
  }

 private:
  static std::vector<std::string> args(const support::GitRepo& repo, const std::string& state,
                                       bool openRepo) {
    std::vector<std::string> a = {"-state", state};
    if (openRepo) a.insert(a.end(), {"-repo", repo.Dir()});
    return a;
  }
  static std::vector<std::pair<std::string, std::string>> env() {
    auto e = GitIdentity("Road", "road@example.com");
    e.emplace_back("SHELL", "/bin/sh");
    return e;
  }
};

// The text of each file of a folder, its .git entry left out.
std::map<std::string, std::string> filesOf(const std::string& dir) {
  std::map<std::string, std::string> out;
  auto entries = base::ReadDir(dir);
  if (!entries) return out;
  for (const base::DirEntry& e : *entries) {
    if (e.name == ".git") continue;
    if (auto text = base::ReadFile(dir + "/" + e.name)) out[e.name] = *text;
  }
  return out;
}

std::string git(const support::GitRepo& repo, std::vector<std::string> args) {
  base::Command c;
  c.argv = {"git", "-C", repo.Dir()};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.env = repo.Env();
  auto r = base::Run(c);
  return r ? r->out : "";
}

TEST(PelkoSessionsRoad, CreateLaunchRevertUndoAndRestart) {
  support::GitRepo repo;
  repo.Init();
  for (const auto& [name, text] : kBase) repo.Write(name, text);
  repo.CommitAll("base");
  // The source's dirty tracked file stays as it is.
  repo.Write("keep.txt", "kept\nsource edit\n");
  support::TempDir dir("sessions-road-*");
  const std::string state = dir.Join("state");
  const std::string probe = dir.Join("probe.json");
  const std::string script = dir.Join("agent.sh");
  ASSERT_TRUE(base::WriteFile(script,
                              "#!/bin/sh\n"
                              "printf 'one\\nagent\\n' > a.txt\n"
                              "printf 'two\\nagent\\n' > b.txt\n"
                              "printf 'added\\n' > new.txt\n"
                              "rm gone.txt\n"
                              "echo agent finished its edits\n"
                              "printf '\\a'\n"
                              "printf '\\033]777;notify;Build;done\\a'\n"
                              "exit 3\n"));
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);

  auto program = std::make_unique<SessionsProgram>(repo, state, probe, true);
  ASSERT_TRUE(program->started()) << program->error();
  SessionsProgram& p = *program;
  ASSERT_FALSE(p.window().empty());

  // "Agent fix" into the task name, then "New isolated session".
  ASSERT_TRUE(p.until([&] {
    base::Json d = p.doc();
    return !d.is_null() && d["project"] == repo.Dir();
  })) << p.doc().dump();
  // The sessions sidebar, from the command palette.
  ASSERT_TRUE(p.palette("Toggle Sessions", [&] {
    base::Json d = p.doc();
    return !d.is_null() && d["sessionControls"]["targets"].contains("New isolated session");
  })) << p.doc().dump();
  ASSERT_TRUE(p.typeIntoField(0, "Agent fix"));
  ASSERT_TRUE(p.click("New isolated session"));
  ASSERT_TRUE(p.until([&] {
    return p.status() == "Session created from HEAD. Source dirty files remain in the source worktree.";
  })) << p.doc().dump();
  base::Json s = p.session();
  ASSERT_FALSE(s.is_null());
  EXPECT_EQ(s["name"], "Agent fix");
  EXPECT_EQ(s["selected"], true);
  EXPECT_EQ(s["running"], false);
  EXPECT_EQ(s["hasBackup"], false);
  const std::string worktree = s["dir"];
  // A detached worktree of the repository, made from HEAD: the dirty edit is not in it, and the
  // source keeps its bytes.
  std::string list = git(repo, {"worktree", "list", "--porcelain"});
  EXPECT_NE(list.find("worktree " + worktree + "\n"), std::string::npos) << list;
  EXPECT_NE(list.find("detached"), std::string::npos) << list;
  EXPECT_EQ(filesOf(worktree), kBase);
  EXPECT_EQ(base::ReadFile(repo.Join("keep.txt")).value_or(""), "kept\nsource edit\n");

  // The "Custom" profile from the agent drop-down: the click opens it, End highlights the last
  // profile and Return chooses it. agents.json binds the session and the project (owner only).
  ASSERT_TRUE(p.target("Launch agent")) << p.doc().dump();
  for (int attempt = 0; attempt < 4 && p.session()["agentID"] != "custom"; ++attempt) {
    base::Json t = p.doc()["sessionControls"]["targets"];
    std::string shown;
    for (const char* name : {"Claude Code", "Codex", "Custom"}) {
      if (t.contains(name)) shown = name;
    }
    ASSERT_FALSE(shown.empty()) << t.dump();
    ASSERT_TRUE(p.click(shown));
    Xdo({"key", "End"});
    Xdo({"key", "Return"});
    p.until([&] { return p.status() == "Agent selection saved."; }, std::chrono::seconds(3));
  }
  ASSERT_EQ(p.session()["agentID"], "custom") << p.doc().dump();
  EXPECT_EQ(p.status(), "Agent selection saved.");
  const std::string agents = state + "/agents.json";
  base::Json config = base::Json::parse(base::ReadFile(agents).value_or(""), nullptr, false);
  ASSERT_FALSE(config.is_discarded());
  EXPECT_EQ(config["Sessions"][s["id"].get<std::string>()], "custom");
  EXPECT_EQ(config["Projects"][repo.Dir()], "custom");
  struct stat st {};
  ASSERT_EQ(::stat(agents.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // "Launch agent" without a command asks for one and opens the editor.
  ASSERT_TRUE(p.click("Launch agent"));
  ASSERT_TRUE(p.until([&] { return p.status() == "Configure this agent's launch command first."; }))
      << p.doc().dump();
  ASSERT_TRUE(p.target("Save command")) << p.doc().dump();
  // The command field is the second text field (after the task name).
  ASSERT_TRUE(p.typeIntoField(1, script));
  ASSERT_TRUE(p.click("Save command"));
  ASSERT_TRUE(p.until([&] {
    return p.status() == "Launch command saved. Sessions keep their own working directory.";
  })) << p.doc().dump();
  config = base::Json::parse(base::ReadFile(agents).value_or(""), nullptr, false);
  ASSERT_FALSE(config.is_discarded());
  bool saved = false;
  for (const auto& profile : config["Profiles"])
    saved = saved || (profile["ID"] == "custom" && profile["Command"] == script);
  EXPECT_TRUE(saved) << config.dump();

  // The agent runs in its worktree: started, its output on screen, its four changes in the pane,
  // three attention events (bell, notification, exit) and its exit status, the output kept.
  ASSERT_TRUE(p.click("Launch agent"));
  ASSERT_TRUE(p.until([&] { return p.status() == "Terminal started · Agent fix"; })) << p.doc().dump();
  ASSERT_TRUE(p.until([&] {
    base::Json now = p.session();
    return !now.is_null() && now["running"] == false && now["attention"] == 3 &&
           now["message"] == "Process exited (3)";
  })) << p.doc().dump();
  EXPECT_EQ(filesOf(worktree), kAgent);
  // The pane follows within moments of the last write (the monitor settles writes for 180 ms).
  ASSERT_TRUE(p.until(
      [&] {
        base::Json now = p.session();
        return now["lines"].get<uint64_t>() > 12 && now["revision"].get<uint64_t>() >= 2;
      },
      std::chrono::seconds(5)))
      << p.doc().dump();
  EXPECT_NE(p.session()["output"].get<std::string>().find("agent finished its edits"), std::string::npos)
      << p.session()["output"];
  EXPECT_EQ(p.session()["diffError"], "");
  EXPECT_EQ(p.doc()["failures"], 0);

  // "Preview group revert": the four paths, the bar with its count; confirmed, the worktree is
  // the base again and "Undo last operation" is possible.
  ASSERT_TRUE(p.click("Preview group revert"));
  ASSERT_TRUE(p.until([&] { return p.doc()["rollbackPreview"] == 4; })) << p.doc().dump();
  EXPECT_EQ(p.status(), "Preview: 4 files. Session must have no external writers.");
  ASSERT_TRUE(p.target("4 files · recovery checkpoint will be saved")) << p.doc().dump();
  ASSERT_TRUE(p.click("Confirm · no external writers"));
  ASSERT_TRUE(p.until([&] { return p.status() == "Checkpoint saved. Operation complete."; }))
      << p.doc().dump();
  EXPECT_EQ(p.doc()["rollbackPreview"], -1);
  EXPECT_EQ(filesOf(worktree), kBase);
  ASSERT_TRUE(p.until([&] { return p.session()["hasBackup"] == true; }));

  // "Undo last operation" brings the agent's bytes back.
  ASSERT_TRUE(p.click("Undo last operation"));
  ASSERT_TRUE(p.until([&] { return p.doc()["rollbackPreview"] == 4; })) << p.doc().dump();
  ASSERT_TRUE(p.click("Confirm · no external writers"));
  ASSERT_TRUE(p.until([&] {
    return p.status() == "Checkpoint saved. Operation complete." && p.doc()["rollbackPreview"] == -1;
  })) << p.doc().dump();
  EXPECT_EQ(filesOf(worktree), kAgent);
  EXPECT_EQ(base::ReadFile(repo.Join("keep.txt")).value_or(""), "kept\nsource edit\n");
  program.reset();

  // A restart keeps the session (selected again, monitored), its profile and its undo.
  program = std::make_unique<SessionsProgram>(repo, state, probe, false);
  ASSERT_TRUE(program->started()) << program->error();
  SessionsProgram& again = *program;
  ASSERT_TRUE(again.until([&] {
    base::Json now = again.session();
    return !now.is_null() && now["selected"] == true && now["revision"].get<uint64_t>() >= 1;
  })) << again.doc().dump();
  base::Json kept = again.session();
  EXPECT_EQ(kept["name"], "Agent fix");
  EXPECT_EQ(kept["dir"], worktree);
  EXPECT_EQ(kept["agentID"], "custom");
  EXPECT_EQ(kept["hasBackup"], true);
  EXPECT_EQ(kept["message"], "Stopped");
  ASSERT_TRUE(again.target("Undo last operation")) << again.doc().dump();
}

}  // namespace
