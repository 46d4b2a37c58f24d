/*
 * Checks how agent profiles and their session and project bindings are loaded from agents.json,
 * saved to it and resolved to one profile. Load hands back a usable config in each case here: the
 * defaults stand in for a missing or unusable file, and an unusable one also leaves an error in
 * the config that makes Save refuse. The file tests work in a temporary folder of their own and
 * compare exact text or messages, while the binding test needs only a config in memory.
 */
#include "agent/profiles.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/process.h"
#include "support/temp_dir.h"

namespace agent {
namespace {

#ifdef _WIN32
constexpr bool kPosix = false;
constexpr const char* kShell = "cmd";  // found through PATHEXT as cmd.exe
#else
constexpr bool kPosix = true;
constexpr const char* kShell = "sh";
#endif

std::string fileOf(const support::TempDir& d) { return d.Join("agents.json"); }

TEST(AgentProfiles, MissingFileGivesDefaultsAndSaveWritesIt) {
  support::TempDir dir;
  Loaded l = Load(dir.Path());
  EXPECT_FALSE(l.err);
  ASSERT_EQ(l.config.Profiles.size(), 3u);
  EXPECT_EQ(l.config.Profiles[0], (Profile{"claude", "Claude Code", "claude"}));
  EXPECT_EQ(l.config.Profiles[2], (Profile{"custom", "Custom", ""}));
  EXPECT_TRUE(l.config.Sessions.empty());
  EXPECT_FALSE(base::Exists(fileOf(dir)));

  Config c = l.config.Clone();
  ASSERT_TRUE(c.Bind("s1", "/p/<b>", "codex"));
  // This folder does not exist yet, so Save has to create it as well as the file.
  std::string sub = dir.Join("state");
  auto st = c.Save(sub);
  ASSERT_TRUE(st) << st.error().Message();
  std::string text = *base::ReadFile(sub + "/agents.json");
  // The whole text is compared, which fixes the key order, the two-space indentation, the empty
  // command being written out, the angle brackets being escaped and the missing newline at the
  // end.
  EXPECT_EQ(text,
            "{\n"
            "  \"Profiles\": [\n"
            "    {\n      \"ID\": \"claude\",\n      \"Name\": \"Claude Code\",\n      \"Command\": \"claude\"\n    },\n"
            "    {\n      \"ID\": \"codex\",\n      \"Name\": \"Codex\",\n      \"Command\": \"codex\"\n    },\n"
            "    {\n      \"ID\": \"custom\",\n      \"Name\": \"Custom\",\n      \"Command\": \"\"\n    }\n"
            "  ],\n"
            "  \"Sessions\": {\n    \"s1\": \"codex\"\n  },\n"
            "  \"Projects\": {\n    \"/p/\\u003cb\\u003e\": \"codex\"\n  }\n"
            "}");
  // Both the file and the folder made for it are open to their owner alone; the mask leaves just
  // the permission bits to compare.
  if (kPosix) {
    EXPECT_EQ(base::Stat(sub + "/agents.json")->mode & 0777, 0600u);
    EXPECT_EQ(base::Stat(sub)->mode & 0777, 0700u);
  }
  Loaded back = Load(sub);
  ASSERT_FALSE(back.err);
  EXPECT_EQ(back.config.Projects.at("/p/<b>"), "codex");
  EXPECT_EQ(back.config.Profiles, c.Profiles);
  // No temporary file is left beside it.
  EXPECT_EQ(base::ReadDir(sub)->size(), 1u);
}

TEST(AgentProfiles, DecodesOverDefaultsIgnoringCase) {
  support::TempDir dir;
  // Each array entry is decoded over the default at the same index. Entry 0 gives only a command
  // and keeps the ID and name of `claude`; entry 1 gives an ID and a name and keeps the command
  // `codex`; entry 2 lands on `custom`, whose command is empty.
  dir.Write("agents.json",
            R"({"profiles":[{"command":"my-claude"},{"ID":"x","Name":"X"},{"ID":"n","Name":"New"}],
                "unknown":1,"SESSIONS":{"a":"x"}})");
  Loaded l = Load(dir.Path());
  ASSERT_FALSE(l.err) << l.err->Message();
  ASSERT_EQ(l.config.Profiles.size(), 3u);
  EXPECT_EQ(l.config.Profiles[0], (Profile{"claude", "Claude Code", "my-claude"}));
  EXPECT_EQ(l.config.Profiles[1], (Profile{"x", "X", "codex"}));
  EXPECT_EQ(l.config.Profiles[2], (Profile{"n", "New", ""}));
  EXPECT_EQ(l.config.Sessions.at("a"), "x");
  EXPECT_TRUE(l.config.Projects.empty());

