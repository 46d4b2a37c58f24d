// The compact glyph storage of finished lines.
#include <algorithm>
#include <bit>
#include <limits>

#include "navo/internal/text/text.h"

namespace navo::text {

GlyphRef::operator Glyph() const {
  Glyph g{Font, ID, Size, X, Y, Advance, RTL, Object, Cluster, Runes};
  return g;
}

GlyphList::GlyphList(std::initializer_list<Glyph> glyphs) {
  reserve(glyphs.size());
  for (const Glyph& g : glyphs) push_back(g);
}

void GlyphList::clear() {
  slots_.clear();
  fontCount_ = 0;
  font0_ = {};
  fonts_.clear();
  extras_.clear();
  clusterBase_ = 0;
}

void GlyphList::push_back(const Glyph& g) { put(g, 0); }

// Flattened: the glyph records' stores stay in this loop.
[[gnu::flatten]] void GlyphList::append(std::span<const Glyph> glyphs, float dx) {
  slots_.reserve(slots_.size() + glyphs.size());
  // The common glyph (the previous one's font and size, on the baseline, a short cluster) is
  // written here; any other goes through put.
  const Font* lastFont = nullptr;
  uint32_t lastSize = 0, lastMeta = kFontSpill << kFontShift;
  const uint32_t baseBits = std::bit_cast<uint32_t>(baseline_);
  for (const Glyph& g : glyphs) {
    if ((lastMeta >> kFontShift) != kFontSpill && g.Font.get() == lastFont &&
        std::bit_cast<uint32_t>(g.Size) == lastSize && std::bit_cast<uint32_t>(g.Y) == baseBits &&
        uint64_t(g.Runes) < kRunesMask) {
      int64_t rel = g.Cluster - clusterBase_;
      if (rel >= std::numeric_limits<int32_t>::min() && rel <= std::numeric_limits<int32_t>::max()) {
        uint32_t meta = lastMeta | uint32_t(g.Runes) | (g.RTL ? kRTL : 0) | (g.Object ? kObject : 0);
        slots_.push_back({g.ID, g.X + dx, g.Advance, int32_t(rel), meta});
        continue;
      }
    }
    put(g, dx);
    lastFont = g.Font.get();
    lastSize = std::bit_cast<uint32_t>(g.Size);
    lastMeta = slots_.back().meta & (uint32_t(0xFFFF) << kFontShift);
  }
}

[[gnu::always_inline]] inline void GlyphList::put(const Glyph& g, float dx) {
  if (slots_.empty()) clusterBase_ = g.Cluster;
  // Clusters of one line lie within its text, far inside 32 bits of each other (a layout's text
  // is a std::string); one further off is held at the nearest value that fits.
  int64_t rel = std::clamp<int64_t>(g.Cluster - clusterBase_, std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max());
  uint32_t meta = 0;
  bool needExtra = false;
  if (g.Runes >= 0 && g.Runes < int64_t(kRunesMask))
    meta = uint32_t(g.Runes);
  else
    meta = kRunesMask, needExtra = true;
  if (g.RTL) meta |= kRTL;
  if (g.Object) meta |= kObject;
  // The font's entry: most lines hold one font, and the glyphs of a run share theirs, so the
  // table is searched from its end.
  uint32_t fi = kFontSpill;
  for (uint32_t k = fontCount_; k-- > 0;) {
    const fontEntry& e = entry(k);
    if (e.font == g.Font && std::bit_cast<uint32_t>(e.size) == std::bit_cast<uint32_t>(g.Size)) {
      fi = k;
      break;
    }
    if (fontCount_ - k > 8) break;  // a line of many fonts may hold one twice
  }
  if (fi == kFontSpill && fontCount_ < kFontSpill) {
    fi = fontCount_++;
    if (fi == 0)
      font0_ = {g.Font, g.Size};
    else
      fonts_.push_back({g.Font, g.Size});
  }
  if (fi == kFontSpill) needExtra = true;
  meta |= fi << kFontShift;
  // A y equal to the baseline in every bit is the common case; anything else is kept exactly.
  if (std::bit_cast<uint32_t>(g.Y) != std::bit_cast<uint32_t>(baseline_)) needExtra = true;
  if (needExtra) {
    meta |= kExtra;
    extra& e = extras_.emplace_back();
    e.index = uint32_t(slots_.size());
    e.y = g.Y;
    e.runes = g.Runes;
    if (fi == kFontSpill) e.font = g.Font, e.size = g.Size;
  }
  slots_.push_back({g.ID, g.X + dx, g.Advance, int32_t(rel), meta});
}

void GlyphList::adoptFont(const FontRef& owner) {
  if (!owner) return;
  if (fontCount_ > 0 && font0_.font.get() == owner.get()) font0_.font = owner;
  for (fontEntry& e : fonts_)
    if (e.font.get() == owner.get()) e.font = owner;
  for (extra& e : extras_)
    if (e.font && e.font.get() == owner.get()) e.font = owner;
}

void GlyphList::shiftX(float dx) {
  for (slot& s : slots_) s.x += dx;
}

int64_t GlyphList::bytes() const {
  return int64_t(slots_.capacity() * sizeof(slot) + fonts_.capacity() * sizeof(fontEntry) +
                 extras_.capacity() * sizeof(extra));
}

const GlyphList::extra& GlyphList::extraOf(size_t i) const {
  auto it = std::lower_bound(extras_.begin(), extras_.end(), uint32_t(i),
                             [](const extra& e, uint32_t v) { return e.index < v; });
  return *it;
}

float GlyphList::y(size_t i) const { return slots_[i].meta & kExtra ? extraOf(i).y : baseline_; }

GlyphRef GlyphList::operator[](size_t i) const {
  const slot& s = slots_[i];
  uint32_t fi = s.meta >> kFontShift;
  const extra* e = s.meta & kExtra ? &extraOf(i) : nullptr;
  const fontEntry* f = fi == kFontSpill ? nullptr : &entry(fi);
  uint32_t r = s.meta & kRunesMask;
  return GlyphRef{f ? f->font : e->font,    s.id,
                  f ? f->size : e->size,    s.x,
                  e ? e->y : baseline_,     s.advance,
                  (s.meta & kRTL) != 0,     (s.meta & kObject) != 0,
                  clusterBase_ + s.cluster, r == kRunesMask ? e->runes : int64_t(r)};
}

}  // namespace navo::text
