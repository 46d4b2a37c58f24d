// A review comment's road through the real program under the test display, driven with xdotool and
// read back through the program's probe file: a stored session whose agent inserted a line into
// a.go; the agent (a recorder that turns bracketed paste on and shows and keeps what it is typed)
// launched in the session's real terminal; the session's review list; "Add Review Comment" on its
// changed line, the comment typed and saved with Ctrl+Enter into state.json; the agent inserting
// three lines on top, the note following them; and "Paste review to terminal", which types the
// relocated comment into the agent as one bracketed paste without Enter and empties the list.
// Controls are found by the boxes the probe reports, never by fixed pixels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "agent/profiles.h"
#include "program.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "workspace/store.h"

namespace {

using pelko::testing::GitIdentity;
using pelko::testing::kProgramLimit;
using pelko::testing::Program;
using pelko::testing::Xdo;

std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// The program on a state folder, with the session and review parts of its probe.
class ReviewProgram : public Program {
 public:
  ReviewProgram(const std::string& state, const std::string& probe)
      : Program({.probe = probe, .args = {"-state", state}, .env = env()}) {}

  base::Json session() const {
    base::Json d = doc();
    if (d.is_null() || !d.contains("sessions") || d["sessions"].empty()) return nullptr;
    return d["sessions"][0];
  }
  base::Json review() const {
    base::Json d = doc();
    return d.is_null() || !d.contains("review") ? base::Json(nullptr) : d["review"];
  }
  // The box the probe reports for a control, under "sessionControls" or the review's targets.
  std::optional<base::Json> target(const std::string& text, std::chrono::milliseconds limit = kProgramLimit) {
    std::optional<base::Json> found;
    support::WaitFor(
        [&] {
          base::Json d = doc();
          if (d.is_null()) return false;
          for (const char* group : {"sessionControls", "review"}) {
            if (!d.contains(group) || !d[group].contains("targets")) continue;
            const base::Json& t = d[group]["targets"];
            if (t.is_object() && t.contains(text)) {
              found = t[text];
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }
  bool click(const std::string& text) {
    auto box = target(text);
    return box && clickBox(*box);
  }
  // As until, for what changes without making the window draw (a terminal the main area does not
  // show): every quarter second the pointer moves between two of the review's layer buttons, whose
  // hover changes make a frame, and the frame writes the probe.
  template <class F>
  bool drawnUntil(F pred, std::chrono::milliseconds limit = kProgramLimit) {
    auto last = std::chrono::steady_clock::now();
    int flip = 0;
    return support::WaitFor(
        [&] {
          if (pred()) return true;
          if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(250)) {
            auto box = target(flip ? "Staged changes" : "Unstaged changes", std::chrono::milliseconds(100));
            if (box) moveTo(*box);
            flip ^= 1;
            last = std::chrono::steady_clock::now();
          }
          return false;
        },
        limit);
  }

 private:
  static std::vector<std::pair<std::string, std::string>> env() {
    auto e = GitIdentity("Road", "road@example.com");
    e.emplace_back("SHELL", "/bin/sh");
    return e;
  }
};

// The "review" list of a root in state.json (null when the root is missing, empty without a list).
base::Json savedReview(const std::string& state, const std::string& root) {
  base::Json j = base::Json::parse(base::ReadFile(state + "/state.json").value_or(""), nullptr, false);
  if (j.is_discarded() || !j.contains("sessions") || !j["sessions"].contains(root)) return nullptr;
  const base::Json& s = j["sessions"][root];
  return s.contains("review") ? s["review"] : base::Json::array();
}

TEST(PelkoReviewRoad, CommentALineAndPasteItIntoTheAgentsTerminal) {
  support::GitRepo repo;
  repo.Init().Write("a.go", numbered(1, 20)).CommitAll("base");
  support::TempDir dir("review-road-*");
  const std::string state = dir.Join("state");
  const std::string probe = dir.Join("probe.json");
  const std::string record = dir.Join("input");
  const std::string script = dir.Join("agent.sh");
  std::string worktree, id;
  {
    auto store = workspace::Store::New(state);
    ASSERT_TRUE(store) << store.error().Message();
    auto s = (*store)->Create(repo.Dir(), "Agent fix");
    ASSERT_TRUE(s) << s.error().Message();
    worktree = (*s)->Dir;
    id = (*s)->ID;
  }
  // The agent's first edit: one line inserted after line 5.
  const std::string edited = numbered(1, 5) + "inserted by agent\n" + numbered(6, 20);
  ASSERT_TRUE(base::WriteFile(worktree + "/a.go", edited));
  // The agent: turns bracketed paste on, reads without line buffering or echo, keeps every byte it
  // is typed and shows it with control characters made visible.
  ASSERT_TRUE(base::WriteFile(script,
                              "#!/bin/sh\n"
                              "printf '\\033[?2004h'\n"
                              "stty -icanon -echo\n"
                              "echo recorder ready\n"
                              "tee '" +
                                  record + "' | cat -v\n"));
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  agent::Config agents = agent::Defaults();
  for (agent::Profile& p : agents.Profiles)
    if (p.ID == "custom") p.Command = script;
  ASSERT_TRUE(agents.Bind(id, repo.Dir(), "custom"));
  ASSERT_TRUE(agents.Save(state));

  ReviewProgram p(state, probe);
  ASSERT_TRUE(p.started()) << p.error();
  ASSERT_FALSE(p.window().empty());
  ASSERT_TRUE(p.until([&] {
    base::Json s = p.session();
    return !s.is_null() && s["selected"] == true && s["revision"].get<uint64_t>() >= 1 &&
           s["agentID"] == "custom";
  })) << p.doc().dump();

  // The recorder runs in the session's terminal.
  ASSERT_TRUE(p.click("Launch agent")) << p.doc().dump();
  ASSERT_TRUE(p.drawnUntil([&] {
    base::Json s = p.session();
    return s["running"] == true && s["output"].get<std::string>().find("recorder ready") != std::string::npos;
  })) << p.doc().dump();

  // The session's review list, from the layer button ("" and "Session" both name the session layer).
  ASSERT_TRUE(p.click("Session changes")) << p.doc().dump();
  ASSERT_TRUE(p.until([&] {
    base::Json m = p.review()["model"];
    return !m.is_null() && m["files"] == 1 && m["loading"] == false && m["anchored"] == true;
  })) << p.doc().dump();

  // "Add Review Comment" takes the changed line: a draft of a.go line 6, new side.
  ASSERT_TRUE(p.palette(
      "Add Review Comment", [&] { return !p.review()["draft"].is_null(); }, false))
      << p.doc().dump();
  base::Json draft = p.review()["draft"];
  EXPECT_EQ(draft["path"], "a.go");
  EXPECT_EQ(draft["layer"], "Session");
  EXPECT_EQ(draft["from"], 5);
  EXPECT_EQ(draft["to"], 6);
  EXPECT_EQ(draft["oldSide"], false);
  EXPECT_EQ(draft["snippet"], base::Json::array({"+inserted by agent"}));
  EXPECT_EQ(p.review()["root"], worktree);

  // The comment typed into the overlay's text area and saved with Ctrl+Enter.
  ASSERT_TRUE(p.click("Review comment text")) << p.doc().dump();
  ASSERT_TRUE(Xdo({"type", "--delay", "30", "tighten this"}));
  ASSERT_TRUE(p.until([&] { return p.review()["text"] == "tighten this"; })) << p.review().dump();
  ASSERT_TRUE(Xdo({"key", "ctrl+Return"}));
  ASSERT_TRUE(p.until([&] { return p.status() == "Review comment saved"; })) << p.doc().dump();
  base::Json saved = savedReview(state, worktree);
  ASSERT_TRUE(saved.is_array() && saved.size() == 1) << saved.dump();
  EXPECT_EQ(saved[0]["path"], "a.go");
  EXPECT_EQ(saved[0]["layer"], "Session");
  EXPECT_EQ(saved[0]["from"], 5);
  EXPECT_EQ(saved[0]["text"], "tighten this");
  EXPECT_EQ(saved[0]["lines"], base::Json::array({"inserted by agent"}));

  // The agent inserts three lines on top: the note follows its line to 9 (index 8).
  ASSERT_TRUE(base::WriteFile(worktree + "/a.go", "x\ny\nz\n" + edited));
  ASSERT_TRUE(p.drawnUntil([&] {
    base::Json notes = p.review()["notes"];
    return notes.size() == 1 && notes[0]["from"] == 8 && notes[0]["outdated"] == false;
  })) << p.review().dump();

  // "Paste review to terminal": one bracketed paste, the text with the new number, no Enter.
  ASSERT_TRUE(p.click("Paste review to terminal")) << p.doc().dump();
  ASSERT_TRUE(p.until([&] {
    return p.status() == "Pasted review into its session terminal without pressing Enter";
  })) << p.doc().dump();
  const std::string text = "a.go:9\n```diff\n+inserted by agent\n```\ntighten this";
  std::string got;
  ASSERT_TRUE(p.until([&] {
    got = base::ReadFile(record).value_or("");
    return got.ends_with("\x1b[201~");
  })) << got;
  EXPECT_EQ(got, "\x1b[200~" + text + "\x1b[201~");
  // The agent's screen shows the same bytes, its markers made visible by cat -v.
  ASSERT_TRUE(p.drawnUntil([&] {
    std::string out = p.session()["output"];
    return out.find("^[[200~a.go:9") != std::string::npos &&
           out.find("tighten this^[[201~") != std::string::npos;
  })) << p.session()["output"];
  // The list is empty in memory and in state.json, the overlay closed, the agent still running.
  EXPECT_TRUE(p.review()["notes"].empty()) << p.review().dump();
  EXPECT_EQ(p.review()["root"], "");
  base::Json after = savedReview(state, worktree);
  EXPECT_TRUE(after.is_array() && after.empty()) << after.dump();
  EXPECT_EQ(p.session()["running"], true);
  EXPECT_EQ(p.doc()["failures"], 0);
}

}  // namespace
