// TextBuffer and TextSnapshot: conversions between runes, UTF-16 units and lines on real ropes,
// the version rule of writes, the compare-and-swap of publishing, and readers on other threads.
#include "navo/ui/text/text_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"

namespace navo::ui {
namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

TEST(TextBufferTest, EmptyBuffer) {
  TextBuffer b;
  EXPECT_EQ(b.Len(), 0);
  EXPECT_EQ(b.ByteLen(), 0);
  EXPECT_EQ(b.UTF16Len(), 0);
  EXPECT_EQ(b.LineCount(), 1);
  EXPECT_EQ(b.Version(), 0u);
  EXPECT_EQ(b.String(), "");
  TextSnapshot s = b.Snapshot();
  EXPECT_EQ(s.LineRange(0), std::make_pair(int64_t(0), int64_t(0)));
  EXPECT_EQ(s.Line(0), "");
  EXPECT_EQ(s.LineAt(7), 0);
  EXPECT_EQ(s.RuneOffset(5), 0);
  EXPECT_EQ(s.UTF16Offset(5), 0);
  auto [text, range] = s.TextForRange({2, 9});
  EXPECT_EQ(text, "");
  EXPECT_EQ(range, (platform::TextRange{0, 0}));
}

// Rune and UTF-16 conversions: a character above U+FFFF, ill-formed bytes (one rune and one
// unit each, U+FFFD when handed to the platform), and offsets inside a surrogate pair.
TEST(TextBufferTest, ConversionTable) {
  struct Case {
    std::string text;
    int64_t runes, units, bytes;
    std::vector<std::pair<int64_t, int64_t>> unitToRune;  // RuneOffset
    std::vector<std::pair<int64_t, int64_t>> runeToUnit;  // UTF16Offset
    platform::TextRange ask;
    std::string got;
    platform::TextRange covered;
  };
  const Case cases[] = {
      {kGrin + "a",
       2,
       3,
       5,
       {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {9, 2}, {-1, 0}},
       {{0, 0}, {1, 2}, {2, 3}, {7, 3}},
       {1, 3},
       kGrin + "a",
       {0, 3}},
      {kGrin + "a", 2, 3, 5, {}, {}, {3, 0}, kGrin + "a", {0, 3}},
      {kGrin + "a", 2, 3, 5, {}, {}, {1, 2}, kGrin, {0, 2}},
      {"x" + kGrin, 2, 3, 5, {}, {}, {1, 2}, "", {1, 1}},
      {"x" + kGrin, 2, 3, 5, {}, {}, {1, 3}, kGrin, {1, 3}},
      {"x" + kGrin, 2, 3, 5, {}, {}, {0, 2}, "x", {0, 1}},
      // Ill-formed: a lone continuation byte, a truncated sequence and an invalid lead byte.
      {"a\x80"
       "b",
       3,
       3,
       3,
       {{2, 2}, {3, 3}},
       {{1, 1}, {2, 2}},
       {0, 3},
       "a\xEF\xBF\xBD"
       "b",
       {0, 3}},
      {"\xE2\x82"
       "c",
       3,
       3,
       3,
       {{1, 1}},
       {{2, 2}},
       {0, 2},
       "\xEF\xBF\xBD\xEF\xBF\xBD",
       {0, 2}},
      {"\xFF" + kGrin + "\xFE",
       3,
       4,
       6,
       {{1, 1}, {2, 1}, {3, 2}, {4, 3}},
       {{1, 1}, {2, 3}, {3, 4}},
       {0, 4},
       "\xEF\xBF\xBD" + kGrin + "\xEF\xBF\xBD",
       {0, 4}},
      {"\xC3\xA9t\xC3\xA9", 3, 3, 5, {{1, 1}, {3, 3}}, {{1, 1}, {3, 3}}, {1, 2}, "t", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.text));
    TextBuffer b(c.text);
    TextSnapshot s = b.Snapshot();
    EXPECT_EQ(s.Len(), c.runes);
    EXPECT_EQ(s.UTF16Len(), c.units);
    EXPECT_EQ(s.ByteLen(), c.bytes);
    EXPECT_EQ(b.Len(), c.runes);
    EXPECT_EQ(b.UTF16Len(), c.units);
    for (auto [u, r] : c.unitToRune) EXPECT_EQ(s.RuneOffset(u), r) << "unit " << u;
    for (auto [r, u] : c.runeToUnit) EXPECT_EQ(s.UTF16Offset(r), u) << "rune " << r;
    auto [text, covered] = b.TextForRange(c.ask);
    EXPECT_EQ(text, c.got);
    EXPECT_EQ(covered, c.covered);
  }
}

