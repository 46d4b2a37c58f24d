// The paragraph buffer against a plain-string model in both modes, the grapheme cache, the line
// memo of indexed mode and the height index.
#include "navo/ui/text/textbuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <string>
#include <vector>

#include "base/strings.h"

namespace navo::ui {
namespace {

// Four UTF-8 bytes, one rune and two UTF-16 units, so a text holding it has three different
// offsets for the same place.
const std::string kGrinB = "\xF0\x9F\x98\x80";  // U+1F600

// The text as runes with the byte and UTF-16 offset of each, and the answers of every query
// worked out by walking them.
struct RuneModel {
  std::string s;
  std::vector<char32_t> runes;
  // Both hold n() + 1 entries. The extra one lets slice run up to the end and gives units.back() a
  // value even for the empty text.
  std::vector<int64_t> bytes, units;  // per rune, plus the end

  explicit RuneModel(std::string text) : s(std::move(text)) {
    int64_t u = 0;
    for (size_t i = 0; i < s.size();) {
      // Malformed bytes are decoded too and take a rune of their own. The loop relies on a decoded
      // size above zero to move on.
      base::Decoded d = base::DecodeRune(s, i);
      runes.push_back(d.rune);
      bytes.push_back(int64_t(i));
      units.push_back(u);
      // A rune above 0xFFFF needs a surrogate pair in UTF-16. The two offsets drift apart by one
      // unit at each such rune.
      u += d.rune > 0xFFFF ? 2 : 1;
      i += size_t(d.size);
    }
    bytes.push_back(int64_t(s.size()));
    units.push_back(u);
  }
  int64_t n() const { return int64_t(runes.size()); }
  int64_t clamp(int64_t r) const { return std::clamp<int64_t>(r, 0, n()); }
  // Counts the line feeds before r, so a position on a line feed still belongs to the paragraph
  // that it ends. In "a\nb" rune 1 is in paragraph 0 and rune 2 in paragraph 1.
  int64_t para(int64_t r) const {
    r = clamp(r);
    return std::count(runes.begin(), runes.begin() + r, U'\n');
  }
  // One more than the line feeds: the empty text has one paragraph, and a trailing feed opens an
  // empty last one.
  int64_t paras() const { return para(n()) + 1; }
  // The rune after the p-th line feed. Paragraph 0 skips the loop and gives 0; a p past the last
  // paragraph also falls through to 0, so callers stay below paras().
  int64_t start(int64_t p) const {
    int64_t seen = 0;
    for (int64_t i = 0; i < n() && seen < p; i++)
      if (runes[size_t(i)] == '\n' && ++seen == p) return i + 1;
    return 0;
  }
  // Leaves out the closing line feed, though a carriage return before it stays inside. In "a\nb"
  // paragraph 1 starts at 2, so paragraph 0 ends at 1.
  int64_t end(int64_t p) const { return p + 1 < paras() ? start(p + 1) - 1 : n(); }
  // Takes rune offsets but cuts the original bytes, so malformed input comes back unchanged
  // instead of re-encoded. Nothing is clamped here: both offsets must lie in 0 to n(), with a not
  // above b.
  std::string slice(int64_t a, int64_t b) const {
    return s.substr(size_t(bytes[size_t(a)]), size_t(bytes[size_t(b)] - bytes[size_t(a)]));
  }
  // Rounds down when the unit falls inside a surrogate pair. For the emoji followed by "a" the
  // units are 0, 2, 3: unit 1 gives rune 0, unit 2 gives rune 1.
  int64_t runeAtUnit(int64_t u) const {
    u = std::clamp<int64_t>(u, 0, units.back());
    int64_t r = 0;
    while (r < n() && units[size_t(r + 1)] <= u) r++;
    return r;
  }
  bool word(int64_t i) const { return isWordRune(runes[size_t(i)]); }
  // Skips what is not a word, then the word itself, and so lands on a word's end. From 3 in "foo
  // bar" it passes the space to 4 and stops at 7. Line feeds do not stop it.
  int64_t nextWord(int64_t r) const {
    int64_t i = clamp(r);
    while (i < n() && !word(i)) i++;
    while (i < n() && word(i)) i++;
    return i;
  }
  // The mirror of nextWord: it looks at the rune before i, so it lands on a word's start. From 4
  // in "foo bar" it passes the space and runs back to 0.
  int64_t prevWord(int64_t r) const {
    int64_t i = clamp(r);
    while (i > 0 && !word(i - 1)) i--;
    while (i > 0 && word(i - 1)) i--;
    return i;
  }
  // The run of runes of the same class, word or not, around r, and never across a line feed. An
  // offset at or past the end is taken as the last rune, which needs the empty text handled first.
  std::pair<int64_t, int64_t> wordAt(int64_t r) const {
    if (n() == 0) return {0, 0};
    int64_t i = std::clamp<int64_t>(r, 0, n() - 1);
    bool c = word(i);
    int64_t lo = i, hi = i;
    while (lo > 0 && runes[size_t(lo - 1)] != '\n' && word(lo - 1) == c) lo--;
    while (hi < n() && runes[size_t(hi)] != '\n' && word(hi) == c) hi++;
    return {lo, hi};
  }
  // Segments the whole text in one go, as the reference for the cache that works paragraph by
  // paragraph.
  std::vector<int64_t> graphemes() const {
    std::vector<int64_t> g;
    text::GraphemeStarts(runes.data(), n(), g);
    return g;
  }
};

// Every position query and word rule of the buffer agrees with the model, offsets out of range
// included.
void expectAgrees(const Buffer& b, const RuneModel& m, const std::string& where) {
  SCOPED_TRACE(where + " " + base::Quote(m.s));
  ASSERT_EQ(b.n, m.n());
  ASSERT_EQ(b.units, m.units.back());
  ASSERT_EQ(b.paraCount(), m.paras());
  ASSERT_EQ(b.string(), m.s);
  ASSERT_EQ(b.byteLen(), int64_t(m.s.size()));
  for (int64_t p = 0; p < m.paras(); p++) {
    ASSERT_EQ(b.start(p), m.start(p)) << "paragraph " << p;
    ASSERT_EQ(b.end(p), m.end(p)) << "paragraph " << p;
    // For the last paragraph the next start is the end of the text. The expected pair is its rune
    // offset and its byte offset.
    int64_t nx = p + 1 < m.paras() ? m.start(p + 1) : m.n();
    ASSERT_EQ(b.next(p), std::make_pair(nx, m.bytes[size_t(nx)])) << "paragraph " << p;
    ASSERT_EQ(b.text(p), m.slice(m.start(p), m.end(p))) << "paragraph " << p;
  }
  for (int64_t r = -2; r <= m.n() + 2; r++) {
    int64_t c = m.clamp(r);
    ASSERT_EQ(b.para(r), m.para(r)) << "rune " << r;
    ASSERT_EQ(b.byteOf(r), m.bytes[size_t(c)]) << "rune " << r;
    ASSERT_EQ(b.utf16At(r), m.units[size_t(c)]) << "rune " << r;
    // Unlike the position queries around it, this one does not clamp: outside the text, the end
    // included, it answers 0.
    ASSERT_EQ(b.runeAt(r), r >= 0 && r < m.n() ? m.runes[size_t(r)] : char32_t(0)) << "rune " << r;
    ASSERT_EQ(b.nextWord(r), m.nextWord(r)) << "rune " << r;
    ASSERT_EQ(b.prevWord(r), m.prevWord(r)) << "rune " << r;
    ASSERT_EQ(b.wordAt(r), m.wordAt(r)) << "rune " << r;
    int64_t r2 = std::min(m.n(), c + 3);
    ASSERT_EQ(b.slice(c, r2), m.slice(c, r2)) << "rune " << r;
  }
  // Steps through single units, so the second half of each surrogate pair is asked for as well as
  // one unit beyond either end.
  for (int64_t u = -1; u <= m.units.back() + 1; u++)
    ASSERT_EQ(b.runeAtUTF16(u), m.runeAtUnit(u)) << "unit " << u;
}

// Random replaces (fixed seed) on a plain and an indexed buffer against the model; the replace
// results tell what was touched.
TEST(ParagraphBufferTest, ModesAgreeWithTheModelUnderRandomReplaces) {
  // No piece ends in an unfinished UTF-8 sequence. A lone lead byte here could join a following
  // continuation byte, and the model, which decodes the joined string afresh, would then count one
  // rune where two were inserted.
  const std::string pieces[] = {"a",
                                "bc",
                                " ",
                                "\n",
                                "\r\n",
                                "_",
                                "7",
                                ".",
                                "\xC3\xA9",
                                kGrinB,
                                "\xE4\xB8\xAD",
                                "\xFF",
                                "\x80",
                                "e\xCC\x81",
                                "\xD7\x90\xD7\x91",
                                "\n\n"};
  std::mt19937 rng(20240611);
  std::string start = "foo bar\nbaz " + kGrinB + "\n\nq\xFFz_1";
  RuneModel m(start);
  Buffer plain, idx;
  plain.set(start);
  TextBuffer shared(start);
  // setSnapshot puts a buffer in indexed mode, set in plain mode. From here on both get identical
  // edits.
  idx.setSnapshot(shared.Snapshot());
  expectAgrees(plain, m, "plain start");
  expectAgrees(idx, m, "indexed start");
  for (int step = 0; step < 400; step++) {
    int64_t n = m.n();
    // The end itself can be drawn, so appending is covered.
    int64_t a = int64_t(rng() % uint64_t(n + 1));
    int64_t b = std::min(n, a + int64_t(rng() % 6));
    // An empty range makes the step a pure insertion, or a replace of nothing by nothing when no
    // piece is drawn either.
    if (rng() % 4 == 0) b = a;
    std::string ins;
    for (int k = int(rng() % 4); k > 0; k--) ins += pieces[rng() % std::size(pieces)];
    if (n > 200) b = std::min(n, a + 40), ins.clear();  // keep the text short enough to check whole

    // Must be taken before the model is rebuilt below, as the results speak of the paragraphs of
    // the old text. A range from paragraph 0 to 2 gives back three old records.
    int64_t first = m.para(a), last = m.para(b);
    int64_t feeds = std::count(ins.begin(), ins.end(), '\n');
    uint64_t pv = plain.version, iv = idx.version;
    Buffer::Replaced rp = plain.replace(a, b, ins);
    Buffer::Replaced ri = idx.replace(a, b, ins);
    for (const Buffer::Replaced* r : {&rp, &ri}) {
      ASSERT_EQ(r->first, first);
      ASSERT_EQ(int64_t(r->old.size()), last - first + 1);
      ASSERT_EQ(r->count, feeds + 1);
    }
    // The version goes up by exactly one per replace, even when the step changed no text.
    EXPECT_EQ(plain.version, pv + 1);
    EXPECT_EQ(idx.version, iv + 1);
    m = RuneModel(m.slice(0, a) + ins + m.slice(b, m.n()));
    std::string where = "step " + std::to_string(step);
    expectAgrees(plain, m, where + " plain");
    expectAgrees(idx, m, where + " indexed");
    // A failed ASSERT in expectAgrees leaves only that function, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
}

// The same rules on a text that spans many rope leaves and paragraphs, where the indexed mode's
// descents and memo are exercised.
TEST(ParagraphBufferTest, LongTextQueriesAgree) {
  std::mt19937 rng(99);
  std::string text;
  for (int i = 0; i < 4000; i++) {
    // Two-byte letters here and the emoji below keep byte, rune and unit offsets apart over the
    // whole length.
    text += (i % 7 == 0) ? "\xC3\xA9t\xC3\xA9 " : "line ";
    text += std::to_string(i);
    if (i % 11 == 0) text += kGrinB;
    text += "\n";
  }
  RuneModel m(text);
  Buffer plain, idx;
  plain.set(text);
  // The TextBuffer is a temporary and gone after this statement; the snapshot goes on serving the
  // text without it.
  idx.setSnapshot(TextBuffer(text).Snapshot());
  for (Buffer* b : {&plain, &idx}) {
    ASSERT_EQ(b->paraCount(), m.paras());
    // The model walks from the start for its answers, so a random sample stands in for the full
    // check of expectAgrees.
    for (int k = 0; k < 300; k++) {
      int64_t r = int64_t(rng() % uint64_t(m.n() + 1));
      ASSERT_EQ(b->para(r), m.para(r));
      ASSERT_EQ(b->byteOf(r), m.bytes[size_t(r)]);
      ASSERT_EQ(b->utf16At(r), m.units[size_t(r)]);
      // The unit offset of a rune's start leads back to that same rune.
      ASSERT_EQ(b->runeAtUTF16(m.units[size_t(r)]), r);
      ASSERT_EQ(b->wordAt(r), m.wordAt(r));
      int64_t p = m.para(r);
      ASSERT_EQ(b->start(p), m.start(p));
      ASSERT_EQ(b->end(p), m.end(p));
    }
  }
}

TEST(ParagraphBufferTest, EdgeCases) {
  Buffer b;
  b.set("");
  EXPECT_EQ(b.paraCount(), 1);
  // In these ASCII texts the numbers of a start coincide; here they are all zero.
  EXPECT_EQ(b.starts[0], (ParagraphStart{0, 0, 0}));
  EXPECT_EQ(b.n, 0);
  EXPECT_EQ(b.units, 0);
  EXPECT_EQ(b.para(0), 0);
  EXPECT_EQ(b.wordAt(5), std::make_pair(int64_t(0), int64_t(0)));
  Graphemes g;
  EXPECT_EQ(g.next(b, 0), 0);
  EXPECT_EQ(g.prev(b, 0), 0);

  b.set("a\nb");
  EXPECT_EQ(b.starts[1], (ParagraphStart{2, 2, 2}));
  EXPECT_EQ(b.para(1), 0);
  EXPECT_EQ(b.para(2), 1);
  EXPECT_EQ(b.end(0), 1);
  EXPECT_EQ(b.text(0), "a");
  EXPECT_EQ(b.next(0), std::make_pair(int64_t(2), int64_t(2)));
  // The last paragraph has no successor, so the end of the text is given.
  EXPECT_EQ(b.next(1), std::make_pair(int64_t(3), int64_t(3)));

  b.set(kGrinB + "a");
  EXPECT_EQ(b.units, 3);
  EXPECT_EQ(b.utf16At(1), 2);
  EXPECT_EQ(b.runeAtUTF16(1), 0);
  EXPECT_EQ(b.runeAtUTF16(2), 1);

  b.set("foo bar");
  EXPECT_EQ(b.wordAt(5), std::make_pair(int64_t(4), int64_t(7)));
  // Rune 3 is the space, a run of its own between the two words.
  EXPECT_EQ(b.wordAt(3), std::make_pair(int64_t(3), int64_t(4)));
  EXPECT_EQ(b.nextWord(3), 7);
  EXPECT_EQ(b.prevWord(7), 4);
  EXPECT_EQ(b.prevWord(4), 0);

  b.set("abc\nx");
  // On the line feed itself the range is empty: the "c" before it is of the other class, and the
  // feed stops the way forward.
  EXPECT_EQ(b.wordAt(3), std::make_pair(int64_t(3), int64_t(3)));
}

TEST(ParagraphBufferTest, GraphemeSteps) {
  struct Case {
    // Offsets are in runes. One inside a cluster steps out to its edges, as from 1 in "e", accent,
    // "x", and one past the end counts as the end.
    std::string text;
    int64_t at;
    int64_t next, prev;
  };
  const Case cases[] = {
      {"e\xCC\x81x", 0, 2, 0},
      {"e\xCC\x81x", 2, 3, 0},
      {"e\xCC\x81x", 1, 2, 0},
      // From the start of the second paragraph a step back lands before the carriage return.
      {"a\r\nb", 3, 4, 1},
      {"a\r\nb", 1, 3, 0},
      // An emoji with a skin-tone modifier is one cluster of two runes.
      {"x\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
       "y",
       1, 3, 0},
      {"x\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
       "y",
       3, 4, 1},
      {"ab", 9, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.text) + " at " + std::to_string(c.at));
    for (bool indexed : {false, true}) {
      Buffer b;
      if (indexed) {
        b.setSnapshot(TextBuffer(c.text).Snapshot());
      } else {
        b.set(c.text);
      }
      // A new cache for each buffer: it is told apart by paragraph and version, and two buffers
      // may agree in both.
      Graphemes g;
      EXPECT_EQ(g.next(b, c.at), c.next);
      EXPECT_EQ(g.prev(b, c.at), c.prev);
    }
  }
}

// The cache segments a paragraph once per version and agrees with segmenting the whole text.
TEST(ParagraphBufferTest, GraphemeCacheFollowsParagraphAndVersion) {
  // The literal is broken after some escapes because "c" and "e" are hex digits and would be read
  // as part of them. The two runes after "ab" are regional indicators that form one flag.
  std::string text =
      "ab\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"
      "c\r\nd\xCC\x81\xCC\x82"
      "e\n" +
      kGrinB;
  Buffer b;
  b.set(text);
  RuneModel m(text);
  std::vector<int64_t> g = m.graphemes();
  Graphemes cache;
  for (int64_t r = 0; r <= m.n(); r++) {
    // The first start beyond r. From 2, the flag's start, that is 4, as the flag takes two runes.
    auto nx = std::upper_bound(g.begin(), g.end(), r);
    EXPECT_EQ(cache.next(b, r), nx == g.end() ? m.n() : *nx) << r;
    // The entry before the first start not below r is the nearest one strictly before r. From 3,
    // inside the flag, that is 2.
    auto pv = std::lower_bound(g.begin(), g.end(), r);
    EXPECT_EQ(cache.prev(b, r), pv == g.begin() ? 0 : *(pv - 1)) << r;
  }
  cache.of(b, 1);
  ASSERT_TRUE(cache.valid);
  EXPECT_EQ(cache.para, 1);
  b.replace(0, 0, "zz");
  EXPECT_EQ(cache.next(b, 0), 1);  // the new version is segmented again
  EXPECT_EQ(cache.version, b.version);
}

TEST(ParagraphBufferTest, ReplaceResults) {
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "plain");
    Buffer b;
    // Loads a text in the mode under test, so that the expectations below are written once for
    // both.
    auto load = [&](const std::string& t) {
      if (indexed) {
        b.setSnapshot(TextBuffer(t).Snapshot());
      } else {
        b.set(t);
      }
    };
    load("a\nb\nc");
    // Runes 1 to 4 are "\nb\n". The range touches paragraphs 0, 1 and 2, and one paragraph is left
    // of them.
    Buffer::Replaced r = b.replace(1, 4, "X");
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.old.size(), 3u);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(b.string(), "aXc");
    EXPECT_EQ(b.paraCount(), 1);

