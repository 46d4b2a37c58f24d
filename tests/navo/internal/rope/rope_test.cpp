#include "navo/internal/rope/rope.h"

#include "base/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace navo::rope {
namespace {

std::string Collect(const Root& n) { return Text{n}.Slice(0, Sum(n).Bytes); }

// Checks the structural invariants of every node: leaf sizes, no empty leaves, every leaf at one
// depth, 1 to kFanout children each, and the counts before each child.
void CheckTree(const Root& n, bool* ok) {
  if (!n) return;
  if (n->leaf()) {
    if (n->count != 0 || n->text.empty() || n->height != 1 || n->sum != Summarize(n->text) ||
        n->text.size() > size_t(kLeafBytes) + 3)
      *ok = false;
    // Its text starts on a cache line, so that each mark's stretch fills whole lines.
    if (reinterpret_cast<uintptr_t>(n->text.data()) % 64 != 0) *ok = false;
    // A leaf marked valid UTF-8 is, and its marks hold the counts before every 256th byte.
    if (n->utf8 != base::ValidUTF8(n->text)) *ok = false;
    if (n->utf8) {
      size_t marks = (n->text.size() - 1) / size_t(kMarkBytes);
      if ((marks > 0) != (n->marks != nullptr)) *ok = false;
      for (size_t i = 1; i <= marks && *ok; i++) {
        std::string_view head = n->text.substr(0, i * size_t(kMarkBytes));
        LeafMark m = n->mark(int64_t(i));
        int64_t runes = 0, units = 0;
        for (unsigned char c : head) {
          runes += (c & 0xC0) != 0x80;
          units += ((c & 0xC0) != 0x80) + (c >= 0xF0);
        }
        if (m.runes != runes || m.units != units || m.lines != std::count(head.begin(), head.end(), '\n'))
          *ok = false;
      }
    }
    return;
  }
  if (n->count < 1 || n->count > kFanout || !n->text.empty() || n->height < 2) {
    *ok = false;
    return;
  }
  Summary s;
  for (int i = 0; i < kFanout; i++) {
    if (i < n->count) {
      if (!n->kids()[i] || n->kid(i)->height != n->height - 1 || n->before(i) != s) *ok = false;
      if (!*ok) return;
      s.add(n->kid(i)->sum);
    } else if (n->kids()[i] || n->starts(kByteStarts)[i + 1] != INT64_MAX ||
               n->starts(kRuneStarts)[i + 1] != INT64_MAX || n->starts(kUnitStarts)[i + 1] != INT64_MAX ||
               n->starts(kLineStarts)[i + 1] != INT64_MAX) {
      *ok = false;
    }
  }
  if (n->sum != s || n->before(n->count) != s) *ok = false;
  for (int i = 0; i < n->count; i++) CheckTree(n->kids()[i], ok);
}

// A root is never an interior node of one child: such a chain stands for its child.
bool Valid(const Root& n) {
  bool ok = !n || n->leaf() || n->count > 1;
  CheckTree(n, &ok);
  return ok;
}

TEST(Rope, EmptyText) {
  Root r = Build("");
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(Sum(r), Summary{});
  EXPECT_EQ(ByteOfRune(r, 3), 0);
  EXPECT_EQ(RuneOfUnit(r, 3), 0);
  EXPECT_EQ(Prefix(r, 3), Summary{});
  EXPECT_EQ(LineStart(r, 0), 0);
  EXPECT_EQ(LineStart(r, 2), 0);
  EXPECT_EQ(Text{r}.Slice(0, 10), "");
  EXPECT_EQ(Text{r}.RuneAt(0), (std::pair<char32_t, int>{0, 0}));
  int calls = 0;
  auto [n, err] = WriteTo(r, [&](std::string_view p) {
    calls++;
    return std::pair<int64_t, base::Status>{int64_t(p.size()), base::Ok()};
  });
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(err.has_value());
  EXPECT_EQ(calls, 0);
}

TEST(Rope, BuildLeafSizes) {
  const size_t k = size_t(kLeafBytes);
  Root a = Build(std::string(k, 'a'));
  ASSERT_TRUE(a->leaf());
  EXPECT_EQ(a->height, 1);

  Root b = Build(std::string(k + 1, 'a'));
  ASSERT_FALSE(b->leaf());
  EXPECT_EQ(b->height, 2);
  ASSERT_EQ(b->count, 2);
  EXPECT_EQ(b->kid(0)->text.size(), k);
  EXPECT_EQ(b->kid(1)->text.size(), 1u);

  Root c = Build(std::string(k - 1, 'a') + "\xE2\x82\xAC");
  ASSERT_TRUE(c->leaf());
  EXPECT_EQ(c->text.size(), k + 2);
}

TEST(Rope, BuildCopiesItsInput) {
  std::string s(10000, 'q');
  Root r = Build(s);
  s.assign(10000, 'z');
  EXPECT_EQ(Collect(r), std::string(10000, 'q'));
}

TEST(Rope, JoinMergesSmallLeaves) {
  const size_t k = size_t(kLeafBytes);
  Root m = Join(Build(std::string(k - 96, 'a')), Build(std::string(96, 'b')));
  ASSERT_TRUE(m->leaf());
  EXPECT_EQ(m->text.size(), k);
  Root n = Join(Build(std::string(k - 96, 'a')), Build(std::string(97, 'b')));
  ASSERT_FALSE(n->leaf());
  ASSERT_EQ(n->count, 2);
  EXPECT_EQ(n->kid(0)->text.size(), k - 96);
  EXPECT_EQ(n->kid(1)->text.size(), 97u);
}

TEST(Rope, SurrogatePairConversions) {
  Root r = Build(
      "a\xF0\x9F\x98\x80"
      "b");
  EXPECT_EQ(Sum(r), (Summary{6, 3, 4, 0}));
  struct Case {
    int64_t unit, rune;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {9, 3}};
  for (auto c : cases) EXPECT_EQ(RuneOfUnit(r, c.unit), c.rune) << c.unit;
  EXPECT_EQ(ByteOfRune(r, 1), 1);
  EXPECT_EQ(ByteOfRune(r, 2), 5);
  EXPECT_EQ(ByteOfRune(r, 3), 6);
  EXPECT_EQ(ByteOfRune(r, 7), 6);
  EXPECT_EQ(ByteOfRune(r, -2), 0);
}

TEST(Rope, LineStarts) {
  Root r = Build("x\r\ny\n");
  EXPECT_EQ(Sum(r).Lines, 2);
  EXPECT_EQ(LineStart(r, 0), 0);
  EXPECT_EQ(LineStart(r, 1), 3);
  EXPECT_EQ(LineStart(r, 2), 5);
  EXPECT_EQ(LineStart(r, 3), 5);
  EXPECT_EQ(Sum(Build("a\rb")).Lines, 0);
}

TEST(Rope, ReversedRanges) {
  Root r = Build("0123456789");
  EXPECT_EQ(Collect(Replace(r, 5, 2, "X")), "01X56789");
  EXPECT_EQ(Collect(ReplaceBytes(r, 5, 2, "X")), "01234X56789");
  EXPECT_EQ(Collect(Replace(r, 2, 5, "")), "0156789");
  EXPECT_EQ(Collect(Replace(r, 10, 20, "!")), "0123456789!");
  EXPECT_EQ(Collect(Replace(r, -5, 1, "")), "123456789");
  EXPECT_EQ(Collect(r), "0123456789");  // the old root is untouched
}

TEST(Rope, UndecodableBytes) {
  Root r = Build("a\xFF\xC3\xA9z");
  EXPECT_EQ(Sum(r), (Summary{5, 4, 4, 0}));
  Text t{r};
  EXPECT_EQ(t.RuneAt(1), (std::pair<char32_t, int>{0xFFFD, 1}));
  EXPECT_EQ(t.RuneAt(2), (std::pair<char32_t, int>{0xE9, 2}));
  EXPECT_EQ(t.RuneAt(3), (std::pair<char32_t, int>{0xFFFD, 1}));
  EXPECT_EQ(t.RuneAt(5), (std::pair<char32_t, int>{0, 0}));
  EXPECT_EQ(t.ByteAt(1), 0xFF);
  EXPECT_EQ(t.ByteAt(-1), 0);
  EXPECT_EQ(t.ByteAt(5), 0);
  // Surrogates and overlong forms are undecodable bytes, one rune each.
  EXPECT_EQ(Summarize("\xED\xA0\x80"), (Summary{3, 3, 3, 0}));
  EXPECT_EQ(Summarize("\xC0\xAF"), (Summary{2, 2, 2, 0}));
}

TEST(Rope, SplitInsideSequenceCountsBytes) {
  Root r = Build("\xE2\x82\xAC");
  auto [a, b] = Split(r, 1);
  EXPECT_EQ(Sum(a), (Summary{1, 1, 1, 0}));
  EXPECT_EQ(Sum(b), (Summary{2, 2, 2, 0}));
}

TEST(Rope, WriteToReportsShortWrite) {
  const int64_t whole = 2 * kLeafBytes + 1808;  // three leaves
  Root r = Build(std::string(size_t(whole), 'w'));
  std::string out;
  auto [n, err] = WriteTo(r, [&](std::string_view p) {
    out.append(p);
    return std::pair<int64_t, base::Status>{int64_t(p.size()), base::Ok()};
  });
  EXPECT_EQ(n, whole);
  EXPECT_TRUE(err.has_value());
  EXPECT_EQ(out, std::string(size_t(whole), 'w'));

  int calls = 0;
  auto [m, err2] = WriteTo(r, [&](std::string_view p) {
    calls++;
    return std::pair<int64_t, base::Status>{int64_t(p.size()) - 1, base::Ok()};
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m, kLeafBytes - 1);
  ASSERT_FALSE(err2.has_value());
  EXPECT_EQ(err2.error().Message(), "short write");

  auto [k, err3] = WriteTo(r, [&](std::string_view) {
    return std::pair<int64_t, base::Status>{7, base::Fail("disk full")};
  });
  EXPECT_EQ(k, 7);
  ASSERT_FALSE(err3.has_value());
  EXPECT_EQ(err3.error().Message(), "disk full");
}

TEST(Rope, ChunksStopsAndClamps) {
  const int64_t k = kLeafBytes;
  Root r = Build(std::string(size_t(2 * k + 1808), 'c'));
  std::vector<size_t> sizes;
  Chunks(r, -5, k + 904, [&](std::string_view p) {
    sizes.push_back(p.size());
    return true;
  });
  EXPECT_EQ(sizes, (std::vector<size_t>{size_t(k), 904}));
  sizes.clear();
  Chunks(r, 100, 5 * k, [&](std::string_view p) {
    sizes.push_back(p.size());
    return false;
  });
  EXPECT_EQ(sizes, (std::vector<size_t>{size_t(k) - 100}));
}

// Offsets worked out on a plain string with the shared UTF-8 decoder: the byte of each rune, the
// rune of each UTF-16 unit and the byte at which each line starts.
struct PlainOffsets {
  std::vector<int64_t> runeByte, unitRune, lineStart = {0};
  explicit PlainOffsets(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      auto d = base::DecodeRune(s, i);
      runeByte.push_back(int64_t(i));
      unitRune.push_back(int64_t(runeByte.size()) - 1);
      if (d.rune > 0xFFFF) unitRune.push_back(int64_t(runeByte.size()) - 1);
      for (size_t k = i; k < i + size_t(d.size); k++)
        if (s[k] == '\n') lineStart.push_back(int64_t(k) + 1);
      i += size_t(d.size);
    }
  }
};

// Conversions of a rope checked against a brute-force reading of the plain text.
void ExpectSameAsText(const Root& r, const std::string& s, std::mt19937& rng) {
  ASSERT_EQ(Collect(r), s);
  Root fresh = Build(s);
  ASSERT_EQ(Sum(r), Sum(fresh));
  ASSERT_EQ(Sum(r), Summarize(s));
  std::uniform_int_distribution<int64_t> runes(0, Sum(r).Runes + 2);
  std::uniform_int_distribution<int64_t> units(0, Sum(r).Units);
  std::uniform_int_distribution<int64_t> lines(0, Sum(r).Lines + 1);
  PlainOffsets plain(s);
  auto& [runeByte, unitRune, lineStart] = plain;
  ASSERT_EQ(int64_t(runeByte.size()), Sum(r).Runes);
  ASSERT_EQ(int64_t(unitRune.size()), Sum(r).Units);
  for (int i = 0; i < 8; i++) {
    int64_t q = runes(rng);
    int64_t b = ByteOfRune(r, q);
    ASSERT_EQ(b, q < int64_t(runeByte.size()) ? runeByte[size_t(q)] : int64_t(s.size()));
    int64_t u0 = units(rng);
    ASSERT_EQ(RuneOfUnit(r, u0),
              u0 < int64_t(unitRune.size()) ? unitRune[size_t(u0)] : int64_t(runeByte.size()));
    int64_t l0 = lines(rng);
    ASSERT_EQ(LineStart(r, l0), l0 < int64_t(lineStart.size()) ? lineStart[size_t(l0)] : int64_t(s.size()));
    ASSERT_EQ(b, ByteOfRune(fresh, q));
    ASSERT_EQ(Prefix(r, b), Summarize(std::string_view(s).substr(0, size_t(b))));
    int64_t u = units(rng);
    ASSERT_EQ(RuneOfUnit(r, u), RuneOfUnit(fresh, u));
    int64_t l = lines(rng);
    ASSERT_EQ(LineStart(r, l), LineStart(fresh, l));
  }
}

// Every rune, unit and line offset, and the prefix at every rune start and a few cuts inside
// runes, checked against a reading of the plain text.
void ExpectEveryOffset(const Root& r, const std::string& s) {
  PlainOffsets plain(s);
  auto& [runeByte, unitRune, lineStart] = plain;
  runeByte.push_back(int64_t(s.size()));
  for (size_t q = 0; q < runeByte.size(); q++) ASSERT_EQ(ByteOfRune(r, int64_t(q)), runeByte[q]) << q;
  for (size_t u = 0; u < unitRune.size(); u++) ASSERT_EQ(RuneOfUnit(r, int64_t(u)), unitRune[u]) << u;
  ASSERT_EQ(RuneOfUnit(r, int64_t(unitRune.size())), int64_t(runeByte.size()) - 1);
  for (size_t l = 0; l < lineStart.size(); l++) ASSERT_EQ(LineStart(r, int64_t(l)), lineStart[l]) << l;
  Summary running;
  for (size_t q = 0; q + 1 < runeByte.size(); q++) {
    ASSERT_EQ(Prefix(r, runeByte[q]), running) << q;
    std::string_view rune =
        std::string_view(s).substr(size_t(runeByte[q]), size_t(runeByte[q + 1] - runeByte[q]));
    if (rune.size() > 1 && q % 7 == 0) {
      // A cut inside a rune counts the rune's leading bytes as undecodable bytes.
      Summary inside = running;
      inside.Bytes += 1;
      inside.Runes += 1;
      inside.Units += 1;
      ASSERT_EQ(Prefix(r, runeByte[q] + 1), inside) << q;
    }
    running.add(Summarize(rune));
  }
  ASSERT_EQ(Prefix(r, int64_t(s.size())), running);
}

// Random replacements by rune offsets, checked against the same edits on a plain string.
// Answers the final version and keeps some versions on the way with their text.
// With handOver, each edit consumes the current root (the in-place path where nothing shares it).
Root RandomEdits(uint32_t seed, const std::vector<std::string>& pieces, int steps, std::string* text,
                 std::vector<std::pair<Root, std::string>>* snapshots, bool handOver = false) {
  std::mt19937 rng(seed);
  std::string& s = *text;
  Root r;
  for (int step = 0; step < steps; step++) {
    int64_t total = Sum(r).Runes;
    std::uniform_int_distribution<int64_t> pos(0, total);
    int64_t a = pos(rng), b = pos(rng);
    std::string ins;
    int kind = int(rng() % 10);
    if (kind < 6) {
      b = a;  // insert
      int n = 1 + int(rng() % 3);
      for (int i = 0; i < n; i++) ins += pieces[rng() % pieces.size()];
    } else if (kind == 6) {
      // A large block crossing leaves: three quarters of a leaf to one and a half.
      ins = std::string(size_t(3 * kLeafBytes / 4) + rng() % size_t(3 * kLeafBytes / 4), 'x');
    } else if (kind == 7 && total > 0) {
      b = std::min(a + 1 + int64_t(rng() % 4), total);  // a short deletion
    }
    // The expected text, edited by rune offsets over a plain string.
    int64_t lo = std::min(a, b), hi = std::max(a, b);
    int64_t blo = int64_t(base::ByteOffsetOfRune(s, size_t(lo)));
    int64_t bhi = int64_t(base::ByteOffsetOfRune(s, size_t(hi)));
    s = s.substr(0, size_t(blo)) + ins + s.substr(size_t(bhi));
    r = handOver ? Replace(std::move(r), a, b, ins) : Replace(r, a, b, ins);
    if (step % 97 == 0) {
      EXPECT_TRUE(Valid(r)) << step;
      std::mt19937 check{uint32_t(step)};
      ExpectSameAsText(r, s, check);
      if (::testing::Test::HasFailure()) return r;
      if (snapshots) snapshots->emplace_back(r, s);
    }
  }
  return r;
}

TEST(Rope, RandomEditsMatchBuild) {
  std::string s;
  std::vector<std::pair<Root, std::string>> snapshots;
  Root r = RandomEdits(
      12345,
      {"a", "bc", "\n", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "hello world\n"},
      4000, &s, &snapshots);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Valid(r));
  std::mt19937 rng(1);
  ExpectSameAsText(r, s, rng);
  ExpectEveryOffset(r, s);

