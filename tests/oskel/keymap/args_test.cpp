// "args" is kept as the raw JSON text of the entry, as written.
#include <gtest/gtest.h>

#include "base/json.h"
#include "oskel/keymap/keymap.h"

namespace oskel::keymap {
namespace {

TEST(KeymapArgs, RawTextAsWritten) {
  struct Case {
    std::string entry;  // members after "key" and "command"
    std::string want;   // Args
  };
  const std::vector<Case> cases = {
      {R"("args": 123456789012345678901234567890)", "123456789012345678901234567890"},
      {R"("args": 1.10)", "1.10"},
      {R"("args": -0.0e+00)", "-0.0e+00"},
      {R"("args": "a\u0041\"}]" )", R"("a\u0041\"}]")"},
      {R"("args": {"text": "x", "n": [1.10, {"d": 1e300}]})", R"({"text": "x", "n": [1.10, {"d": 1e300}]})"},
      {R"("args": { "a" : [ ] , } /* trailing comma and comment */)", R"({ "a" : [ ]  })"},
      {"\"args\": [1, // one\n 2]", "[1, \n 2]"},
      {R"("args": null)", "null"},
      {R"("args": true, "when": "x")", "true"},
      {R"("ARGS": 7)", "7"},
      {R"("args": 1, "Args": 2)", "1"},     // an exact key wins
      {R"("args": 1, "args": 3)", "3"},     // the last exact one
      {R"("Args": 1, "aRGS": 4)", "4"},     // else the last folded one
      {R"("other": {"args": 5})", ""},      // nested keys are not the entry's
      {R"("when": "x")", ""},
  };
  for (const Case& c : cases) {
    std::string text = "[\n  {\"key\": \"ctrl+a\", \"command\": \"first\"},\n  {\"key\": \"ctrl+s\", \"command\": \"x\", " +
                       c.entry + "},\n  null, {\"key\": \"ctrl+b\", \"command\": \"last\", \"args\": [\"}\"]},\n]";
    auto m = Parse(text);
    ASSERT_TRUE(m) << c.entry << ": " << m.error().Message();
    ASSERT_EQ(m->Bindings.size(), 3u) << c.entry;
    EXPECT_EQ(m->Bindings[0].Args, "") << c.entry;
    EXPECT_EQ(m->Bindings[1].Args, c.want) << c.entry;
    EXPECT_EQ(m->Bindings[2].Args, R"(["}"])") << c.entry;
    if (!c.want.empty()) {
      EXPECT_TRUE(base::ParseJson(c.want)) << c.want;
    }
  }
}

}  // namespace
}  // namespace oskel::keymap