    load("one\ntwo\nthree");
    b.paras[1].h = 20;
    b.holdCache(1).spans = "k";
    b.paras[2].h = 30;
    // Rune 5 is the "w" of "two", so only paragraph 1 is touched and the text grows by one rune.
    r = b.replace(5, 6, "WW");
    EXPECT_EQ(r.first, 1);
    ASSERT_EQ(r.old.size(), 1u);
    EXPECT_EQ(r.old[0].h, 20);
    // The old record still tells that a layout cache was held, although the buffer has let go of
    // it.
    EXPECT_TRUE(r.old[0].laid);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(b.string(), "one\ntWWo\nthree");
    // The touched record is cleared, a later one keeps its height and moves on.
    EXPECT_EQ(b.paras[1].h, 0);
    EXPECT_EQ(b.cache(1), nullptr);
    EXPECT_EQ(b.paras[2].h, 30);
    // It was 8 before the extra rune.
    EXPECT_EQ(b.start(2), 9);
    // Only plain mode keeps the list of starts; indexed mode leaves it empty.
    if (!indexed) {
      EXPECT_EQ(b.starts[2], (ParagraphStart{9, 9, 9}));
    }
  }
}

TEST(ParagraphBufferTest, LineMemoSlots) {
  std::string text;
  for (int i = 0; i < 100; i++) text += "l" + std::to_string(i) + "\n";
  Buffer b;
  b.setSnapshot(TextBuffer(text).Snapshot());
  RuneModel m(text);
  auto computed = [&] { return b.memoComputed; };
  EXPECT_EQ(b.indexedLineStart(5).first, m.start(5));
  EXPECT_EQ(computed(), 1);
  EXPECT_EQ(b.indexedLineStart(5).first, m.start(5));
  EXPECT_EQ(computed(), 1);  // asked twice, computed once
  // 69 shares slot 5: each asks anew.
  EXPECT_EQ(b.indexedLineStart(69).first, m.start(69));
  EXPECT_EQ(b.indexedLineStart(5).first, m.start(5));
  EXPECT_EQ(b.indexedLineStart(69).first, m.start(69));
  // One for the first 5, then one each for 69, 5 and 69, as they push each other out of the slot.
  EXPECT_EQ(computed(), 4);
  EXPECT_EQ(b.indexedLineStart(0), std::make_pair(int64_t(0), int64_t(0)));
  EXPECT_EQ(computed(), 4);
  // After a replace both are computed again, on the new text.
  b.replace(0, 0, "xy");
  // The line numbers stay the same while their starts move by two, so an entry kept from the old
  // text would be wrong by two.
  RuneModel m2("xy" + text);
  EXPECT_EQ(b.indexedLineStart(5).first, m2.start(5));
  EXPECT_EQ(b.indexedLineStart(69).first, m2.start(69));
  EXPECT_EQ(computed(), 6);
  // The second value is the byte offset of the line.
  EXPECT_EQ(b.indexedLineStart(69).second, m2.bytes[size_t(m2.start(69))]);
}