  // Old versions are unchanged and can be read from other threads while editing goes on.
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; t++) {
    readers.emplace_back([&, t] {
      for (size_t i = size_t(t); i < snapshots.size(); i += 3) {
        const auto& [root, text] = snapshots[i];
        if (Collect(root) != text || Sum(root) != Summarize(text)) bad++;
      }
    });
  }
  Root cur = r;
  for (int i = 0; i < 500; i++) cur = Replace(cur, i % 50, i % 50 + 1, "zz");
  for (auto& th : readers) th.join();
  EXPECT_EQ(bad.load(), 0);
}

// Texts that stay valid UTF-8 are counted by their marks; stray continuation bytes make leaves
// that decode. Both must agree with a plain reading at every offset.
TEST(Rope, RandomEditsEveryOffset) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  } cases[] = {
      {"valid", {"a", "\n", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "line\n", "\t"}},
      {"wide", {"\xF0\x9F\x98\x80", "\xF0\x90\x8D\x88", "\xE4\xB8\xAD", "\n"}},
      {"stray", {"a", "\n", "\x80", "\xBF", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xED\xA0\x80"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string s;
    Root r = RandomEdits(777, c.pieces, 2500, &s, nullptr);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Valid(r));
    ExpectEveryOffset(r, s);
  }
}

