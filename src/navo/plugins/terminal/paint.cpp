// Cell painting: grid metrics from the font, the render snapshot pulled under
// the terminal's locks, dirty rows rebuilt into per-row caches of background
// spans, shaped glyph runs, decorations and procedurally drawn cells, then
// background, selection, cursor, text, decorations, the input-method pre-edit
// text and the scroll bar.
//
// Lengths are device pixels unless named otherwise; the painter takes layout
// units (device pixels divided by `scale`).
//
// Sections: metrics; the paint pass; row build; shaping; drawing.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "base/hash.h"
#include "base/strings.h"
#include "navo/plugins/terminal/box.h"
#include "navo/plugins/terminal/view.h"

namespace navo::plugins::terminal {

namespace {

constexpr auto kHoldLimit = std::chrono::seconds(1);
// cursorRect shows the cursor for the first 600 ms of each 1200 ms period, counted from
// blinkStart, and hides it for the rest.
constexpr auto kBlinkPeriod = std::chrono::milliseconds(1200);
constexpr auto kBlinkOn = std::chrono::milliseconds(600);

ui::Color toColor(vt::RGB c, uint8_t a = 255) { return ui::Color{c.R, c.G, c.B, a, {}}; }

// Compares the four channels only and leaves the remaining member of ui::Color out.
bool sameRGBA(const ui::Color& a, const ui::Color& b) {
  return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A;
}

// Packs the exact bit patterns of two floats into one word for the draw key, so the slightest
// change of position or size gives another key.
uint64_t floatBits(float a, float b) {
  return static_cast<uint64_t>(std::bit_cast<uint32_t>(a)) << 32 | std::bit_cast<uint32_t>(b);
}

// Row caches hold resolved colours, not palette indices, so paint rebuilds all rows when this
// returns false.
bool sameColors(const vt::Colors& a, const vt::Colors& b) {
  return a.Background == b.Background && a.Foreground == b.Foreground && a.HasCursor == b.HasCursor &&
         a.Cursor == b.Cursor &&
         std::equal(std::begin(a.Palette), std::end(a.Palette), std::begin(b.Palette));
}

}  // namespace

// ---- shaping cache ----

ShapeCache::Entry* ShapeCache::lookup(const std::string& key) {
  auto it = map_.find(key);
  if (it == map_.end()) return nullptr;
  // Moves the entry's list node to the front without invalidating iterators, so `at` stays
  // correct. The pointer returned is good only until the entry is evicted or the cache cleared.
  order_.splice(order_.begin(), order_, it->second.at);
  return &it->second;
}

// Stores the glyphs as the most recently used entry, dropping the least recently used one when the
// cache is full. That may be an entry a caller still refers to, so references from earlier calls
// have to be looked up again after a put.
ShapeCache::Entry& ShapeCache::put(const std::string& key, std::vector<ui::Glyph> glyphs) {
  ++shapes;
  if (map_.size() >= cap_ && !order_.empty()) {
    // The list node points at the key inside the map node, so the key is read through it first;
    // after the erase the node is only popped, not followed.
    map_.erase(map_.find(*order_.back()));
    order_.pop_back();
  }
  auto [it, fresh] = map_.try_emplace(key);
  // An entry that already exists still owns a list node; without removing it the list would name
  // one key twice.
  if (!fresh) order_.erase(it->second.at);
  Entry& e = it->second;
  e = Entry{};
  e.glyphs = std::move(glyphs);
  order_.push_front(&it->first);  // keys in map nodes stay where they are across rehashes
  e.at = order_.begin();
  return e;
}

// Estimates the heap use from capacities. A key capacity above 15 is counted as a separate block
// with its terminator; shorter keys are taken to fit inside the string object.
size_t ShapeCache::bytes() const {
  size_t n = 0;
  for (const auto& [k, e] : map_) {
    // The map node (key, entry, next pointer and hash) and the list node (two links, the key's address).
    n += sizeof(std::string) + (k.capacity() > 15 ? k.capacity() + 1 : 0) + sizeof(Entry) + 5 * sizeof(void*);
    n += e.glyphs.capacity() * sizeof(ui::Glyph) + e.placed.capacity() * sizeof(PlacedGlyph);
    n += e.widths.capacity() + e.faces.capacity() * sizeof(FaceRef);
  }
  return n + map_.bucket_count() * sizeof(void*);
}

size_t ViewState::bytes() const {
  size_t n = sizeof(ViewState) + shaped.bytes();
  auto runBytes = [](const RowCache::Run& r) {
    return sizeof r + r.glyphs.capacity() * sizeof(ui::Glyph) + r.cols.capacity() * sizeof(uint16_t);
  };
  for (const RowCache& row : lines) {
    n += sizeof row + row.bgs.capacity() * sizeof(RowCache::Bg) +
         row.decos.capacity() * sizeof(RowCache::Deco) + row.boxes.capacity() * sizeof(RowCache::BoxCell) +
         row.wide.capacity() * sizeof(uint16_t);
    // Counts unused slots only, because runBytes adds the size of each run in use.
    n += (row.runs.capacity() - row.runs.size()) * sizeof(RowCache::Run);
    // The size of the row above already includes the record object itself, so only what it reports
    // beyond that is added.
    n += row.drawn.bytes() - sizeof row.drawn;
    for (const RowCache::Run& r : row.runs) n += runBytes(r);
  }
  for (const RowCache::Run& r : spareRuns) n += runBytes(r);
  n += (runText.capacity() + cluster.capacity()) * sizeof(char32_t) + runCols.capacity() * sizeof(uint16_t) +
       runWidths.capacity() + styles.capacity() * sizeof(styles[0]) + shapeKey.capacity() +
       curlyPoints.capacity() * sizeof(ui::Point) + preedit.capacity() + lang.capacity();
  return n;
}

// ---- metrics ----

CellMetrics cellMetrics(float widest, const ui::FontMetrics& m, float lineHeight, float scale) {
  CellMetrics c;
  // The 0.05 keeps a hair of excess from costing a whole pixel: 8.02 gives 8, while 8.1 gives 9.
  // The lower bound of 1 keeps later divisions by the cell size valid.
  c.cellW = std::max(static_cast<int>(std::ceil(widest * scale - 0.05f)), 1);
  c.cellH = std::max(
      static_cast<int>(std::ceil((m.Ascent + m.Descent + m.LineGap) * lineHeight * scale - 0.05f)), 1);
  // Centres the text height in the cell. With ascent 12, descent 4, cell height 20 and scale 1 the
  // baseline lies at 0.5 * (20 - 16) + 12 = 14 pixels from the top.
  c.baseline =
      static_cast<int>(std::round(0.5f * (c.cellH - (m.Ascent + m.Descent) * scale) + m.Ascent * scale));
  return c;
}

GridFit gridFit(float w, float h, float scale, int cellW, int cellH) {
  // Leaves a margin of 6 units at the sides and 4 above and below. A width of 800 at scale 1 with
  // 8-pixel cells gives (800 - 12) / 8 = 98 columns; a box smaller than its margins still gets one
  // column and one row.
  GridFit g;
  g.ox = static_cast<int>(std::round(6 * scale));
  g.oy = static_cast<int>(std::round(4 * scale));
  g.cols = std::max((static_cast<int>(std::round(w * scale)) - 2 * g.ox) / std::max(cellW, 1), 1);
  g.rows = std::max((static_cast<int>(std::round(h * scale)) - 2 * g.oy) / std::max(cellH, 1), 1);
  return g;
}

void ViewState::layout(ui::Rect r, float s) {
  // The key is made only when the configured font, the zoomed size or the scale changed since the
  // last paint: comparing them in place costs no allocation, making the key copies the family.
  bool changed;
  fontKey key;
  {
    auto lock = t->uiLock();
    const terminal::Font& cf = t->opts_.Font;
    changed = !(cf.Family == keyedFont.Family && cf.Size == keyedFont.Size && cf.Weight == keyedFont.Weight &&
                cf.Features == keyedFont.Features && cf.LineHeight == keyedFont.LineHeight &&
                cf.Thicken == keyedFont.Thicken && t->fontSize_ == keyedSize && s == keyedScale);
    if (changed) {
      keyedFont = cf;
      keyedSize = t->fontSize_;
      keyedScale = s;
      terminal::Font f = cf;
      // A zoomed size above 0 replaces the configured size in the key, while keyedFont keeps the
      // configured one for the next comparison.
      if (t->fontSize_ > 0) f.Size = t->fontSize_;
      key = f.key(s);
    }
  }
  if ((changed && !(key == font)) || cellW <= 0) {
    // No cell size exists yet although nothing changed: the block above left the key empty, so the
    // current one is used.
    if (!changed) key = font;
    font = key;
    scale = s;
    for (int v = 0; v < 4; ++v) {
      ui::Font& f = fonts[static_cast<size_t>(v)];
      f.Family = key.family;
      f.Size = key.size;
      f.Features = key.features;
      f.Thicken = key.thicken;
      f.Lang.clear();
      f.Italic = (v & 2) != 0;
      // Bit 0 of the variant means bold and bit 1 italic, as buildRow encodes them. Bold adds 300
      // within 700 to 900, so weight 400 becomes 700 and 700 becomes 900.
      f.Weight = (v & 1) != 0 ? std::clamp(key.weight + 300, 700, 900) : key.weight;
    }
    ui::FontMetrics m = fonts[0].Metrics();
    std::string ascii;
    for (char c = ' '; c <= '~'; ++c) ascii += c;
    float widest = 0;
    // The widest printable ASCII advance sets the cell width, so a font with uneven advances still
    // fits these characters into their cells.
    for (const ui::Glyph& g : ui::Shape(ascii, fonts[0])) widest = std::max(widest, g.Advance);
    CellMetrics cm = cellMetrics(widest, m, key.lineHeight > 0 ? key.lineHeight : 1, s);
    cellW = cm.cellW;
    cellH = cm.cellH;
    baseline = cm.baseline;
    // Shaped glyphs and row caches were made for the old font and cell size. Emptying the rows
    // also makes paint see a different row count and rebuild everything.
    shaped.clear();
    lines.clear();
  }
  GridFit g = gridFit(r.W, r.H, s, cellW, cellH);
  ox = g.ox;
  oy = g.oy;
  cols = g.cols;
  rows = g.rows;
}

// ---- the paint pass ----

void ViewState::paint(ui::Painter& p, ui::Rect r) {
  t->painting();
  // layout takes the same lock for a moment, so it runs before the lock is taken here; it also
  // sets the grid size that resize passes on.
  layout(r, p.Scale());
  auto lock = t->uiLock();
  if (!t->term_ || !t->rs_) {
    lock.unlock();
    if (!t->opts_.Transparent && theme != nullptr) p.Fill(r, theme->Background, 0);
    return;
  }
  t->resize(Terminal::gridSize{cols, rows, cellW, cellH}, lock);
  // resize is handed the lock, so the terminal and its render state are tested again instead of
  // being assumed to outlast the call.
  if (!t->term_ || !t->rs_) return;
  if (ticking && gesture) autoscroll();
  // A hold kept more than 1 s ends. Switching the mode off reports the end of the hold through
  // the library's callback, which takes the render lock: do it before taking that lock here.
  bool expired;
  {
    std::lock_guard hold(t->rmu_);
    expired = t->held_ && t->clock_->Monotonic() - t->heldSince_ > kHoldLimit;
  }
  if (expired) t->term_->SetMode(vt::kModeSyncOutput, false);
  // Held until paint returns, because building and drawing rows read the render state.
  std::unique_lock rlock(t->rmu_);
  if (expired) t->held_ = false;
  bool held = t->held_;
  vt::RenderState& rs = *t->rs_;
  bool updated = false;
  // During a hold the snapshot is not refreshed, so the rows last taken over stay on screen.
  if (!held) updated = rs.BeginUpdate(*t->term_).has_value();
  scrollbar = t->term_->GetScrollbar();
  // The live terminal is not read past this point, so this lock can go early; the rest works from
  // the render state under the other lock.
  lock.unlock();
  if (updated) (void)rs.EndUpdate();

  vt::Colors c = rs.GetColors();
  cursor = rs.Cursor();
  // Dirty state 2 asks for a full rebuild, and so does any colour change, even when no cell was
  // touched.
  bool all = rs.Dirty() == 2 || !sameColors(c, colors);
  if (all) colors = c;
  auto [ncols, nrows] = rs.Size();
  if (static_cast<size_t>(nrows) != lines.size()) {
    lines.assign(static_cast<size_t>(std::max(nrows, 0)), RowCache{});
    all = true;
  }
  rs.Rows();
  // NextRow advances for rows that are not rebuilt too, which keeps the index and the render
  // state's current row in step.
  for (size_t i = 0; i < lines.size() && rs.NextRow(); ++i) {
    if (all || !lines[i].ok || rs.RowDirty()) buildRow(lines[i], rs, ncols);
  }
  // Comes after the loop, which still reads the dirty marks.
  rs.Clean();
  draw(p, r);
}

// ---- row build ----

void ViewState::buildRow(RowCache& row, vt::RenderState& rs, int ncols) {
  ++rowsBuilt;
  row.ok = true;
  // The counter grows with each build, so a rebuilt row gets a version it did not have before and
  // its recorded drawing no longer matches in draw.
  row.version = rowsBuilt;
  row.bgs.clear();
  // Spare runs: the rebuilt row's glyph runs keep their vectors' storage for the runs built next.
  for (RowCache::Run& r : row.runs) spareRuns.push_back(std::move(r));
  row.runs.clear();
  row.decos.clear();
  row.boxes.clear();
  row.wide.clear();
  const std::vector<vt::Cell>& cells = rs.RowCells();
  auto [sa, sb, has] = rs.RowSelection();
  row.sel = has;
  row.selA = sa;
  row.selB = sb;

  ui::Color defFg = toColor(colors.Foreground), defBg = toColor(colors.Background);
  // Kind 1 is an index into the current palette, kind 2 a direct colour, and anything else the
  // default. `set` is written only in the first two cases, which lets hasBg and hasUl tell
  // explicit colours from defaults.
  auto colorOf = [&](const vt::Color& c, ui::Color dflt, bool* set) {
    if (c.Kind == 1) {
      if (set) *set = true;
      return toColor(colors.Palette[c.Index]);
    }
    if (c.Kind == 2) {
      if (set) *set = true;
      return toColor(c.Rgb);
    }
    return dflt;
  };
  Resolved dflt;
  dflt.fg = defFg;
  dflt.bg = defBg;
  dflt.ul = defFg;
  styles.clear();
  // Styles resolve once per id and row; cells point at the resolved record, and a run of cells
  // of one style (the common case) skips even the list search.
  uint16_t lastId = 0;
  const Resolved* last = &dflt;
  auto resolve = [&](uint16_t id, int col) -> const Resolved* {
    if (id == 0) return &dflt;
    if (id == lastId) return last;
    for (auto& [sid, res] : styles) {
      if (sid == id) {
        lastId = id;
        return last = &res;
      }
    }
    vt::Style st = rs.CellStyle(col);
    Resolved res;
    res.fg = colorOf(st.FG, defFg, nullptr);
    res.bg = colorOf(st.BG, defBg, &res.hasBg);
    res.ul = colorOf(st.UnderlineColor, defFg, &res.hasUl);
    // After the swap the background is the text colour, so it counts as set even when both were
    // defaults. Swapping before the faint step means that faintness applies to the colour the text
    // ends up with.
    if (st.Inverse) {
      std::swap(res.fg, res.bg);
      res.hasBg = true;
    }
    if (st.Faint) {
      // Halves the opacity: 255 becomes 128.
      res.fg.A =
          static_cast<uint8_t>(std::clamp(std::round(255.0f * (res.fg.A / 255.0f * 0.5f)), 0.0f, 255.0f));
    }
    res.variant = static_cast<uint8_t>((st.Bold ? 1 : 0) | (st.Italic ? 2 : 0));
    res.invisible = st.Invisible;
    res.underline = st.Underline;
    res.strike = st.Strikethrough;
    res.overline = st.Overline;
    styles.emplace_back(id, res);
    lastId = id;
    // Growing the list may move it: `last` always points into its current storage.
    return last = &styles.back().second;
  };
  // Extends the last decoration when this cell continues it. Cells with an underline in columns 3
  // and 4 give one entry from 3 to 5; the end column is exclusive.
  auto addDeco = [&](int col, int w, int kind, ui::Color c) {
    if (!row.decos.empty()) {
      RowCache::Deco& d = row.decos.back();
      if (d.x1 == col && d.kind == kind && sameRGBA(d.c, c)) {
        d.x1 = col + w;
        return;
      }
    }
    row.decos.push_back({col, col + w, kind, c});
  };

  runText.clear();
  runCols.clear();
  runWidths.clear();
  uint8_t runVariant = 0;
  ui::Color runColor;
  bool open = false;
  auto flush = [&] {
    if (open) shapeRun(row, runText, runCols, runWidths, runVariant, runColor);
    runText.clear();
    runCols.clear();
    runWidths.clear();
    open = false;
  };
  int n = std::min(static_cast<int>(cells.size()), ncols);
  for (int col = 0; col < n; ++col) {
    const vt::Cell& cell = cells[static_cast<size_t>(col)];
    // Cells with Wide 2 or 3 are passed over, and a cell with Wide 1 counts as two columns, so its
    // background and decorations also cover the column after it.
    if (cell.Wide == 2 || cell.Wide == 3) continue;
    int w = cell.Wide == 1 ? 2 : 1;
    if (w == 2) row.wide.push_back(static_cast<uint16_t>(col));
    const Resolved& res = *resolve(cell.Style, col);
    ui::Color bg = res.bg;
    bool hasBg = res.hasBg;
    // A background stored in the cell itself overrides the one from its style; for a palette entry
    // the R field holds the index.
    if (cell.HasBackground) {
      bg = cell.Palette ? toColor(colors.Palette[cell.Background.R]) : toColor(cell.Background);
      hasBg = true;
    }
    // draw fills the whole box with the default background, or leaves it transparent, so spans of
    // that colour are not recorded.
    if (hasBg && !sameRGBA(bg, defBg)) {
      if (!row.bgs.empty() && row.bgs.back().x1 == col && sameRGBA(row.bgs.back().c, bg)) {
        row.bgs.back().x1 = col + w;
      } else {
        row.bgs.push_back({col, col + w, bg});
      }
    }
    if (res.underline != 0) addDeco(col, w, static_cast<int>(res.underline), res.ulColor());
    // Kinds 10 and 11 stand for strikethrough and overline, beside the underline styles that share
    // the same field.
    if (res.strike) addDeco(col, w, 10, res.fg);
    if (res.overline) addDeco(col, w, 11, res.fg);
    char32_t cp = cell.Codepoint;
    // Invisible text becomes a space only here, after its background and decorations have been
    // recorded.
    if (cp == 0 || res.invisible) cp = ' ';
    if (cp != ' ' && drawn(cp)) {
      row.boxes.push_back({col, cp, res.fg});
      // The space takes the place of the drawn character, so the columns of the text around it
      // stay right.
      cp = ' ';
    }
    bool space = cp == ' ';
    // Spaces do not end a run, since they show no colour: "ls  -l" in one colour is shaped in one
    // piece, and a word in another colour starts a new run at its first letter.
    if (open && !space && (res.variant != runVariant || !sameRGBA(res.fg, runColor))) flush();
    if (!open) {
      if (space) {
        continue;  // a run starts at its first visible character
      }
      open = true;
      runVariant = res.variant;
      runColor = res.fg;
    }
    if (cell.Grapheme && !space) {
      cluster.clear();
      rs.CellGraphemes(col, cluster);
      if (cluster.empty()) cluster.push_back(cp);
      for (size_t i = 0; i < cluster.size(); ++i) {
        runText.push_back(cluster[i]);
        runCols.push_back(static_cast<uint16_t>(col));
        // Code points of one cluster share a column, and only the first carries the width: a
        // letter with a combining accent gives 1 and 0, so the sum in place stays one cell.
        runWidths.push_back(i == 0 ? static_cast<uint8_t>(w) : 0);
      }
    } else {
      runText.push_back(cp);
      runCols.push_back(static_cast<uint16_t>(col));
      runWidths.push_back(static_cast<uint8_t>(w));
    }
  }
  // The last run has no following cell to end it.
  flush();
}

// ---- shaping ----

ShapeCache::Entry& ViewState::shape(std::u32string_view text, uint8_t variant, float factor) {
  // The key (variant, factor, UTF-8 text) is built in storage kept between calls.
  shapeKey.clear();
  // One byte of variant and the bytes of the factor precede the text. The factor belongs to the
  // key because squeezed text is shaped at a smaller size and needs its own entry.
  shapeKey += static_cast<char>(variant);
  char f[sizeof factor];
  std::memcpy(f, &factor, sizeof factor);
  shapeKey.append(f, sizeof f);
  for (char32_t c : text) base::AppendRune(shapeKey, c);
  if (ShapeCache::Entry* hit = shaped.lookup(shapeKey)) return *hit;
  ui::Font face = fonts[variant & 3];
  face.Size = face.Size * factor;
  std::string key = shapeKey;
  // Cuts the prefix off again, so only the text is shaped.
  return shaped.put(key, ui::Shape(std::string_view(key).substr(1 + sizeof factor), face));
}

// Takes the glyphs from shape, lets place fit them to their cells and caches the result relative
// to the run's first column. The same text elsewhere on the screen then needs only an offset, and
// the colour stays with the row's run instead of the cache.
void ViewState::shapeRun(RowCache& row, const std::u32string& text0, const std::vector<uint16_t>& cols0,
                         const std::vector<uint8_t>& widths0, uint8_t variant, ui::Color c) {
  size_t len = text0.size();
  while (len > 0 && text0[len - 1] == ' ') --len;
  // Trailing spaces are cut first, so a word shares one cache entry whatever number of blanks
  // follows it.
  if (len == 0) return;
  std::u32string_view text(text0.data(), len);
  ShapeCache::Entry* e = &shape(text, variant, 1);
  // Cell widths are not part of the cache key, so a placed entry is reused only if it was laid out
  // with the same widths.
  bool same = e->isPlaced && e->widths.size() == len &&
              std::equal(e->widths.begin(), e->widths.end(), widths0.begin());
  if (!same) {
    // Laying out may shape squeezed clusters, which can evict entries: find this one again after.
    std::string key = shapeKey;
    std::vector<ui::Glyph> glyphs, placed;
    if (e->isPlaced) {
      // Placed with other cell widths, its shaped glyphs already gone: shape the text again.
      ui::Font face = fonts[variant & 3];
      glyphs = ui::Shape(std::string_view(key).substr(1 + sizeof(float)), face);
    } else {
      glyphs = std::move(e->glyphs);
    }
    std::vector<uint16_t> placedCols;
    place(glyphs, text, cols0, widths0, variant, placed, placedCols);
    e = shaped.lookup(key);
    // The entry may have been evicted meanwhile; an empty one is enough, since its placed form is
    // filled in below.
    if (e == nullptr) e = &shaped.put(key, {});
    // Placed runs replace their shaped glyphs: a run is drawn only through its placed form, and
    // keeping both would double the cache's memory.
    e->glyphs = {};
    e->widths.assign(widths0.begin(), widths0.begin() + static_cast<long>(len));
    e->faces.clear();
    e->placed.clear();
    e->placed.reserve(placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
      const ui::Glyph& g = placed[i];
      size_t face = 0;
      while (face < e->faces.size() && e->faces[face] != g.font) ++face;
      if (face == e->faces.size()) {
        if (face > 255) continue;  // more faces than a run can name: the glyph is left out
        e->faces.push_back(g.font);
      }
      // The face is stored as an index into the entry's own list, and the column relative to the
      // run. Values are clamped to the narrow fields that keep a placed glyph small.
      e->placed.push_back(ShapeCache::PlacedGlyph{
          g.X, g.Advance, g.id, static_cast<uint16_t>(std::clamp(g.Cluster, 0, 0xFFFF)), placedCols[i],
          static_cast<uint8_t>(std::clamp(g.Runes, 0, 0xFF)), static_cast<uint8_t>(face),
          static_cast<uint8_t>((g.thick ? ShapeCache::kThick : 0) | (g.flat ? ShapeCache::kFlat : 0))});
    }
    e->faces.shrink_to_fit();
    e->isPlaced = true;
  }
  RowCache::Run run;
  // Takes over the vectors of a dropped run; clearing them keeps their storage, so most rebuilds
  // need little new memory.
  if (!spareRuns.empty()) {
    run = std::move(spareRuns.back());
    spareRuns.pop_back();
    run.glyphs.clear();
    run.cols.clear();
  }
  run.c = c;
  uint16_t col0 = cols0[0];
  // Column 10 with 9-pixel cells at scale 1.5 starts at 10 * 9 / 1.5 = 60 layout units.
  float x0 = static_cast<float>(col0) * static_cast<float>(cellW) / scale;
  run.glyphs.reserve(e->placed.size());
  run.cols.reserve(e->placed.size());
  for (const ShapeCache::PlacedGlyph& pg : e->placed) {
    ui::Glyph& g = run.glyphs.emplace_back();
    g.Cluster = pg.cluster;
    g.Runes = pg.runes;
    g.X = pg.X + x0;
    g.Advance = pg.Advance;
    g.font = e->faces[pg.face];
    g.id = pg.id;
    g.thick = (pg.flags & ShapeCache::kThick) != 0;
    g.flat = (pg.flags & ShapeCache::kFlat) != 0;
    run.cols.push_back(static_cast<uint16_t>(col0 + pg.col));
  }
  if (!run.glyphs.empty()) {
    row.runs.push_back(std::move(run));
  } else {
    // A run without glyphs gives its storage back instead of adding an empty run to the row.
    spareRuns.push_back(std::move(run));
  }
}

// Splits the glyphs into groups that start in the same column, shrinks a group that is too wide
// for its cells, centres it and moves it to its column. Without this, the font's own advances
// would let the text drift off the grid.
void ViewState::place(const std::vector<ui::Glyph>& glyphs, std::u32string_view text,
                      const std::vector<uint16_t>& cols0, const std::vector<uint8_t>& widths0,
                      uint8_t variant, std::vector<ui::Glyph>& placed, std::vector<uint16_t>& placedCols) {
  ++runsPlaced;
  size_t len = text.size();
  // A glyph's cluster is the rune offset of its cluster's first code point in the shaped text
  // (not a byte offset: reading it as one put every glyph after a non-ASCII character in the
  // wrong cell group, and a squeezed group could drop them).
  auto cpOf = [&](int cluster) { return std::clamp(cluster, 0, static_cast<int>(len) - 1); };
  float cw = static_cast<float>(cellW) / scale;
  uint16_t col0 = cols0[0];
  size_t i = 0;
  while (i < glyphs.size()) {
    int first = cpOf(glyphs[i].Cluster);
    size_t j = i;
    float left = glyphs[i].X, right = glyphs[i].X + glyphs[i].Advance;
    int last = first;
    while (j < glyphs.size() &&
           cols0[static_cast<size_t>(cpOf(glyphs[j].Cluster))] == cols0[static_cast<size_t>(first)]) {
      const ui::Glyph& g = glyphs[j];
      left = std::min(left, g.X);
      right = std::max(right, g.X + g.Advance);
      // A glyph can stand for several code points: a ligature for "->" covers two, so the group
      // reaches the second one and gets the width of both cells.
      last = std::max(last, cpOf(g.Cluster) + std::max(g.Runes, 1) - 1);
      ++j;
    }
    last = std::clamp(last, first, static_cast<int>(len) - 1);
    int cells = 0;
    for (int k = first; k <= last; ++k) cells += widths0[static_cast<size_t>(k)];
    float span = static_cast<float>(std::max(cells, 1)) * cw;
    std::span<const ui::Glyph> group(glyphs.data() + i, j - i);
    std::vector<ui::Glyph> again;
    // With 8-unit cells a group 10 wide is shaped again at 0.8; one 20 wide would need 0.4, is
    // held at 0.5 and still overhangs. The first test also avoids a division by zero.
    if (right > left && span / (right - left) < 0.95f) {
      float factor = std::max(span / (right - left), 0.5f);
      // Copied, because a later put may evict the entry. The factor is below 0.95 here, so this is
      // not an entry shapeRun has placed and emptied, as those have factor 1.
      again = shape(text.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1)), variant,
                    factor)
                  .glyphs;
      if (!again.empty()) {
        group = again;
        left = group[0].X;
        right = group[0].X + group[0].Advance;
        for (const ui::Glyph& g : group) {
          left = std::min(left, g.X);
          right = std::max(right, g.X + g.Advance);
        }
      }
    }
    float offset = (span - (right - left)) / 2;
    // A shift below half a device pixel is dropped: at scale 1 a glyph 7.4 wide in an 8-unit cell
    // stays at the cell's edge, while one 6 wide moves by 1.
    if (std::abs(offset) < 0.5f / scale) offset = 0;
    uint16_t col = cols0[static_cast<size_t>(first)];
    for (ui::Glyph g : group) {
      g.X = g.X - left + offset + static_cast<float>(col - col0) * cw;
      placed.push_back(g);
      placedCols.push_back(static_cast<uint16_t>(col - col0));
    }
    i = j;
  }
}