TEST(TextBufferTest, LinesTable) {
  struct Case {
    std::string text;
    int64_t lines;
    std::vector<std::tuple<int64_t, int64_t, int64_t, std::string>> ranges;  // line, start, end, text
    std::vector<std::pair<int64_t, int64_t>> lineAt;                         // rune, line
  };
  const Case cases[] = {
      {"a\n",
       2,
       {{0, 0, 1, "a"}, {1, 2, 2, ""}, {5, 2, 2, ""}, {-3, 0, 1, "a"}},
       {{1, 0}, {2, 1}, {0, 0}, {99, 1}}},
      // A carriage return is ordinary text: it stays at the end of its line.
      {"x\r\ny", 2, {{0, 0, 2, "x\r"}, {1, 3, 4, "y"}}, {{1, 0}, {2, 0}, {3, 1}}},
      {"\n\n", 3, {{0, 0, 0, ""}, {1, 1, 1, ""}, {2, 2, 2, ""}}, {{0, 0}, {1, 1}, {2, 2}}},
      {kGrin + "\n" + kGrin + "b", 2, {{0, 0, 1, kGrin}, {1, 2, 4, kGrin + "b"}}, {{1, 0}, {2, 1}, {4, 1}}},
      {"no break", 1, {{0, 0, 8, "no break"}, {1, 0, 8, "no break"}}, {{8, 0}}},
      // An undecodable byte is one rune: rune and byte offsets still agree.
      {"\xff\nz\xfe", 2, {{0, 0, 1, "\xff"}, {1, 2, 4, "z\xfe"}}, {{1, 0}, {2, 1}, {4, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.text));
    TextSnapshot s = TextBuffer(c.text).Snapshot();
    EXPECT_EQ(s.LineCount(), c.lines);
    for (auto [n, a, b, text] : c.ranges) {
      EXPECT_EQ(s.LineRange(n), std::make_pair(a, b)) << "line " << n;
      EXPECT_EQ(s.Line(n), text) << "line " << n;
      std::string into = "left over";
      EXPECT_EQ(s.LineInto(n, into), a) << "line " << n;
      EXPECT_EQ(into, text) << "line " << n;
    }
    for (auto [r, line] : c.lineAt) EXPECT_EQ(s.LineAt(r), line) << "rune " << r;
    // Read in turn, each line from the one before's end: the same lines as LineRange finds.
    int64_t start = 0;
    std::string into = "left over";
    for (int64_t n = 0; n < s.LineCount(); ++n) {
      const auto [a, b] = s.LineRange(n);
      ASSERT_EQ(start, a) << "line " << n;
      start = s.LineIntoFrom(n, start, into);
      EXPECT_EQ(start, b + 1) << "line " << n;
      EXPECT_EQ(into, s.Line(n)) << "line " << n;
    }
    // Outside the text it reads the clamped line, as LineInto does.
    EXPECT_EQ(s.LineIntoFrom(s.LineCount() + 3, 0, into), s.LineRange(s.LineCount()).second + 1);
    EXPECT_EQ(into, s.Line(s.LineCount()));
  }
}

TEST(TextBufferTest, SliceClampsAndOrders) {
  TextBuffer b("hello");
  struct Case {
    int64_t a, b;
    std::string want;
  };
  const Case cases[] = {{9, 2, "llo"}, {2, 9, "llo"}, {-4, 2, "he"}, {2, -4, "he"},
                        {3, 3, ""},    {-2, -1, ""},  {5, 2, "llo"}};
  for (const Case& c : cases) EXPECT_EQ(b.Slice(c.a, c.b), c.want) << c.a << ".." << c.b;
}

// The conversions agree with counting on the plain string, over a text of many rope leaves.
TEST(TextBufferTest, ConversionsAgreeWithStringOverManyLeaves) {
  std::mt19937 rng(7);
  const std::string pieces[] = {"a", "b", " ", "\n", "\r", "\xC3\xA9", kGrin, "\xE4\xB8\xAD", "\xFF", "\x80"};
  std::string text;
  for (int i = 0; i < 30000; i++) text += pieces[rng() % std::size(pieces)];
  TextSnapshot s = TextBuffer(text).Snapshot();
  // The model: rune starts, unit offsets and line counts of every rune of the string.
  std::vector<size_t> byteAt;
  std::vector<int64_t> unitAt, lineAt;
  int64_t units = 0, lines = 0;
  for (size_t i = 0; i < text.size();) {
    base::Decoded d = base::DecodeRune(text, i);
    byteAt.push_back(i);
    unitAt.push_back(units);
    lineAt.push_back(lines);
    units += d.rune > 0xFFFF ? 2 : 1;
    lines += text[i] == '\n';
    i += size_t(d.size);
  }
  int64_t n = int64_t(byteAt.size());
  byteAt.push_back(text.size());
  unitAt.push_back(units);
  lineAt.push_back(lines);
  ASSERT_EQ(s.Len(), n);
  ASSERT_EQ(s.UTF16Len(), units);
  ASSERT_EQ(s.LineCount(), lines + 1);
  for (int k = 0; k < 2000; k++) {
    int64_t r = int64_t(rng() % uint64_t(n + 1));
    ASSERT_EQ(s.UTF16Offset(r), unitAt[size_t(r)]) << r;
    ASSERT_EQ(s.LineAt(r), lineAt[size_t(r)]) << r;
    ASSERT_EQ(s.RuneOffset(unitAt[size_t(r)]), r) << r;
    int64_t r2 = std::min<int64_t>(n, r + int64_t(rng() % 50));
    ASSERT_EQ(s.Slice(r2, r), text.substr(byteAt[size_t(r)], byteAt[size_t(r2)] - byteAt[size_t(r)]));
  }
}

TEST(TextBufferTest, ReplaceUTF16SnapsToWholeCharacters) {
  struct Case {
    platform::TextRange range;
    std::string insert, want;
    platform::TextRange replaced;
  };
  const Case cases[] = {
      // Inside the leading pair: insertion before that character.
      {{1, 1}, "x", "x" + kGrin + "bc", {0, 0}},
      {{1, 2}, "", "bc", {0, 2}},
      {{1, 3}, "", "c", {0, 3}},
      {{3, 1}, "", "c", {0, 3}},
      {{2, 3}, "Z", kGrin + "Zc", {2, 3}},
      {{2, 4}, "Z", kGrin + "Z", {2, 4}},
      {{-5, 99}, "all", "all", {0, 4}},
  };
  for (const Case& c : cases) {
    TextBuffer b(kGrin + "bc");
    platform::TextRange got = b.ReplaceUTF16(c.range, c.insert);
    EXPECT_EQ(b.String(), c.want) << c.range.Start << "," << c.range.End;
    EXPECT_EQ(got, c.replaced) << c.range.Start << "," << c.range.End;
    EXPECT_EQ(b.Version(), 1u);
  }
}

// Every write adds exactly one to the version, also one that leaves the text as it was.
TEST(TextBufferTest, EveryWriteAdvancesTheVersionByOne) {
  TextBuffer b("hello");
  std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"Replace", [&] { b.Replace(1, 3, "EE"); }},
      {"empty Replace", [&] { b.Replace(2, 2, ""); }},
      {"reversed Replace", [&] { b.Replace(4, 1, "-"); }},
      {"ReplaceUTF16",
       [&] {
         b.ReplaceUTF16({0, 0}, "");
       }},
      {"Set same text", [&] { b.Set(b.String()); }},
      {"Restore", [&] { b.Restore(b.Snapshot()); }},
      {"compareRestore", [&] { ASSERT_TRUE(b.compareRestore(b.Snapshot(), rope::Build("x")).ok); }},
  };
  uint64_t v = b.Version();
  for (auto& [name, write] : writes) {
    write();
    EXPECT_EQ(b.Version(), v + 1) << name;
    v = b.Version();
  }
  EXPECT_EQ(b.String(), "x");
  // The empty replace left the text as it was.
  TextBuffer c("hello");
  c.Replace(2, 2, "");
  EXPECT_EQ(c.String(), "hello");
  EXPECT_EQ(c.Version(), 1u);
}