// Leaves that grow past the leaf size are cut in two at a rune boundary, never inside a
// character; a cut between a carriage return and its line feed keeps the line count.
TEST(Rope, GrownLeavesSplitAtRuneBoundaries) {
  struct Case {
    const char* name;
    std::string unit;
  } cases[] = {
      {"three-byte", "\xE2\x82\xAC"},
      {"four-byte", "\xF0\x9F\x98\x80"},
      {"crlf", "\r\n"},
      {"mixed", "a\xC3\xA9\r\n\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string s;
    while (s.size() < size_t(kLeafBytes)) s += c.unit;
    Root r = Build(s);
    for (int i = 0; i < 40; i++) {
      int64_t at = (Sum(r).Runes * (i % 5)) / 5;
      r = Replace(r, at, at, c.unit);
      int64_t blo = ByteOfRune(Build(s), at);
      s.insert(size_t(blo), c.unit);
      ASSERT_TRUE(Valid(r)) << i;
      ASSERT_EQ(Collect(r), s);
      // Every leaf of a valid text is valid on its own: no cut inside a sequence.
      Chunks(r, 0, Sum(r).Bytes, [&](std::string_view piece) {
        EXPECT_TRUE(base::ValidUTF8(piece));
        return true;
      });
    }
    ExpectEveryOffset(r, s);
  }
}

// An edit shifts the marks after it by the bytes it puts in less those it takes out. Shifts of
// every size up to and past the sixteen bytes corrected in place, at and across marks, in text
// with runes of every width and line feeds next to the marks, keep every mark's counts.
TEST(Rope, EditsShiftMarksBySmallAndLargeAmounts) {
  const std::string unit = "ab\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n";  // 13 bytes, 7 runes
  std::string s;
  while (s.size() < 3000) s += unit;
  const std::string inserts[] = {"",
                                 "x",
                                 "\n",
                                 "\xC3\xA9",
                                 "\xF0\x9F\x98\x80",
                                 "abc\n\xE2\x82\xAC",
                                 std::string(15, 'y'),
                                 std::string(16, '\n'),
                                 std::string(17, 'z'),
                                 unit + unit};
  Root base = Build(s);
  int edits = 0;
  for (int64_t at : {0, 1, 100, 140, 146, 147, 500, 1500}) {
    for (int64_t cut : {0, 1, 2, 5, 9, 20}) {
      for (const std::string& ins : inserts) {
        Root r = Replace(base, at, at + cut, ins);
        size_t lo = base::ByteOffsetOfRune(s, size_t(at)), hi = base::ByteOffsetOfRune(s, size_t(at + cut));
        std::string want = s.substr(0, lo) + ins + s.substr(hi);
        ASSERT_EQ(Collect(r), want) << at << " " << cut << " " << ins.size();
        ASSERT_TRUE(Valid(r)) << at << " " << cut << " " << ins.size();
        edits++;
      }
    }
  }
  EXPECT_EQ(edits, 8 * 6 * 10);
  EXPECT_EQ(Collect(base), s);  // every edit left the old version as it was
}

// Byte edits may cut characters: the pieces then count as undecodable bytes, and putting the
// bytes of a character back together makes it one rune again.
TEST(Rope, ByteEditsInsideCharacters) {
  struct Case {
    std::string text;
    int64_t from, to;
    std::string ins;
    std::string want;
  } cases[] = {
      {"a\xE2\x82\xAC"
       "b",
       2, 3, "",
       "a\xE2\xAC"
       "b"},  // drop a middle byte
      {"a\xE2"
       "b",
       2, 2, "\x82\xAC",
       "a\xE2\x82\xAC"
       "b"},  // complete a cut character
      {"a\xE2\x82\xAC"
       "b",
       2, 2, "x",
       "a\xE2x\x82\xAC"
       "b"},  // insert inside a character
      {"\xF0\x9F\x98\x80", 1, 4, "", "\xF0"},
      {"\x82\xAC", 0, 0, "\xE2", "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    // Once as one small leaf, once inside a longer valid text with marks.
    for (std::string pad : {std::string(), std::string(700, 'p') + "\xC3\xA9\n"}) {
      Root r = Build(pad + c.text);
      Root e = ReplaceBytes(r, int64_t(pad.size()) + c.from, int64_t(pad.size()) + c.to, c.ins);
      std::string want = pad + c.want;
      ASSERT_EQ(Collect(e), want);
      EXPECT_TRUE(Valid(e));
      EXPECT_EQ(Sum(e), Summarize(want));
      ExpectEveryOffset(e, want);
      EXPECT_EQ(Collect(r), pad + c.text);  // the old version is untouched
    }
  }
}

// Versions dropped on other threads while editing goes on: the last holder of a node may be any
// thread, and each thread's free lists take what it frees.
TEST(Rope, VersionsReleasedOnOtherThreads) {
  std::string s;
  for (int i = 0; i < 2000; i++) s += "row " + std::to_string(i) + " \xC3\xA4\n";
  Root r = Build(s);
  std::mutex mu;
  std::vector<std::pair<Root, int64_t>> handed;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; t++) {
    workers.emplace_back([&] {
      while (true) {
        std::pair<Root, int64_t> v;
        {
          std::lock_guard lock(mu);
          if (!handed.empty()) {
            v = std::move(handed.back());
            handed.pop_back();
          }
        }
        if (!v.first) {
          if (done.load()) return;
          std::this_thread::yield();
          continue;
        }
        if (Sum(v.first).Bytes != v.second || Text{v.first}.Slice(0, 4) != "row ") bad++;
      }
    });
  }
  std::mt19937 rng(9);
  int64_t bytes = int64_t(s.size());
  for (int i = 0; i < 3000; i++) {
    int64_t at = 4 + int64_t(rng() % uint64_t(Sum(r).Runes - 4));
    if (i % 3 == 2) {
      r = Replace(r, at, at + 1, "");
      bytes = Sum(r).Bytes;
    } else {
      r = Replace(r, at, at, i % 2 ? "\xE2\x82\xAC" : "q\n");
      bytes = Sum(r).Bytes;
    }
    std::lock_guard lock(mu);
    handed.emplace_back(r, bytes);
  }
  done = true;
  for (auto& w : workers) w.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_TRUE(Valid(r));
}

// The first copying edit of a version hands the references of the nodes it copies over to the
// copies (the old root names the new one its heir, which lends while the old one lives); a second
// edit of the same version takes references of its own; the old version keeps its text, and its
// end leaves the heir lending nothing.
TEST(Rope, FirstCopyOfAVersionTakesOverItsReferences) {
  std::string s;
  for (int i = 0; s.size() < size_t(40 * kLeafBytes); i++) s += "line " + std::to_string(i) + "\n";
  Root v0 = Build(s);
  ASSERT_FALSE(v0->leaf());
  Root v1 = Replace(v0, 10, 10, "first");
  EXPECT_EQ(v0->heir.load() & ~kHeirSlot, reinterpret_cast<uintptr_t>(v1.get()));
  EXPECT_TRUE(v1->lent.load());
  Root v2 = Replace(v0, 20, 21, "");
  EXPECT_EQ(v0->heir.load() & ~kHeirSlot, reinterpret_cast<uintptr_t>(v1.get()));
  EXPECT_FALSE(v2->lent.load());
  // v1 lends to v0, so its own copy takes references as before.
  Root v3 = Replace(v1, 30, 30, "third");
  EXPECT_EQ(v1->heir.load(), 0u);
  EXPECT_EQ(Collect(v0), s);
  std::string t1 = s.substr(0, 10) + "first" + s.substr(10);
  EXPECT_EQ(Collect(v1), t1);
  EXPECT_EQ(Collect(v2), s.substr(0, 20) + s.substr(21));
  EXPECT_EQ(Collect(v3), t1.substr(0, 30) + "third" + t1.substr(30));
  v0 = nullptr;
  EXPECT_FALSE(v1->lent.load());
  EXPECT_EQ(Collect(v1), t1);
  // Now v1 lends to nothing and hands its references over to its next copy.
  Root v4 = Replace(v1, 0, 1, "");
  EXPECT_EQ(v1->heir.load() & ~kHeirSlot, reinterpret_cast<uintptr_t>(v4.get()));
  // A root whose references went over to an heir is copied, not edited in place, when handed
  // over; both versions keep their text.
  Root v5 = Replace(std::move(v1), 5, 5, "x");
  EXPECT_EQ(Collect(v4), t1.substr(1));
  EXPECT_EQ(Collect(v5), t1.substr(0, 5) + "x" + t1.substr(5));
  EXPECT_TRUE(Valid(v4));
  EXPECT_TRUE(Valid(v5));
}

// A tree of versions against plain strings: each edit starts from the newest version or from an
// older one still kept (a second copy of a version whose references went to its first), now and
// then handed over, and versions are dropped in random order, so that references are handed over,
// kept by lenders and given back in every order. Every kept version keeps its text.
TEST(Rope, KeptVersionsEditedAgainKeepTheirText) {
  std::string base;
  for (int i = 0; base.size() < size_t(60 * kLeafBytes); i++)
    base += "row " + std::to_string(i) + ": \xE2\x82\xAC \xF0\x9F\x98\x80\n";
  std::vector<std::pair<Root, std::string>> kept{{Build(base), base}};
  std::mt19937 rng(77);
  const char* pieces[] = {"x", "\n", "\xC3\xA9", "\xF0\x9F\x98\x80", "a longer piece of text\n"};
  for (int step = 0; step < 2500; step++) {
    size_t from = rng() % 3 == 0 ? rng() % kept.size() : kept.size() - 1;
    const std::string& was = kept[from].second;
    int64_t runes = Sum(kept[from].first).Runes;
    int64_t a = int64_t(rng() % uint64_t(runes + 1)), b = a;
    std::string ins;
    if (rng() % 3 == 0 && a < runes)
      b = std::min(runes, a + 1 + int64_t(rng() % 3));
    else
      ins = pieces[rng() % std::size(pieces)];
    size_t ba = base::ByteOffsetOfRune(was, size_t(a)), bb = base::ByteOffsetOfRune(was, size_t(b));
    std::string text = was.substr(0, ba) + ins + was.substr(bb);
    Root next;
    if (rng() % 5 == 0) {
      next = Replace(std::move(kept[from].first), a, b, ins);
      kept.erase(kept.begin() + ptrdiff_t(from));
    } else {
      next = Replace(kept[from].first, a, b, ins);
    }
    kept.emplace_back(std::move(next), std::move(text));
    while (kept.size() > 6) kept.erase(kept.begin() + ptrdiff_t(rng() % (kept.size() - 1)));
    if (step % 250 == 0) {
      for (const auto& [root, t] : kept) {
        ASSERT_TRUE(Valid(root)) << step;
        ASSERT_EQ(Collect(root), t) << step;
      }
    }
  }
  for (const auto& [root, t] : kept) {
    ASSERT_TRUE(Valid(root));
    ASSERT_EQ(Collect(root), t);
  }
}

// A barrier for a fixed number of threads, used again and again: each wait returns once all have
// arrived. It spins (yielding) on an atomic phase rather than blocking in std::barrier, whose
// wait is built on std::atomic::wait, which the MinGW libstdc++ does not wake reliably under Wine.
class SpinBarrier {
 public:
  explicit SpinBarrier(int threads) : threads_(threads) {}
  void wait() {
    int phase = phase_.load();
    if (arrived_.fetch_add(1) + 1 == threads_) {
      arrived_.store(0);
      phase_.fetch_add(1);
      return;
    }
    while (phase_.load() == phase) std::this_thread::yield();
  }

 private:
  const int threads_;
  std::atomic<int> arrived_{0}, phase_{0};
};

// Two threads edit one shared version at the same moment, each round: one of the two copies
// takes over its references and the other takes its own, and the versions are dropped on the
// other thread; every version keeps its text.
TEST(Rope, OneVersionCopiedOnTwoThreadsAtOnce) {
  std::string s;
  for (int i = 0; s.size() < size_t(40 * kLeafBytes); i++) s += "line " + std::to_string(i) + "\n";
  Root shared = Build(s);
  std::string text = s;
  constexpr int kRounds = 300;
  Root made[2];
  SpinBarrier sync(3);
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; t++) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < kRounds; round++) {
        sync.wait();  // shared is set
        made[t] = Replace(shared, 7 * t + round % 50, 7 * t + round % 50, t ? "b" : "a");
        sync.wait();  // both copies made
        sync.wait();  // checked: drop the other thread's copy
        made[1 - t] = nullptr;
        sync.wait();
      }
    });
  }
  for (int round = 0; round < kRounds; round++) {
    sync.wait();
    sync.wait();
    for (int t = 0; t < 2; t++) {
      size_t at = size_t(7 * t + round % 50);
      EXPECT_EQ(Collect(made[t]), text.substr(0, at) + (t ? "b" : "a") + text.substr(at));
    }
    // (Checks that do not return: the workers wait for every round.)
    EXPECT_EQ(Collect(shared), text);
    // The next round edits the first thread's copy; the old shared version goes with this one.
    text = text.substr(0, size_t(round % 50)) + "a" + text.substr(size_t(round % 50));
    shared = made[0];
    sync.wait();
    sync.wait();
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(Collect(shared), text);
  EXPECT_TRUE(Valid(shared));
}