// ---- drawing ----

ViewState::CursorRect ViewState::cursorRect(float x, float y) {
  CursorRect out;
  // `show` is still false here, so an input-method text in progress hides the cursor it is drawn
  // over.
  if (!cursor.InView || !cursor.Visible || !preedit.empty()) return out;
  if (focused && cursor.Blinking) {
    auto phase = std::chrono::duration_cast<std::chrono::nanoseconds>(now - blinkStart) % kBlinkPeriod;
    // The remainder keeps the sign of the dividend, so a time before blinkStart is moved into the
    // period: -100 ms becomes 1100 ms, which is hidden.
    if (phase.count() < 0) phase += kBlinkPeriod;
    if (phase >= kBlinkOn) return out;
  }
  out.show = true;
  ui::Color defFg = toColor(colors.Foreground), defBg = toColor(colors.Background);
  // A cursor colour from the terminal goes before the theme's, and the theme's before the text
  // colour.
  if (colors.HasCursor) {
    out.c = toColor(colors.Cursor);
  } else if (theme != nullptr && theme->Cursor.A > 0) {
    out.c = theme->Cursor;
  } else {
    out.c = defFg;
  }
  out.text = theme != nullptr && theme->CursorText.A > 0 ? theme->CursorText : defBg;
  int col = cursor.X;
  // On the second half of a wide character the cursor steps back to the first, which is the column
  // buildRow recorded as wide.
  if (cursor.WideTail && col > 0) --col;
  int width = 1;
  if (cursor.Y >= 0 && static_cast<size_t>(cursor.Y) < lines.size()) {
    const auto& w = lines[static_cast<size_t>(cursor.Y)].wide;
    if (std::find(w.begin(), w.end(), static_cast<uint16_t>(col)) != w.end()) width = 2;
  }
  float cw = cellW / scale, ch = cellH / scale;
  float cx = x + col * cw, cy = y + cursor.Y * ch;
  switch (cursor.Style) {
    case vt::kCursorBar:
      // The thickness is a whole number of device pixels: 2 at scale 1, and 3 at scale 2, which is
      // 1.5 layout units.
      out.r = {cx, cy, std::max(std::round(1.5f * scale), 1.0f) / scale, ch};
      break;
    case vt::kCursorUnderline: {
      float h = std::max(std::round(1.5f * scale), 1.0f) / scale;
      out.r = {cx, cy + ch - h, cw * width, h};
      break;
    }
    default:
      out.block = true;
      out.r = {cx, cy, cw * width, ch};
  }
  return out;
}

