// Agent profiles through the window: binding a profile to a session and its project, the command
// editor, a launch that saves first and reports instead of pretending, a broken agents.json that
// refuses every save until it is repaired and reloaded in every window, and a restart that keeps
// the choice.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file.h"
#include "../remote/remote_fixture.h"
#include "sessions_fixture.h"

namespace pelko {
namespace {

using testing::SessionRig;

std::string agentsFile(SessionRig& r) { return r.store->Root() + "/agents.json"; }

TEST(SessionAgents, BindSaveAndLaunch) {
  SessionRig r;
  Application& a = r.app();
  SessionViewPtr v = r.session("Agent fix");
  ASSERT_TRUE(v);
  Sessions& s = a.sessions();
  // Choosing "Custom" binds the session and its project, in agents.json (owner only).
  s.bindAgent(v, "custom");
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Agent selection saved.");
  EXPECT_EQ(v->agentID, "custom");
  EXPECT_EQ(s.agents().Sessions.at(v->data->ID), "custom");
  EXPECT_EQ(s.agents().Projects.at(v->data->Project), "custom");
  struct stat st {};
  ASSERT_EQ(::stat(agentsFile(r).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // "Launch agent" without a command says so and opens the editor.
  r.frames();
  EXPECT_TRUE(r.win.shows("AGENT"));
  ASSERT_TRUE(r.win.clickText("Launch agent"));
  EXPECT_EQ(a.status(), "Configure this agent's launch command first.");
  EXPECT_EQ(a.failures(), 0u);
  EXPECT_TRUE(s.editingAgent());
  EXPECT_EQ(s.editProfile(), "custom");
  r.frames();
  EXPECT_TRUE(r.win.shows("Save command"));
  EXPECT_TRUE(r.win.shows("Cancel config"));

  // Blanks are saved as an empty command.
  s.editCommand() = "   ";
  ASSERT_TRUE(r.win.clickText("Save command"));
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Launch command saved. Sessions keep their own working directory.");
  EXPECT_FALSE(s.editingAgent());
  EXPECT_EQ(s.profileOf(*v)->Command, "");
  EXPECT_EQ(agent::Load(r.store->Root()).config.Find("custom")->Command, "");

  // With a command the launch saves first, then starts the agent's command in a real terminal in
  // the session's worktree.
  testing::ScopedEnv lib{"NAVO_GHOSTTY_VT", PELKO_TEST_VTLIB};
  ASSERT_TRUE(base::WriteFile(v->data->Dir + "/agent.sh",
                              "#!/bin/sh\npwd -P > ran-here.txt\necho \"$@\" >> ran-here.txt\n"));
  ASSERT_EQ(::chmod((v->data->Dir + "/agent.sh").c_str(), 0755), 0);
  s.editAgent(*s.profileOf(*v));
  s.editCommand() = "  ./agent.sh --fix  ";
  s.saveAgent();
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(s.profileOf(*v)->Command, "./agent.sh --fix");
  r.frames();
  ASSERT_TRUE(r.win.clickText("Launch agent"));
  ASSERT_TRUE(r.until([&] { return v->term != nullptr; }));
  EXPECT_EQ(a.failures(), 0u) << a.status();
  EXPECT_EQ(a.status(), "Terminal started · Agent fix");
  // The command really ran, through the user's shell, in the session's worktree: the script
  // writes its folder and its arguments to a marker file there (an idle shell would write none).
  const std::string marker = v->data->Dir + "/ran-here.txt";
  EXPECT_TRUE(r.until([&] {
    auto text = base::ReadFile(marker);
    return text && *text == v->data->Dir + "\n--fix\n";
  })) << base::ReadFile(marker).value_or("(no marker)");

  // A restart keeps the choice: the file read again picks "Custom" for the session.
  agent::Loaded again = agent::Load(r.store->Root());
  ASSERT_FALSE(again.err);
  EXPECT_EQ(again.config.For(v->data->ID, v->data->Project).ID, "custom");
  EXPECT_EQ(again.config.For("another session", v->data->Project).ID, "custom");
}

TEST(SessionAgents, UnknownProfileAndRunningViewsAreRefused) {
  SessionRig r;
  Application& a = r.app();
  SessionViewPtr v = r.session("Agent fix");
  ASSERT_TRUE(v);
  a.sessions().bindAgent(v, "nobody");
  EXPECT_FALSE(a.busy());
  EXPECT_EQ(a.status(), "unknown agent profile");
  EXPECT_EQ(a.failures(), 1u);
  v->running = true;
  a.setStatus("");
  a.sessions().bindAgent(v, "codex");
  a.sessions().launchAgent(v);  // "Claude Code" has a command; the view runs
  EXPECT_FALSE(a.busy());
  EXPECT_EQ(a.status(), "");
  // While the agent runs the bar shrinks to its name.
  r.frames();
  EXPECT_TRUE(r.win.shows(a.sessions().profileOf(*v)->Name + " · Running"));
  EXPECT_FALSE(r.win.shows("Launch agent"));
}

TEST(SessionAgents, AnAgentOnADisconnectedHostAsksForAReconnect) {
  SessionRig r;
  Application& a = r.app();
  // A session folder on a host that is not connected: no terminal is made, nothing is counted
  // as a failure, and the view stays stopped.
  auto session = std::make_shared<workspace::Session>();
  session->ID = "remote-agent";
  session->Name = "Agent remote";
  session->Dir = "/ssh:pelko-offline-host/work/repo";
  session->Project = session->Dir;
  auto v = std::make_shared<SessionView>();
  v->data = session;
  v->message = "Stopped";
  a.remote().launchCommand(v, "claude --fix");
  EXPECT_EQ(a.status(), "Reconnect SSH before starting an agent.");
  EXPECT_EQ(a.failures(), 0u);
  EXPECT_FALSE(a.busy());
  EXPECT_FALSE(v->running);
  EXPECT_FALSE(v->term);
  EXPECT_EQ(v->generation, 0);
  EXPECT_EQ(v->message, "Stopped");
}

TEST(SessionAgents, BrokenFileRefusesSavesUntilRepairedAndReloadedEverywhere) {
  SessionRig r;
  Application& a = r.app();
  testing::ExtraWindow& other = r.addWindow();
  SessionViewPtr v = r.session("Agent fix");
  ASSERT_TRUE(v);
  SessionViewPtr w = other.app().sessions().addSession(v->data);
  const std::string broken = "{\"Profiles\": [}";
  ASSERT_TRUE(base::WriteFile(agentsFile(r), broken));
  agent::Loaded loaded = agent::Load(r.store->Root());
  ASSERT_TRUE(loaded.err);
  a.sessions().setAgents(loaded.config);
  r.frames();
  EXPECT_TRUE(r.win.shows(loaded.err->Message()));
  EXPECT_TRUE(r.win.shows("Reload agent profiles"));
  // Saves fail with the load error; the file keeps its bytes.
  a.sessions().bindAgent(v, "codex");
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Error: " + loaded.err->Message());
  EXPECT_EQ(a.failures(), 1u);
  EXPECT_EQ(r.read(agentsFile(r)), broken);
  // Repaired by hand, then reloaded: every window gets it and every session is picked again.
  ASSERT_TRUE(base::WriteFile(agentsFile(r),
                              "{\"Profiles\": [{\"ID\": \"mine\", \"Name\": \"Mine\", \"Command\": "
                              "\"run\"}, {\"ID\": \"codex\", \"Name\": \"Codex\", \"Command\": "
                              "\"codex\"}], \"Sessions\": {\"" +
                                  v->data->ID + "\": \"codex\"}}"));
  a.sessions().editAgent({"mine", "Mine", "run"});
  r.frames();
  ASSERT_TRUE(r.win.clickText("Reload agent profiles"));
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Agent profiles reloaded.");
  EXPECT_FALSE(a.sessions().editingAgent());
  for (Application* win : {&a, &other.app()}) {
    EXPECT_FALSE(win->sessions().agents().ReadError());
    ASSERT_EQ(win->sessions().agents().Profiles.size(), 2u);
  }
  EXPECT_EQ(v->agentID, "codex");
  EXPECT_EQ(w->agentID, "codex");
}

TEST(SessionAgents, DemoAgentOnlyForLocalAgentSessions) {
  struct Case {
    std::string name, dir;
    bool shown;
  };
  const Case cases[] = {
      {"Agent A", "/p/wt", true},
      {"Task", "/p/wt", false},
      {"Agent A", "/ssh:host/p/wt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.dir);
    support::workbench::Window w;
    w.app.addSession({.ID = "00000000000000ab", .Name = c.name, .Project = "/p", .Dir = c.dir});
    w.frames(1000, 800);
    EXPECT_EQ(w.shows("Run demo agent"), c.shown);
  }
}

}  // namespace
}  // namespace pelko