// Handed-over edits against the same edits on a plain string, some versions kept along the way
// (their paths shared, so edits through them copy) and checked after all later edits.
TEST(Rope, HandedOverRandomEditsMatchString) {
  std::string s;
  std::vector<std::pair<Root, std::string>> snapshots;
  Root r = RandomEdits(
      4242,
      {"a", "bc", "\n", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "hello world\n"},
      4000, &s, &snapshots, true);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Valid(r));
  ExpectEveryOffset(r, s);
  ASSERT_GT(snapshots.size(), 10u);
  for (const auto& [root, text] : snapshots) {
    EXPECT_TRUE(Valid(root));
    EXPECT_EQ(Collect(root), text);
  }
}

// Keystrokes at random places of a text of many full leaves, handed over, against a plain
// string: small inserts and deletions edit the leaves in place, grow them past the leaf size (a
// split), move them to roomier memory, and shift marks by one to a few bytes. A version held now
// and then forces the copying path under it and must keep its text.
TEST(Rope, HandedOverKeystrokesMatchString) {
  std::string s;
  for (int i = 0; s.size() < size_t(4 * kLeafBytes); i++)
    s += "line " + std::to_string(i) + ": l\xC3\xA4zy \xF0\x9F\x98\x80\n";
  Root r = Build(s);
  std::mt19937 rng(31);
  const char* keys[] = {"x", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "abcdefghijklmnopqrst"};
  std::vector<std::pair<Root, std::string>> held;
  for (int step = 0; step < 5000; step++) {
    int64_t runes = Sum(r).Runes;
    // Every other edit near the start, so that a leaf there grows past the leaf size again and
    // again, after edits in place.
    int64_t span = step % 2 ? runes + 1 : std::min<int64_t>(runes + 1, 2000);
    int64_t a = int64_t(rng() % uint64_t(span)), b = a;
    std::string ins;
    if (rng() % 3 == 0)
      b = std::min(runes, a + 1 + int64_t(rng() % 3));
    else
      ins = keys[rng() % std::size(keys)];
    size_t ba = base::ByteOffsetOfRune(s, size_t(a)), bb = base::ByteOffsetOfRune(s, size_t(b));
    s.replace(ba, bb - ba, ins);
    r = Replace(std::move(r), a, b, ins);
    if (step % 500 == 499) {
      ASSERT_TRUE(Valid(r)) << step;
      ASSERT_EQ(Collect(r), s) << step;
      held.emplace_back(r, s);
    }
  }
  ExpectEveryOffset(r, s);
  for (const auto& [root, text] : held) EXPECT_EQ(Collect(root), text);
}

