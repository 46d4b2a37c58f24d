// Cells, styles, rows and screens of the VT library. A cell is the packed 64-bit GhosttyCell of
// the public header, stored as is so the render state can hand rows out without converting.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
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

// Sixteen bytes with no padding (the last byte is always zero), so two styles compare as two
// 64-bit words: finding a pen among a row's styles is a compare per style, not one per field.
// The default style is all zero bits.
struct Style {
  Color fg, bg, ul;
  uint16_t flags = 0;
  uint8_t underline = 0;  // GhosttySgrUnderline
  uint8_t zero = 0;
  bool operator==(const Style& o) const {
    uint64_t a[2], b[2];
    std::memcpy(a, this, sizeof a);
    std::memcpy(b, &o, sizeof b);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0;
  }
  bool IsDefault() const {
    uint64_t a[2];
    std::memcpy(a, this, sizeof a);
    return (a[0] | a[1]) == 0;
  }
};
static_assert(sizeof(Style) == 16 && GHOSTTY_STYLE_COLOR_NONE == 0);

inline const Style kDefaultStyle{};

// A style as its two 64-bit words, the form the printing path holds the pen in: in registers,
// compared, hashed and stored a word at a time. Read as words, never as one 16-byte value: a read
// wider than the stores that just wrote the style waits until they reach the cache, and a pen
// changed a moment ago by an SGR is the common case.
struct StyleWords {
  uint64_t lo = 0, hi = 0;
  static StyleWords Of(const Style& s) {
    StyleWords w;
    std::memcpy(&w.lo, &s, sizeof w.lo);
    std::memcpy(&w.hi, reinterpret_cast<const char*>(&s) + sizeof w.lo, sizeof w.hi);
    return w;
  }
  bool Is(const Style& s) const {
    const StyleWords o = Of(s);
    return ((o.lo ^ lo) | (o.hi ^ hi)) == 0;
  }
  bool IsDefault() const { return (lo | hi) == 0; }
  void StoreTo(Style* s) const {
    std::memcpy(reinterpret_cast<char*>(s), &lo, sizeof lo);
    std::memcpy(reinterpret_cast<char*>(s) + sizeof lo, &hi, sizeof hi);
  }
  // Its top bits pick the style's bit in a row's filter (Row::style_filter) and its slot among
  // the terminal's recent pens.
  uint64_t Hash() const { return (lo * 0x9E3779B97F4A7C15ull) ^ (hi * 0xC2B2AE3D27D4EB4Full); }
};

inline uint64_t StyleHash(const Style& s) { return StyleWords::Of(s).Hash(); }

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

