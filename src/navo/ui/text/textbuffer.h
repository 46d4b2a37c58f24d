// The editing engine's paragraph buffer (Buffer), its grapheme cache (Graphemes) and the text
// area's paragraph height index (Heights).
//
// A Buffer is the engine's text plus an index of its paragraphs. A paragraph is a run of text
// ended by a line feed or by the end of the text (a carriage return is ordinary text); the line
// feed belongs to the paragraph it ends, so a text with n line feeds has n + 1 paragraphs. All
// offsets are rune offsets unless named otherwise; ill-formed UTF-8 counts one rune (U+FFFD) and
// one UTF-16 unit per bad byte.
//
// Two modes, chosen by what the engine is bound to:
// - plain: the text is one string, and the index keeps each paragraph's start as a rune, byte and
//   UTF-16 offset (`starts`), so conversions are a binary search plus arithmetic in an ASCII
//   paragraph or a scan of one paragraph otherwise;
// - indexed: the text is a rope root taken from a TextSnapshot; positions come from the rope, and
//   a 64-slot memo keeps recently asked paragraph starts until the root changes.
//
// Memory: a paragraph record is 8 bytes (its measured height and a slot number), stored in chunks
// of 256 records that exist only once one of their records is measured or laid out: a freshly
// opened million-line text costs a pointer per 256 lines in indexed mode, a text measured all
// through 8 bytes a line (plus 24 in plain mode for the starts). The text area's per-paragraph
// cache (layout, composition text, style key) lives in a slot table and exists only for
// paragraphs that hold a layout.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "navo/internal/rope/rope.h"
#include "navo/internal/text/text.h"
#include "navo/ui/text/text_buffer.h"

namespace navo::ui {

// UTF-16 length of a string: one unit per rune, two above U+FFFF, one per ill-formed byte.
int64_t countUnits(std::string_view s);
// Letters (category L), decimal digits (Nd) and the underscore.
bool isWordRune(char32_t r);

// Where a paragraph starts (plain mode): rune, byte and UTF-16 offsets.
struct ParagraphStart {
  int64_t rune = 0, byte = 0, units = 0;
  bool operator==(const ParagraphStart&) const = default;
};

// The text area's cache of one laid-out paragraph: its layout and the composition text and style
// key that layout was made with.
struct ParagraphCache {
  std::shared_ptr<const text::Layout> layout;
  std::string compose;
  std::string spans;
};

// One paragraph's record: its measured height (0 when not measured) and the 1-based slot of its
// cache in the buffer's slot table (0 when it holds no layout).
struct Paragraph {
  float h = 0;
  uint32_t cache = 0;
  bool laidOut() const { return cache != 0; }
};

// The paragraph records of a buffer, one per paragraph: a list whose chunks of kChunk records
// are allocated only when one of their records becomes non-zero. A record in an absent chunk reads
// as zero. Inserting and erasing move records as a list would, skipping runs of absent chunks.
class ParagraphRecords {
 public:
  static constexpr size_t kChunk = 256;

  size_t size() const { return n_; }
  // Record i to read (zero when its chunk is absent).
  const Paragraph& operator[](size_t i) const {
    const Chunk* c = chunks_[i / kChunk].get();
    return c != nullptr ? (*c)[i % kChunk] : kZero;
  }
  // Record i to write: its chunk is allocated when absent.
  Paragraph& operator[](size_t i);
  // The kChunk records of chunk c (records c * kChunk ...), or null when all are zero.
  const Paragraph* chunk(size_t c) const { return chunks_[c] ? chunks_[c]->data() : nullptr; }
  // count zero records; storage is kept unless it is more than four times too large.
  void assign(size_t count);
  // count zero records inserted before record pos.
  void insert(size_t pos, size_t count);
  // Records [from, to) removed.
  void erase(size_t from, size_t to);
  // Chunks allocated (memory diagnostics).
  size_t chunksHeld() const;

 private:
  using Chunk = std::array<Paragraph, kChunk>;
  static const Paragraph kZero;
  // Sets record d to record s's value (s may be past the end: zero), allocating only for a
  // non-zero value.
  void copyRecord(size_t d, size_t s);
  void resizeChunks(size_t count);
  std::vector<std::unique_ptr<Chunk>> chunks_;
  size_t n_ = 0;
};

// What a replaced paragraph held: its measured height and whether it had a layout.
struct ReplacedParagraph {
  float h = 0;
  bool laid = false;
};

// The indexed mode's memo of paragraph starts: slot p % 64 holds paragraph p's start (a slot
// whose line is 0 is empty: paragraph 0 is never memoised).
struct BufferLinePosition {
  int64_t line = 0, rune = 0, byte = 0;
};
struct BufferLineMemo {
  rope::Root root;
  std::array<BufferLinePosition, 64> positions{};
};

struct Buffer {
  // ---- the text ----
  std::string s;                       // plain mode: the whole text; empty in indexed mode
  int64_t n = 0;                       // runes
  int64_t units = 0;                   // UTF-16 units
  std::vector<ParagraphStart> starts;  // plain mode: one per paragraph; empty in indexed mode
  ParagraphRecords paras;              // one per paragraph, never empty
  uint64_t version = 0;                // +1 on every set, setSnapshot and replace
  bool indexed = false;
  TextSnapshot snap;  // indexed mode: the rope (its version field is unused here)
  mutable std::unique_ptr<BufferLineMemo> lineMemo;
  mutable int64_t memoComputed = 0;  // paragraph starts computed past the memo (diagnostics)

  // ---- the paragraph cache slots ----
  std::vector<ParagraphCache> slots;
  std::vector<uint32_t> freeSlots;