// An edit of a root nothing else holds changes its nodes where they are (the root node stays);
// a held version makes the same edit copy, and the held version keeps its text.
TEST(Rope, HandedOverEditsInPlaceUnlessShared) {
  std::string s;
  for (int i = 0; s.size() < size_t(2 * kLeafBytes + kLeafBytes / 2); i++)
    s += "row " + std::to_string(i) + "\n";
  Root r = Build(s);
  ASSERT_FALSE(r->leaf());
  // In the last leaf, about half full (a full one would split, a small one merge).
  int64_t at = int64_t(s.size()) - 10;
  const Node* top = r.get();
  r = Replace(std::move(r), at, at, "ab");
  EXPECT_EQ(r.get(), top);
  s.insert(size_t(at), "ab");
  EXPECT_EQ(Collect(r), s);
  Root held = r;
  r = Replace(std::move(r), at + 4, at + 6, "");
  EXPECT_NE(r.get(), top);
  EXPECT_EQ(held.get(), top);
  EXPECT_EQ(Collect(held), s);
  s.erase(size_t(at + 4), 2);
  EXPECT_EQ(Collect(r), s);
  EXPECT_TRUE(Valid(r));
  EXPECT_TRUE(Valid(held));
  // Passed by reference, even a root nothing else holds is never edited in place.
  held = nullptr;
  const Node* before = r.get();
  Root next = Replace(r, 5, 5, "q");
  EXPECT_NE(next.get(), before);
  EXPECT_EQ(Collect(r), s);
}

