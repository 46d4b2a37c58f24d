// Cells, styles, rows and screens of the VT library. A cell is the packed 64-bit GhosttyCell of
// the public header, stored as is so the render state can hand rows out without converting.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vtlib/ghostty_vt.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtlib {

// ------------------------------------------------------------------ cells

inline uint64_t MakeCell(uint32_t cp, uint16_t style, uint32_t wide, bool grapheme = false) {
  return uint64_t(grapheme ? GHOSTTY_CELL_CONTENT_CODEPOINT_GRAPHEME : GHOSTTY_CELL_CONTENT_CODEPOINT) |
         (uint64_t(cp & 0x1FFFFF) << GHOSTTY_CELL_CONTENT_LSB) | (uint64_t(style) << GHOSTTY_CELL_STYLE_LSB) |
         (uint64_t(wide) << GHOSTTY_CELL_WIDE_LSB);
}
inline uint32_t CellTag(uint64_t c) { return uint32_t(c & 3); }
inline uint32_t CellCodepoint(uint64_t c) {
  return CellTag(c) <= 1 ? uint32_t((c >> GHOSTTY_CELL_CONTENT_LSB) & 0x1FFFFF) : 0;
}
inline uint16_t CellStyle(uint64_t c) { return uint16_t(c >> GHOSTTY_CELL_STYLE_LSB); }
inline uint32_t CellWide(uint64_t c) { return uint32_t((c >> GHOSTTY_CELL_WIDE_LSB) & 3); }
inline bool CellHyperlink(uint64_t c) { return (c >> GHOSTTY_CELL_HYPERLINK_LSB) & 1; }
inline bool CellProtected(uint64_t c) { return (c >> GHOSTTY_CELL_PROTECTED_LSB) & 1; }
inline uint64_t WithWide(uint64_t c, uint32_t w) {
  return (c & ~(uint64_t(3) << GHOSTTY_CELL_WIDE_LSB)) | (uint64_t(w) << GHOSTTY_CELL_WIDE_LSB);
}
inline uint64_t WithGrapheme(uint64_t c, bool g) { return (c & ~uint64_t(3)) | (g ? 1 : 0); }
inline uint64_t WithHyperlink(uint64_t c, bool h) {
  return (c & ~(uint64_t(1) << GHOSTTY_CELL_HYPERLINK_LSB)) | (uint64_t(h) << GHOSTTY_CELL_HYPERLINK_LSB);
}
inline uint64_t WithProtected(uint64_t c, bool p) {
  return (c & ~(uint64_t(1) << GHOSTTY_CELL_PROTECTED_LSB)) | (uint64_t(p) << GHOSTTY_CELL_PROTECTED_LSB);
}
inline uint64_t BlankCell(uint16_t style) { return uint64_t(style) << GHOSTTY_CELL_STYLE_LSB; }
// The bits that make a cell more than a narrow character: a width other than narrow (wide,
// spacer tail, spacer head), a cluster tag, a link. Overwriting a plain cell needs no clean-up.
constexpr uint64_t kSpecialCellBits =
    (uint64_t(3) << GHOSTTY_CELL_WIDE_LSB) | uint64_t(3) | (uint64_t(1) << GHOSTTY_CELL_HYPERLINK_LSB);
inline bool IsSpecialCell(uint64_t c) { return (c & kSpecialCellBits) != 0; }

// Sets `n` cells to `v`. A blank cell in the default style is all zero bits, and most erased,
// scrolled-in and cleared cells are such blanks, so that case is a memset (the C library's, which
// stores a vector register at a time; a loop of 64-bit stores is several times slower, and
// clearing whole screens is a large share of what full-screen programs cost). Blanks in a
// background colour are stored two cells at a time with SSE2, four stores a step.
inline void FillCells(uint64_t* p, size_t n, uint64_t v) {
  if (v == 0) {
    std::memset(p, 0, n * sizeof(uint64_t));
    return;
  }
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i two = _mm_set1_epi64x(int64_t(v));
  for (; i + 8 <= n; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), two);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 2), two);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), two);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 6), two);
  }