  Buffer() {
    paras.assign(1);
    starts.resize(1);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Plain mode with this text; the paragraph index rebuilt.
  void set(std::string_view text);
  // Indexed mode over the snapshot's rope.
  void setSnapshot(const TextSnapshot& snapshot);

  const rope::Root& root() const { return snap.Root(); }
  std::string string() const;
  int64_t byteLen() const;
  int64_t paraCount() const { return int64_t(paras.size()); }

  // The paragraph holding rune r (clamped); a line feed belongs to the paragraph it ends.
  int64_t para(int64_t r) const;
  // The first rune of paragraph p.
  int64_t start(int64_t p) const;
  // Rune and byte offsets where paragraph p + 1 starts (the text's ends after the last).
  std::pair<int64_t, int64_t> next(int64_t p) const;
  // The rune offset of p's line feed, or n for the last paragraph.
  int64_t end(int64_t p) const;
  // p's text without its line feed.
  std::string text(int64_t p) const;
  int64_t byteOf(int64_t r) const;
  // Runes a..b (a at most b).
  std::string slice(int64_t a, int64_t b) const;
  int64_t utf16At(int64_t r) const;
  int64_t runeAtUTF16(int64_t u) const;
  // The rune at r; 0 outside the text.
  char32_t runeAt(int64_t r) const;

  // Replaces runes a..b by text. Answers the first paragraph touched, what the touched
  // paragraphs held, and how many paragraphs are now in their place.
  struct Replaced {
    int64_t first = 0;
    std::vector<ReplacedParagraph> old;
    int64_t count = 0;
  };
  Replaced replace(int64_t a, int64_t b, std::string_view text);

  // Word rules: the end of the next word, the start of the previous one, and the run of one
  // class (word runes or not) around r, never across a line feed.
  int64_t nextWord(int64_t r) const;
  int64_t prevWord(int64_t r) const;
  std::pair<int64_t, int64_t> wordAt(int64_t r) const;

  // Indexed mode: rune and byte offset of paragraph p's start, memoised.
  std::pair<int64_t, int64_t> indexedLineStart(int64_t p) const;
  void resetLineMemo();

  // The cache of paragraph p, or null when it holds no layout; holdCache makes one.
  ParagraphCache* cache(int64_t p);
  const ParagraphCache* cache(int64_t p) const;
  ParagraphCache& holdCache(int64_t p);
  // Drops p's cache (layout, composition, style key) and keeps its height.
  void dropCache(int64_t p);
  // Drops p's cache and height.
  void clearPara(int64_t p);

 private:
  void sizeParas(size_t count);
  void releaseSlot(Paragraph& rec);
  // Plain mode: byte offset of rune r inside paragraph p, decoding when it is not ASCII.
  int64_t plainByteOf(int64_t p, int64_t r) const;
};

// A one-paragraph cache of grapheme-cluster boundaries, for caret steps and deletions.
struct Graphemes {
  text::Boundaries b;
  std::vector<char32_t> runes;  // the paragraph's runes, its line feed included (b views them)
  int64_t para = 0;
  uint64_t version = 0;
  bool valid = false;

  Graphemes() = default;
  Graphemes(const Graphemes&) = delete;
  Graphemes& operator=(const Graphemes&) = delete;

  // Holds paragraph p at the buffer's version; answers p's start.
  int64_t of(const Buffer& buf, int64_t p);
  // The next boundary after r (n at or past the end), and the last one before r (0 below 1). A
  // step back from a paragraph start lands before the previous paragraph's line feed, so a
  // carriage return and line feed count as one cluster.
  int64_t next(const Buffer& buf, int64_t r);
  int64_t prev(const Buffer& buf, int64_t r);
};

// The text area's height index over the paragraph records: the top of every paragraph, where
// an unmeasured paragraph (height 0) counts as est.
//
// Speed and size: a Fenwick tree over blocks of kBlock consecutive paragraphs holds each block's
// measured sum and unmeasured count; a query adds the blocks before the paragraph's block in
// logarithmic time and scans at most kBlock records of it. A change of the paragraph count
// rebuilds only the blocks from the first one it touched, reading the records once and writing
// one entry per block: at a million lines that is a fraction of a millisecond and 12 bytes per 64
// paragraphs, where a tree with an entry per paragraph writes 12 bytes for each. The records are
// the truth: whoever changes a record's height tells the index with `add`.
struct Heights {
  static constexpr int64_t kBlock = 64;
  std::vector<double> measured;  // Fenwick over blocks 1..nb (entry 0 unused)
  std::vector<int32_t> unknown;
  double est = 0;

  int64_t size() const { return n_; }
  // Sizes the trees to the records (kept by reference: the buffer's list) and builds them in
  // linear time.
  void reset(const ParagraphRecords& paras) { rebuildFrom(paras, 0); }
  // The same when the records before paragraph `from` are those the trees were built from: the
  // blocks before the one holding `from` are kept, the others built again.
  void rebuildFrom(const ParagraphRecords& paras, int64_t from);
  // Adds dh to the measured sum and du to the unmeasured count of paragraph i's block (the caller
  // changes the record's height to match).
  void add(int64_t i, double dh, int32_t du);
  // The y of paragraph i's top (i clamped to n; 0 at or below 0).
  double top(int64_t i) const;
  // The measured sum and the unmeasured count over paragraphs 0..i-1, and over all of them.
  std::pair<double, int64_t> prefix(int64_t i) const;
  std::pair<double, int64_t> totals() const { return prefix(size()); }
  // The paragraph holding y: a y on a boundary gives the later paragraph; clamped to 0..n-1.
  int64_t at(double y) const;

 private:
  int64_t blocks() const { return int64_t(measured.size()) - 1; }
  const ParagraphRecords* recs_ = nullptr;
  int64_t n_ = 0;
};

}  // namespace navo::ui