// A row's styles by id: a vector whose append with room to spare is inline wherever it is used.
// std::vector's push_back stays a call in the printing path (the compiler finds that path too
// large to take it in), and true-colour output appends a style nearly every cell. Capacities
// follow std::vector's (growth to size + max(size, 1), exact for reserve and shrink_to_fit),
// so what a row holds on the heap, and with it the scrollback's accounting, is what it was.
class StyleList {
 public:
  StyleList() = default;
  StyleList(const StyleList&) = delete;
  StyleList& operator=(const StyleList&) = delete;
  StyleList(StyleList&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  StyleList& operator=(StyleList&& o) noexcept {
    if (this != &o) {
      Release();
      size_ = 0;
      std::swap(data_, o.data_);
      std::swap(size_, o.size_);
      std::swap(capacity_, o.capacity_);
    }
    return *this;
  }
  ~StyleList() { Release(); }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  Style& operator[](size_t i) { return data_[i]; }
  const Style& operator[](size_t i) const { return data_[i]; }
  Style* begin() { return data_; }
  Style* end() { return data_ + size_; }
  const Style* begin() const { return data_; }
  const Style* end() const { return data_ + size_; }
  Style& back() { return data_[size_ - 1]; }

  void clear() { size_ = 0; }
  void push_back(const Style& s) {
    if (size_ == capacity_) [[unlikely]]
      return GrowThenPush(s);
    data_[size_++] = s;
  }
  // The place of a style appended when size() < capacity(), for the caller to store it in: a
  // count, no check.
  Style* AppendWithRoom() { return data_ + size_++; }
  void reserve(size_t n) {
    if (n > capacity_) Reallocate(n);
  }
  // Shortens the list to `n` styles (n <= size()); the room stays.
  void Truncate(size_t n) { size_ = std::min(n, size_); }
  void shrink_to_fit() {
    if (capacity_ > size_) Reallocate(size_);
  }

 private:
  // Out of line and left whole: split into its fields as arguments, the style would be put
  // back together a byte at a time.
  [[gnu::noinline, gnu::noipa]] void GrowThenPush(const Style& s) {
    const Style copy = s;  // `s` may be one of the list's own
    Reallocate(size_ + std::max<size_t>(size_, 1));
    data_[size_++] = copy;
  }
  void Reallocate(size_t n) {
    Style* to = n != 0 ? std::allocator<Style>().allocate(n) : nullptr;
    if (size_ != 0) std::memcpy(static_cast<void*>(to), data_, size_ * sizeof(Style));
    Release();
    data_ = to;
    capacity_ = n;
  }
  void Release() {
    if (data_ != nullptr) std::allocator<Style>().deallocate(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
  }
  Style* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

// A row's styles live with the row: a cell's style id indexes the row's own list, id 0 (and
// every id of a row with an empty list) being the default style. Ids mean something only within
// their row, so a row takes its styles along wherever it goes (into the scrollback, out of it),
// they leave with it, no table shared by the whole terminal ever fills up or has to be compacted,
// and a lookup is among the few styles of one row.
struct Row {
  std::vector<uint64_t> cells;
  std::unique_ptr<RowExtra> extra;
  StyleList styles;  // by id; styles[0] is the default style when the list is not empty
  // A filter of the styles in `styles` (a Bloom filter of one hash): bit StyleHash >> 56 is set
  // for every style added. A style whose bit is clear is certainly not in the list, so a style
  // new to the row, what true-colour output brings nearly every cell, is added without searching
  // for it. A bit set by a style no longer there only costs a search; 256 bits stay mostly
  // clear in a row of a style per cell.
  uint64_t style_filter[4] = {};
  uint64_t serial = 0;   // unique per terminal: identifies the row to the render state
  bool wrapped = false;  // the line continues on the next row (soft wrap)
  bool dirty = true;
  // The row may hold special cells (IsSpecialCell). False only while it certainly holds none:
  // set by every write of such a cell, cleared when the row is made or erased whole. Text written
  // over a row without special cells skips looking for wide characters and clusters to undo.
  bool special = false;
  // What Bytes() said when the row went into the scrollback, where it no longer changes: pruning
  // takes back that much without working it out again.
  uint32_t counted = 0;

  const Style& StyleOf(uint16_t id) const { return id < styles.size() ? styles[id] : kDefaultStyle; }
  bool MayHoldStyle(uint64_t hash) const {
    const unsigned bit = unsigned(hash >> 56);
    return (style_filter[bit >> 6] >> (bit & 63)) & 1;
  }
  void NoteStyle(uint64_t hash) {
    const unsigned bit = unsigned(hash >> 56);
    style_filter[bit >> 6] |= uint64_t(1) << (bit & 63);
  }
  void ClearStyles() {  // the list's room stays
    styles.clear();
    std::fill(std::begin(style_filter), std::end(style_filter), 0);
  }
  RowExtra& Extra() {
    if (!extra) extra = std::make_unique<RowExtra>();
    return *extra;
  }
  // What the row really holds on the heap, as the allocator hands it out: the row, its cells,
  // and for clusters and links the table, its buckets, a node per entry and a cluster's code
  // points once they outgrow the string's own buffer. The scrollback limit counts these.
  size_t Bytes() const {
    size_t n = HeapBlock(sizeof(Row)) + HeapBlock(cells.capacity() * sizeof(uint64_t)) + sizeof(void*) +
               HeapBlock(styles.capacity() * sizeof(Style));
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

// Adds style `s` (not the default style, and with hash `hash`) to the row's list and returns its
// id. Overwritten cells leave styles behind; when the list has grown to twice the row's width
// they are dropped (CompactStyles), so it stays within a small multiple of the cells the row has.
// 0 for a new style in a row that already holds 65,535 others, every one in use (only a row of
// 65,535 cells can).
[[gnu::always_inline]] inline uint16_t AppendStyle(Row& row, const Style& s, uint64_t hash);
[[gnu::always_inline]] inline uint16_t AppendStyle(Row& row, StyleWords s, uint64_t hash);

// Drops the styles no cell of the row uses and renumbers the rest in their order; false when
// every style was in use and nothing changed.
inline bool CompactStyles(Row& row);

// The id of style `s` (with hash `hash`) in the row, added when the row does not hold it yet. A
// style the row's filter rules out is added at once. Otherwise the newest styles are looked at
// first (a pen is most often the one just used) and a long list only at its end: a row of direct
// colours holds a style per cell, and a style not among the last few is added again rather than
// searched for. 0 for the default style.
[[gnu::always_inline]] inline uint16_t FindRecentStyle(const Row& row, StyleWords s);
[[gnu::always_inline]] inline uint16_t InternStyle(Row& row, StyleWords s, uint64_t hash) {
  if (s.IsDefault()) return 0;
  if (row.MayHoldStyle(hash)) {
    if (const uint16_t id = FindRecentStyle(row, s)) return id;
  }
  return AppendStyle(row, s, hash);
}
// The search behind the filter: the id of `s` (not the default style) in a short list, or among
// the newest styles of a long one; 0 when it is not there.
[[gnu::always_inline]] inline uint16_t FindRecentStyle(const Row& row, StyleWords s) {
  const StyleList& list = row.styles;
  const size_t n = list.size();
  constexpr size_t kWhole = 8, kTail = 4;
  if (n > kWhole + 1) {
    // The tail of a long list, newest first, without a loop.
    static_assert(kTail == 4);
    const Style* tail = list.end() - kTail;
    if (s.Is(tail[3])) return uint16_t(n - 1);
    if (s.Is(tail[2])) return uint16_t(n - 2);
    if (s.Is(tail[1])) return uint16_t(n - 3);
    if (s.Is(tail[0])) return uint16_t(n - 4);
    return 0;
  }
  for (size_t i = n; i-- > 1;)
    if (s.Is(list[i])) return uint16_t(i);
  return 0;
}
[[gnu::always_inline]] inline uint16_t InternStyle(Row& row, const Style& s, uint64_t hash) {
  return InternStyle(row, StyleWords::Of(s), hash);
}
inline uint16_t InternStyle(Row& row, const Style& s) { return InternStyle(row, s, StyleHash(s)); }

// True when a list of `n` styles is at the row's limit, max(64, min(65536, twice the width and
// 2)): it is compacted before another style goes in.
inline bool StylesAtLimit(const Row& row, size_t n) {
  return n >= 64 && (n >= 2 * row.cells.size() + 2 || n >= 65536);
}

// The size below which a list takes another style with a store (AppendStyle's common case): 0
// for an empty list, otherwise the least of its capacity and its limit.
inline size_t StyleRoom(const Row& row) {
  const StyleList& list = row.styles;
  if (list.empty()) return 0;
  return std::min(list.capacity(), std::max<size_t>(64, std::min<size_t>(2 * row.cells.size() + 2, 65536)));
}

// AppendStyle for a list that is empty, full or at its limit, out of the way of the common case.
[[gnu::cold, gnu::noinline]] inline uint16_t AppendStyleSlow(Row& row, const Style& s, uint64_t hash) {
  StyleList& list = row.styles;
  size_t n = list.size();
  if (n == 0) {  // the first style of a new or blanked row (which keeps its list's room)
    if (list.capacity() < 4) list.reserve(4);
    list.push_back(Style{});
    n = 1;
  } else if (StylesAtLimit(row, n)) {
    CompactStyles(row);
    n = list.size();
    if (n >= 65536) return 0;
  }
  list.push_back(s);
  row.NoteStyle(hash);
  return uint16_t(n);
}

// The common case (room in the list, below its limit) is a store and a bit, inline; the rest is
// AppendStyleSlow's. The style is stored from its words.
[[gnu::always_inline]] inline uint16_t AppendStyle(Row& row, StyleWords s, uint64_t hash) {
  StyleList& list = row.styles;
  const size_t n = list.size();
  if (n != 0 && n < list.capacity() && !StylesAtLimit(row, n)) [[likely]] {
    s.StoreTo(list.AppendWithRoom());
    row.NoteStyle(hash);
    return uint16_t(n);
  }
  Style style;
  s.StoreTo(&style);
  return AppendStyleSlow(row, style, hash);
}
[[gnu::always_inline]] inline uint16_t AppendStyle(Row& row, const Style& s, uint64_t hash) {
  return AppendStyle(row, StyleWords::Of(s), hash);
}

// How many of the `n` bytes at `marks` (each 0 or 1) are set, 16 a step where SSE2 is there.
inline size_t CountMarks(const uint8_t* marks, size_t n) {
  size_t count = 0, i = 0;
#if defined(__SSE2__)
  __m128i sums = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16)
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + i)),
                                            _mm_setzero_si128()));
  count = size_t(_mm_cvtsi128_si64(sums)) + size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
  for (; i < n; ++i) count += marks[i];
  return count;
}