#endif
  for (; i < n; ++i) p[i] = v;
}

// ------------------------------------------------------------------ styles

struct Color {
  uint8_t tag = GHOSTTY_STYLE_COLOR_NONE;  // GhosttyStyleColorTag
  uint8_t r = 0, g = 0, b = 0;             // palette index in r
  bool operator==(const Color&) const = default;
};

enum StyleFlag : uint16_t {
  kBold = 1,
  kItalic = 2,
  kFaint = 4,
  kBlink = 8,
  kInverse = 16,
  kInvisible = 32,
  kStrike = 64,
  kOverline = 128,
};

struct Style {
  Color fg, bg, ul;
  uint16_t flags = 0;
  uint8_t underline = 0;  // GhosttySgrUnderline
  bool operator==(const Style&) const = default;
  bool IsDefault() const { return *this == Style{}; }
};

// Interned styles: id 0 is the default style. When all 65535 ids are taken the owner compacts
// the table (keeping only ids that cells still use).
//
// Speed: every SGR interns the new pen, and streams with direct colours make a new style at
// nearly every one, so the lookup is an open-addressing table (linear probing over a
// power-of-two array of 32-bit slots) rather than a node-based map: one hash, usually one probe,
// no allocation per style.
//
// Tagged slots: a slot holds the id in its low 16 bits and the top 16 bits of the style's hash
// above them. A probe compares the tag first and only reads the style itself (a random access
// into a list of up to a megabyte, a likely cache miss) when the tags agree, so a style not yet
// in the table, the common case under direct colours, costs a few reads of adjacent slots and
// no look at any other style.
//
// Absence filter: once the table is large (kFilterFrom styles), a 64 KiB bit array keeps one bit
// per 19-bit slice of the hash, set for every style in the table. A style whose bit is clear is
// certainly new, which is decided from a second-level-cache-sized array instead of probing the
// half-megabyte slot array; when the table is full that is the whole answer (the style gets id
// 0), and a stream of direct colours meets that case for most of its cells.
class StyleTable {
 public:
  StyleTable() : version_(NextVersion()) {
    styles_.push_back(Style{});
    slots_.assign(kInitialSlots, 0);
  }
  // Changes whenever ids stop meaning what they meant (a new or cleared table); between two
  // changes ids are only ever added, so a copy of the list stays valid and only grows.
  uint64_t Version() const { return version_; }
  // Returns 0 when the table is full.
  uint16_t Intern(const Style& s) {
    if (s.IsDefault()) return 0;
    const uint64_t h = Hash(s);
    // Recent styles: a small direct-mapped cache in front of the table. Programs switch among a
    // handful of pens (a keyword colour, a comment colour, reset), and once the table holds
    // thousands of styles a probe of it is a cache miss or two; this stays in the first-level
    // cache. An entry is the style and its id, found or added below.
    Recent& r = recent_[(h >> 32) & (kRecent - 1)];
    if (r.id != 0 && r.style == s) return r.id;
    uint16_t id = Probe(s, h);
    if (id != 0) r = {s, id};
    return id;
  }
  const Style& Get(uint16_t id) const { return id < styles_.size() ? styles_[id] : styles_[0]; }
  size_t Size() const { return styles_.size(); }
  bool Full() const { return styles_.size() >= 65535; }
  void Clear() {
    styles_.resize(1);
    slots_.assign(kInitialSlots, 0);
    filter_.clear();
    for (Recent& r : recent_) r = Recent{};
    version_ = NextVersion();
  }
  // Sizes an empty table for `n` styles, so that filling it rehashes nothing.
  void Reserve(size_t n) {
    if (styles_.size() != 1) return;
    size_t slots = kInitialSlots;
    while (slots < 2 * n) slots *= 2;
    slots_.assign(slots, 0);
    if (slots >= 2 * kFilterFrom) filter_.assign(kFilterBits / 64, 0);
  }