TEST(TextBufferTest, RestoreTakesTheTextNotTheVersion) {
  TextBuffer b("one");
  for (int i = 0; i < 4; i++) b.Replace(0, 0, "x");
  TextSnapshot at4 = b.Snapshot();
  ASSERT_EQ(at4.Version(), 4u);
  for (int i = 0; i < 5; i++) b.Replace(0, 0, "y");
  ASSERT_EQ(b.Version(), 9u);
  b.Restore(at4);
  EXPECT_EQ(b.Version(), 10u);
  EXPECT_EQ(b.String(), "xxxxone");
  // The snapshot itself never changed.
  EXPECT_EQ(at4.String(), "xxxxone");
  EXPECT_EQ(at4.Version(), 4u);
}

TEST(TextBufferTest, CompareRestoreNeedsTheSameRootAndVersion) {
  auto b = NewTextBuffer("same");
  TextSnapshot first = b->Snapshot();
  rope::Root mine = rope::Replace(first.Root(), 4, 4, "!");

  // The root is the buffer's but the version is older: a write that restored the same root.
  b->Restore(first);
  TextBuffer::Swap s = b->compareRestore(first, mine);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.now.Version(), 1u);
  EXPECT_TRUE(s.now.Root() == first.Root());
  EXPECT_EQ(b->Version(), 1u);

  // Equal text under another root node fails too.
  TextSnapshot cur = b->Snapshot();
  TextSnapshot lookalike(rope::Build("same"), cur.Version());
  ASSERT_EQ(lookalike.String(), cur.String());
  s = b->compareRestore(lookalike, mine);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(b->String(), "same");
  EXPECT_EQ(b->Version(), 1u);

  // The exact state swaps and answers the new one.
  s = b->compareRestore(cur, mine);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.now.Version(), 2u);
  EXPECT_TRUE(s.now.Root() == mine);
  EXPECT_EQ(b->String(), "same!");
}