// A freshly set text holds no record chunk; a chunk comes with its first measured paragraph, and
// records move with their paragraphs when lines come and go.
TEST(ParagraphBufferTest, RecordChunksExistOnlyWhereAParagraphIsMeasured) {
  Buffer b;
  b.setSnapshot(TextBuffer(std::string(100000, '\n')).Snapshot());
  EXPECT_EQ(b.paraCount(), 100001);
  EXPECT_EQ(b.paras.chunksHeld(), 0u);
  // The const access only reads. Writing through the other one, as below, brings the chunk into
  // being.
  EXPECT_EQ(std::as_const(b.paras)[70000].h, 0);
  EXPECT_EQ(b.paras.chunksHeld(), 0u) << "reading allocates nothing";
  b.paras[70000].h = 18;
  EXPECT_EQ(b.paras.chunksHeld(), 1u);
  b.replace(10, 10, "\n\n\n");  // three paragraphs more above it
  EXPECT_EQ(std::as_const(b.paras)[70003].h, 18);
  EXPECT_EQ(std::as_const(b.paras)[70000].h, 0);
  // Takes 500 line feeds away above the record: 70003 becomes 69503.
  b.replace(0, 500, "");  // 500 fewer
  EXPECT_EQ(std::as_const(b.paras)[69503].h, 18);
  // The shifts may leave the records spread over a second chunk, so the exact number is not fixed.
  EXPECT_LE(b.paras.chunksHeld(), 2u);
  b.set(std::string(10, '\n'));
  EXPECT_EQ(b.paras.chunksHeld(), 0u);
  EXPECT_EQ(b.paraCount(), 11);
}

