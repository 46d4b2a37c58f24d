// The pure pieces of the session diff: stable row keys of the plain diff lines, line splitting,
// the colours and numbers of a plain row, and the header's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "workbench/sessions/sessions.h"

namespace pelko {
namespace {

std::string key(std::string_view header, std::string_view line, int n) {
  std::string k(header);
  k.push_back('\0');
  k += line;
  k.push_back('\0');
  k += std::to_string(n);
  return k;
}

TEST(DiffKeys, RepeatsCountUnderTheirHeader) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> want;
  };
  const std::string a = "diff --git a/a.txt b/a.txt", b = "diff --git a/b.txt b/b.txt";
  const std::string fresh = "+++ New file: c.txt";
  const Case cases[] = {
      {"before any header",
       {"2 files changed", ""},
       {key("summary", "2 files changed", 1), key("summary", "", 1)}},
      {"same line twice in one file", {a, "+x", "+x"}, {key(a, a, 1), key(a, "+x", 1), key(a, "+x", 2)}},
      {"same line in two files",
       {a, "+x", b, "+x"},
       {key(a, a, 1), key(a, "+x", 1), key(b, b, 1), key(b, "+x", 1)}},
      {"new file header",
       {fresh, "+y", "+y"},
       {key(fresh, fresh, 1), key(fresh, "+y", 1), key(fresh, "+y", 2)}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(diffKeys(c.lines), c.want) << c.name;
}

TEST(DiffKeys, ALineKeepsItsKeyWhenOtherFilesChange) {
  std::vector<std::string> before = {"diff --git a/a b/a", "+one", "diff --git a/b b/b", "+two"};
  std::vector<std::string> after = {"diff --git a/a b/a", "+one", "+extra", "diff --git a/b b/b", "+two"};
  EXPECT_EQ(diffKeys(before)[3], diffKeys(after)[4]);
}

// The pane's lines (offsets into the text) and their keys made on demand agree with splitLines
// and diffKeys on every case, in whatever order the keys are asked for.
TEST(DiffLines, AgreeWithSplitLinesAndDiffKeys) {
  const std::string a = "diff --git a/a.txt b/a.txt", b = "diff --git a/b.txt b/b.txt";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one line without a line feed", "a"},
      {"trailing line feed", "a\nb\n"},
      {"only line feeds", "\n\n"},
      {"summary then files", " 2 files changed\n\n" + a + "\n+x\n+x\n" + b + "\n+x\n"},
      {"header first", a + "\n+x\n"},
      {"same header twice counts on", a + "\n+x\n" + b + "\n+x\n" + a + "\n+x\n+x"},
      {"new file", a + "\n+x\n\n+++ New file: c.txt\n+y\n+y\n"},
      {"lines of every length across sixteen-byte blocks",
       [&] {
         std::string t;
         for (int n = 0; n < 40; ++n) {
           t += n % 7 == 3    ? a
                : n % 11 == 5 ? std::string("+++ New file: x")
                              : std::string(static_cast<size_t>(n), 'x');
           t += '\n';
         }
         return t + "+last";
       }()},
  };
  for (const Case& c : cases) {
    for (bool backwards : {false, true}) {
      DiffLines lines;
      lines.assign(c.text);
      std::vector<std::string> split = splitLines(c.text);
      std::vector<std::string> keys = diffKeys(split);
      ASSERT_EQ(lines.size(), split.size()) << c.name;
      EXPECT_EQ(lines.empty(), split.empty()) << c.name;
      for (size_t k = 0; k < split.size(); ++k) {
        size_t i = backwards ? split.size() - 1 - k : k;
        EXPECT_EQ(lines[i], split[i]) << c.name << " line " << i;
        EXPECT_EQ(lines.key(i), keys[i]) << c.name << " key " << i << (backwards ? " backwards" : "");
      }
    }
  }
}

// Long texts, where lines are found from marks every few dozen lines and the index steps through
// the text sixty-four bytes at a time: headers of both kinds and lines that only look like them
// ("+++ b/", "d...", "++") at every offset of a step, lines of every length up to a few steps,
// empty ones, and texts that end with and without a line feed.
TEST(DiffLines, AgreeOnLongTextsAtEveryOffset) {
  const std::string looks[] = {
      "diff --git a/f b/f", "+++ New file: n", "+++ b/f", "deleted", "++", "d", "+", ""};
  for (bool endsWithFeed : {false, true}) {
    std::string text;
    for (int n = 0; n < 3000; ++n) {
      size_t pick = static_cast<size_t>(n * 7919 % 23);
      text += pick < 8 ? looks[pick]
                       : std::string(static_cast<size_t>(n * 31 % 211), static_cast<char>('a' + n % 26));
      text += '\n';
    }
    text += endsWithFeed ? "+tail\n" : "+tail";
    DiffLines lines;
    lines.assign(text);
    std::vector<std::string> split = splitLines(text);
    std::vector<std::string> keys = diffKeys(split);
    ASSERT_EQ(lines.size(), split.size());
    for (size_t i = 0; i < split.size(); ++i) {
      ASSERT_EQ(lines[i], split[i]) << "line " << i;
      ASSERT_EQ(lines.key(i), keys[i]) << "key " << i;
    }
  }
}

// The index keeps no entry per line: a 100,000-line text costs well under a byte a line.
TEST(DiffLines, IndexHoldsNoEntryPerLine) {
  std::string text = "diff --git a/f b/f\n";
  for (int i = 0; i < 100000; ++i) text += "+x\n";
  DiffLines lines;
  lines.assign(text);
  ASSERT_EQ(lines.size(), 100002u);
  EXPECT_LT(lines.memoryBytes(), lines.size() / 2);
  EXPECT_EQ(lines[100000], "+x");
  EXPECT_EQ(lines[100001], "");
}

// The count of line feeds is std::count's at every offset and length, beside bytes one off a line
// feed and bytes with the top bit set.
TEST(DiffLines, CountLineFeedsAgreesWithCount) {
  const std::string pool = std::string("ab\n\x0b\x09\x8a\xff\n\n\x7f\x80\x0a") + "\xc3\xa9";
  std::string text;
  for (int i = 0; i < 300; ++i) text += pool[static_cast<size_t>(i * 7 % static_cast<int>(pool.size()))];
  for (size_t from = 0; from < 24; ++from) {
    for (size_t len = 0; from + len <= text.size(); len += 1 + len / 8) {
      std::string_view piece = std::string_view(text).substr(from, len);
      EXPECT_EQ(countLineFeeds(piece), static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n')))
          << "from " << from << " length " << len;
    }
  }
  EXPECT_EQ(countLineFeeds(std::string(64, '\n')), 64u);
  EXPECT_EQ(countLineFeeds(std::string(64, '\x8a')), 0u);
}

// Lines are offsets: a large diff costs a fraction of its text, and only the groups whose keys
// were asked for hold counts. A new text (another buffer) is indexed again by sync.
TEST(DiffLines, LargeTextCostsLessThanItsBytes) {
  std::string text;
  for (int f = 0; f < 100; ++f) {
    text += "diff --git a/f" + std::to_string(f) + " b/f" + std::to_string(f) + "\n";
    for (int i = 0; i < 1000; ++i) text += "+added line number " + std::to_string(i) + "\n";
  }
  DiffLines lines;
  lines.assign(text);
  ASSERT_EQ(lines.size(), 100u * 1001u + 1u);
  EXPECT_EQ(lines.key(1002), key("diff --git a/f1 b/f1", "+added line number 0", 1));
  EXPECT_LT(lines.memoryBytes(), text.size() / 2);
  const size_t before = lines.memoryBytes();
  (void)lines.key(50 * 1001 + 3);
  EXPECT_LT(lines.memoryBytes(), before + 1001 * sizeof(uint32_t) + 64) << "one group's counts only";

  std::string other = "diff --git a/x b/x\n+y\n";
  lines.sync(other);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "+y");
  lines.sync(other);  // the same buffer: kept
  EXPECT_EQ(lines[2], "");
  lines.clear();
  EXPECT_TRUE(lines.empty());
}

TEST(SplitLines, SplitsAtEveryLineFeed) {
  EXPECT_EQ(splitLines(""), std::vector<std::string>{});
  EXPECT_EQ(splitLines("a"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(splitLines("a\nb\n"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(splitLines("\n\n"), (std::vector<std::string>{"", "", ""}));
}

TEST(PlainDiffRow, KindsTintsAndNumbers) {
  struct Case {
    const char* line;
    DiffLineLook::Kind kind;
  } cases[] = {
      {"+added", DiffLineLook::kAdded},     {"+++ b/file", DiffLineLook::kAdded},
      {"-removed", DiffLineLook::kRemoved}, {"--- a/file", DiffLineLook::kRemoved},
      {"@@ -1 +1 @@", DiffLineLook::kHunk}, {"", DiffLineLook::kPlain},
      {" context", DiffLineLook::kPlain},   {"diff --git a/x b/x", DiffLineLook::kPlain},
  };
  for (const Case& c : cases) EXPECT_EQ(diffLineKind(c.line), c.kind) << c.line;

  struct Alpha {
    uint8_t in, out;
  } alphas[] = {{255, 36}, {0, 0}, {100, 14}, {128, 18}};
  for (const Alpha& a : alphas) {
    navo::ui::Color col{10, 20, 30, a.in};
    navo::ui::Color t = tint(col);
    EXPECT_EQ(t.A, a.out) << int(a.in);
    EXPECT_EQ(t.R, 10);
    EXPECT_EQ(t.B, 30);
  }

  EXPECT_EQ(lineNumber(1), "   1");
  EXPECT_EQ(lineNumber(1234), "1234");
  EXPECT_EQ(lineNumber(123456), "123456");
}

TEST(DiffHeaderClock, TwoDigitLocalTime) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 3;
  local.tm_min = 4;
  local.tm_sec = 5;
  local.tm_isdst = -1;
  auto t = std::chrono::system_clock::from_time_t(std::mktime(&local));
  EXPECT_EQ(clockText(t), "03:04:05");
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

// Status texts with a number keep it when translated.
TEST(SessionTexts, PreviewStatusIsTranslatedWithItsCount) {
  LocalizedViewText t;
  EXPECT_EQ(t.resolve("ja", "Preview: 4 files. Session must have no external writers."),
            "プレビュー: 4 ファイル。セッションに外部からの書き込みがあってはなりません。");
  EXPECT_EQ(t.resolve("en", "Preview: 4 files. Session must have no external writers."),
            "Preview: 4 files. Session must have no external writers.");
}

}  // namespace
}  // namespace pelko