  // Without a profiles key the default list stays whole, though the file does set sessions.
  dir.Write("agents.json", R"({"Sessions":{"b":"codex"}})");
  l = Load(dir.Path());
  ASSERT_FALSE(l.err);
  EXPECT_EQ(l.config.Profiles, Defaults().Profiles);
}

TEST(AgentProfiles, UnusableFilesGiveDefaultsAndAreNeverOverwritten) {
  struct Case {
    const char* text;
    const char* cause;
  } cases[] = {
      {"not json", "json: "},
      {R"({"Profiles":[]})", "at least one agent profile is required"},
      {R"({"Profiles":[{"ID":"a","Name":"A"},{"ID":"b","Name":"A"}]})", "agent profiles need unique IDs and names"},
      {R"({"Profiles":[{"ID":"a","Name":"A"},{"ID":"a","Name":"B"}]})", "agent profiles need unique IDs and names"},
      {R"({"Profiles":[{"ID":"","Name":"A","Command":"x"}]})", "agent profiles need unique IDs and names"},
      {R"({"Profiles":[{"ID":"a","Name":"  "}]})", "agent profiles need unique IDs and names"},
      {R"({"Profiles":[{"ID":"a","Name":"A","Command":"x\u0000y"}]})", "agent command contains a null byte"},
      {R"({"Profiles":[{"ID":1}]})", "json: field ID"},
  };
  for (const Case& c : cases) {
    support::TempDir dir;
    std::string path = dir.Write("agents.json", c.text);
    Loaded l = Load(dir.Path());
    ASSERT_TRUE(l.err) << c.text;
    std::string prefix = "cannot load " + path +
                         "; original kept unchanged; repair the file, then reload agent profiles or restart: ";
    EXPECT_EQ(l.err->Message().substr(0, prefix.size()), prefix) << c.text;
    // The search starts behind the prefix, so neither the path nor the fixed wording can pass for
    // the cause.
    EXPECT_NE(l.err->Message().find(c.cause, prefix.size()), std::string::npos) << l.err->Message();
    EXPECT_EQ(l.config.Profiles, Defaults().Profiles);
    ASSERT_TRUE(l.config.ReadError());
    // The config now holds valid defaults, yet Save must answer with the load error; writing them
    // would wipe out the profiles the user could still repair.
    auto st = l.config.Save(dir.Path());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), l.err->Message());
    EXPECT_EQ(*base::ReadFile(path), c.text);
  }
}

TEST(AgentProfiles, SaveRefusesWhenFileWasBrokenAfterLoading) {
  support::TempDir dir;
  Config c = Load(dir.Path()).config;
  ASSERT_TRUE(c.Save(dir.Path()));
  // The config loaded and saved without an error, so it remembers none. Save can refuse only by
  // reading the file on disk again before it replaces it.
  std::string path = dir.Write("agents.json", "{broken");
  ASSERT_TRUE(c.Bind("s", "p", "custom"));
  auto st = c.Save(dir.Path());
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("cannot load " + path), std::string::npos);
  EXPECT_EQ(*base::ReadFile(path), "{broken");

  Config bad = Defaults();
  // Only the ID repeats, the name is new. The profiles are checked before anything is written, so
  // no file appears.
  bad.Profiles.push_back({"claude", "Other", ""});
  support::TempDir other;
  auto vs = bad.Save(other.Path());
  ASSERT_FALSE(vs);
  EXPECT_EQ(vs.error().Message(), "agent profiles need unique IDs and names");
  EXPECT_FALSE(base::Exists(fileOf(other)));
}

TEST(AgentProfiles, BindAndFor) {
  Config c = Defaults();
  // An unknown ID must fail before either map is touched, or half a binding would remain.
  auto st = c.Bind("s", "p", "nope");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "unknown agent profile");
  EXPECT_TRUE(c.Sessions.empty());
  EXPECT_TRUE(c.Projects.empty());

  // The shell is on every search path; with an argument it is a command line and never found.
  c.Profiles = {{"a", "A", "pelko-no-such-agent-xyz"}, {"b", "B", std::string(kShell) + " -c x"},
                {"c", "C", kShell}, {"d", "D", ""}};
  // The expectations below need the shell to be found; otherwise the search would end at the first
  // profile.
  ASSERT_TRUE(base::LookPath(kShell));
  // With no binding, the first profile whose command is found wins: `a` does not exist, `b` is a
  // command line, so `c` is taken.
  EXPECT_EQ(c.For("s", "p").ID, "c");
  c.Projects["p"] = "d";
  // A project binding is followed even to a profile with an empty command.
  EXPECT_EQ(c.For("s", "p").ID, "d");
  // A session bound to an ID that no profile has is passed over, and the project binding decides.
  c.Sessions["s"] = "gone";
  EXPECT_EQ(c.For("s", "p").ID, "d");
  c.Sessions["s"] = "b";
  EXPECT_EQ(c.For("s", "p").ID, "b");
  // Session `t` has no binding and the project names a missing profile, so the search by command
  // runs again.
  c.Projects["p"] = "gone";
  EXPECT_EQ(c.For("t", "p").ID, "c");
  // Now no command can be found, and the first profile is the last resort.
  c.Profiles[2].Command = "";
  EXPECT_EQ(c.For("t", "p").ID, "a");

  Config copy = c.Clone();
  ASSERT_TRUE(copy.Bind("s", "p", "a"));
  EXPECT_EQ(c.Sessions.at("s"), "b");
  EXPECT_EQ(copy.Sessions.at("s"), "a");
}

}  // namespace
}  // namespace agent