// Inserting and erasing records agree with a plain list under random edits (fixed seed), sparse
// and dense alike: the chunk skipping never drops or invents a record.
TEST(ParagraphBufferTest, RecordsAgreeWithAPlainListUnderEdits) {
  std::mt19937 rng(11);
  for (int round = 0; round < 4; round++) {
    size_t n0 = round == 0 ? 1 : size_t(rng() % 3000 + 1);
    ParagraphRecords r;
    r.assign(n0);
    std::vector<Paragraph> m(n0);
    // Gives 2, 42, 82 and 1 for the four rounds; in the last one each write step fills the whole
    // list.
    int density = round == 3 ? 1 : 40 * round + 2;  // one in `density` records is set
    for (int step = 0; step < 400; step++) {
      switch (rng() % 3) {
        case 0: {
          // Inserting at the end and inserting no records at all are both possible.
          size_t at = rng() % (m.size() + 1), k = rng() % 700;
          r.insert(at, k);
          m.insert(m.begin() + int64_t(at), k, Paragraph{});
          break;
        }
        case 1: {
          // The end is cut to the size, and the range may be empty.
          size_t a = rng() % (m.size() + 1), bnd = std::min(m.size(), a + rng() % 700);
          r.erase(a, bnd);
          m.erase(m.begin() + int64_t(a), m.begin() + int64_t(bnd));
          break;
        }
        default:
          for (size_t i = 0; i < m.size(); i++)
            if (rng() % density == 0) {
              // Zero can be drawn for both fields, so a record may also be written back to its
              // empty state.
              float h = float(rng() % 30);
              uint32_t c = rng() % 4 == 0 ? uint32_t(rng() % 9) : 0;
              r[i] = Paragraph{h, c};
              m[i] = Paragraph{h, c};
            }
      }
      ASSERT_EQ(r.size(), m.size()) << "step " << step;
      for (size_t i = 0; i < m.size(); i++) {
        // Read through const so that the check itself creates no chunk and leaves the sparse
        // layout as the edits made it.
        ASSERT_EQ(std::as_const(r)[i].h, m[i].h) << "round " << round << " step " << step << " record " << i;
        ASSERT_EQ(std::as_const(r)[i].cache, m[i].cache)
            << "round " << round << " step " << step << " record " << i;
      }
    }
  }
}

