/*
 * Checks the command-line parser through its results: argument lists go into parseFlags, and the
 * exit decision, the status, the parsed flags and both text outputs are compared. The later tests
 * ask unavailableUse about several flag combinations and search the usage text for the help
 * strings. The functions are called directly with plain values, so no window is started.
 */
#include "workbench/app/flags.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(ParseFlags, Table) {
  struct Case {
    std::vector<std::string> args;
    bool exit;
    int status;
    Flags want;  // when not exiting
    // Substrings to look for. An empty one is the stricter check: that output must then be exactly
    // empty.
    std::string outHas, errHas;
  };
  // Parsing stops at the first argument that is not a flag, so {"a", "-state", "x"} leaves all
  // three in args and state empty. A bare "--" also ends the flags but is dropped itself. One dash
  // and two mean the same, and errors print the name with one.
  const Case cases[] = {
      {{}, false, 0, {}, "", ""},
      {{"-state", "/s"}, false, 0, {.state = "/s"}, "", ""},
      {{"--state=/s"}, false, 0, {.state = "/s"}, "", ""},
      {{"-state="}, false, 0, {}, "", ""},
      {{"-repo", "r", "-goto", "f:7:3", "a", "-b"},
       false,
       0,
       {.repo = "r", .go = "f:7:3", .args = {"a", "-b"}},
       "",
       ""},
      {{"a", "-state", "x"}, false, 0, {.args = {"a", "-state", "x"}}, "", ""},
      {{"--", "-state"}, false, 0, {.args = {"-state"}}, "", ""},
      {{"-smoke-report=r.json", "-smoke-window-restore-report", "w.json"},
       false,
       0,
       {.smokeReport = "r.json", .smokeWindowRestoreReport = "w.json"},
       "",
       ""},
      {{"-h"}, true, 0, {}, "Usage of pelko:", ""},
      {{"--help"}, true, 0, {}, "-state string\n    \tsession storage directory\n", ""},
      {{"-version"}, true, 0, {}, "Pelko Code 9.9\n", ""},
      {{"--demo-agent"}, true, 2, {}, "", "flag provided but not defined: -demo-agent\nUsage of pelko:"},
      {{"-nope"}, true, 2, {}, "", "flag provided but not defined: -nope"},
      {{"-state"}, true, 2, {}, "", "flag needs an argument: -state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FlagParse p = parseFlags(c.args, "9.9");
    EXPECT_EQ(p.exit, c.exit);
    EXPECT_EQ(p.status, c.status);
    // The parsed flags are compared only when the program would go on; rows that exit leave want
    // empty.
    if (!c.exit) {
      EXPECT_EQ(p.flags, c.want);
    }
    if (c.outHas.empty()) {
      EXPECT_EQ(p.out, "");
    } else {
      EXPECT_NE(p.out.find(c.outHas), std::string::npos) << p.out;
    }
    if (c.errHas.empty()) {
      EXPECT_EQ(p.err, "");
    } else {
      EXPECT_NE(p.err.find(c.errHas), std::string::npos) << p.err;
    }
  }
}

TEST(UnavailableUse, EveryFlagIsBuilt) {
  const Flags cases[] = {
      {},
      {.state = "/s"},
      {.repo = "r", .go = "f:1", .args = {"/tmp"}},
      {.smokeReport = "r"},
      {.smokeWindowRestoreReport = "r"},
      {.repo = "r", .smokeWindowRestoreReport = "r"},
  };
  for (const Flags& f : cases) EXPECT_EQ(unavailableUse(f), "");
  EXPECT_EQ(usage().find("not available yet"), std::string::npos) << usage();
}

TEST(Usage, ListsTheFiveFlagsWithTheirHelp) {
  std::string u = usage();
  for (std::string_view help :
       {"session storage directory", "open a repository", "open file:line[:column]",
        "run native terminal and rollback smoke test, then write JSON report",
        "verify restored native windows and saved text tabs, then write JSON report"}) {
    EXPECT_NE(u.find(help), std::string::npos) << help;
  }
}

}  // namespace
}  // namespace pelko
