// The verdict file's encoding and writing, on real files.
#include <gtest/gtest.h>

#include "base/file.h"
#include "support/temp_dir.h"
#include "workbench/selftest/report.h"

namespace pelko {
namespace {

using base::Json;

// Each row pairs a value with its exact encoded text, so indentation, key order, escapes and the
// absence of a final line end are all compared byte for byte.
TEST(SmokeReport, EncodingTable) {
  struct Case {
    const char* name;
    Json report;
    const char* want;
  };
  Json unsorted = Json::object();
  unsorted["stage"] = 3;
  unsorted["passed"] = false;
  unsorted["error"] = "boom";
  Json nested = Json::object();
  // The inner keys go in backwards at both depths, b before a and y before x inside a list, so
  // sorting only the top level would fail this row.
  nested["z"] = Json::object({{"b", 1}, {"a", 2}});
  nested["a"] = Json::array({Json::object({{"y", true}, {"x", false}})});
  Json bytes = Json::object();
  bytes["Zeta"] = 1;
  bytes["alpha"] = 2;
  bytes["\xc3\xa9"] = 3;  // é sorts after every ASCII key
  // In the invalid UTF-8 row, \xff becomes one U+FFFD, and the cut-off pair \xe4\xb8 becomes one
  // as well, not one for each byte. The numbers row uses the largest uint64_t, which a signed
  // 64-bit integer cannot hold and a double would round.
  const Case cases[] = {
      {"keys in byte order", unsorted, "{\n  \"error\": \"boom\",\n  \"passed\": false,\n  \"stage\": 3\n}"},
      {"nested objects sorted, in lists too", nested,
       "{\n  \"a\": [\n    {\n      \"x\": false,\n      \"y\": true\n    }\n  ],\n  \"z\": {\n    \"a\": "
       "2,\n"
       "    \"b\": 1\n  }\n}"},
      {"upper case before lower, UTF-8 last", bytes,
       "{\n  \"Zeta\": 1,\n  \"alpha\": 2,\n  \"\xc3\xa9\": 3\n}"},
      {"HTML characters escaped", Json::object({{"s", "<a href=\"x\">&amp;</a>"}}),
       "{\n  \"s\": \"\\u003ca href=\\\"x\\\"\\u003e\\u0026amp;\\u003c/a\\u003e\"\n}"},
      {"invalid UTF-8 replaced", Json::object({{"s", std::string("ok\xff!\xe4\xb8")}}),
       "{\n  \"s\": \"ok\xef\xbf\xbd!\xef\xbf\xbd\"\n}"},
      {"null list against empty list", Json::object({{"never", nullptr}, {"set", Json::array()}}),
       "{\n  \"never\": null,\n  \"set\": []\n}"},
      {"list of lists of strings",
       Json::object({{"l", Json::array({Json::array({"File", "Edit"}), Json::array()})}}),
       "{\n  \"l\": [\n    [\n      \"File\",\n      \"Edit\"\n    ],\n    []\n  ]\n}"},
      {"numbers", Json::object({{"n", 0}, {"u", uint64_t{18446744073709551615u}}, {"m", -7}}),
       "{\n  \"m\": -7,\n  \"n\": 0,\n  \"u\": 18446744073709551615\n}"},
      {"empty object", Json::object(), "{}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeSmokeReport(c.report), c.want) << c.name;
  }
}

TEST(SmokeReport, WritesTheEncodingWithMode0644) {
  support::TempDir dir;
  Json report = Json::object({{"passed", true}, {"error", "<x>"}});
  // An existing file with other permission bits is replaced and takes 0644.
  const std::string path = dir.Write("r.json", "older and longer content than the report");
  // Starting from 0600 shows that the 0644 checked below comes from the write and is not left over
  // from the old file.
  ASSERT_TRUE(base::Chmod(path, 0600).has_value());
  ASSERT_TRUE(writeSmokeReport(path, report).has_value());
  EXPECT_EQ(base::ReadFile(path).value(), encodeSmokeReport(report));
  // The mask keeps only the permission bits, in case mode carries others.
  EXPECT_EQ(base::Stat(path).value().mode & 0777, 0644u);
  const std::string fresh = dir.Join("new.json");
  ASSERT_TRUE(writeSmokeReport(fresh, report).has_value());
  EXPECT_EQ(base::Stat(fresh).value().mode & 0777, 0644u);
  EXPECT_EQ(base::ReadFile(fresh).value().back(), '}');
}

TEST(SmokeReport, UnwritablePathFailsNamingIt) {
  support::TempDir dir;
  const std::string path = dir.Join("missing/folder/r.json");
  base::Status st = writeSmokeReport(path, Json::object({{"passed", true}}));
  // This has to stop the test, because error() below may be read only when the write failed.
  ASSERT_FALSE(st.has_value());
  // Only the folder part is matched, so the message may name the report itself or just its folder.
  EXPECT_NE(st.error().Message().find("missing/folder"), std::string::npos) << st.error().Message();
  EXPECT_FALSE(base::Exists(path));
}

}  // namespace
}  // namespace pelko
