// The paragraph buffer in its two modes, the grapheme cache and the height index.
//
// Sections: helpers; setting the text; position queries; replacing; word rules; the line memo;
// paragraph cache slots; graphemes; heights.
#include "navo/ui/text/textbuffer.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "base/strings.h"

namespace navo::ui {

// ---- helpers ----

int64_t countUnits(std::string_view s) { return int64_t(base::UTF16Length(s)); }

bool isWordRune(char32_t r) { return text::isWordRune(r); }

namespace {

// UTF-16 length of one rune.
int64_t bufferRuneUnits(char32_t r) { return r > 0xFFFF ? 2 : 1; }

// Counting bytes is enough, because in UTF-8 the line feed byte never occurs inside a longer
// sequence. A text has one paragraph more than it has line feeds.
size_t bufferLineFeeds(std::string_view s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

// ---- setting the text ----

void Buffer::sizeParas(size_t count) {
  // Records refer to slots by number, so the slots, the free list and the records are reset
  // together; a surviving record would point at a slot that is gone.
  slots.clear();
  freeSlots.clear();
  paras.assign(count);
}

// Switches to plain mode: the text lives in s, and starts holds the rune, byte and UTF-16 offset
// at which each paragraph begins.
void Buffer::set(std::string_view text) {
  indexed = false;
  snap = TextSnapshot();
  lineMemo.reset();
  s.assign(text);
  size_t count = bufferLineFeeds(s) + 1;
  sizeParas(count);
  // Storage that is too small, or more than four times too large, is replaced by a vector made for
  // this count; otherwise it is reused.
  if (starts.capacity() < count || starts.capacity() > 4 * count) {
    std::vector<ParagraphStart>(count).swap(starts);
  } else {
    starts.assign(count, ParagraphStart{});
  }
  int64_t runes = 0, u = 0;
  // Entry 0 stays all zero for the first paragraph. Each line feed fills the next entry with the
  // position just after it: for "a\nb" entry 1 is rune 2, byte 2, unit 2.
  size_t rec = 1;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      runes++;
      u++;
      i++;
      if (c == '\n') starts[rec++] = ParagraphStart{runes, int64_t(i), u};
      continue;
    }
    base::Decoded d = base::DecodeRune(s, i);
    runes++;
    u += bufferRuneUnits(d.rune);
    i += size_t(d.size);
  }
  n = runes;
  units = u;
  // Graphemes and Area compare this number with the one they last saw, so every change of the text
  // must raise it.
  version++;
}

// Switches to indexed mode: the rope answers the position queries, so the plain text is cleared
// and the table of starts gives its storage back. The totals come from the rope's root summary.
void Buffer::setSnapshot(const TextSnapshot& snapshot) {
  s.clear();
  indexed = true;
  snap = TextSnapshot(snapshot.Root(), 0);
  if (lineMemo) resetLineMemo();
  const rope::Summary& sum = rope::Sum(snap.Root());
  n = sum.Runes;
  units = sum.Units;
  std::vector<ParagraphStart>().swap(starts);
  sizeParas(size_t(sum.Lines) + 1);
  version++;
}

// ---- position queries ----

std::string Buffer::string() const { return indexed ? snap.String() : s; }

int64_t Buffer::byteLen() const { return indexed ? snap.ByteLen() : int64_t(s.size()); }

// The last paragraph that starts at or before r. In "ab\ncd" the starts are 0 and 3, so offset 2,
// just before the line feed, is in paragraph 0 and offset 3 is in paragraph 1. In plain mode r is
// clamped, and the zero first entry keeps the result from going below 0.
int64_t Buffer::para(int64_t r) const {
  if (indexed) return snap.LineAt(r);
  r = std::clamp<int64_t>(r, 0, n);
  auto it = std::upper_bound(starts.begin(), starts.end(), r,
                             [](int64_t v, const ParagraphStart& p) { return v < p.rune; });
  return int64_t(it - starts.begin()) - 1;
}

int64_t Buffer::start(int64_t p) const {
  if (indexed) return indexedLineStart(p).first;
  return starts[size_t(p)].rune;
}

// The rune and byte offset where paragraph p + 1 begins; in plain mode the last paragraph gives
// the end of the text.
std::pair<int64_t, int64_t> Buffer::next(int64_t p) const {
  if (indexed) return indexedLineStart(p + 1);
  if (p + 1 < int64_t(starts.size())) return {starts[size_t(p + 1)].rune, starts[size_t(p + 1)].byte};
  return {n, int64_t(s.size())};
}

// The end leaves out the line feed: in "ab\ncd" paragraph 0 ends at 3 - 1 = 2. The last paragraph
// has no line feed to leave out, so it ends at n.
int64_t Buffer::end(int64_t p) const {
  if (p + 1 >= paraCount()) return n;
  return next(p).first - 1;
}

std::string Buffer::text(int64_t p) const {
  if (indexed) return snap.Line(p);
  auto [nr, nb] = next(p);
  int64_t b = starts[size_t(p)].byte;
  int64_t e = p + 1 < paraCount() ? nb - 1 : nb;
  return s.substr(size_t(b), size_t(e - b));
}

// Plain mode only, with r inside paragraph p. Decoding starts at the paragraph, so the cost
// depends on its length and not on that of the text.
int64_t Buffer::plainByteOf(int64_t p, int64_t r) const {
  const ParagraphStart& st = starts[size_t(p)];
  auto [nr, nb] = next(p);
  // An ASCII paragraph holds as many runes as bytes.
  if (nr - st.rune == nb - st.byte) return st.byte + (r - st.rune);
  size_t i = size_t(st.byte);
  for (int64_t k = st.rune; k < r && i < s.size(); k++) i += size_t(base::DecodeRune(s, i).size);
  return int64_t(i);
}

int64_t Buffer::byteOf(int64_t r) const {
  if (indexed) return snap.byteOf(r);
  r = std::clamp<int64_t>(r, 0, n);
  return plainByteOf(para(r), r);
}

// In plain mode both ends are clamped by byteOf, and an empty or reversed range gives an empty
// string.
std::string Buffer::slice(int64_t a, int64_t b) const {
  if (indexed) return snap.Slice(a, b);
  int64_t c = byteOf(a), d = byteOf(b);
  if (c >= d) return {};
  return s.substr(size_t(c), size_t(d - c));
}

// The paragraph's stored unit offset covers what comes before it, so just the part from its start
// to r is counted.
int64_t Buffer::utf16At(int64_t r) const {
  if (indexed) return snap.UTF16Offset(r);
  r = std::clamp<int64_t>(r, 0, n);
  int64_t p = para(r);
  const ParagraphStart& st = starts[size_t(p)];
  int64_t b = plainByteOf(p, r);
  return st.units + countUnits(std::string_view(s).substr(size_t(st.byte), size_t(b - st.byte)));
}

int64_t Buffer::runeAtUTF16(int64_t u) const {
  if (indexed) return snap.RuneOffset(u);
  u = std::clamp<int64_t>(u, 0, units);
  auto it = std::upper_bound(starts.begin(), starts.end(), u,
                             [](int64_t v, const ParagraphStart& p) { return v < p.units; });
  int64_t p = int64_t(it - starts.begin()) - 1;
  const ParagraphStart& st = starts[size_t(p)];
  auto [nr, nb] = next(p);
  // Equal rune and byte counts mean one-byte runes, each of which is also one UTF-16 unit, so the
  // distance carries over unchanged.
  if (nr - st.rune == nb - st.byte) return st.rune + (u - st.units);
  // Decode the paragraph, its line feed included, stopping before the rune whose units would
  // pass u: an offset between the halves of a surrogate pair maps to that rune's start.
  int64_t r = st.rune, at = st.units;
  for (size_t i = size_t(st.byte); i < size_t(nb);) {
    base::Decoded d = base::DecodeRune(s, i);
    int64_t w = bufferRuneUnits(d.rune);
    if (at + w > u) break;
    at += w;
    r++;
    i += size_t(d.size);
  }
  return r;
}

// Gives 0 outside the text, the end position n included, so a caller cannot tell that from a real
// U+0000.
char32_t Buffer::runeAt(int64_t r) const {
  if (r < 0 || r >= n) return 0;
  std::string tmp;
  std::string_view view;
  int64_t b = byteOf(r);
  if (indexed) {
    // Four bytes hold the longest UTF-8 sequence. The copy begins at the rune itself, hence the
    // reset of b to 0.
    rope::Read(snap.Root(), b, std::min<int64_t>(b + 4, snap.ByteLen()), tmp);
    view = tmp;
    b = 0;
  } else {
    view = s;
  }
  return base::DecodeRune(view, size_t(b)).rune;
}

// ---- replacing ----

Buffer::Replaced Buffer::replace(int64_t a, int64_t b, std::string_view txt) {
  // Out-of-range ends are clamped and reversed ones swapped, so the rest can rely on 0 <= a <= b
  // <= n.
  a = std::clamp<int64_t>(a, 0, n);
  b = std::clamp<int64_t>(b, 0, n);
  if (a > b) std::swap(a, b);
  Replaced out;
  // Paragraphs e up to but not including f are touched. The one at e keeps its record and its
  // start, because a is never before that start; the others are removed, and k new ones follow e.
  int64_t e = para(a), f = para(b) + 1;
  out.first = e;
  out.old.reserve(size_t(f - e));
  // Reads go through a const reference because the non-const operator[] allocates an absent chunk.
  const ParagraphRecords& recs = paras;
  // Heights and layout flags are saved before anything changes; Area::edited takes them out of its
  // sums and counts afterwards.
  for (int64_t i = e; i < f; i++) out.old.push_back({recs[size_t(i)].h, recs[size_t(i)].laidOut()});
  int64_t k = int64_t(bufferLineFeeds(txt));

  if (indexed) {
    // The buffer's own reference goes to the rope: nodes that no other snapshot shares (a reader's
    // copy keeps its nodes) are edited in place rather than copied.
    rope::Root next = rope::Replace(std::move(snap).TakeRoot(), a, b, txt);
    snap = TextSnapshot(std::move(next), 0);
    if (lineMemo) resetLineMemo();
    const rope::Summary& sum = rope::Sum(snap.Root());
    n = sum.Runes;
    units = sum.Units;
    // Slots go back to the free list before the records are erased, since erasing a record does
    // not release the slot it names.
    for (int64_t i = e + 1; i < f; i++)
      if (recs[size_t(i)].laidOut()) releaseSlot(paras[size_t(i)]);
    paras.erase(size_t(e + 1), size_t(f));
    paras.insert(size_t(e + 1), size_t(k));
    clearPara(e);
  } else {
    // These offsets describe the old text, so they are taken before s or starts is changed.
    int64_t c = byteOf(a), d = byteOf(b);
    int64_t ua = utf16At(a), ub = utf16At(b);
    // The records of the inserted line feeds.
    std::vector<ParagraphStart> added;
    added.reserve(size_t(k));
    int64_t runes = 0, u = 0;
    for (size_t i = 0; i < txt.size();) {
      base::Decoded dr = base::DecodeRune(txt, i);
      runes++;
      u += bufferRuneUnits(dr.rune);
      // The rune and unit counts already include the line feed, while i still points at it, hence
      // the + 1 for the byte. Inserting "x\ny" at rune 5 starts the new paragraph at rune 7.
      if (txt[i] == '\n') added.push_back({a + runes, c + int64_t(i) + 1, ua + u});
      i += size_t(dr.size);
    }
    s.replace(size_t(c), size_t(d - c), txt);
    // Inserted minus removed: putting one rune in place of three gives 1 + a - b = -2. The byte
    // and unit changes follow the same pattern.
    int64_t dRunes = runes + a - b, dBytes = int64_t(txt.size()) + c - d, dUnits = u + ua - ub;
    n += dRunes;
    units += dUnits;
    for (int64_t i = e + 1; i < f; i++)
      if (recs[size_t(i)].laidOut()) releaseSlot(paras[size_t(i)]);
    paras.erase(size_t(e + 1), size_t(f));
    paras.insert(size_t(e + 1), size_t(k));
    starts.erase(starts.begin() + (e + 1), starts.begin() + f);
    starts.insert(starts.begin() + (e + 1), added.begin(), added.end());
    // Paragraphs after the edit keep their text and move by the same three amounts, so nothing
    // behind the edit is decoded again.
    for (size_t i = size_t(e + 1 + k); i < starts.size(); i++) {
      starts[i].rune += dRunes;
      starts[i].byte += dBytes;
      starts[i].units += dUnits;
    }
    clearPara(e);
  }
  // Raised exactly once per replacement: Area::edited updates its height index in place only when
  // the version is one above its own, and otherwise leaves the work to sync.
  version++;
  // The number of paragraphs now standing where out.old stood. Deleting one line feed between two
  // paragraphs gives two old entries and a count of 1.
  out.count = k + 1;
  return out;
}

// ---- word rules ----

int64_t Buffer::nextWord(int64_t r) const {
  // Skips non-word runes, then the word after them, and stops at its end: in "ab, cd" offset 2
  // leads to 6. Without a further word it runs to the end of the text. The plain branch does both
  // steps in one pass, with `passed` marking that the word has begun.
  int64_t i = std::clamp<int64_t>(r, 0, n);
  if (!indexed) {
    size_t b = size_t(byteOf(i));
    bool passed = false;
    while (b < s.size()) {
      base::Decoded d = base::DecodeRune(s, b);
      bool w = isWordRune(d.rune);
      if (passed && !w) break;
      passed = passed || w;
      b += size_t(d.size);
      i++;
    }
    return i;
  }
  while (i < n && !isWordRune(runeAt(i))) i++;
  while (i < n && isWordRune(runeAt(i))) i++;
  return i;
}

int64_t Buffer::prevWord(int64_t r) const {
  // The mirror of nextWord, ending at a word's start: in "ab, cd" offset 4 passes the space and
  // the comma and leads to 0.
  int64_t i = std::clamp<int64_t>(r, 0, n);
  if (!indexed) {
    size_t b = size_t(byteOf(i));
    bool passed = false;
    while (b > 0) {
      base::Decoded d = base::DecodeLastRune(s, b);
      bool w = isWordRune(d.rune);
      if (passed && !w) break;
      passed = passed || w;
      b -= size_t(d.size);
      i--;
    }
    return i;
  }
  while (i > 0 && !isWordRune(runeAt(i - 1))) i--;
  while (i > 0 && isWordRune(runeAt(i - 1))) i--;
  return i;
}

std::pair<int64_t, int64_t> Buffer::wordAt(int64_t r) const {
  if (n == 0) return {0, 0};
  // The end of the text has no rune of its own, so it takes the last one.
  int64_t i = std::clamp<int64_t>(r, 0, n - 1);
  char32_t at = runeAt(i);
  bool cls = isWordRune(at);
  // The range grows over neighbours of the same class, word or non-word, and never across a line
  // feed. If r is on a line feed, the range ends before it and may be empty.
  auto same = [&](char32_t c) { return c != '\n' && isWordRune(c) == cls; };
  int64_t lo = i, hi = i;
  if (!indexed) {
    size_t b = size_t(byteOf(i));
    for (size_t j = b; j > 0;) {
      base::Decoded d = base::DecodeLastRune(s, j);
      if (!same(d.rune)) break;
      j -= size_t(d.size);
      lo--;
    }
    for (size_t j = b; j < s.size();) {
      base::Decoded d = base::DecodeRune(s, j);
      if (!same(d.rune)) break;
      j += size_t(d.size);
      hi++;
    }
    return {lo, hi};
  }
  while (lo > 0 && same(runeAt(lo - 1))) lo--;
  while (hi < n && same(runeAt(hi))) hi++;
  return {lo, hi};
}

// ---- the line memo ----

std::pair<int64_t, int64_t> Buffer::indexedLineStart(int64_t p) const {
  // Looks up where line p begins, asking the rope only when the memo lacks the answer. Paragraph 0
  // needs no lookup.
  if (p <= 0) return {0, 0};
  if (!lineMemo) lineMemo = std::make_unique<BufferLineMemo>();
  BufferLineMemo& m = *lineMemo;
  // Positions hold for one root only, so a different root empties the memo. This const method
  // writes to the memo, so concurrent calls on one buffer need outside locking.
  if (!(m.root == snap.Root())) {
    m.positions.fill(BufferLinePosition{});
    m.root = snap.Root();
  }
  BufferLinePosition& slot = m.positions[size_t(p) & 63];
  if (slot.line == p) return {slot.rune, slot.byte};
  rope::Summary before = rope::PrefixOfLine(snap.Root(), p);
  slot = BufferLinePosition{p, before.Runes, before.Bytes};
  memoComputed++;
  return {before.Runes, before.Bytes};
}

// Letting go of the root keeps the memo from holding on to an old rope; the memo object itself
// stays for reuse.
void Buffer::resetLineMemo() {
  if (!lineMemo) return;
  lineMemo->positions.fill(BufferLinePosition{});
  lineMemo->root = nullptr;
}

// ---- paragraph cache slots ----

ParagraphCache* Buffer::cache(int64_t p) {
  // A record stores the slot index plus one, which leaves 0 to mean no slot. The const access
  // avoids allocating a chunk just to read it.
  uint32_t c = std::as_const(paras)[size_t(p)].cache;
  return c == 0 ? nullptr : &slots[c - 1];
}

const ParagraphCache* Buffer::cache(int64_t p) const {
  uint32_t c = paras[size_t(p)].cache;
  return c == 0 ? nullptr : &slots[c - 1];
}

// Gives the paragraph a slot if it has none, taking a released one first. For a new slot the size
// after appending is already the index plus one.
ParagraphCache& Buffer::holdCache(int64_t p) {
  Paragraph& rec = paras[size_t(p)];
  if (rec.cache == 0) {
    if (!freeSlots.empty()) {
      rec.cache = freeSlots.back();
      freeSlots.pop_back();
    } else {
      slots.emplace_back();
      rec.cache = uint32_t(slots.size());
    }
  }
  return slots[rec.cache - 1];
}

void Buffer::releaseSlot(Paragraph& rec) {
  // Without this return a 0 would land on the free list, and holdCache would later hand it out as
  // a slot number.
  if (rec.cache == 0) return;
  ParagraphCache& c = slots[rec.cache - 1];
  // The strings keep their storage for the slot's next paragraph.
  c.layout.reset();
  c.compose.clear();
  c.spans.clear();
  freeSlots.push_back(rec.cache);
  rec.cache = 0;
}

// Releases the layout but leaves the measured height, so forgetting a far paragraph does not move
// the ones below it.
void Buffer::dropCache(int64_t p) {
  if (std::as_const(paras)[size_t(p)].laidOut()) releaseSlot(paras[size_t(p)]);
}

// Drops the height as well as the layout. The height index is not told: the caller has to adjust
// or rebuild it.
void Buffer::clearPara(int64_t p) {
  const Paragraph& rec = std::as_const(paras)[size_t(p)];
  if (rec.cache == 0 && rec.h == 0) return;  // nothing to clear: no chunk is allocated for it
  releaseSlot(paras[size_t(p)]);
  paras[size_t(p)].h = 0;
}

// ---- paragraph records ----

const Paragraph ParagraphRecords::kZero{};

// Write access allocates the chunk if it is absent, so code that merely reads should go through a
// const reference.
Paragraph& ParagraphRecords::operator[](size_t i) {
  std::unique_ptr<Chunk>& c = chunks_[i / kChunk];
  if (!c) c = std::make_unique<Chunk>();
  return (*c)[i % kChunk];
}

void ParagraphRecords::resizeChunks(size_t count) {
  // Rounds up to whole chunks. Added entries are null, which stands for a chunk of zero records.
  chunks_.resize((count + kChunk - 1) / kChunk);
  // A chunk list more than four times too large gives its storage back.
  if (chunks_.capacity() > 4 * (chunks_.size() + 1)) chunks_.shrink_to_fit();
}

void ParagraphRecords::assign(size_t count) {
  chunks_.clear();
  resizeChunks(count);
  n_ = count;
}

size_t ParagraphRecords::chunksHeld() const {
  size_t held = 0;
  for (const auto& c : chunks_) held += c ? 1 : 0;
  return held;
}

// Copies the slot number along with the height, so a moved paragraph keeps its layout without the
// slot being touched. A source past the end reads as a zero record.
void ParagraphRecords::copyRecord(size_t d, size_t s) {
  const Paragraph v = s < n_ ? std::as_const(*this)[s] : kZero;
  const Chunk* dc = chunks_[d / kChunk].get();
  if (dc == nullptr && v.h == 0 && v.cache == 0) return;  // zero onto zero
  (*this)[d] = v;
}

void ParagraphRecords::insert(size_t pos, size_t count) {
  if (count == 0) return;
  size_t old = n_;
  // Chunks and n_ grow first, because the copies below write to the new positions. With four
  // records, inserting two at 1 copies 3 to 5, 2 to 4 and 1 to 3, then zeroes 1 and 2.
  resizeChunks(old + count);
  n_ = old + count;
  // Backwards, so no record is overwritten before it moved. A destination and source both in
  // absent chunks are skipped a chunk at a time.
  size_t d = n_;
  while (d > pos + count) {
    size_t dl = d - 1, sl = dl - count;
    if (!chunks_[dl / kChunk] && !chunks_[sl / kChunk]) {
      // The skip ends at the nearer chunk start of the two, and the second limit keeps it from
      // running into the gap.
      size_t skip = std::min(dl % kChunk, sl % kChunk) + 1;
      d -= std::min(skip, d - (pos + count));
      continue;
    }
    copyRecord(dl, sl);
    d = dl;
  }
  // The gap still holds the records that were copied upwards; leaving them would give two
  // paragraphs the same slot. Absent chunks already read as zero.
  for (size_t i = pos; i < pos + count; i++)
    if (chunks_[i / kChunk]) (*chunks_[i / kChunk])[i % kChunk] = Paragraph{};
}

void ParagraphRecords::erase(size_t from, size_t to) {
  to = std::min(to, n_);
  if (from >= to) return;
  size_t count = to - from;
  size_t d = from;
  // Runs to the old end, so the vacated tail is overwritten with zeros. With five records, erasing
  // 1 and 2 copies 3 to 1 and 4 to 2, then zeroes 3 and 4.
  while (d < n_) {
    size_t s = d + count;
    bool srcAbsent = s >= n_ || !chunks_[s / kChunk];
    if (!chunks_[d / kChunk] && srcAbsent) {
      // Goes to the next chunk edge of destination or source, whichever is nearer; past the end of
      // the records only the destination matters.
      size_t skip = kChunk - d % kChunk;
      if (s < n_) skip = std::min(skip, kChunk - s % kChunk);
      d += skip;
      continue;
    }
    copyRecord(d, s);
    d++;
  }
  n_ -= count;
  resizeChunks(n_);
}

// ---- graphemes ----

int64_t Graphemes::of(const Buffer& buf, int64_t p) {
  // Keeps the clusters of one paragraph and returns that paragraph's start, to which they are
  // relative. The key is the paragraph and the version, not the buffer, so one object should serve
  // one buffer.
  int64_t st = buf.start(p);
  if (valid && para == p && version == buf.version) return st;
  // The slice runs to the next paragraph's start, so the line feed is included and can be stepped
  // over like other text.
  int64_t nx = buf.next(p).first;
  runes = text::decodeRunes(buf.slice(st, nx));
  b.Reset(runes);
  para = p;
  version = buf.version;
  valid = true;
  return st;
}

int64_t Graphemes::next(const Buffer& buf, int64_t r) {
  if (r >= buf.n) return buf.n;
  r = std::max<int64_t>(r, 0);
  int64_t st = of(buf, buf.para(r));
  const std::vector<int64_t>& g = b.graphemes();
  // The first boundary strictly after r; when the list has none, the paragraph's rune count serves
  // as the last boundary.
  auto it = std::upper_bound(g.begin(), g.end(), r - st);
  return st + (it == g.end() ? int64_t(runes.size()) : *it);
}

int64_t Graphemes::prev(const Buffer& buf, int64_t r) {
  if (r < 1) return 0;
  r = std::min(r, buf.n);
  int64_t p = buf.para(r);
  // At a paragraph's start the cluster before r belongs to the paragraph above. Without this step
  // the search would find nothing and return r itself.
  if (p > 0 && r == buf.start(p)) p--;
  int64_t st = of(buf, p);
  const std::vector<int64_t>& g = b.graphemes();
  auto it = std::lower_bound(g.begin(), g.end(), r - st);
  return it == g.begin() ? st : st + *(it - 1);
}

// ---- heights ----

void Heights::rebuildFrom(const ParagraphRecords& paras, int64_t from) {
  // The records are kept by pointer and read by prefix and at, so they must outlive this index or
  // be replaced by another rebuild.
  recs_ = &paras;
  n_ = int64_t(paras.size());
  size_t nb = size_t((n_ + kBlock - 1) / kBlock);
  // Storage more than four times too large is dropped before the trees are sized again.
  if (measured.capacity() > 4 * (nb + 1)) {
    std::vector<double>().swap(measured);
    std::vector<int32_t>().swap(unknown);
    // The earlier entries went with the storage, so the whole index has to be built again.
    from = 0;
  }
  measured.resize(nb + 1);
  unknown.resize(nb + 1);
  measured[0] = 0;
  unknown[0] = 0;
  // Entry j sums blocks j - lowbit(j) .. j - 1: its children j - 1, j - 2, j - 4, ... (below the
  // lowest set bit) plus block j - 1 itself. Entries up to the block of `from` cover only records
  // that did not change. One pass and no clearing: the children read are the entries just
  // written, still in cache.
  for (size_t j = size_t(std::max<int64_t>(from, 0) / kBlock) + 1; j <= nb; j++) {
    double m = 0;
    int32_t u = 0;
    size_t a = (j - 1) * size_t(kBlock), b = std::min(a + size_t(kBlock), paras.size());
    // A block lies within one chunk (kBlock divides kChunk): an absent chunk is all unmeasured.
    static_assert(ParagraphRecords::kChunk % kBlock == 0);
    if (const Paragraph* c = paras.chunk(a / ParagraphRecords::kChunk)) {
      for (size_t i = a; i < b; i++) {
        float h = c[i % ParagraphRecords::kChunk].h;
        m += h > 0 ? h : 0;
        u += h > 0 ? 0 : 1;
      }
    } else {
      u += int32_t(b - a);
    }
    // The lowest set bit of j. For j = 12 it is 4, so entries 11 and 10 are added to block 11, and
    // together they cover blocks 8 to 11.
    size_t low = j & (~j + 1);
    for (size_t step = 1; step < low; step <<= 1) {
      m += measured[j - step];
      u += unknown[j - step];
    }
    measured[j] = m;
    unknown[j] = u;
  }
}

// Changes the block sums only; the caller also has to store the new height in the record, which
// prefix and at read directly. A first measurement passes du = -1. Starting at entry 5, the loop
// updates 5, 6, 8, 16 and so on, the entries whose span includes that block.
void Heights::add(int64_t i, double dh, int32_t du) {
  int64_t nb = blocks();
  for (int64_t j = i / kBlock + 1; j > 0 && j <= nb; j += j & -j) {
    measured[size_t(j)] += dh;
    unknown[size_t(j)] += du;
  }
}

std::pair<double, int64_t> Heights::prefix(int64_t i) const {
  // Never past the records, even when they changed without a rebuild.
  i = std::clamp<int64_t>(i, 0, recs_ == nullptr ? 0 : std::min<int64_t>(n_, int64_t(recs_->size())));
  double m = 0;
  int64_t u = 0;
  // Whole blocks come from the trees; the loop after this one adds the remaining records of the
  // block that i falls in.
  for (int64_t j = i / kBlock; j > 0; j -= j & -j) {
    m += measured[size_t(j)];
    u += unknown[size_t(j)];
  }
  for (int64_t k = i / kBlock * kBlock; k < i; k++) {
    float h = (*recs_)[size_t(k)].h;
    m += h > 0 ? h : 0;
    u += h > 0 ? 0 : 1;
  }
  return {m, u};
}

// Paragraphs without a measured height count at the estimate: 100 measured plus three unknown at
// 20 puts the top at 160. Passing the paragraph count gives the height of the whole text.
double Heights::top(int64_t i) const {
  auto [m, u] = prefix(i);
  return m + double(u) * est;
}

int64_t Heights::at(double y) const {
  if (n_ <= 0 || recs_ == nullptr) return 0;
  // The whole blocks that end at or above y...
  int64_t nb = blocks(), pos = 0;
  double m = 0;
  int64_t u = 0;
  // Descends the tree from the largest power of two that fits, taking a step when the blocks it
  // adds still end at or above y.
  for (int64_t step = int64_t(std::bit_floor(uint64_t(nb))); step > 0; step >>= 1) {
    int64_t j = pos + step;
    if (j > nb) continue;
    double nm = m + measured[size_t(j)];
    int64_t nu = u + unknown[size_t(j)];
    if (nm + double(nu) * est <= y) {
      pos = j;
      m = nm;
      u = nu;
    }
  }
  // ... then the paragraphs of the next one: the first that ends below y.
  double top = m + double(u) * est;
  int64_t k = pos * kBlock, end = std::min({k + kBlock, n_, int64_t(recs_->size())});
  for (; k < end; k++) {
    float h = (*recs_)[size_t(k)].h;
    top += h > 0 ? h : est;
    // A paragraph that ends exactly at y is passed over. With heights 10, 20 and 10, y = 30 gives
    // paragraph 2; beyond the end the clamp below gives the last one.
    if (top > y) break;
  }
  return std::clamp<int64_t>(k, 0, n_ - 1);
}

}  // namespace navo::ui
