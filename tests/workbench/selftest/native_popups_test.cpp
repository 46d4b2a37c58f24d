// The pure parts of the native checks: the popup reader's rule for item labels, and the report
// encoding shared with the self test's report.
#include <gtest/gtest.h>

#include "workbench/selftest/native_checks.h"
#include "workbench/selftest/native_report.h"
#include "workbench/selftest/report.h"

namespace pelko {
namespace {

using Popups = std::vector<std::vector<std::string>>;

TEST(NativePopups, ReaderCountsTextBeforeTheTabWithoutAmpersands) {
  const std::vector<std::string> six = menuGroupLabels();
  struct Row {
    const char* name;
    Popups popups;
    bool found;
  };
  const Row rows[] = {
      {"plain labels", {{"File", "Edit", "Selection", "View", "Go", "Git"}}, true},
      {"mnemonics", {{"&File", "&Edit", "&Selection", "&View", "&Go", "Gi&t"}}, true},
      {"accelerator tails", {{"File\tAlt+F", "Edit\tAlt+E", "Selection", "View", "Go\tCtrl+G", "Git"}}, true},
      {"one popup among others",
       {{"Open", "Save"}, {"Help", "File", "Edit", "Selection", "View", "Go", "Git"}},
       true},
      {"split over two popups", {{"File", "Edit", "Selection"}, {"View", "Go", "Git"}}, false},
      {"one missing", {{"File", "Edit", "Selection", "View", "Go"}}, false},
      {"text after the tab does not count",
       {{"Open\tFile", "Edit", "Selection", "View", "Go", "Git"}},
       false},
      {"no popups", {}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MenuObservation o = observePopups(r.popups, six);
    EXPECT_EQ(o.found, r.found);
    EXPECT_EQ(o.labels, r.popups);  // handed back raw
  }
  // Translated labels count the same way.
  Popups ja = {{"ファイル(&F)\tAlt+F"}};
  EXPECT_TRUE(observePopups(ja, {"ファイル(F)"}).found);
}

TEST(NativeReport, KeysInByteOrderHtmlSafeNoFinalLineEnd) {
  nlohmann::json r = nlohmann::json::object();
  r["passed"] = false;
  r["error"] = "a <b> & c";
  r["frames"] = nullptr;
  r["actual"] = nlohmann::json::array();
  r["bytes"] = std::string("ok\xe2\x82", 4);  // cut inside a character
  r["nested"] = {{"z", 1}, {"a", 2}};
  EXPECT_EQ(encodeSmokeReport(base::Json(r)),
            "{\n"
            "  \"actual\": [],\n"
            "  \"bytes\": \"ok\xef\xbf\xbd\",\n"
            "  \"error\": \"a \\u003cb\\u003e \\u0026 c\",\n"
            "  \"frames\": null,\n"
            "  \"nested\": {\n"
            "    \"a\": 2,\n"
            "    \"z\": 1\n"
            "  },\n"
            "  \"passed\": false\n"
            "}");
}

TEST(NativeChecks, ATerminalLineIsTheOutputEvenAfterAPrompt) {
  struct Row {
    const char* name;
    const char* text;
    bool found;
  };
  // What sh shows when "echo MARK" was typed before it started: the terminal echoed the typed line,
  // then sh printed its prompt and ran the command, so the output follows the prompt.
  const Row rows[] = {
      {"output on its own line", "$ echo MARK\r\nMARK\r\n$ ", true},
      {"output after the prompt", "echo MARK\n$ MARK\n$ ", true},
      {"trailing blanks and CR", "MARK  \r\n", true},
      {"only the typed line", "$ echo MARK\n", false},
      {"typed before the prompt, not run yet", "echo MARK\n$ ", false},
      {"a longer word", "MARKED\nXMARK\n", false},
      {"the bell line typed", "$ printf '\\a'; echo MARK\n", false},
      {"empty", "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(terminalHasLine(r.text, "MARK"), r.found);
  }
  // A directory printed by pwd after a prompt.
  EXPECT_TRUE(terminalHasLine("pwd\n$ /home/u\n$ ", "/home/u"));
  EXPECT_FALSE(terminalHasLine("$ pwd\n$ ", "/home/u"));
}

}  // namespace
}  // namespace pelko
