// A head-less window whose self test steps only when the test says: the demo's two agent
// sessions A and B (their worktrees dir/wt/a and dir/wt/b, the project dir/project) and the
// report at dir/r.json, for the tests that drive the self test's stages one at a time.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/file.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/workbench/window.h"
#include "workbench/selftest/selftest.h"

namespace support::workbench {

struct SelfTestRig {
  // How a failure table's expected error meets the one reported.
  enum class Match { Exact, Prefix, Within };

  TempDir dir;
  Window w;
  pelko::SessionViewPtr a, b;
  int finished = 0;

  // files: relative paths and contents written before the sessions are added; selectA: whether A
  // becomes the selected session, as the self test leaves it after its agent stages.
  explicit SelfTestRig(std::initializer_list<std::pair<std::string_view, std::string_view>> files = {},
                       bool selectA = true) {
    pelko::SelfTest& t = w.app.selfTest();
    t.setFinish([this] { ++finished; });
    t.state().reportPath = dir.Join("r.json");
    t.startStepping(false);
    for (const auto& [rel, content] : files) dir.Write(rel, content);
    a = add("Agent A · greeting", "a");
    b = add("Agent B · alternative", "b");
    if (selectA) w.app.sessions().selectSession(a);
  }
  pelko::SessionViewPtr add(const std::string& name, const std::string& id) {
    return w.app.sessions().addSession(
        std::make_shared<::workspace::Session>(::workspace::Session{.ID = std::string(16, id[0]),
                                                                    .Name = name,
                                                                    .Project = dir.Join("project"),
                                                                    .Dir = dir.Join("wt/" + id)}));
  }
  pelko::SmokeState& state() { return w.app.selfTest().state(); }
  base::Json report() {
    auto text = base::ReadFile(dir.Join("r.json"));
    return text ? base::ParseJson(*text).value() : base::Json(nullptr);
  }
  // Steps until the stage moves on or a report is written.
  bool stepUntilPast(int64_t stage) {
    return WaitFor([&] {
      w.app.drainPosts();
      w.app.selfTest().step();
      return state().stage != stage || base::Exists(dir.Join("r.json"));
    });
  }
  // One step of a failure table's case at stage: without an error the stage waits and writes
  // nothing; with one, the report names it (as how says) at failedAt (-1: the stage itself) and
  // the self test finished once.
  void expectStep(const char* name, int64_t stage, const char* error, Match how = Match::Exact,
                  int64_t failedAt = -1) {
    w.app.selfTest().step();
    base::Json got = report();
    if (error == nullptr) {
      EXPECT_TRUE(got.is_null()) << name << ": " << got.dump();
      EXPECT_EQ(state().stage, stage) << name;
      return;
    }
    ASSERT_TRUE(got.is_object()) << name;
    const std::string said = got["error"].is_string() ? got["error"].get<std::string>() : "";
    bool met = how == Match::Exact    ? said == error
               : how == Match::Prefix ? said.starts_with(error)
                                      : said.find(error) != std::string::npos;
    EXPECT_TRUE(met) << name << ": " << got.dump();
    EXPECT_EQ(got["stage"], failedAt < 0 ? stage : failedAt) << name;
    EXPECT_EQ(finished, 1) << name;
  }
};

}  // namespace support::workbench