TEST(TextBufferTest, WriteToReportsWriterErrorsAndShortWrites) {
  std::string text;
  for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i) + "\n";
  TextBuffer b(text);
  std::string got;
  auto [n, err] = b.WriteTo([&](std::string_view piece) -> std::pair<int64_t, base::Status> {
    got.append(piece);
    return {int64_t(piece.size()), base::Ok()};
  });
  EXPECT_TRUE(err.has_value());
  EXPECT_EQ(n, int64_t(text.size()));
  EXPECT_EQ(got, text);

  int calls = 0;
  auto [n2, err2] = b.WriteTo([&](std::string_view piece) -> std::pair<int64_t, base::Status> {
    if (++calls == 2) return {3, base::Fail("disk full")};
    return {int64_t(piece.size()), base::Ok()};
  });
  ASSERT_FALSE(err2.has_value());
  EXPECT_EQ(err2.error().Message(), "disk full");
  EXPECT_EQ(calls, 2);
  EXPECT_GT(n2, 3);

  auto [n3, err3] = b.WriteTo([&](std::string_view piece) -> std::pair<int64_t, base::Status> {
    return {int64_t(piece.size()) - 1, base::Ok()};
  });
  ASSERT_FALSE(err3.has_value());
  EXPECT_EQ(err3.error().Message(), "short write");
  EXPECT_LT(n3, int64_t(text.size()));
}