void ViewState::draw(ui::Painter& p, ui::Rect r) {
  // Snaps the origin to whole device pixels, so cell edges fall on pixel borders. For r.X = 10.3,
  // scale 1.5 and ox = 9 this gives (9 + 15) / 1.5 = 16.
  float x = (ox + std::round(r.X * scale)) / scale;
  float y = (oy + std::round(r.Y * scale)) / scale;
  float cw = cellW / scale, ch = cellH / scale;
  ui::Color defFg = toColor(colors.Foreground), defBg = toColor(colors.Background);
  if (!t->opts_.Transparent) p.Fill(r, defBg, 0);
  ui::Color selColor = theme != nullptr && theme->Selection.A > 0
                           ? theme->Selection
                           : ui::Color{defFg.R, defFg.G, defFg.B, 77, {}};
  // Backgrounds and selections of all rows come before any text, so a glyph reaching into the next
  // row is not painted over.
  for (size_t i = 0; i < lines.size(); ++i) {
    const RowCache& row = lines[i];
    float top = y + static_cast<float>(i) * ch;
    for (const RowCache::Bg& b : row.bgs) p.Fill({x + b.x0 * cw, top, (b.x1 - b.x0) * cw, ch}, b.c, 0);
    // selB is inclusive: a selection from 3 to 5 covers three columns.
    if (row.sel) p.Fill({x + row.selA * cw, top, (row.selB - row.selA + 1) * cw, ch}, selColor, 0);
  }
  CursorRect cur = cursorRect(x, y);
  // A focused block lies beneath the text; the other cursor shapes are drawn after it.
  if (cur.show && cur.block && focused) p.Fill(cur.r, cur.c, 0);
  bool selText = theme != nullptr && theme->SelectionText.A > 0;
  // A row's text is appended from its record while the row was not rebuilt and what its drawing
  // reads besides the row is the same: its place, the element's box (the selection's clips), the
  // selection text colour and the font size (decorations).
  uint64_t shared = base::HashMix(floatBits(x, y), floatBits(r.X, r.Y));
  shared = base::HashMix(shared, floatBits(r.W, r.H));
  shared = base::HashMix(shared, floatBits(font.size, scale));
  shared = base::HashMix(shared, static_cast<uint64_t>(cellW) << 40 | static_cast<uint64_t>(cellH) << 20 |
                                     static_cast<uint64_t>(baseline));
  if (selText) {
    const ui::Color& c = theme->SelectionText;
    // The bit above the colour marks that one is set, so the key differs from that of a theme
    // without a selection text colour.
    shared =
        base::HashMix(shared, 1ull << 32 | static_cast<uint64_t>(c.R) << 24 |
                                  static_cast<uint64_t>(c.G) << 16 | static_cast<uint64_t>(c.B) << 8 | c.A);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    RowCache& row = lines[i];
    float top = y + static_cast<float>(i) * ch;
    bool split = row.sel && selText;
    uint64_t key = base::HashMix(base::HashMix(shared, row.version), i);
    if (split)
      key = base::HashMix(key, static_cast<uint64_t>(row.selA) << 32 | static_cast<uint32_t>(row.selB));
    p.Recorded(row.drawn, key, [&] {
      ++rowsDrawn;
      if (split) {
        // The row is drawn three times, clipped to the parts before, inside and after the
        // selection, so a glyph across the border changes colour exactly there.
        float a = x + row.selA * cw, b = x + (row.selB + 1) * cw;
        p.Clip({r.X, r.Y, a - r.X, r.H}, 0, [&] { drawText(p, row, x, top, nullptr); });
        p.Clip({a, r.Y, b - a, r.H}, 0, [&] { drawText(p, row, x, top, &theme->SelectionText); });
        p.Clip({b, r.Y, r.X + r.W - b, r.H}, 0, [&] { drawText(p, row, x, top, nullptr); });
      } else {
        drawText(p, row, x, top, nullptr);
      }
    });
  }
  if (cur.show) {
    if (!cur.block) {
      p.Fill(cur.r, cur.c, 0);
    } else if (!focused) {
      // Without focus the block is an outline one device pixel wide.
      p.Stroke(cur.r, cur.c, 0, 1 / scale);
    } else if (cursor.Y >= 0 && static_cast<size_t>(cursor.Y) < lines.size()) {
      // Draws the cursor's whole row again in the cursor text colour, clipped to the block, so
      // only the character beneath it changes.
      p.Clip(cur.r, 0,
             [&] { drawText(p, lines[static_cast<size_t>(cursor.Y)], x, y + cursor.Y * ch, &cur.text); });
    }
  }
  if (focused && !preedit.empty()) drawPreedit(p, x, y);
  drawScrollbar(p, r);
}

