// The text System: engine selection, settings, fonts, the layout cache and the frame hook.
#include "navo/internal/text/system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "base/hash.h"
#include "base/log.h"

namespace navo::text {

namespace {

constexpr int64_t kSoftBudget = 8 << 20;   // older than kIdleFrames goes first above this
constexpr int64_t kHardBudget = 64 << 20;  // never kept above this
constexpr uint64_t kIdleFrames = 8;
// A layout unused for more frames than this goes at EndFrame, however little memory is held.
constexpr uint64_t kMaxAge = 240;
// Checked only when a layout is about to be added, not at the end of a frame.
constexpr size_t kMaxLayouts = 4096;
constexpr size_t kMaxFonts = 1024;

size_t hashFloat(float f) {
  if (f == 0) return 0;  // 0 and -0 are equal keys
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}
size_t hashStr(const std::string& s) { return std::hash<std::string>{}(s); }

void hashStyle(size_t& h, const Style& s) {
  h = base::HashMix(h, hashStr(s.Family));
  h = base::HashMix(h, hashFloat(s.Size));
  h = base::HashMix(h, size_t(s.Weight));
  h = base::HashMix(h, s.Italic);
  h = base::HashMix(h, hashFloat(s.LineHeight));
  h = base::HashMix(h, hashFloat(s.LetterSpacing));
  h = base::HashMix(h, hashStr(s.Features));
  h = base::HashMix(h, hashStr(s.Lang));
}

}  // namespace

size_t StyleHash::operator()(const Style& s) const {
  size_t h = 0;
  hashStyle(h, s);
  return h;
}

size_t ParamsHash::operator()(const Params& p) const {
  size_t h = hashStr(p.Text);
  hashStyle(h, p.Style);
  h = base::HashMix(h, hashFloat(p.Width));
  h = base::HashMix(h, size_t(p.MaxLines));
  h = base::HashMix(h, hashStr(p.Ellipsis));
  h = base::HashMix(
      h, size_t(p.NoWrap) | size_t(p.RTL) << 1 | size_t(p.KeepSpaces) << 2 | size_t(p.NoBreakWords) << 3);
  h = base::HashMix(h, p.Align);
  h = base::HashMix(h, hashStr(p.Spans));
  return h;
}

// A mark's width depends on these three alone, so ellipsize can reuse it for other paragraphs and
// widths.
size_t System::markHash::operator()(const markKey& k) const {
  size_t h = 0;
  hashStyle(h, k.style);
  h = base::HashMix(h, hashStr(k.ellipsis));
  h = base::HashMix(h, k.rtl);
  return h;
}

System& System::Shared() {
  static System* shared = new System();  // lives for the whole process
  return *shared;
}

System::System(std::unique_ptr<Engine> e) : eng(std::move(e)) {
  MaskAtlas = std::make_shared<scene::Atlas>(256, 256, 1);
  ColorAtlas = std::make_shared<scene::Atlas>(1, 1, 4);
}

System::~System() { clearLayouts(); }

// The engine is made on first use, with mu held by the caller. Settings given before that were
// only stored, and are handed over here.
Engine& System::engine() {
  if (!eng) {
    auto made = newPlatformEngine();
    if (made) {
      eng = std::move(*made);
    } else {
      base::Log("navo: {}: text will not show", made.error().Message());
      // The stub takes the engine's place for good: eng is no longer null, so the platform engine
      // is not tried again.
      eng = std::make_unique<stubEngine>();
    }
    if (auto* s = dynamic_cast<uiFamilySetter*>(eng.get())) s->setUIFamily(uiFamily);
    if (auto* r = dynamic_cast<fontRenderer*>(eng.get()); r && hasRendering)
      r->setFontRendering(rendering[0], rendering[1], rendering[2]);
  }
  return *eng;
}

void System::SetFontRendering(const std::string& a, const std::string& b, const std::string& c) {
  std::lock_guard lock(mu);
  // hasRendering tells settings never given from three empty strings, so a first call with empty
  // strings still reaches the engine.
  if (hasRendering && rendering[0] == a && rendering[1] == b && rendering[2] == c) return;
  hasRendering = true;
  rendering[0] = a;
  rendering[1] = b;
  rendering[2] = c;
  if (!eng) return;
  if (auto* r = dynamic_cast<fontRenderer*>(eng.get())) {
    r->setFontRendering(a, b, c);
    // Fonts and layouts made under the old setting must not be found again, and the new generation
    // tells callers that theirs are outdated.
    gen++;
    clearFonts();
    clearLayouts();
  }
}

void System::SetUIFamily(const std::string& family) {
  std::lock_guard lock(mu);
  if (family == uiFamily) return;
  uiFamily = family;
  if (!eng) return;
  if (auto* s = dynamic_cast<uiFamilySetter*>(eng.get())) {
    s->setUIFamily(family);
    gen++;
    clearFonts();
    clearLayouts();
  }
}

// Fonts stay, as their key leaves the language out. Layouts go, since a style that names no
// language is shaped with this one.
void System::SetLanguage(const std::string& tag) {
  std::lock_guard lock(mu);
  if (tag == lang) return;
  lang = tag;
  gen++;
  clearLayouts();
}

std::string System::Language() {
  std::lock_guard lock(mu);
  return lang;
}

base::Status System::RegisterFont(std::string_view data, std::string_view name) {
  std::lock_guard lock(mu);
  base::Status st = engine().registerFont(data, name);
  if (!st) return st;
  families.clear();
  listed = false;
  // Tells a listing under way in FontFamilies, which runs without the lock, that its result is
  // outdated.
  familiesGen++;
  gen++;
  clearFonts();
  clearLayouts();
  return base::Ok();
}

// The system's families are listed with mu released, so that a slow listing does not hold up
// layouts on other threads. The lock is taken once to read the state and once more to store the
// result.
std::vector<FontFamily> System::FontFamilies() {
  std::vector<FontFamily> app;
  std::function<std::vector<FontFamily>()> lister;
  bool wasListed;
  uint64_t startGen;
  std::vector<FontFamily> system;
  {
    std::lock_guard lock(mu);
    app = engine().appFamilies();
    wasListed = listed;
    startGen = familiesGen;
    if (!listed)
      lister = eng->systemFamilies();
    else
      system = families;
  }
  if (!wasListed) {
    if (lister) system = lister();
    std::lock_guard lock(mu);
    // If a font was registered meanwhile, the list is still used for this answer but not stored,
    // and the next call lists again.
    if (familiesGen == startGen) {
      families = system;
      listed = true;
    }
  }

  std::vector<FontFamily> out;
  std::map<std::string, size_t> seen;  // lower-case name -> index in out
  auto lowerName = [](const std::string& s) {
    std::string l = s;
    for (char& c : l)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return l;
  };
  // Names are compared without ASCII case. A repeat within the group only adds its Monospaced flag
  // to the first; a name from an earlier group wins outright, so a registered "Foo" hides the
  // system's "foo".
  auto addGroup = [&](const std::vector<FontFamily>& group, bool registered) {
    size_t first = out.size();
    for (const FontFamily& f : group) {
      if (f.Name.empty()) continue;
      std::string key = lowerName(f.Name);
      auto it = seen.find(key);
      if (it != seen.end()) {
        if (it->second >= first) out[it->second].Monospaced |= f.Monospaced;
        continue;
      }
      seen[key] = out.size();
      out.push_back({f.Name, f.Monospaced, registered});
    }
    // Only this group's tail is sorted, which keeps registered families ahead. The indexes in seen
    // may then be off within the group, but later groups only ask whether they lie below their own
    // first.
    std::stable_sort(out.begin() + ptrdiff_t(first), out.end(),
                     [&](const FontFamily& a, const FontFamily& b) {
                       std::string la = lowerName(a.Name), lb = lowerName(b.Name);
                       if (la != lb) return la < lb;
                       return a.Name < b.Name;
                     });
  };
  addGroup(app, true);
  addGroup(system, false);
  return out;
}

void System::Preload() {
  std::lock_guard lock(mu);
  font(Style{});
}

void System::clearFonts() {
  fonts.clear();
  // lastFont points into the table just emptied.
  lastFont = nullptr;
}

FontRef System::font(const Style& s) {
  // A run of requests in one style (a file's lines) finds its font without building a key.
  if (lastFont != nullptr && lastFont->first.Family == s.Family && lastFont->first.Size == s.FontSize() &&
      lastFont->first.Weight == s.weight() && lastFont->first.Italic == s.Italic)
    return lastFont->second;
  // The key holds the resolved size and weight and only what picks a font: styles that differ in
  // line height, spacing, features or language share one entry.
  Style key;
  key.Family = s.Family;
  key.Size = s.FontSize();
  key.Weight = s.weight();
  key.Italic = s.Italic;
  auto it = fonts.find(key);
  if (it == fonts.end()) {
    FontRef f = engine().font(key);
    // A full table is emptied before the insertion, so that the new entry and lastFont stay valid.
    if (fonts.size() >= kMaxFonts) clearFonts();
    it = fonts.emplace(std::move(key), std::move(f)).first;
  }
  lastFont = &*it;
  return it->second;
}

// Without a usable font the size is split 80 to 20: size 10 gives ascent 8 and descent 2. A
// style's LineHeight multiplies the size and replaces the font's own sum with its gap: size 16 at
// 1.5 gives 24.
System::LineMetrics System::metricsOf(const FontRef& f, const Style& s) {
  float h = s.FontSize();
  LineMetrics m;
  float gap = 0;
  if (!f || f->Ascent <= 0) {
    m.ascent = 0.8f * h;
    m.descent = 0.2f * h;
  } else {
    m.ascent = f->Ascent;
    m.descent = f->Descent;
    gap = std::max(f->LineGap, 0.0f);
  }
  m.lineHeight = s.LineHeight > 0 ? h * s.LineHeight : m.ascent + m.descent + gap;
  return m;
}

System::LineMetrics System::Metrics(const Style& s) {
  std::lock_guard lock(mu);
  return metricsOf(font(s), s);
}

void System::DropIdleSpans(bool on) {
  std::lock_guard lock(mu);
  if (dropIdleSpans == on) return;
  dropIdleSpans = on;
  // The layouts made the other way go, so that a layout asked again is made this way.
  clearLayouts();
}

uint64_t System::LayoutsMade() {
  std::lock_guard lock(mu);
  return made;
}

uint64_t System::Generation() {
  std::lock_guard lock(mu);
  return gen;
}

size_t System::cachedLayouts() {
  std::lock_guard lock(mu);
  return layouts.size();
}

int64_t System::cachedBytes() {
  std::lock_guard lock(mu);
  return layoutBytes_;
}

// An estimate, not a measurement. The entry keeps the result, so that removal subtracts exactly
// what was added.
int64_t System::layoutBytes(const text::Layout& l) {
  const Params& p = l.Params;
  int64_t b = int64_t(p.Text.size() + p.Spans.size() + p.Ellipsis.size() + p.Style.Family.size() +
                      p.Style.Features.size() + p.Style.Lang.size());
  b += 4 * int64_t(l.Runes.capacity());
  b += 576;
  if (l.Lines.capacity() >= 2) b += 152 * int64_t(l.Lines.capacity());
  b += 8 * int64_t(l.Runes.size()) + 8;
  for (const Line& line : l.Lines) b += line.Glyphs.bytes() + 72 * (line.End - line.Start) + 72;
  return b;
}

// Moves c to the newest end of the list, which runs from oldest to newest through next. A new
// entry has no links yet, so unlinking it changes nothing.
void System::useLayout(cached* c) {
  c->used = frame;
  if (newest == c) return;
  unlinkLayout(c);
  c->prev = newest;
  c->next = nullptr;
  if (newest) newest->next = c;
  newest = c;
  if (!oldest) oldest = c;
}

void System::unlinkLayout(cached* c) {
  if (c->prev) c->prev->next = c->next;
  if (c->next) c->next->prev = c->prev;
  if (oldest == c) oldest = c->next;
  if (newest == c) newest = c->prev;
  c->prev = c->next = nullptr;
}

void System::removeLayout(cached* c) {
  unlinkLayout(c);
  // Read before the erase, which frees c.
  layoutBytes_ -= c->bytes;
  auto it = layouts.find(*c->key);
  layouts.erase(it);  // destroys c
}

void System::clearLayouts() {
  oldest = newest = nullptr;
  layouts.clear();
  layoutBytes_ = 0;
  // The ellipsis widths were measured with the same fonts and settings, so they go too. Layouts
  // already handed out live on through their shared pointers.
  marks.clear();
}

// Whether the oldest layout must go, with extra being the bytes about to be added. An empty cache
// gives false, which ends the callers' loops. Above the soft budget only an idle oldest entry
// goes: 7 MiB held and 2 MiB more evict nothing while the oldest was used within the last 7
// frames.
bool System::overLayoutBudget(int64_t extra, bool countEntries) {
  if (!oldest) return false;
  int64_t total = extra + layoutBytes_;
  if (total > kHardBudget) return true;
  if (total > kSoftBudget && frame - oldest->used >= kIdleFrames) return true;
  return countEntries && layouts.size() >= kMaxLayouts;
}

std::shared_ptr<const text::Layout> System::Layout(const Params& p) {
  std::lock_guard lock(mu);
  auto it = layouts.find(p);
  if (it != layouts.end()) {
    useLayout(it->second.get());
    return it->second->layout;
  }
  std::shared_ptr<text::Layout> l = layout(p);
  int64_t cost = layoutBytes(*l);
  // A layout above the whole soft budget is returned uncached rather than pushing out the others,
  // and is made anew at each request.
  if (cost > kSoftBudget) return l;
  while (overLayoutBudget(cost, true)) removeLayout(oldest);
  auto entry = std::make_unique<cached>();
  cached* c = entry.get();
  c->layout = l;
  c->bytes = cost;
  auto [pos, inserted] = layouts.emplace(p, std::move(entry));
  // Points at the map's own copy of the key, as p belongs to the caller; removeLayout finds the
  // entry through it.
  c->key = &pos->first;
  layoutBytes_ += cost;
  useLayout(c);
  return l;
}

// Neither looks in the cache nor adds to it, though the layout still counts in LayoutsMade.
std::shared_ptr<const text::Layout> System::Shape(const Params& p) {
  std::lock_guard lock(mu);
  return layout(p);
}

void System::EndFrame() {
  std::lock_guard lock(mu);
  std::erase_if(recent, [&](const auto& e) { return frame - e.second > 7; });
  frame++;
  // An atomic copy, readable without taking mu.
  frameNow.store(frame, std::memory_order_relaxed);
  if (eng) {
    if (auto* f = dynamic_cast<fontForgetter*>(eng.get()); f && f->fontCount() > 512) {
      // Fonts that layouts still hold stay usable: the engine drops only its tables, and each
      // Font keeps its own face alive.
      gen++;
      clearLayouts();
      clearFonts();
      clearGlyphs();
      f->forgetFonts();
      // No layout is left to trim.
      return;
    }
  }
  while (overLayoutBudget(0, false)) removeLayout(oldest);
  while (oldest && frame - oldest->used > kMaxAge) removeLayout(oldest);
}

std::vector<Stroke> System::Decorate(const text::Layout* l, int64_t lineIndex, int64_t first, int64_t end,
                                     float x, float y, float scale, Decoration d, float thickness) {
  std::lock_guard lock(mu);
  if (!l || lineIndex < 0 || lineIndex >= int64_t(l->Lines.size())) return {};
  const Line& line = l->Lines[size_t(lineIndex)];
  first = std::max<int64_t>(first, 0);
  end = std::min<int64_t>(end, int64_t(line.Glyphs.size()));
  if (first >= end) return {};
  Style style = l->Params.Style;
  if (!l->Params.Spans.empty()) {
    // Clusters and span ends both count runes of the whole text, and the first span ending past
    // the cluster covers it: with ends 3 and 8, cluster 3 falls in the second. That style serves
    // the whole range, even if later glyphs lie in other spans.
    int64_t cluster = line.Glyphs.cluster(size_t(first));
    for (const Span& sp : DecodeSpans(l->Params.Spans)) {
      if (sp.End > cluster) {
        style = sp.style(style);
        break;
      }
    }
  }
  FontRef f = font(style);
  if (!f) return {};
  decoRange r{l, &line, first, end, f, x, y, scale, d};
  std::vector<Stroke> strokes = engine().decorate(r);
  if (thickness > 0) {
    // The stroke keeps its centre but gets whole pixel edges and is at least one pixel thick: 10
    // to 13 with t = 1 becomes 11 to 12.
    float t = std::max(std::round(thickness * scale), 1.0f);
    for (Stroke& s : strokes) {
      s.Top = std::round((s.Top + s.Bottom - t) / 2);
      s.Bottom = s.Top + t;
    }
  }
  return strokes;
}

}  // namespace navo::text