// Other threads read snapshots while this (the UI) thread writes; every snapshot read holds
// exactly the text of its version. The text after version v is the lines "1" to "v", so a
// reader can tell from the version alone what it must see.
TEST(TextBufferTest, ReadersOnOtherThreadsSeeExactlyTheirVersionsText) {
  auto b = NewTextBuffer("");
  constexpr uint64_t kWrites = 3000;
  std::atomic<bool> done{false};
  std::atomic<int64_t> reads{0}, bad{0};
  std::atomic<int> started{0};
  auto expectedLine = [](int64_t line) { return std::to_string(line + 1); };
  std::vector<std::jthread> readers;
  for (int t = 0; t < 3; t++) {
    readers.emplace_back([&] {
      bool first = true;
      while (!done.load(std::memory_order_acquire)) {
        TextSnapshot s = b->Snapshot();
        uint64_t v = s.Version();
        bool ok = s.LineCount() == int64_t(v) + 1 && s.Line(int64_t(v)) == "";
        if (v > 0) ok = ok && s.Line(0) == "1" && s.Line(int64_t(v) - 1) == expectedLine(int64_t(v) - 1);
        if (v > 2) ok = ok && s.Line(int64_t(v) / 2) == expectedLine(int64_t(v) / 2);
        std::string all = s.String();
        ok = ok && int64_t(all.size()) == s.ByteLen();
        if (!ok) bad++;
        reads++;
        if (first) started++;
        first = false;
      }
    });
  }
  // The writes start once every reader has read: a thread that starts slowly (Wine) would
  // otherwise find the writing over and check nothing.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (started.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  if (started.load() < 3) {
    done.store(true);
    readers.clear();
    FAIL() << "the readers did not start";
  }
  for (uint64_t v = 1; v <= kWrites; v++) {
    std::string line = std::to_string(v) + "\n";
    switch (v % 4) {
      case 0:
        b->Replace(b->Len(), b->Len(), line);
        break;
      case 1:
        b->ReplaceUTF16({int(b->UTF16Len()), int(b->UTF16Len())}, line);
        break;
      case 2: {
        TextSnapshot s = b->Snapshot();
        ASSERT_TRUE(b->compareRestore(s, rope::Replace(s.Root(), s.Len(), s.Len(), line)).ok);
        break;
      }
      default:
        b->Set(b->String() + line);
        break;
    }
    ASSERT_EQ(b->Version(), v);
  }
  done.store(true, std::memory_order_release);
  readers.clear();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(b->LineCount(), int64_t(kWrites) + 1);
}

}  // namespace
}  // namespace navo::ui

#include "support/temp_dir.h"

namespace navo::ui {
namespace {

// A file read into a buffer a block at a time holds the same text, counts and leaves as the
// buffer made from the file's whole text; a missing file is an error, not an empty buffer.
TEST(TextBufferTest, ReadTextBufferMatchesTheWholeText) {
  support::TempDir dir;
  std::mt19937 rng(7);
  std::string big;
  const char* parts[] = {"word ", kGrin.c_str(), "é", "\r\n", "\n", "\xff"};
  while (big.size() < (3u << 20) + 17) big += parts[rng() % std::size(parts)];
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {{"empty", ""}, {"small", "a\r\nb"}, {"over three blocks", big}};
  for (const Case& c : cases) {
    std::string path = dir.Write(std::string(c.name) + ".txt", c.text);
    base::Result<std::shared_ptr<TextBuffer>> got = ReadTextBuffer(path);
    ASSERT_TRUE(got.has_value()) << c.name;
    TextBuffer whole(c.text);
    EXPECT_EQ((*got)->String(), c.text) << c.name;
    EXPECT_EQ((*got)->Version(), 0u) << c.name;
    EXPECT_EQ(rope::Sum((*got)->Snapshot().Root()), rope::Sum(whole.Snapshot().Root())) << c.name;
    EXPECT_EQ((*got)->LineCount(), whole.LineCount()) << c.name;
    EXPECT_EQ((*got)->UTF16Len(), whole.UTF16Len()) << c.name;
  }
  base::Result<std::shared_ptr<TextBuffer>> missing = ReadTextBuffer(dir.Join("none.txt"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "open " + dir.Join("none.txt") + ": No such file or directory");
}

}  // namespace
}  // namespace navo::ui