 private:
  static constexpr size_t kInitialSlots = 256;
  static constexpr size_t kRecent = 64;
  static constexpr size_t kFilterFrom = 4096;
  static constexpr size_t kFilterBits = size_t(1) << 19;
  struct Recent {
    Style style;
    uint16_t id = 0;
  };

  static size_t FilterBit(uint64_t h) { return size_t(h >> 13) & (kFilterBits - 1); }
  bool MayHold(uint64_t h) const {
    if (filter_.empty()) return true;
    size_t b = FilterBit(h);
    return (filter_[b >> 6] >> (b & 63)) & 1;
  }

  uint16_t Probe(const Style& s, uint64_t h) {
    const uint32_t tag = uint32_t(h >> 48) << 16;
    const size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    if (!MayHold(h)) {
      if (styles_.size() >= 65535) return 0;
      while (slots_[i] != 0) i = (i + 1) & mask;
      return Add(s, h, i);
    }
    for (;; i = (i + 1) & mask) {
      uint32_t slot = slots_[i];
      if (slot == 0) {
        if (styles_.size() >= 65535) return 0;
        return Add(s, h, i);
      }
      if ((slot & 0xFFFF0000u) == tag && styles_[slot & 0xFFFF] == s) return uint16_t(slot);
    }
  }
  // Adds a style not in the table at the empty slot i.
  uint16_t Add(const Style& s, uint64_t h, size_t i) {
    uint16_t id = uint16_t(styles_.size());
    styles_.push_back(s);
    slots_[i] = uint32_t(h >> 48) << 16 | id;
    if (!filter_.empty()) filter_[FilterBit(h) >> 6] |= uint64_t(1) << (FilterBit(h) & 63);
    if (styles_.size() * 2 > slots_.size()) Grow();
    return id;
  }

  static uint64_t NextVersion() {
    static std::atomic<uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
  }

  static uint64_t Hash(const Style& s) {
    uint64_t a, b = 0;
    std::memcpy(&a, &s.fg, 4);
    std::memcpy(reinterpret_cast<char*>(&a) + 4, &s.bg, 4);
    std::memcpy(&b, &s.ul, 4);
    b |= uint64_t(s.flags) << 32 | uint64_t(s.underline) << 48;
    // Two rounds of multiply and xor-shift (as splitmix64) so that the low bits, which pick
    // the slot, and the high bits, the tag, depend on every field.
    uint64_t h = a * 0x9E3779B97F4A7C15ull ^ b;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
  }
  void Grow() {
    slots_.assign(slots_.size() * 2, 0);
    if (filter_.empty() && slots_.size() >= 2 * kFilterFrom) filter_.assign(kFilterBits / 64, 0);
    size_t mask = slots_.size() - 1;
    for (size_t id = 1; id < styles_.size(); ++id) {
      uint64_t h = Hash(styles_[id]);
      if (!filter_.empty()) filter_[FilterBit(h) >> 6] |= uint64_t(1) << (FilterBit(h) & 63);
      size_t i = h & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = uint32_t(h >> 48) << 16 | uint32_t(id);
    }
  }

  std::vector<Style> styles_;
  std::vector<uint32_t> slots_;   // tag << 16 | id by hash; 0 is an empty slot
  std::vector<uint64_t> filter_;  // the absence filter; empty while the table is small
  Recent recent_[kRecent];
  uint64_t version_;
};

// ------------------------------------------------------------------ rows

// The size of a heap block the allocator gives for `n` bytes: a header word, rounded up to 16,
// never below 32 (glibc's malloc).
constexpr size_t HeapBlock(size_t n) { return n == 0 ? 0 : std::max<size_t>(32, (n + 8 + 15) & ~size_t(15)); }
// Code points a std::u32string keeps without a heap block.
constexpr size_t kInlineCodepoints = 15 / sizeof(char32_t);

struct RowExtra {
  std::unordered_map<uint16_t, std::u32string> graphemes;  // column -> code points after the first
  std::unordered_map<uint16_t, std::shared_ptr<const std::string>> links;  // column -> URI
  bool Empty() const { return graphemes.empty() && links.empty(); }
};