void ViewState::drawText(ui::Painter& p, const RowCache& row, float x, float y, const ui::Color* over) {
  float cw = cellW / scale, ch = cellH / scale, base = baseline / scale;
  for (const RowCache::Run& run : row.runs) p.Glyphs(run.glyphs, x, y + base, over ? *over : run.c);
  for (const RowCache::BoxCell& b : row.boxes)
    drawBox(p, b.r, x + b.x * cw, y, cw, ch, scale, over ? *over : b.c);
  // Copied by value, so that the override colour does not end up in the cached row.
  for (RowCache::Deco d : row.decos) {
    if (over) d.c = *over;
    drawDeco(p, x, y, d);
  }
}

void ViewState::drawDeco(ui::Painter& p, float x, float y, const RowCache::Deco& d) {
  float f = font.size, px = f * scale;
  float cw = cellW / scale;
  // Font size 13 at scale 2 is 26 pixels: the line is round(26 / 14) = 2 pixels thick and starts
  // round(26 / 10) = 3 pixels below the baseline.
  float th = std::max(std::round(px / 14), 1.0f) / scale;
  float ul = y + baseline / scale + std::max(std::round(px / 10), 1.0f) / scale;
  float x0 = x + d.x0 * cw, x1 = x + d.x1 * cw;
  // Dots and dashes: one operation for the whole run where the snapped bars repeat.
  auto bars = [&](float len, float every) { p.FillBars(x0, x1, ul, th, every, len, d.c); };
  switch (d.kind) {
    case 2:
      // The two lines leave a gap of one thickness between them.
      p.Fill({x0, ul - th, x1 - x0, th}, d.c, 0);
      p.Fill({x0, ul + th, x1 - x0, th}, d.c, 0);
      break;
    case 3: {
      // Eight segments per cell: three cells give 24 segments and 25 points, with one full wave in
      // each cell.
      int count = static_cast<int>(8 * (d.x1 - d.x0));
      std::vector<ui::Point>& pts = curlyPoints;  // kept between frames: no allocation per frame
      pts.clear();
      for (int i = 0; i <= count; ++i) {
        float px0 = x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(std::max(count, 1));
        pts.push_back({px0, ul + std::sin((px0 - x0) / cw * 2 * static_cast<float>(M_PI)) * 1.5f * th});
      }
      p.StrokePolyline(pts, th, d.c);
      break;
    }
    case 4:
      // Dots and gaps have the same length; the dashes below come twice per cell.
      bars(th, 2 * th);
      break;
    case 5:
      bars(cw / 4, cw / 2);
      break;
    case 10:
      p.Fill({x0, y + baseline / scale - 0.3f * f, x1 - x0, th}, d.c, 0);
      break;
    case 11:
      p.Fill({x0, y, x1 - x0, th}, d.c, 0);
      break;
    default:
      p.Fill({x0, ul, x1 - x0, th}, d.c, 0);
  }
}

