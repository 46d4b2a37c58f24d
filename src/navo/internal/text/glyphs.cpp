// The glyph cache in front of the engine's rasteriser: glyph and mask requests placed in the two
// shared atlases, the per-frame room protocol (BeginFrame, Full, MakeRoom), eviction, growth and
// repacking, and joined glyph runs.
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "base/hash.h"
#include "navo/internal/text/system.h"

namespace navo::text {

namespace {

constexpr int64_t kMaxGlyphSide = 2048;
constexpr int64_t kMaxRunWidth = 4096;
constexpr int64_t kMaxRunHeight = 2048;
constexpr uint64_t kRecentFrames = 7;

uint32_t scaleKey(float scale) { return uint32_t(int64_t(256.0 * double(scale) + 0.5)); }

void appendInt(std::string& s, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}

}  // namespace

// The glyph key's hash in two halves: what a run of one font at one scale shares, computed once
// per run, and the glyph's own part, one multiply per glyph.
[[gnu::always_inline]] inline uint64_t System::runHash(const Font* f, uint32_t scale, Shade shade,
                                                       bool perChannel) {
  uint64_t v = uint64_t(reinterpret_cast<uintptr_t>(f)) ^ uint64_t(scale) << 40 ^ uint64_t(shade) << 24 ^
               uint64_t(perChannel) << 32;
  return v * 0x9e3779b97f4a7c15ull;
}

[[gnu::always_inline]] inline size_t System::glyphHash(uint64_t run, uint32_t id, uint8_t subX) {
  uint64_t h = run ^ (uint64_t(id) << 8 | subX) * 0xbf58476d1ce4e5b9ull;
  return size_t(h ^ h >> 29);
}

size_t System::glyphKeyHash::operator()(const glyphKey& k) const {
  return glyphHash(runHash(k.font, k.scale, k.shade, k.subpixel), k.id, k.subX);
}

size_t System::placeKeyHash::operator()(const placeKey& k) const {
  size_t h = std::hash<const void*>{}(k.font);
  h = base::HashMix(h, k.scale);
  h = base::HashMix(h, k.subpixel);
  return h;
}

size_t System::runKeyHash::operator()(const runKey& k) const {
  size_t h = std::hash<const void*>{}(k.font);
  h = base::HashMix(h, std::hash<std::string>{}(k.key));
  return h;
}

void System::BeginFrame() {
  std::lock_guard lock(mu);
  MaskAtlas->ResetTransient();
  transient.clear();
  full[0] = full[1] = false;
  want[0] = want[1] = 0;
  wantSize[0] = wantSize[1] = {};
  rooms = 0;
}

bool System::Full() {
  std::lock_guard lock(mu);
  return full[0] || full[1];
}

void System::MakeRoom() {
  std::lock_guard lock(mu);
  rooms++;
  for (int c = 0; c < 2; c++)
    if (full[c]) makeRoom(c == 1, want[c], wantSize[c].x, wantSize[c].y, rooms > 1);
  full[0] = full[1] = false;
  want[0] = want[1] = 0;
  wantSize[0] = wantSize[1] = {};
}

Shade System::foldShade(const Font& f, Shade shade) {
  if (shade == 4 && f.thickens) return 4;
  if (!f.shaded) return 0;
  if (shade > 3 && shade != 5) return 3;
  return shade;
}

// The engine's subpixel placement of a font at a scale in a rendering mode, asked once.
[[gnu::always_inline]] inline const System::placement& System::placementOf(const FontRef& f, bool perChannel,
                                                                           uint32_t scaleKey_, float scale) {
  placeKey key{f.get(), scaleKey_, perChannel};
  if (!(key == lastPlace) || !lastPlacement.font) {
    auto it = places.find(key);
    if (it == places.end()) {
      auto [n, round] = engine().positions(f, scale, perChannel);
      it = places.emplace(key, placement{std::max(n, 1), round, f}).first;
    }
    lastPlace = key;
    lastPlacement = it->second;
  }
  return lastPlacement;
}

// The subpixel position index of pen x and the whole pixel carried when rounding wraps.
[[gnu::always_inline]] inline System::placed System::position(int n, bool round, float x) {
  double fx = double(x);
  double fl = double(int64_t(fx));  // floor without a library call for ordinary pen positions
  if (fl > fx) fl -= 1;
  if (!(std::abs(fx) < 1e15)) fl = std::floor(fx);
  double g = (fx - fl) * n;
  placed out;
  out.n = n;
  if (!round) {
    out.subX = std::min(n - 1, int(g));
    return out;
  }
  int r = int(g + 0.5);  // g is at least 0, so truncation is the floor
  bool wraps = r == n;     // selected without a branch: pen fractions do not repeat predictably
  out.subX = wraps ? 0 : r;
  out.offset = wraps ? 1.0f : 0.0f;
  return out;
}

System::placed System::place(const FontRef& f, bool perChannel, float scale, float x) {
  const placement& pl = placementOf(f, perChannel, scaleKey(scale), scale);
  return position(pl.n, pl.round, x);
}

[[gnu::always_inline]] inline System::glyphRun System::runOf(const FontRef& f, float scale, Shade shade,
                                                             bool sub) {
  glyphRun r;
  r.f = &f;
  r.scale = scale;
  r.scaleKey = scaleKey(scale);
  r.shade = foldShade(*f, shade);
  r.perChannel = sub && subpixel;
  const placement& pl = placementOf(f, r.perChannel, r.scaleKey, scale);
  r.n = pl.n;
  r.round = pl.round;
  r.hash = runHash(f.get(), r.scaleKey, r.shade, r.perChannel);
  r.font = f.get();
  r.word = uint64_t(r.scaleKey) | uint64_t(r.shade) << 32 | uint64_t(r.perChannel) << 40 | uint64_t(1) << 48;
  return r;
}

namespace {

static_assert(sizeof(GlyphImage) <= 24 && std::is_trivially_copyable_v<GlyphImage>);

std::atomic<uint64_t> gRunGens{0};

}  // namespace

thread_local System::threadRun System::tlsRun;

uint64_t System::nextRunGen() { return gRunGens.fetch_add(1, std::memory_order_relaxed) + 1; }

void System::frontWriteBegin() {
  frontSeq.store(frontSeq.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
}

void System::frontWriteEnd() {
  frontSeq.store(frontSeq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Hands the frame a slot was last returned in on to its entry (under the lock).
void System::keepUsed(frontSlot& slot) {
  if (slot.entry) slot.entry->used = std::max(slot.entry->used, slot.used.load(std::memory_order_relaxed));
}

// One glyph of a run under the lock: a hit is one hash, one compare in the front and one copy.
[[gnu::always_inline]] inline GlyphImage System::glyphIn(const glyphRun& r, uint32_t id, float x) {
  placed p = position(r.n, r.round, x);
  uint8_t subX = uint8_t(p.subX);
  frontSlot& slot = front[glyphHash(r.hash, id, subX) & (kFrontSlots - 1)];
  constexpr auto relaxed = std::memory_order_relaxed;
  if (slot.glyph.load(relaxed) == (uint64_t(id) << 8 | subX) && slot.run.load(relaxed) == r.word &&
      slot.font.load(relaxed) == r.font) [[likely]] {
    if (slot.used.load(relaxed) != frame) slot.used.store(frame, relaxed);
    uint64_t w[3] = {slot.image[0].load(relaxed), slot.image[1].load(relaxed), slot.image[2].load(relaxed)};
    GlyphImage img;
    std::memcpy(&img, w, sizeof img);
    img.Left += p.offset;
    return img;
  }
  return glyphMiss(r, id, p, slot);
}

// A hit read without the lock; false sends the request the locked way.
[[gnu::always_inline]] inline bool System::frontHit(const glyphRun& r, uint32_t id, float x, GlyphImage& out) {
  constexpr auto relaxed = std::memory_order_relaxed;
  placed p = position(r.n, r.round, x);
  uint8_t subX = uint8_t(p.subX);
  frontSlot& slot = front[glyphHash(r.hash, id, subX) & (kFrontSlots - 1)];
  uint64_t seq = frontSeq.load(std::memory_order_acquire);
  uint64_t glyph = slot.glyph.load(relaxed), run = slot.run.load(relaxed);
  const Font* font = slot.font.load(relaxed);
  uint64_t used = slot.used.load(relaxed);
  uint64_t w[3] = {slot.image[0].load(relaxed), slot.image[1].load(relaxed), slot.image[2].load(relaxed)};
  std::atomic_thread_fence(std::memory_order_acquire);
  if ((seq & 1) != 0 || frontSeq.load(relaxed) != seq) return false;
  if (glyph != (uint64_t(id) << 8 | subX) || run != r.word || font != r.font) return false;
  uint64_t now = frameNow.load(relaxed);
  if (used != now) slot.used.store(now, relaxed);
  std::memcpy(&out, w, sizeof out);
  out.Left += p.offset;
  return true;
}

// A glyph not in the front: found in the table or rasterised, then put in the front slot. Kept
// out of line so that the hit path stays small.
[[gnu::noinline]] GlyphImage System::glyphMiss(const glyphRun& r, uint32_t id, placed p, frontSlot& slot) {
  glyphKey key{r.font, id, r.scaleKey, uint8_t(p.subX), r.shade, r.perChannel};
  auto it = glyphs.find(key);
  if (it == glyphs.end()) {
    int64_t before = failed;
    GlyphImage img = rasterize(*r.f, id, r.shade, r.perChannel, r.scale, float(p.subX) / float(p.n));
    if (failed != before) {
      img.Left += p.offset;
      return img;  // no room: not cached, so it is tried again after MakeRoom
    }
    it = glyphs.emplace(key, atlasEntry{img, frame, *r.f}).first;
  }
  atlasEntry* entry = &it->second;
  entry->used = frame;
  constexpr auto relaxed = std::memory_order_relaxed;
  uint64_t w[3] = {};
  std::memcpy(w, &entry->image, sizeof entry->image);
  frontWriteBegin();
  keepUsed(slot);
  slot.font.store(r.font, relaxed);
  slot.run.store(r.word, relaxed);
  slot.glyph.store(uint64_t(id) << 8 | key.subX, relaxed);
  slot.used.store(frame, relaxed);
  for (int i = 0; i < 3; i++) slot.image[i].store(w[i], relaxed);
  slot.entry = entry;
  frontWriteEnd();
  GlyphImage img = entry->image;
  img.Left += p.offset;
  return img;
}

GlyphImage System::Glyph(const FontRef& f, uint32_t id, float scale, float x, Shade shade,
                         bool sub) {
  // A repeated glyph of this thread's last run is read from the front without the lock.
  threadRun& t = tlsRun;
  GlyphImage img;  // built in place (one return object), so the hit is not copied again
  if (t.font == f.get() && t.font && t.scaleBits == std::bit_cast<uint32_t>(scale) && t.shade == shade &&
      t.sub == sub && t.gen == runGen.load(std::memory_order_acquire) && frontHit(t.run, id, x, img)) [[likely]]
    return img;
  img = glyphLocked(f, id, scale, x, shade, sub);
  return img;
}

// Glyph under the lock: a miss, a new run or a front being written.
[[gnu::noinline]] GlyphImage System::glyphLocked(const FontRef& f, uint32_t id, float scale, float x,
                                                 Shade shade, bool sub) {
  std::lock_guard lock(mu);
  if (!f) return {};
  // Glyph after glyph of one run: what they share is worked out for the first only. The memo
  // holds while the last placement is this font's, which also keeps the font (and so its
  // address) alive; it depends on the subpixel setting, so that is part of its key.
  LastRun& m = lastRun;
  if (!(m.font == f.get() && m.scale == scale && m.shade == shade && m.sub == sub && m.subpixel == subpixel &&
        lastPlacement.font.get() == m.font)) {
    m.run = runOf(f, scale, shade, sub);
    m.font = f.get(), m.scale = scale, m.shade = shade, m.sub = sub, m.subpixel = subpixel;
  }
  m.run.f = &f;
  // This thread's memo for its lock-free hits (the placements it rests on stay until runGen
  // changes, and they keep the font, and so its address, alive).
  threadRun& t = tlsRun;
  t.gen = runGen.load(std::memory_order_relaxed);
  t.font = f.get();
  t.scaleBits = std::bit_cast<uint32_t>(scale);
  t.shade = shade;
  t.sub = sub;
  t.run = m.run;
  t.run.f = nullptr;  // the caller's reference is not kept
  return glyphIn(m.run, id, x);
}

void System::Glyphs(const FontRef& f, std::span<const uint32_t> ids, std::span<const float> xs,
                    float scale, Shade shade, bool sub, std::span<GlyphImage> out) {
  size_t n = std::min({ids.size(), xs.size(), out.size()});
  std::lock_guard lock(mu);
  if (!f) {
    std::fill_n(out.begin(), n, GlyphImage{});
    return;
  }
  glyphRun r = runOf(f, scale, shade, sub);
  for (size_t i = 0; i < n; i++) out[i] = glyphIn(r, ids[i], xs[i]);
}

GlyphImage System::rasterize(const FontRef& f, uint32_t id, Shade shade, bool perChannel,
                             float scale, float offset) {
  bitmap b = engine().glyph(f, id, scale, offset, shade, perChannel);
  if (b.w < 1 || b.h < 1 || b.w > kMaxGlyphSide || b.h > kMaxGlyphSide) return {};
  bool color = b.color || b.subpixel;
  int64_t bpp = color ? 4 : 1;
  // An engine answer shorter than its size claims is not drawn rather than read past its end.
  if (int64_t(b.pix.size()) < b.w * b.h * bpp) return {};
  int64_t x, y;
  if (!alloc(color, b.w, b.h, &x, &y)) return {};
  scene::Atlas& a = color ? *ColorAtlas : *MaskAtlas;
  a.Put(x, y, b.w, b.h, b.pix.data(), b.w * bpp);
  GlyphImage img;
  img.OK = true;
  img.Colored = b.color;
  img.Subpixel = b.subpixel && !b.color;
  img.Thin = f->thin && !b.color;
  img.X = uint16_t(x);
  img.Y = uint16_t(y);
  img.W = uint16_t(b.w);
  img.H = uint16_t(b.h);
  img.Left = float(b.left);
  img.Top = float(b.top);
  return img;
}

void System::noRoom(int c, int64_t w, int64_t h) {
  full[c] = true;
  want[c] += (w + 1) * (h + 1);
  wantSize[c].x = std::max(wantSize[c].x, w + 1);
  wantSize[c].y = std::max(wantSize[c].y, h + 1);
  failed++;
}

bool System::alloc(bool color, int64_t w, int64_t h, int64_t* x, int64_t* y) {
  scene::Atlas& a = color ? *ColorAtlas : *MaskAtlas;
  // An image that cannot fit even the largest atlas is refused outright: marking the atlas full
  // would evict every unused glyph and repaint the frame for nothing.
  if (w < 1 || h < 1 || w + 1 > scene::Atlas::kMaxSize || h + 1 > scene::Atlas::kMaxSize) return false;
  if (a.Version() == 0)
    while ((a.W < w + 1 || a.H < h + 1) && a.Grow()) {
    }
  if (a.Alloc(w, h, x, y)) return true;
  noRoom(color ? 1 : 0, w, h);
  return false;
}

GlyphImage System::Mask(uint64_t key, const std::function<MaskPicture()>& draw) {
  std::lock_guard lock(mu);
  if (auto it = masks.find(key); it != masks.end()) {
    it->second.used = frame;
    return it->second.image;
  }
  if (auto it = transient.find(key); it != transient.end()) return it->second;
  auto r = recent.find(key);
  bool promote = r != recent.end() && r->second != frame;
  if (!draw) return {};
  MaskPicture pic = draw();
  if (pic.W <= 0 || pic.H <= 0) return {};
  if (int64_t(pic.Pix.size()) / pic.W < pic.H) return {};  // fewer bytes than the size claims
  if (pic.W + 1 > scene::Atlas::kMaxSize || pic.H + 1 > scene::Atlas::kMaxSize) return {};
  int64_t x, y;
  bool ok = promote ? MaskAtlas->Alloc(pic.W, pic.H, &x, &y)
                    : MaskAtlas->AllocTransient(pic.W, pic.H, &x, &y);
  if (!ok) {
    noRoom(0, pic.W, pic.H);
    return {};
  }
  MaskAtlas->Put(x, y, pic.W, pic.H, pic.Pix.data(), pic.W);
  GlyphImage img;
  img.OK = true;
  img.X = uint16_t(x);
  img.Y = uint16_t(y);
  img.W = uint16_t(pic.W);
  img.H = uint16_t(pic.H);
  if (promote) {
    recent.erase(r);
    masks[key] = atlasEntry{img, frame, nullptr};
  } else {
    transient[key] = img;
    recent[key] = frame;
  }
  return img;
}

void System::makeRoom(bool color, int64_t area, int64_t ww, int64_t wh, bool grow) {
  scene::Atlas& a = color ? *ColorAtlas : *MaskAtlas;
  clearFront();
  std::vector<GlyphImage*> live;
  auto add = [&](GlyphImage& img) {
    live.push_back(&img);
    area += (int64_t(img.W) + 1) * (int64_t(img.H) + 1);
  };
  if (!color) {
    for (auto& [k, img] : transient) area += (int64_t(img.W) + 1) * (int64_t(img.H) + 1);
    transient.clear();
    a.ResetTransient();
    for (auto it = masks.begin(); it != masks.end();) {
      if (it->second.used == frame) {
        add(it->second.image);
        ++it;
      } else {
        it = masks.erase(it);
      }
    }
  }
  for (auto it = glyphs.begin(); it != glyphs.end();) {
    GlyphImage& img = it->second.image;
    if (!img.OK || img.inColor() != color) {
      ++it;
    } else if (it->second.used == frame) {
      add(img);
      ++it;
    } else {
      it = glyphs.erase(it);
    }
  }
  for (auto it = runs.begin(); it != runs.end();) {
    GlyphImage& img = it->second.image;
    if (img.inColor() != color) {
      ++it;
    } else if (it->second.used == frame) {
      add(img);
      ++it;
    } else {
      it = runs.erase(it);
    }
  }
  if (grow) a.Grow();
  while (a.W * a.H < 2 * area || a.W < ww || a.H < wh)
    if (!a.Grow()) break;
  std::vector<scene::IRect> rects;
  rects.reserve(live.size());
  for (GlyphImage* img : live)
    rects.push_back({img->X, img->Y, int64_t(img->X) + img->W, int64_t(img->Y) + img->H});
  std::vector<scene::IPoint> points;
  if (a.Repack(rects, &points)) {
    for (size_t i = 0; i < live.size(); i++) {
      live[i]->X = uint16_t(points[i].x);
      live[i]->Y = uint16_t(points[i].y);
    }
    return;
  }
  a.Reset();
  std::erase_if(glyphs, [&](const auto& e) { return e.second.image.OK && e.second.image.inColor() == color; });
  std::erase_if(runs, [&](const auto& e) { return e.second.image.inColor() == color; });
  if (!color) masks.clear();
}

float System::Baseline(float y) {
  std::lock_guard lock(mu);
  return engine().baseline(y);
}

scene::TextParams System::TextParams() {
  std::lock_guard lock(mu);
  auto [params, sub] = engine().textParams();
  if (sub != subpixel) runGen.store(nextRunGen(), std::memory_order_release);
  subpixel = sub;
  return params;
}

bool System::JoinsGlyphs() {
  std::lock_guard lock(mu);
  return engine().join();
}

bool System::Shares(const GlyphImage& a, float ax, float ay, const GlyphImage& b, float bx, float by) {
  if (!a.OK || !b.OK || a.Colored || b.Colored || a.Subpixel != b.Subpixel) return false;
  int64_t al = int64_t(ax), at = int64_t(ay), bl = int64_t(bx), bt = int64_t(by);
  int64_t x0 = std::max(al, bl), x1 = std::min(al + a.W, bl + b.W);
  int64_t y0 = std::max(at, bt), y1 = std::min(at + a.H, bt + b.H);
  if (x0 >= x1 || y0 >= y1) return false;
  std::lock_guard lock(mu);
  const scene::Atlas& atlas = a.Subpixel ? *ColorAtlas : *MaskAtlas;
  int64_t bpp = atlas.BPP;
  auto inked = [&](int64_t tx, int64_t ty) {
    if (tx < 0 || ty < 0 || tx >= atlas.W || ty >= atlas.H) return false;
    const uint8_t* p = atlas.Pix.data() + (ty * atlas.W + tx) * bpp;
    return bpp == 1 ? p[0] != 0 : (p[0] | p[1] | p[2]) != 0;
  };
  for (int64_t y = y0; y < y1; y++)
    for (int64_t x = x0; x < x1; x++)
      if (inked(a.X + x - al, a.Y + y - at) && inked(b.X + x - bl, b.Y + y - bt)) return true;
  return false;
}

void System::describeRun(std::string& out, std::span<const uint32_t> ids, std::span<const float> xs,
                         float scale, Shade shade, bool perChannel, const FontRef& f) {
  out.clear();
  appendInt(out, scaleKey(scale));
  out.push_back(char('0' + shade % 10));
  if (perChannel) out.push_back('s');
  double base = std::floor(double(xs[0]));
  for (size_t i = 0; i < ids.size(); i++) {
    placed p = place(f, perChannel, scale, xs[i]);
    out.push_back(' ');
    appendInt(out, ids[i]);
    out.push_back('@');
    appendInt(out, int64_t(std::floor(double(xs[i])) - base) + int64_t(p.offset));
    out.push_back('+');
    appendInt(out, p.subX);
  }
}

std::string System::runDescription(const FontRef& f, std::span<const uint32_t> ids,
                                   std::span<const float> xs, float scale, Shade shade, bool sub) {
  std::lock_guard lock(mu);
  if (!f || ids.empty() || ids.size() != xs.size()) return "";
  std::string out;
  describeRun(out, ids, xs, scale, foldShade(*f, shade), sub && subpixel, f);
  return out;
}

GlyphImage System::GlyphRun(const FontRef& f, std::span<const uint32_t> ids, std::span<const float> xs,
                            float scale, Shade shade, bool sub) {
  if (!f || ids.empty() || ids.size() != xs.size()) return {};
  std::vector<GlyphImage> images(ids.size());
  Glyphs(f, ids, xs, scale, shade, sub, images);

  std::lock_guard lock(mu);
  Shade folded = foldShade(*f, shade);
  bool perChannel = sub && subpixel;
  describeRun(runScratch, ids, xs, scale, folded, perChannel, f);
  runKey key{f.get(), runScratch};
  if (auto it = runs.find(key); it != runs.end()) {
    it->second.used = frame;
    return it->second.image;
  }

  // The run's extent: the union of the glyph rectangles relative to floor(first x) and the
  // baseline.
  double base = std::floor(double(xs[0]));
  struct box {
    int64_t x, y;
    const GlyphImage* img;
  };
  std::vector<box> boxes;
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (size_t i = 0; i < ids.size(); i++) {
    const GlyphImage& img = images[i];
    if (!img.OK) continue;
    int64_t gx = int64_t(std::floor(double(xs[i])) - base) + int64_t(img.Left);
    int64_t gy = int64_t(img.Top);
    if (boxes.empty()) {
      x0 = gx, y0 = gy, x1 = gx + img.W, y1 = gy + img.H;
    } else {
      x0 = std::min(x0, gx), y0 = std::min(y0, gy);
      x1 = std::max(x1, gx + int64_t(img.W)), y1 = std::max(y1, gy + int64_t(img.H));
    }
    boxes.push_back({gx, gy, &img});
  }
  int64_t w = x1 - x0, h = y1 - y0;
  if (boxes.empty() || w < 1 || h < 1 || w > kMaxRunWidth || h > kMaxRunHeight) return {};
  bool runSub = images[0].OK && images[0].Subpixel;
  const scene::Atlas& src = runSub ? *ColorAtlas : *MaskAtlas;
  int64_t bpp = runSub ? 4 : 1;
  std::vector<uint16_t> sum(size_t(w * h * bpp), 0);
  for (const box& b : boxes) {
    // A glyph of the other kind (grey in a per-channel run or the reverse) or a colour glyph does
    // not live in this atlas and is left out.
    if (b.img->Colored || b.img->Subpixel != runSub) continue;
    for (int64_t r = 0; r < b.img->H; r++) {
      const uint8_t* s = src.Pix.data() + ((int64_t(b.img->Y) + r) * src.W + b.img->X) * bpp;
      uint16_t* d = sum.data() + ((b.y - y0 + r) * w + (b.x - x0)) * bpp;
      for (int64_t i = 0; i < int64_t(b.img->W) * bpp; i++) d[i] = uint16_t(d[i] + s[i]);
    }
  }
  std::vector<uint8_t> pix(sum.size());
  for (size_t i = 0; i < sum.size(); i++) pix[i] = uint8_t(std::min<uint16_t>(sum[i], 255));
  int64_t ax, ay;
  if (!alloc(runSub, w, h, &ax, &ay)) return {};
  (runSub ? *ColorAtlas : *MaskAtlas).Put(ax, ay, w, h, pix.data(), w * bpp);
  GlyphImage img;
  img.OK = true;
  img.Subpixel = runSub;
  img.Thin = f->thin;
  img.X = uint16_t(ax);
  img.Y = uint16_t(ay);
  img.W = uint16_t(w);
  img.H = uint16_t(h);
  img.Left = float(x0);
  img.Top = float(y0);
  runs.emplace(std::move(key), atlasEntry{img, frame, f});
  return img;
}

void System::clearFront() {
  frontWriteBegin();
  for (size_t i = 0; i < kFrontSlots; i++) {
    frontSlot& slot = front[i];
    keepUsed(slot);
    slot.font.store(nullptr, std::memory_order_relaxed);
    slot.run.store(0, std::memory_order_relaxed);
    slot.glyph.store(0, std::memory_order_relaxed);
    slot.used.store(0, std::memory_order_relaxed);
    slot.entry = nullptr;
  }
  frontWriteEnd();
}

void System::clearGlyphs() {
  clearFront();
  runGen.store(nextRunGen(), std::memory_order_release);
  glyphs.clear();
  places.clear();
  runs.clear();
  lastPlace = {};
  lastPlacement = {};
}

size_t System::cachedGlyphs() {
  std::lock_guard lock(mu);
  return glyphs.size();
}

size_t System::cachedMasks() {
  std::lock_guard lock(mu);
  return masks.size();
}

}  // namespace navo::text