struct Row {
  std::vector<uint64_t> cells;
  std::unique_ptr<RowExtra> extra;
  uint64_t serial = 0;   // unique per terminal: identifies the row to the render state
  bool wrapped = false;  // the line continues on the next row (soft wrap)
  bool dirty = true;
  // The row may hold special cells (IsSpecialCell). False only while it certainly holds none:
  // set by every write of such a cell, cleared when the row is made or erased whole. Text written
  // over a row without special cells skips looking for wide characters and clusters to undo.
  bool special = false;

  RowExtra& Extra() {
    if (!extra) extra = std::make_unique<RowExtra>();
    return *extra;
  }
  // What the row really holds on the heap, as the allocator hands it out: the row, its cells,
  // and for clusters and links the table, its buckets, a node per entry and a cluster's code
  // points once they outgrow the string's own buffer. The scrollback limit counts these.
  size_t Bytes() const {
    size_t n = HeapBlock(sizeof(Row)) + HeapBlock(cells.capacity() * sizeof(uint64_t)) + sizeof(void*);
    if (!extra) return n;
    n += HeapBlock(sizeof(RowExtra));
    if (extra->graphemes.bucket_count() > 1) n += HeapBlock(extra->graphemes.bucket_count() * sizeof(void*));
    if (extra->links.bucket_count() > 1) n += HeapBlock(extra->links.bucket_count() * sizeof(void*));
    constexpr size_t kClusterNode = sizeof(void*) + sizeof(std::pair<const uint16_t, std::u32string>);
    constexpr size_t kLinkNode =
        sizeof(void*) + sizeof(std::pair<const uint16_t, std::shared_ptr<const std::string>>);
    for (const auto& [x, g] : extra->graphemes) {
      n += HeapBlock(kClusterNode);
      if (g.capacity() > kInlineCodepoints) n += HeapBlock((g.capacity() + 1) * sizeof(char32_t));
    }
    n += extra->links.size() * HeapBlock(kLinkNode);
    return n;
  }
  const std::u32string* Grapheme(uint16_t x) const {
    if (!extra) return nullptr;
    auto it = extra->graphemes.find(x);
    return it == extra->graphemes.end() ? nullptr : &it->second;
  }
  void ClearExtraAt(uint16_t x) {
    if (!extra) return;
    extra->graphemes.erase(x);
    extra->links.erase(x);
  }
  void ClearExtraRange(uint16_t from, uint16_t to) {  // [from, to)
    if (!extra) return;
    for (auto it = extra->graphemes.begin(); it != extra->graphemes.end();)
      it = (it->first >= from && it->first < to) ? extra->graphemes.erase(it) : std::next(it);
    for (auto it = extra->links.begin(); it != extra->links.end();)
      it = (it->first >= from && it->first < to) ? extra->links.erase(it) : std::next(it);
    if (extra->Empty()) extra.reset();
  }
};

using RowPtr = std::unique_ptr<Row>;

// ------------------------------------------------------------------ screens

enum Charset : uint8_t { kCharsetAscii, kCharsetDecSpecial, kCharsetUk };

struct Cursor {
  int x = 0, y = 0;
  bool pending_wrap = false;
  Style pen;
  uint16_t pen_id = 0;
  bool protect = false;
  Charset charsets[4] = {kCharsetAscii, kCharsetAscii, kCharsetAscii, kCharsetAscii};
  uint8_t gl = 0;
  bool origin = false;                      // saved with DECSC
  std::shared_ptr<const std::string> link;  // current hyperlink, null none
};

struct Screen {
  std::vector<RowPtr> rows;    // the active grid, top to bottom
  std::deque<RowPtr> history;  // scrollback, oldest first (primary screen only)
  size_t history_bytes = 0;
  uint64_t pruned = 0;  // rows dropped from the front of the history so far
  Cursor cursor;
  Cursor saved;
  bool has_saved = false;
};

}  // namespace vtlib