void ViewState::drawPreedit(ui::Painter& p, float x, float y) {
  std::vector<ui::Glyph> g = ui::Shape(preedit, fonts[0]);
  float w = 0;
  // The furthest right edge gives the width, which the background fill uses to hide the cells
  // under the pre-edit text.
  for (const ui::Glyph& gl : g) w = std::max(w, gl.X + gl.Advance);
  float cw = cellW / scale, ch = cellH / scale;
  float cx = x + cursor.X * cw, cy = y + cursor.Y * ch;
  ui::Color fg = toColor(colors.Foreground), bg = toColor(colors.Background);
  p.Fill({cx, cy, w, ch}, bg, 0);
  p.Glyphs(g, cx, cy + baseline / scale, fg);
  p.Fill({cx, cy + ch - 1 / scale, w, 1 / scale}, fg, 0);
}

void ViewState::drawScrollbar(ui::Painter& p, ui::Rect r) {
  const vt::Scrollbar& s = scrollbar;
  // The bar appears only while rows lie below the view. Len below Total also keeps the divisor
  // Total - Len above zero.
  if (!(s.Offset + s.Len < s.Total && s.Len < s.Total)) return;
  // For 1000 rows, 50 in view and a height of 400, the thumb would be 20 and is raised to 24. At
  // offset 475 it starts at 475 * 376 / 950 + 2 = 190, and since travel is measured without the
  // thumb it does not run past the end.
  float thumb = std::max(static_cast<float>(s.Len) * r.H / static_cast<float>(s.Total), 24.0f);
  float ty = r.Y + static_cast<float>(s.Offset) * (r.H - thumb) / static_cast<float>(s.Total - s.Len) + 2;
  ui::Color fg = toColor(colors.Foreground, 89);
  p.Fill({r.X + r.W - 7, ty, 4, thumb - 4}, fg, 2);
}

}  // namespace navo::plugins::terminal