// A paragraph record costs 8 bytes; its layout cache exists only while it holds a layout.
TEST(ParagraphBufferTest, RecordsAreSmallAndCachesOnlyForLaidOutParagraphs) {
  static_assert(sizeof(Paragraph) == 8);
  Buffer b;
  b.setSnapshot(TextBuffer(std::string(1000, '\n')).Snapshot());
  EXPECT_TRUE(b.starts.empty());
  EXPECT_TRUE(b.slots.empty());
  b.holdCache(10).compose = "x";
  b.holdCache(500);
  EXPECT_EQ(b.slots.size(), 2u);
  b.dropCache(10);
  b.holdCache(20);
  EXPECT_EQ(b.slots.size(), 2u);  // the freed slot is used again
  // A slot used again must not show what its former paragraph left in it, here the "x".
  EXPECT_EQ(b.cache(20)->compose, "");
  b.replace(0, 600, "");
  EXPECT_EQ(b.cache(0), nullptr);
  // Paragraphs 20 and 500 both fall in the removed range, so both slots come free.
  EXPECT_EQ(b.freeSlots.size(), 2u);
}

TEST(HeightsTest, TopAndAt) {
  ParagraphRecords p;
  p.assign(3);
  p[0].h = 10;
  p[2].h = 30;
  Heights h;
  h.reset(p);
  // Stands in for a paragraph whose height is still 0. Paragraph 1 counts as 20, which makes the
  // tops 0, 10 and 30 and the total 60.
  h.est = 20;
  EXPECT_EQ(h.top(0), 0);
  EXPECT_EQ(h.top(1), 10);
  EXPECT_EQ(h.top(2), 30);
  EXPECT_EQ(h.top(3), 60);
  EXPECT_EQ(h.top(9), 60);
  EXPECT_EQ(h.top(-1), 0);
  struct Case {
    double y;
    int64_t at;
  };
  // A y on a boundary belongs to the paragraph that begins there; one above the text or below it
  // goes to the first or last paragraph.
  for (Case c :
       {Case{10, 1}, Case{9.9, 0}, Case{1000, 2}, Case{-5, 0}, Case{30, 2}, Case{29.9, 1}, Case{0, 0}}) {
    EXPECT_EQ(h.at(c.y), c.at) << c.y;
  }
  // The estimate is left out: 10 + 30 measured, and one paragraph still without a height.
  EXPECT_EQ(h.totals(), std::make_pair(40.0, int64_t(1)));
  // The unmeasured paragraph gets its first height.
  p[1].h = 25;
  // Passes the change in height and the change in the number of unmeasured paragraphs, not the new
  // totals.
  h.add(1, 25, -1);
  EXPECT_EQ(h.top(2), 35);
  EXPECT_EQ(h.totals(), std::make_pair(65.0, int64_t(0)));

  Heights empty;
  ParagraphRecords none;
  empty.reset(none);
  EXPECT_EQ(empty.at(5), 0);
  EXPECT_EQ(empty.top(3), 0);
}

