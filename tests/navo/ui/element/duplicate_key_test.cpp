// Duplicate keys: the report's text names the key as a literal of its type, is logged once per
// id and kept (the last 50) for the inspector; integer keys hash as their "<type>:<value>" text.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "base/log.h"
#include "harness.h"

namespace navo::ui {
namespace {

using testing::Harness;

// The report of a duplicate key given on line `line` of this file.
std::string report(std::string_view literal, int line) {
  return "ui: two elements under one parent have the key " + std::string(literal) +
         ", and share one state: give each a key of its own (duplicate_key_test.cpp:" + std::to_string(line) +
         ")";
}

// Everything written to the log while fn runs.
template <typename F>
std::string logged(F&& fn) {
  std::FILE* f = std::tmpfile();
  base::SetLogStream(f);
  fn();
  base::SetLogStream(stderr);
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

TEST(DuplicateKeyTest, ReportNamesTheKeyAsALiteralOfItsType) {
  struct Case {
    const char* name;
    std::function<void(Context&)> view;
    std::string literal;
    int line;  // where both keys are given
  };
  // The keys of each case stand on one line: the report names that line.
  // clang-format off
  const Case cases[] = {
      {"text through the context", [](Context& c) { Box(c.Key("row")); Box(c.Key(std::string("row"))); }, "\"row\"", __LINE__},
      {"text with a quote", [](Context& c) { Box(c.Key("a\"b")); Box(c.Key("a\"b")); }, "\"a\\\"b\"", __LINE__},
      {"signed", [](Context& c) { Box(c.Key(-7)); Box(c.Key(-7)); }, "-7", __LINE__},
      {"signed 64-bit", [](Context& c) { Box(c.Key(int64_t{42})); Box(c.Key(int64_t{42})); }, "42", __LINE__},
      {"unsigned", [](Context& c) { Box(c.Key(uint32_t{255})); Box(c.Key(uint32_t{255})); }, "0xff", __LINE__},
      {"re-keyed element", [](Context& c) { Box(c).Key("late"); Box(c).Key("late"); }, "\"late\"", __LINE__},
      {"re-keyed onto a context key", [](Context& c) { Box(c.Key(9)); Box(c).Key(9); }, "9", __LINE__},
  };
  // clang-format on
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Harness h([&](Context& c) { tc.view(c); });
    std::string log = logged([&] { h.frame(); });
    ASSERT_EQ(h.e.keyReports.messages().size(), 1u);
    EXPECT_EQ(h.e.keyReports.messages()[0], report(tc.literal, tc.line));
    EXPECT_NE(log.find(report(tc.literal, tc.line)), std::string::npos) << log;
    EXPECT_TRUE(h.e.insp.changed);
  }
}

TEST(DuplicateKeyTest, DistinctKeysAndKeyedIdsAreNotReported) {
  Harness h([&](Context& c) {
    Box(c.Key("a"));
    Box(c.Key("b"));
    Box(c.Key(1));
    Box(c.Key(int64_t{1}));                     // another type, another id
    Box(c).Children([&] { Box(c.Key("a")); });  // another parent
  });
  h.frame();
  EXPECT_TRUE(h.e.keyReports.messages().empty());
  EXPECT_TRUE(h.e.keyReports.ids().empty());
}

TEST(DuplicateKeyTest, LoggedOncePerIdAndTheLastFiftyKept) {
  int count = 1;
  const int line = __LINE__ + 4;  // the keys' line
  // clang-format off
  Harness h([&](Context& c) {
    for (int i = 0; i < count; i++) {
      Box(c.Key(i)); Box(c.Key(i));
    }
  });
  // clang-format on
  std::string log = logged([&] {
    h.frame();
    h.frame();
  });
  EXPECT_EQ(h.e.keyReports.messages().size(), 1u);
  size_t first = log.find(report("0", line));
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(report("0", line), first + 1), std::string::npos) << "logged twice";
  count = 51;
  h.frame();
  ASSERT_EQ(h.e.keyReports.messages().size(), 50u);
  EXPECT_EQ(h.e.keyReports.messages().front(), report("1", line));
  EXPECT_EQ(h.e.keyReports.messages().back(), report("50", line));
}

TEST(DuplicateKeyTest, SmallIntegerKeysHashTheirTypedText) {
  EXPECT_EQ(KeyHash(int32_t{5}), HashKeyBytes("int32:5"));
  EXPECT_EQ(KeyHash(int32_t{-2147483647 - 1}), HashKeyBytes("int32:-2147483648"));
  EXPECT_EQ(KeyHash(int16_t{-3}), HashKeyBytes("int16:-3"));
  EXPECT_EQ(KeyHash(int8_t{100}), HashKeyBytes("int8:100"));
  EXPECT_EQ(KeyHash(uint32_t{4000000000u}), HashKeyBytes("uint32:4000000000"));
  EXPECT_EQ(KeyHash(uint16_t{7}), HashKeyBytes("uint16:7"));
  EXPECT_EQ(KeyHash(uint8_t{255}), HashKeyBytes("uint8:255"));
  EXPECT_EQ(KeyHash(true), HashKeyBytes("bool:true"));
  EXPECT_NE(KeyHash(int32_t{5}), KeyHash(int64_t{5}));
}

}  // namespace
}  // namespace navo::ui