// Whether the `n` cells hold the style ids 1, 2, 3, ... n in order, two cells a step where SSE2
// is there (the ends are looked at first).
inline bool IdsInOrder(const uint64_t* cells, size_t n) {
  if (n == 0 || CellStyle(cells[0]) != 1 || CellStyle(cells[n - 1]) != n) return false;
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i id_bits = _mm_set1_epi64x(0xFFFF), two = _mm_set1_epi64x(2);
  __m128i want = _mm_set_epi64x(2, 1), differ = _mm_setzero_si128();
  for (; k + 2 <= n; k += 2) {
    const __m128i ids = _mm_and_si128(
        _mm_srli_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + k)), GHOSTTY_CELL_STYLE_LSB),
        id_bits);
    differ = _mm_or_si128(differ, _mm_xor_si128(ids, want));
    want = _mm_add_epi64(want, two);
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF) return false;
#endif
  for (; k < n; ++k)
    if (CellStyle(cells[k]) != k + 1) return false;
  return true;
}

[[gnu::cold]] inline bool CompactStyles(Row& row) {
  StyleList& list = row.styles;
  if (list.size() <= 1) return false;
  const size_t size = list.size();
  // A row of a new colour per cell written from left to right (true-colour images, gradients)
  // holds ids 1 to its width in order, a style each: every one is in use, told without marking.
  if (row.cells.size() + 1 == size && IdsInOrder(row.cells.data(), row.cells.size())) return false;
  // Which styles the cells use: a byte per style (on the stack for lists of usual lengths), set
  // without a branch per cell (an id past the list marks the default style's place, which stays
  // anyway) and counted 16 at a time. Rows go through here on their way into the scrollback,
  // and most rows of many styles use every one (a style per cell): then that is all.
  uint8_t local_marks[1024];
  std::vector<uint8_t> heap_marks;
  uint8_t* mark = local_marks;
  if (size > sizeof local_marks) {
    heap_marks.resize(size);
    mark = heap_marks.data();
  }
  std::memset(mark, 0, size);
  for (uint64_t c : row.cells) {
    const uint16_t id = CellStyle(c);
    mark[id < size ? id : 0] = 1;
  }
  mark[0] = 1;
  if (CountMarks(mark, size) == size) return false;  // nothing to drop
  // New ids by old id; 0 for an unused one. A list of a few hundred styles (rows of usual
  // widths) is mapped on the stack.
  uint16_t local[512];
  std::vector<uint16_t> heap;
  uint16_t* map = local;
  if (size > std::size(local)) {
    heap.resize(size);
    map = heap.data();
  }
  map[0] = 0;
  size_t next = 1;
  for (size_t id = 1; id < size; ++id) {
    if (!mark[id]) {
      map[id] = 0;
      continue;
    }
    list[next] = list[id];
    map[id] = uint16_t(next++);
  }
  list.Truncate(next);
  std::fill(std::begin(row.style_filter), std::end(row.style_filter), 0);
  for (size_t id = 1; id < next; ++id) row.NoteStyle(StyleHash(list[id]));
  constexpr uint64_t kStyleBits = uint64_t(0xFFFF) << GHOSTTY_CELL_STYLE_LSB;
  for (uint64_t& c : row.cells) {
    uint16_t id = CellStyle(c);
    c = (c & ~kStyleBits) | (uint64_t(id < size ? map[id] : 0) << GHOSTTY_CELL_STYLE_LSB);
  }
  row.dirty = true;
  return true;
}

// ------------------------------------------------------------------ screens

enum Charset : uint8_t { kCharsetAscii, kCharsetDecSpecial, kCharsetUk };

struct Cursor {
  int x = 0, y = 0;
  bool pending_wrap = false;
  Style pen;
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