// The Fenwick sums agree with summing one by one over many paragraphs and updates.
TEST(HeightsTest, AgreesWithSumsUnderUpdates) {
  std::mt19937 rng(5);
  ParagraphRecords p;
  p.assign(1777);
  for (size_t i = 0; i < p.size(); i++) p[i].h = rng() % 3 == 0 ? 0.0f : float(rng() % 40 + 1);
  Heights h;
  h.reset(p);
  h.est = 17;
  for (int step = 0; step < 300; step++) {
    size_t i = rng() % p.size();
    float nh = float(rng() % 50);
    // These three cases must run before the record is overwritten, because they work from its old
    // height. Going from measured to 0 takes the height out and adds one unmeasured paragraph;
    // from 0 to 0 nothing is reported.
    if (p[i].h > 0 && nh > 0) h.add(int64_t(i), nh - p[i].h, 0);
    if (p[i].h > 0 && nh == 0) h.add(int64_t(i), -p[i].h, 1);
    if (p[i].h == 0 && nh > 0) h.add(int64_t(i), nh, -1);
    p[i].h = nh;
    double y = 0;
    size_t probe = rng() % p.size();
    // Heights and estimate are whole numbers, so the sums are exact and the boundary check below
    // can ask for the very edge.
    for (size_t j = 0; j < probe; j++) y += p[j].h > 0 ? p[j].h : 17;
    ASSERT_DOUBLE_EQ(h.top(int64_t(probe)), y);
    double ph = p[probe].h > 0 ? p[probe].h : 17;
    ASSERT_EQ(h.at(y + ph / 2), int64_t(probe));
    ASSERT_EQ(h.at(y), int64_t(probe));  // a boundary gives the later paragraph
    // Now and then records come or go: the index is rebuilt from the first one touched.
    if (step % 10 == 0) {
      size_t at = rng() % p.size();
      if (step % 20 == 0) {
        p.insert(at, 3);
        float h = float(rng() % 30);
        for (size_t k = 0; k < 3; k++) p[at + k].h = h;
      } else {
        p.erase(at, std::min(p.size(), at + 2));
      }
      // The estimate is not set again afterwards, so the comparison with the fresh index also
      // needs it to outlast the rebuild.
      h.rebuildFrom(p, int64_t(at));
      Heights fresh;
      fresh.reset(p);
      fresh.est = 17;
      ASSERT_EQ(h.size(), int64_t(p.size()));
      for (int64_t k = 0; k <= int64_t(p.size()); k += 7) ASSERT_DOUBLE_EQ(h.top(k), fresh.top(k)) << k;
      ASSERT_EQ(h.totals(), fresh.totals());
    }
  }
}

}  // namespace
}  // namespace navo::ui