// A reader thread takes versions while a writer edits in place: each version is taken under the
// writer's lock (as the text buffer takes its snapshots) and must keep the text it had then,
// however many edits follow.
TEST(Rope, SnapshotsTakenDuringHandedOverEditsStayFixed) {
  std::string s;
  for (int i = 0; i < 2500; i++) s += "row " + std::to_string(i) + " \xC3\xA4\n";
  std::mutex mu;
  Root cur = Build(s);
  std::string text = s;  // cur's text, under mu
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, taken{0};
  std::thread reader([&] {
    std::vector<std::pair<Root, std::string>> held;
    while (!done.load()) {
      std::pair<Root, std::string> v;
      {
        std::lock_guard lock(mu);
        v = {cur, text};
      }
      taken++;
      if (Collect(v.first) != v.second) bad++;
      held.push_back(std::move(v));
      if (held.size() > 8) held.erase(held.begin());
      for (const auto& [root, t] : held)
        if (Sum(root).Bytes != int64_t(t.size()) || Text{root}.Slice(0, 64) != t.substr(0, 64)) bad++;
    }
    for (const auto& [root, t] : held)
      if (Collect(root) != t) bad++;
  });
  std::mt19937 rng(17);
  // Edits go on until the reader has taken a good number of versions (and at least 2000 edits).
  for (int i = 0; i < 2000 || taken.load() < 50; i++) {
    std::lock_guard lock(mu);
    int64_t runes = Sum(cur).Runes;
    int64_t at = int64_t(rng() % uint64_t(runes));
    size_t byte = base::ByteOffsetOfRune(text, size_t(at));
    if (i % 3 == 2) {
      size_t next = base::ByteOffsetOfRune(text, size_t(at + 1));
      cur = Replace(std::move(cur), at, at + 1, "");
      text.erase(byte, next - byte);
    } else {
      const char* k = i % 2 ? "\xE2\x82\xAC" : "q\n";
      cur = Replace(std::move(cur), at, at, k);
      text.insert(byte, k);
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_TRUE(Valid(cur));
  EXPECT_EQ(Collect(cur), text);
}

// Every conversion at rune q of a rope, worked out on its plain text.
void ExpectConversionsAt(const Root& r, const std::string& s, const PlainOffsets& plain, int64_t q) {
  const auto& [runeByte, unitRune, lineStart] = plain;
  int64_t b = q < int64_t(runeByte.size()) ? runeByte[size_t(q)] : int64_t(s.size());
  Summary want = Summarize(std::string_view(s).substr(0, size_t(b)));
  ASSERT_EQ(ByteOfRune(r, q), b) << q;
  ASSERT_EQ(Prefix(r, b), want) << q;
  ASSERT_EQ(PrefixOfRune(r, q), want) << q;
  ASSERT_EQ(RuneOfUnit(r, want.Units), std::min<int64_t>(q, int64_t(runeByte.size()))) << q;
  int64_t line = want.Lines;
  ASSERT_EQ(LineStart(r, line), lineStart[size_t(line)]) << q;
  ASSERT_EQ(PrefixOfLine(r, line), Summarize(std::string_view(s).substr(0, size_t(lineStart[size_t(line)]))))
      << q;
}

// Lookups remember the leaf they ended in. Edits in place change that very leaf and the root at
// the same addresses, a copying edit makes a second version that shares the leaf, and a dropped
// version's memory is reused by the next one: every lookup after any of them answers for the
// root it is given.
TEST(Rope, LookupHintsFollowEditsAndVersions) {
  std::string s;
  for (int i = 0; s.size() < size_t(20 * kLeafBytes); i++) s += "row " + std::to_string(i) + " \xC3\xA4\n";
  Root r = Build(s);
  ASSERT_FALSE(r->leaf());
  std::mt19937 rng(23);
  int inPlace = 0;
  for (int step = 0; step < 240; step++) {
    PlainOffsets plain(s);
    int64_t runes = int64_t(plain.runeByte.size());
    int64_t q = int64_t(rng() % uint64_t(runes));
    // A lookup, then an edit a few runes on (in the same leaf, mostly) or up to a few leaves
    // before (which moves the counts before the leaf found), then the same lookups.
    ExpectConversionsAt(r, s, plain, q);
    if (HasFailure()) return;
    int64_t at = step % 2 ? std::min(runes, q + int64_t(rng() % 8))
                          : std::max<int64_t>(0, q - int64_t(rng() % uint64_t(3 * kLeafBytes)));
    const char* ins = step % 3 == 0 ? "\n" : step % 3 == 1 ? "\xE2\x82\xAC" : "";
    int64_t end = *ins ? at : std::min(runes, at + 1);
    size_t ba = base::ByteOffsetOfRune(s, size_t(at)), bb = base::ByteOffsetOfRune(s, size_t(end));
    std::string t = s.substr(0, ba) + ins + s.substr(bb);
    if (step % 4 == 3) {
      // A copying edit: both versions are read in turn, each through the other's hint.
      Root next = Replace(r, at, end, ins);
      PlainOffsets after(t);
      ExpectConversionsAt(next, t, after, q);
      ExpectConversionsAt(r, s, plain, q);
      ExpectConversionsAt(next, t, after, q);
      r = std::move(next);
    } else {
      const Node* top = r.get();
      r = Replace(std::move(r), at, end, ins);
      inPlace += r.get() == top;  // (an edit that splits a full leaf goes the general way)
      PlainOffsets after(t);
      ExpectConversionsAt(r, t, after, q);
    }
    s = std::move(t);
    if (HasFailure()) return;
  }
  EXPECT_GT(inPlace, 120);
  // A version dropped after a lookup, and others built in its memory.
  for (int i = 0; i < 50; i++) {
    std::string u = s.substr(size_t(i) * 7);
    PlainOffsets pu(u);
    {
      Root v = Build(u);
      ExpectConversionsAt(v, u, pu, int64_t(pu.runeByte.size()) / 2);
    }
    Root w = Build(u + "tail\n");
    PlainOffsets pw(u + "tail\n");
    ExpectConversionsAt(w, u + "tail\n", pw, int64_t(pu.runeByte.size()) / 2);
    if (HasFailure()) return;
  }
}

// Readers convert offsets in versions they took while a writer edits the newest one in place;
// each reader's hints are its own, and each version keeps the answers it had.
TEST(Rope, LookupHintsOnSnapshotsUnderAWriter) {
  std::string s;
  for (int i = 0; i < 3000; i++) s += "row " + std::to_string(i) + " \xC3\xA4\n";
  std::mutex mu;
  Root cur = Build(s);
  std::string text = s;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, checked{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; t++) {
    readers.emplace_back([&, t] {
      std::mt19937 rng(uint32_t(100 + t));
      while (!done.load()) {
        std::pair<Root, std::string> v;
        {
          std::lock_guard lock(mu);
          v = {cur, text};
        }
        PlainOffsets plain(v.second);
        for (int i = 0; i < 200; i++) {
          int64_t q = int64_t(rng() % plain.runeByte.size());
          int64_t b = plain.runeByte[size_t(q)];
          Summary want = Summarize(std::string_view(v.second).substr(0, size_t(b)));
          if (ByteOfRune(v.first, q) != b || PrefixOfRune(v.first, q) != want || Prefix(v.first, b) != want ||
              LineStart(v.first, want.Lines) != plain.lineStart[size_t(want.Lines)])
            bad++;
        }
        checked++;
      }
    });
  }
  std::mt19937 rng(29);
  for (int i = 0; i < 3000 || checked.load() < 20; i++) {
    std::lock_guard lock(mu);
    int64_t runes = Sum(cur).Runes;
    int64_t at = int64_t(rng() % uint64_t(runes));
    // The writer's own lookups keep its thread's hint on the newest version.
    size_t byte = size_t(ByteOfRune(cur, at));
    if (i % 3 == 2) {
      size_t next = size_t(ByteOfRune(cur, at + 1));
      cur = Replace(std::move(cur), at, at + 1, "");
      text.erase(byte, next - byte);
    } else {
      const char* k = i % 2 ? "\xE2\x82\xAC" : "q\n";
      cur = Replace(std::move(cur), at, at, k);
      text.insert(byte, k);
    }
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(Collect(cur), text);
}

// A text of more leaves than two levels of nodes hold, cut and joined at random places and edited
// over ranges that span many leaves, in both kinds of edit, against the same edits on a string:
// every version keeps every leaf at one depth and its counts right.
TEST(Rope, WideTreeSplitsJoinsAndSpansMatchString) {
  std::mt19937 rng(61);
  const std::vector<std::string> pieces = {"line ", "\n",  "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                           "x",     "\xFF"};
  auto text = [&](size_t bytes) {
    std::string t;
    while (t.size() < bytes) t += pieces[rng() % pieces.size()];
    return t;
  };
  std::string s = text(size_t(kFanout * kFanout + 40) * size_t(kLeafBytes));
  Root r = Build(s);
  ASSERT_TRUE(Valid(r));
  ASSERT_GE(r->height, 4);
  for (int step = 0; step < 120; step++) {
    int kind = int(rng() % 4);
    int64_t bytes = Sum(r).Bytes;
    if (kind == 0) {
      // Cut anywhere and join again where the cut fell between runes (a rune cut in two and
      // joined across leaves counts as its bytes).
      int64_t k = int64_t(rng() % uint64_t(bytes + 1));
      auto [p, q] = Split(r, k);
      ASSERT_TRUE(Valid(p) && Valid(q)) << step;
      // (Compared as booleans: a failure prints no diff of megabytes.)
      ASSERT_TRUE(Collect(p) == s.substr(0, size_t(k))) << step;
      ASSERT_TRUE(Collect(q) == s.substr(size_t(k))) << step;
      if (k == int64_t(s.size()) || (s[size_t(k)] & 0xC0) != 0x80) r = Join(std::move(p), std::move(q));
    } else if (kind == 1) {
      // Join a rope of another height on either side.
      std::string t = text(size_t(rng() % uint64_t(4 * kLeafBytes)) + 1);
      if (rng() % 2) {
        r = Join(Build(t), r);
        s = t + s;
      } else {
        r = Join(r, Build(t));
        s += t;
      }
    } else {
      // Replace a range of up to twenty leaves by up to three leaves of text.
      int64_t runes = Sum(r).Runes;
      int64_t a = int64_t(rng() % uint64_t(runes + 1));
      int64_t b = std::min(runes, a + int64_t(rng() % uint64_t(20 * kLeafBytes)));
      std::string ins = text(size_t(rng() % uint64_t(3 * kLeafBytes)));
      int64_t ba = int64_t(base::ByteOffsetOfRune(s, size_t(a)));
      int64_t bb = int64_t(base::ByteOffsetOfRune(s, size_t(b)));
      s = s.substr(0, size_t(ba)) + ins + s.substr(size_t(bb));
      r = kind == 2 ? Replace(r, a, b, ins) : Replace(std::move(r), a, b, ins);
    }
    ASSERT_TRUE(Valid(r)) << step;
    ASSERT_TRUE(Collect(r) == s) << step << " kind " << kind;
    if (step % 20 == 0) {
      std::mt19937 check{uint32_t(step)};
      ExpectSameAsText(r, s, check);
    }
  }
  std::mt19937 check{7};
  ExpectSameAsText(r, s, check);
}

TEST(Rope, ManyInsertsAtOnePlaceStayBalanced) {
  Root r = Build("start end");
  std::string s = "start end";
  for (int i = 0; i < 5000; i++) {
    const char* c = (i % 7 == 0) ? "\n" : (i % 11 == 0 ? "\xE2\x82\xAC" : "k");
    r = Replace(r, 6, 6, c);
    s.insert(s.begin() + ptrdiff_t(ByteOfRune(Build(s), 6)), c, c + strlen(c));
  }
  EXPECT_TRUE(Valid(r));
  std::mt19937 rng(7);
  ExpectSameAsText(r, s, rng);
}

}  // namespace
}  // namespace navo::rope

namespace navo::rope {
namespace {

// The leaves of a rope, in order.
std::vector<std::string> Leaves(const Root& r) {
  std::vector<std::string> out;
  Chunks(r, 0, Sum(r).Bytes, [&](std::string_view p) {
    out.emplace_back(p);
    return true;
  });
  return out;
}

// A builder fed in pieces cuts exactly the leaves Build cuts from the whole text, whatever the
// piece sizes and wherever multi-byte runes and ill-formed bytes fall.
TEST(RopeBuilder, CutsTheLeavesBuildCuts) {
  std::mt19937 rng(49);
  std::string mixed;
  const char* parts[] = {"ab", "é", "€", "😀", "\xff", "\xe2\x82", "\r\n", "\n", "line of text "};
  while (mixed.size() < 40000) mixed += parts[rng() % std::size(parts)];
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"short", "hello"},
      {"exactly one leaf", std::string(size_t(kLeafBytes), 'a')},
      {"one leaf and a byte", std::string(size_t(kLeafBytes) + 1, 'a')},
      {"ascii", std::string(30000, 'x')},
      {"mixed runes and bad bytes", mixed},
  };
  const size_t k = size_t(kLeafBytes);
  const size_t pieces[] = {1, 3, k - 1, k, k + 1, k + 4, 65536, 1 << 20};
  for (const Case& c : cases) {
    Root want = Build(c.text);
    for (size_t piece : pieces) {
      Builder b;
      for (size_t i = 0; i < c.text.size(); i += piece) b.Append(std::string_view(c.text).substr(i, piece));
      Root got = b.Finish();
      EXPECT_EQ(Leaves(got), Leaves(want)) << c.name << " in pieces of " << piece;
      EXPECT_EQ(Sum(got), Sum(want)) << c.name << " in pieces of " << piece;
      bool ok = true;
      CheckTree(got, &ok);
      EXPECT_TRUE(ok) << c.name << " in pieces of " << piece;
    }
  }
  // A finished builder starts over empty.
  Builder b;
  b.Append("abc");
  EXPECT_EQ(Collect(b.Finish()), "abc");
  EXPECT_EQ(b.Finish(), nullptr);
}

}  // namespace
}  // namespace navo::rope

namespace navo::rope {
namespace {

// A built rope lives in the builder's slabs: editing it, keeping old versions and dropping them
// on another thread leaves every version whole (run under the sanitizers to see the memory).
TEST(RopeBuilder, EditedAndReleasedAcrossThreads) {
  std::string text;
  for (int i = 0; text.size() < (5u << 20); i++) text += "line " + std::to_string(i) + " of the text\n";
  Builder b;
  for (size_t i = 0; i < text.size(); i += 65536) b.Append(std::string_view(text).substr(i, 65536));
  Root built = b.Finish();
  ASSERT_EQ(Collect(built), text);
  std::vector<Root> versions{built};
  std::string model = text;
  std::mt19937 rng(3);
  for (int i = 0; i < 200; i++) {
    int64_t at = int64_t(rng() % model.size());
    versions.push_back(ReplaceBytes(versions.back(), at, at + 3, "xy"));
    model.replace(size_t(at), 3, "xy");
  }
  EXPECT_EQ(Collect(versions.back()), model);
  bool ok = true;
  CheckTree(versions.back(), &ok);
  EXPECT_TRUE(ok);
  Root last = versions.back();
  {
    // The builder's version and the edits between go away on another thread.
    std::jthread t([v = std::move(versions)]() mutable { v.clear(); });
  }
  built = nullptr;
  EXPECT_EQ(Collect(last), model);
}

// Build makes its tree bottom-up from the leaves: for leaf counts around the node boundaries it
// gives the same text, counts and lookups as a builder fed in pieces and as a rope grown a leaf at
// a time by joins and by edits at the end, every tree keeps the invariants, and Build's is as low
// as kFanout children per node allow.
TEST(Rope, BuildMatchesIncrementalAroundNodeBoundaries) {
  std::mt19937 rng(61);
  const size_t k = size_t(kLeafBytes);
  for (size_t leaves : {size_t(0), size_t(1), size_t(kFanout), size_t(kFanout) + 1, size_t(kFanout * kFanout),
                        size_t(kFanout * kFanout) + 1}) {
    // Whole leaves of ASCII lines, so Build cuts exactly `leaves` of them, with a few runes of
    // other widths at the same places of every leaf.
    std::string s;
    for (size_t i = 0; s.size() < leaves * k; i++) s += "line " + std::to_string(i) + " of text\n";
    s.resize(leaves * k);
    for (size_t at = 100; at + 4 <= s.size(); at += k) s.replace(at, 4, "\xC3\xA9\xE2\x82");
    for (size_t at = 104; at + 4 <= s.size(); at += k) s.replace(at, 4, "\xAC\xF0\x9F\x98");
    for (size_t at = 108; at + 1 <= s.size(); at += k) s[at] = '\x80';
    ASSERT_TRUE(base::ValidUTF8(s)) << leaves;

    Root built = Build(s);
    ASSERT_TRUE(Valid(built)) << leaves;
    ASSERT_EQ(Leaves(built).size(), leaves);
    int height = 0;
    for (size_t n = 1; n < leaves; n *= size_t(kFanout)) height++;
    EXPECT_EQ(built ? built->height : 0, leaves == 0 ? 0 : height + 1) << leaves;

    Builder b;
    for (size_t i = 0; i < s.size(); i += 5000) b.Append(std::string_view(s).substr(i, 5000));
    Root pieces = b.Finish();
    Root joined, appended;
    for (size_t i = 0; i < s.size(); i += k) {
      std::string_view leaf = std::string_view(s).substr(i, k);
      joined = Join(std::move(joined), Build(leaf));
      appended = ReplaceBytes(appended, Sum(appended).Bytes, Sum(appended).Bytes, leaf);
    }
    for (const Root* r : {&pieces, &joined, &appended}) {
      ASSERT_TRUE(Valid(*r)) << leaves;
      ASSERT_EQ(Sum(*r), Sum(built)) << leaves;
      ExpectSameAsText(*r, s, rng);
    }
    ExpectSameAsText(built, s, rng);
  }
}

// Slabs a released rope leaves behind are used again by later bulk builds, still holding the old
// text: every later rope is whole, also when the old one goes on another thread while the next is
// built (run under the sanitizers to see the memory and the cache's lock).
TEST(RopeBuilder, ReusedSlabsHoldOnlyTheNewText) {
  auto text = [](char fill, size_t bytes) {
    std::string t;
    for (int i = 0; t.size() < bytes; i++) t += std::string(size_t(i % 70), fill) + "\xC3\xA9\n";
    return t;
  };
  std::string a = text('a', 6u << 20), b = text('b', 5u << 20), c = text('c', 7u << 20);
  Root first = Build(a);
  ASSERT_EQ(Collect(first), a);
  first = nullptr;
  Root second = Build(b);
  ASSERT_TRUE(Valid(second));
  ASSERT_EQ(Collect(second), b);
  ASSERT_EQ(Sum(second), Summarize(b));
  Root third;
  {
    std::jthread drop([r = std::move(second)]() mutable { r = nullptr; });
    Builder builder;
    for (size_t i = 0; i < c.size(); i += 65536) builder.Append(std::string_view(c).substr(i, 65536));
    third = builder.Finish();
  }
  ASSERT_TRUE(Valid(third));
  ASSERT_EQ(Collect(third), c);
  std::mt19937 rng(62);
  ExpectSameAsText(third, c, rng);
}

}  // namespace
}  // namespace navo::rope
