// Cell painting head-less on the software renderer: grid metrics, only dirty rows rebuilt, the
// shaping cache, background, cursor blink on the injected clock, selection band, scroll bar,
// and a view without a library terminal. The pixel checks assume the Linux text engine's
// DejaVu Sans Mono metrics, so the program runs them off Windows only; the painting is portable.
#include <cstring>

#include "fixture.h"
#include "navo/internal/raster/raster.h"
#include "view_fixture.h"

namespace navo::plugins::terminal {
namespace {

using namespace std::chrono_literals;
using testing::ViewWindow;

struct Px {
  int r, g, b;
  bool operator==(const Px&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Px& p) {
  return o << "(" << p.r << "," << p.g << "," << p.b << ")";
}

class Paint : public testing::ViewTest {
 protected:
  std::unique_ptr<ViewWindow> Open(Options o = {}) {
    return ViewTest::Open(std::move(o), std::make_shared<testing::SilentStream>());
  }
  // The last frame rendered in software.
  raster::Image Render(ViewWindow& w) {
    const scene::Scene& s = w.scene();
    raster::Image img = raster::NewImage(s.Width, s.Height);
    raster::Render(&img, s);
    return img;
  }
  static Px At(const raster::Image& img, int x, int y) {
    const uint8_t* p = img.Pix.data() + y * img.Stride + x * 4;
    return Px{p[2], p[1], p[0]};
  }
};

constexpr Px kBg{0x18, 0x18, 0x1b}, kFg{0xf4, 0xf4, 0xf5};

TEST_F(Paint, GridMetricsFollowTheFontAndTheBox) {
  struct Case {
    float w, h, scale;
  } cases[] = {{100, 50, 1}, {400, 300, 1}, {400, 300, 1.5f}, {333, 211, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " @" << c.scale);
    auto w = Open();
    w->w = c.w;
    w->h = c.h;
    w->scale = c.scale;
    w->frame();
    ViewState& v = *w->v;
    ui::Font f = v.fonts[0];
    float widest = 0;
    std::string ascii;
    for (char ch = ' '; ch <= '~'; ++ch) ascii += ch;
    for (const ui::Glyph& g : ui::Shape(ascii, f)) widest = std::max(widest, g.Advance);
    ui::FontMetrics m = f.Metrics();
    EXPECT_EQ(v.cellW, static_cast<int>(std::ceil(widest * c.scale - 0.05f)));
    EXPECT_EQ(v.cellH, static_cast<int>(std::ceil((m.Ascent + m.Descent + m.LineGap) * c.scale - 0.05f)));
    EXPECT_EQ(v.ox, static_cast<int>(std::round(6 * c.scale)));
    EXPECT_EQ(v.oy, static_cast<int>(std::round(4 * c.scale)));
    EXPECT_EQ(v.cols, std::max((static_cast<int>(std::round(c.w * c.scale)) - 2 * v.ox) / v.cellW, 1));
    EXPECT_EQ(v.rows, std::max((static_cast<int>(std::round(c.h * c.scale)) - 2 * v.oy) / v.cellH, 1));
    EXPECT_EQ(term->Size(), std::make_pair(v.cols, v.rows)) << "the terminal follows the element";
    if (c.w == 100 && c.scale == 1 && v.cellW == 8 && v.cellH == 17) {
      EXPECT_EQ(std::make_pair(v.cols, v.rows), std::make_pair(11, 2));
    }
    (void)term->Close();
    term.reset();
  }
}

// A named font that is not installed (the defaults name Consolas) still gives cells one
// monospaced advance wide: the proportional fallback's widest glyph made them twice too wide.
TEST_F(Paint, AMissingFontGivesMonospacedCells) {
  Options o;
  o.Font.Family = "Consolas-not-installed";
  o.Font.Size = 13;
  auto w = Open(std::move(o));
  w->w = 400;
  w->h = 300;
  w->scale = 1;
  w->frame();
  ViewState& v = *w->v;
  ui::Font mono;
  mono.Family = "monospace";
  mono.Size = 13;
  mono.Weight = 400;
  std::vector<ui::Glyph> m = ui::Shape("M", mono);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(v.cellW, static_cast<int>(std::ceil(m[0].Advance - 0.05f)));
  std::vector<ui::Glyph> g = ui::Shape("iW", v.fonts[0]);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_FLOAT_EQ(g[0].Advance, g[1].Advance);
  (void)term->Close();
  term.reset();
}

TEST_F(Paint, OnlyDirtyRowsAreRebuiltAndARepeatedFrameShapesNothing) {
  auto w = Open();
  term->Feed("hello\r\nworld\r\n\x1b[31mred\x1b[0m");
  w->frame();
  ViewState& v = *w->v;
  ASSERT_GT(v.rows, 5);
  uint64_t built = v.rowsBuilt, shapes = v.shaped.shapes;
  w->frame();
  EXPECT_EQ(v.rowsBuilt, built) << "nothing changed";
  EXPECT_EQ(v.shaped.shapes, shapes);
  term->Feed("\x1b[5;1Hnew text");
  w->frame();
  EXPECT_GE(v.rowsBuilt - built, 1u);
  EXPECT_LE(v.rowsBuilt - built, 2u) << "the written row, and at most the cursor's old row";
  EXPECT_EQ(v.shaped.shapes, shapes + 1) << "one new string shaped";
}

// Rows that were not rebuilt are appended from the display list they drew last frame: the pixels
// equal those of every row drawn anew, and a written row is drawn again.
TEST_F(Paint, UnchangedRowsAreAppendedAndPaintAsIfDrawnAnew) {
  auto w = Open();
  w->scale = 1.5f;
  term->Feed(
      "\x1b[1;31mbold red\x1b[0m plain \x1b[4:3mcurly\x1b[0m \x1b[9mstruck\x1b[0m\r\n"
      "\u250c\u2500\u2500\u252c\u2500\u2510 \u6f22\u5b57 \x1b[44;33mblue\x1b[0m\r\n"
      "\x1b[7minverse\x1b[0m \u2591\u2592\u2593 \x1b[53mover\x1b[0m");
  // The second frame draws the curly underline's mask into the atlas's lasting area.
  w->frame();
  w->frame();
  ViewState& v = *w->v;
  auto drawAnew = [&] {
    for (RowCache& r : v.lines) r.drawn.clear();
    w->frame();
    return Render(*w);
  };
  struct Step {
    const char* name;
    std::string feed;
  } steps[] = {{"nothing written", ""},
               {"one row written", "\x1b[2;3H\x1b[32mnew\x1b[0m"},
               {"a row cleared", "\x1b[1;1H\x1b[2K"}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    uint64_t drawn = v.rowsDrawn, built = v.rowsBuilt;
    if (!st.feed.empty()) term->Feed(st.feed);
    w->frame();
    EXPECT_EQ(v.rowsDrawn - drawn, v.rowsBuilt - built) << "only rebuilt rows are drawn";
    if (st.feed.empty()) {
      EXPECT_EQ(v.rowsDrawn, drawn);
    }
    size_t ops = w->scene().Ops.size(), glyphs = w->scene().Glyphs.size();
    raster::Image kept = Render(*w);
    raster::Image fresh = drawAnew();
    EXPECT_EQ(w->scene().Ops.size(), ops);
    EXPECT_EQ(w->scene().Glyphs.size(), glyphs);
    EXPECT_GE(v.rowsDrawn - drawn, v.lines.size());
    EXPECT_TRUE(kept.Pix == fresh.Pix) << "appended rows paint as rows drawn anew";
  }
}

TEST_F(Paint, APlacedRunIsReusedAtAnyColumnWithTheSameGlyphs) {
  auto w = Open();
  // The same text on three rows, the second two columns further right. The "c" after the wide
  // character keeps its glyph and its own cell (clusters are rune offsets, not byte offsets).
  term->Feed("ab\u6f22c\r\n  ab\u6f22c\r\nab\u6f22c");
  w->frame();
  ViewState& v = *w->v;
  ASSERT_EQ(v.lines[0].runs.size(), 1u);
  ASSERT_EQ(v.lines[1].runs.size(), 1u);
  ASSERT_EQ(v.lines[2].runs.size(), 1u);
  const RowCache::Run &a = v.lines[0].runs[0], &b = v.lines[1].runs[0], &c = v.lines[2].runs[0];
  EXPECT_EQ(a.cols, (std::vector<uint16_t>{0, 1, 2, 4}));
  EXPECT_EQ(b.cols, (std::vector<uint16_t>{2, 3, 4, 6}));
  ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
  float cw = v.cellW / v.scale;
  for (size_t i = 0; i < a.glyphs.size(); ++i) {
    EXPECT_EQ(a.glyphs[i].id, b.glyphs[i].id) << i;
    EXPECT_FLOAT_EQ(b.glyphs[i].X, a.glyphs[i].X + 2 * cw) << i;
    EXPECT_FLOAT_EQ(c.glyphs[i].X, a.glyphs[i].X) << i;
  }
  // The CJK glyph is centred over its two cells.
  EXPECT_NEAR(a.glyphs[2].X + a.glyphs[2].Advance / 2, 3 * cw, 1.0f);
  // Laid out once (one text, one set of widths); rebuilding every row lays out nothing.
  uint64_t placed = v.runsPlaced;
  EXPECT_EQ(placed, 1u);
  for (RowCache& r : v.lines) r.ok = false;
  w->frame();
  EXPECT_EQ(v.runsPlaced, placed);
  EXPECT_EQ(v.lines[1].runs[0].cols, b.cols);
}

// Pixels of a wide character from the fallback face (DejaVu Sans Mono has no CJK; the system's
// Noto CJK draws it): its ink reaches well into both of its cells, centred on their common edge,
// between the narrow letters in the cells beside them.
TEST_F(Paint, ACJKGlyphInksBothOfItsCellsCentred) {
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(::testing::Message() << "scale " << scale);
    auto w = Open();
    w->scale = scale;
    w->frame();
    term->Feed("\x1b[2;1Ha\u6f22b");
    w->frame();
    ViewState& v = *w->v;
    ASSERT_EQ(v.lines[1].runs.size(), 1u);
    const std::vector<ui::Glyph>& glyphs = v.lines[1].runs[0].glyphs;
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_NE(glyphs[1].id, 0u) << "the fallback face has the character";
    EXPECT_NE(glyphs[1].font, glyphs[0].font) << "drawn from another face than the Latin letters";
    raster::Image img = Render(*w);
    // The ink's columns in each cell of the row: [first, last], or none.
    int top = v.oy + v.cellH, bottom = top + v.cellH;
    auto ink = [&](int x0, int x1) {
      std::pair<int, int> span{-1, -1};
      for (int x = x0; x < x1; ++x) {
        for (int y = top; y < bottom; ++y) {
          if (At(img, x, y) == kBg) continue;
          if (span.first < 0) span.first = x;
          span.second = x;
          break;
        }
      }
      return span;
    };
    auto cell = [&](int c) { return v.ox + c * v.cellW; };
    auto a = ink(cell(0), cell(1)), wide = ink(cell(1), cell(3)), b = ink(cell(3), cell(4));
    EXPECT_GE(a.first, 0) << "a";
    EXPECT_GE(b.first, 0) << "b";
    ASSERT_GE(wide.first, 0);
    EXPECT_LT(wide.first, cell(2) - v.cellW / 2) << "ink well into the first cell";
    EXPECT_GE(wide.second, cell(2) + v.cellW / 2) << "and well into the second";
    EXPECT_NEAR((wide.first + wide.second + 1) / 2.0, cell(2), 1.5 * scale) << "centred on their common edge";
  }
}

// Faint text is the same colour at half its alpha: letters of one colour, plain and faint in
// turn on one row, paint exactly as each does alone (the renderer's per-colour tables tell the
// two apart).
TEST_F(Paint, FaintAndPlainLettersOfOneColourPaintAsEachAlone) {
  auto w = Open();
  w->scale = 2;
  ViewState* v = nullptr;
  auto paint = [&](const std::string& line) {
    term->Feed("\x1b[2J\x1b[1;1H" + line + "\x1b[0m\x1b[8;1H");
    w->frame();
    v = w->v;
    return Render(*w);
  };
  raster::Image mixed = paint("\x1b[31ma\x1b[2ma\x1b[22ma\x1b[2ma\x1b[22mb\x1b[2mb");
  raster::Image plain = paint("\x1b[31ma a b");
  raster::Image faint = paint("\x1b[2;31m a a b");
  ASSERT_NE(v, nullptr);
  auto cellDiffers = [&](const raster::Image& a, const raster::Image& b, int col) {
    int diff = 0;
    for (int y = v->oy; y < v->oy + v->cellH; ++y) {
      for (int x = v->ox + col * v->cellW; x < v->ox + (col + 1) * v->cellW; ++x)
        diff += !(At(a, x, y) == At(b, x, y));
    }
    return diff;
  };
  for (int col : {0, 2, 4}) EXPECT_EQ(cellDiffers(mixed, plain, col), 0) << "plain letter in column " << col;
  for (int col : {1, 3, 5}) EXPECT_EQ(cellDiffers(mixed, faint, col), 0) << "faint letter in column " << col;
  raster::Image plainAt1 = paint("\x1b[31m a");
  EXPECT_GT(cellDiffers(faint, plainAt1, 1), 0) << "faint and plain differ at all";
}

TEST_F(Paint, TheShapingCacheEvictsTheLeastRecentlyUsed) {
  ShapeCache c(4096);
  for (int i = 0; i < 4096; ++i) c.put("s" + std::to_string(i), {});
  ASSERT_EQ(c.size(), 4096u);
  ASSERT_NE(c.find("s1"), nullptr);  // s1 becomes the most recent; s0 is the oldest
  c.put("s4096", {});
  EXPECT_EQ(c.size(), 4096u);
  EXPECT_EQ(c.find("s0"), nullptr);
  EXPECT_NE(c.find("s1"), nullptr);
  EXPECT_NE(c.find("s4096"), nullptr);
  c.put("s4097", {});
  EXPECT_EQ(c.find("s2"), nullptr);
}

// Output asks the window for a frame once until the view paints: a flood of chunks between two
// frames is one ask, and the first output after a paint asks again.
TEST_F(Paint, OutputAsksForOneFrameUntilTheViewPaints) {
  auto w = Open();
  w->frame();
  int asked = w->host.frames;
  for (int i = 0; i < 20; ++i) term->Feed("chunk " + std::to_string(i) + "\r\n");
  EXPECT_EQ(w->host.frames - asked, 1) << "twenty chunks, one frame asked for";
  w->frame();
  EXPECT_NE(term->Text().find("chunk 19"), std::string::npos);
  asked = w->host.frames;
  term->Feed("after");
  term->Feed(" the frame");
  EXPECT_EQ(w->host.frames - asked, 1) << "asked again once painted";
  w->frame();
  raster::Image img = Render(*w);
  ViewState& v = *w->v;
  bool inked = false;
  int row = v.oy + v.cursor.Y * v.cellH;  // the cursor stays on the line just written
  for (int x = v.ox; x < v.ox + 5 * v.cellW && !inked; ++x) {
    for (int y = row; y < row + v.cellH && !inked; ++y) inked = At(img, x, y) != kBg;
  }
  ASSERT_NE(term->Text().find("after the frame"), std::string::npos) << term->Text();
  EXPECT_TRUE(inked) << "the frame shows the output";
}

TEST_F(Paint, BackgroundCursorBlinkAndKeyRestart) {
  auto w = Open();
  w->frame();
  ViewState& v = *w->v;
  ASSERT_TRUE(v.cursor.Blinking);
  raster::Image img = Render(*w);
  int cx = v.ox + v.cellW / 2, cy = v.oy + v.cellH / 2;
  EXPECT_EQ(At(img, v.ox + 3 * v.cellW, v.oy + 3 * v.cellH), kBg);
  EXPECT_EQ(At(img, cx, cy), kFg) << "a block cursor in the default foreground";
  w->clock.Advance(650ms);
  w->frame();
  EXPECT_EQ(At(Render(*w), cx, cy), kBg) << "hidden from 600 ms";
  w->clock.Advance(600ms);
  w->frame();
  EXPECT_EQ(At(Render(*w), cx, cy), kFg) << "visible again from 1,200 ms";
  w->clock.Advance(700ms);
  w->frame();
  EXPECT_EQ(At(Render(*w), cx, cy), kBg);
  w->keyDown(ui::Modifiers::kNone, ui::Key::kEnter);
  w->frame();
  EXPECT_EQ(At(Render(*w), cx, cy), kFg) << "a key restarts the blink";
  // Unfocused: an outline, not a filled block, and no blinking.
  w->blur();
  w->clock.Advance(700ms);
  w->frame();
  img = Render(*w);
  EXPECT_EQ(At(img, cx, cy), kBg);
  EXPECT_EQ(At(img, v.ox, cy), kFg) << "the outline's left edge";
}

TEST_F(Paint, SelectionBandInTheThemeColourOrTheForegroundAt77) {
  struct Case {
    const char* name;
    ui::Color selection;
    Px want;
  } cases[] = {
      {"theme colour", ui::Color{200, 0, 0, 255, {}}, {200, 0, 0}},
      {"default foreground at alpha 77",
       ui::Color{},
       {0x18 + (0xf4 - 0x18) * 77 / 255, 0x18 + (0xf4 - 0x18) * 77 / 255, 0x1b + (0xf5 - 0x1b) * 77 / 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    Theme th = DarkTheme();
    th.Selection = c.selection;
    o.Theme = th;
    o.DarkTheme = th;
    auto w = Open(o);
    term->Feed("ab");
    w->frame();
    w->v->selectAll();
    w->frame();
    ViewState& v = *w->v;
    ASSERT_TRUE(v.lines[0].sel);
    Px got = At(Render(*w), v.ox + v.cellW * 1 + 1, v.oy + 2);
    EXPECT_NEAR(got.r, c.want.r, 2);
    EXPECT_NEAR(got.g, c.want.g, 2);
    EXPECT_NEAR(got.b, c.want.b, 2);
    (void)term->Close();
    term.reset();
  }
}

TEST_F(Paint, TheScrollBarShowsOnlyWhileScrolledBack) {
  auto w = Open();
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\r\n";
  term->Feed(lines);
  w->frame();
  int x = static_cast<int>(w->w) - 7 + 2;  // inside the 4-unit thumb at scale 1
  auto column = [&](const raster::Image& img) {
    int lit = 0;
    for (int y = 0; y < static_cast<int>(w->h); ++y) lit += At(img, x, y) == kBg ? 0 : 1;
    return lit;
  };
  EXPECT_EQ(column(Render(*w)), 0) << "at the bottom: no bar";
  ASSERT_TRUE(w->v->scrollBack(ActionPageUp));
  w->frame();
  raster::Image img = Render(*w);
  EXPECT_GE(column(img), 20) << "a thumb of at least 24 units less 4";
  // Four units wide from 7 units left of the right edge, the default foreground at alpha 89.
  int lit = -1;
  for (int y = 0; y < static_cast<int>(w->h) && lit < 0; ++y) lit = At(img, x, y) == kBg ? -1 : y;
  ASSERT_GE(lit, 0);
  Px thumb = At(img, x, lit + 4);
  EXPECT_NEAR(thumb.r, 0x18 + (0xf4 - 0x18) * 89 / 255, 2);
  EXPECT_NEAR(thumb.b, 0x1b + (0xf5 - 0x1b) * 89 / 255, 2);
  EXPECT_EQ(At(img, static_cast<int>(w->w) - 7, lit + 4), thumb);
  EXPECT_EQ(At(img, static_cast<int>(w->w) - 4, lit + 4), thumb);
  EXPECT_EQ(At(img, static_cast<int>(w->w) - 8, lit + 4), kBg);
  EXPECT_EQ(At(img, static_cast<int>(w->w) - 3, lit + 4), kBg);
  ASSERT_TRUE(w->v->scrollBack(ActionScrollBottom));
  w->frame();
  EXPECT_EQ(column(Render(*w)), 0);
}

TEST_F(Paint, WithoutALibraryTerminalOnlyTheBackground) {
  struct Case {
    bool transparent;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    Options o;
    o.Transparent = c.transparent;
    auto w = Open(o);
    (void)term->Close();
    w->frame();
    raster::Image img = Render(*w);
    const uint8_t* p = img.Pix.data() + 50 * img.Stride + 50 * 4;
    if (c.transparent) {
      EXPECT_EQ(p[3], 0) << "nothing painted";
    } else {
      EXPECT_EQ(At(img, 50, 50), kBg);
    }
    term.reset();
  }
}

}  // namespace
}  // namespace navo::plugins::terminal

namespace navo::plugins::terminal {
namespace {

TEST_F(Paint, ASynchronizedOutputHoldEndsAfterOneSecond) {
  auto w = Open();
  base::FakeClock clock;
  term->setClock(clock);
  term->Feed("before");
  w->frame();
  auto firstRow = [&] {
    std::string s;
    for (const RowCache::Run& r : w->v->lines[0].runs) s += std::to_string(r.glyphs.size()) + ";";
    return s;
  };
  std::string shown = firstRow();
  term->Feed("\x1b[?2026h\x1b[2J\x1b[Hafter and more");
  w->frame();
  EXPECT_EQ(firstRow(), shown) << "held: the previous snapshot is painted";
  clock.Advance(900ms);
  w->frame();
  EXPECT_EQ(firstRow(), shown);
  clock.Advance(200ms);
  w->frame();
  EXPECT_NE(firstRow(), shown) << "after 1 s the hold ends";
  std::lock_guard lock(term->stateLock());
  EXPECT_FALSE(term->vtTerminal()->GetMode(vt::kModeSyncOutput));
}

}  // namespace
}  // namespace navo::plugins::terminal

namespace navo::plugins::terminal {
namespace {

TEST_F(Paint, RowBuildResolvesAttributesIntoSpansRunsAndDecorations) {
  struct Case {
    const char* name;
    std::string feed;
    std::function<void(const RowCache&, const ViewState&)> check;
  } cases[] = {
      {"inverse with default colours", "\x1b[7mab\x1b[0m",
       [](const RowCache& r, const ViewState&) {
         ASSERT_EQ(r.bgs.size(), 1u);
         EXPECT_EQ(r.bgs[0].x0, 0);
         EXPECT_EQ(r.bgs[0].x1, 2);
         EXPECT_EQ((Px{r.bgs[0].c.R, r.bgs[0].c.G, r.bgs[0].c.B}), kFg);
         ASSERT_EQ(r.runs.size(), 1u);
         EXPECT_EQ((Px{r.runs[0].c.R, r.runs[0].c.G, r.runs[0].c.B}), kBg);
       }},
      {"faint at alpha 128", "\x1b[2mab",
       [](const RowCache& r, const ViewState&) {
         ASSERT_EQ(r.runs.size(), 1u);
         EXPECT_EQ(r.runs[0].c.A, 128);
       }},
      {"underline styles, strikethrough and overline in order",
       "\x1b[4:1ma\x1b[4:2mb\x1b[4:3mc\x1b[4:4md\x1b[4:5me\x1b[0;9mf\x1b[0;53mg",
       [](const RowCache& r, const ViewState&) {
         std::vector<int> kinds;
         for (const auto& d : r.decos) kinds.push_back(d.kind);
         EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3, 4, 5, 10, 11}));
       }},
      {"SGR 58 underline colour", "\x1b[4m\x1b[58:2::255:0:0mab",
       [](const RowCache& r, const ViewState&) {
         ASSERT_EQ(r.decos.size(), 1u);
         EXPECT_EQ((Px{r.decos[0].c.R, r.decos[0].c.G, r.decos[0].c.B}), (Px{255, 0, 0}));
         EXPECT_EQ(r.decos[0].x1, 2) << "one decoration across both cells";
       }},
      {"backgrounds merge into one span; spaces join the run", "\x1b[41mab  cd\x1b[0m",
       [](const RowCache& r, const ViewState&) {
         ASSERT_EQ(r.bgs.size(), 1u);
         EXPECT_EQ(r.bgs[0].x1, 6);
         EXPECT_EQ(r.runs.size(), 1u);
       }},
      {"coloured spaces make spans and no run", "\x1b[41m  \x1b[42m  \x1b[0m",
       [](const RowCache& r, const ViewState&) {
         EXPECT_EQ(r.bgs.size(), 2u);
         EXPECT_TRUE(r.runs.empty());
       }},
      {"box drawing is drawn, not shaped", "─┼│x",
       [](const RowCache& r, const ViewState&) {
         EXPECT_EQ(r.boxes.size(), 3u);
         ASSERT_EQ(r.runs.size(), 1u);
         ASSERT_EQ(r.runs[0].cols.size(), 1u);
         EXPECT_EQ(r.runs[0].cols[0], 3);
       }},
      {"dashed lines come from the font", "\u2504\u254Ex",
       [](const RowCache& r, const ViewState&) {
         EXPECT_TRUE(r.boxes.empty());
         ASSERT_EQ(r.runs.size(), 1u);
         EXPECT_EQ(r.runs[0].cols, (std::vector<uint16_t>{0, 1, 2}));
       }},
      {"a CJK glyph is centred over its two cells", "漢",
       [](const RowCache& r, const ViewState& v) {
         ASSERT_EQ(r.wide, (std::vector<uint16_t>{0}));
         ASSERT_FALSE(r.runs.empty());
         ASSERT_FALSE(r.runs[0].glyphs.empty());
         const ui::Glyph& g = r.runs[0].glyphs[0];
         float span = 2.0f * v.cellW / v.scale;
         EXPECT_LE(g.Advance, span + 0.01f);
         EXPECT_NEAR(g.X + g.Advance / 2, span / 2, 0.51f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Open();
    term->Feed(c.feed);
    w->frame();
    ASSERT_FALSE(w->v->lines.empty());
    c.check(w->v->lines[0], *w->v);
    (void)term->Close();
    term.reset();
  }
}

}  // namespace
}  // namespace navo::plugins::terminal

namespace navo::plugins::terminal {
namespace {

// Cursor shapes read back in pixels: a block fills the cell, a bar its left edge, an underline
// its bottom; on the tail of a wide character the block covers both of its cells.
TEST_F(Paint, CursorShapesAndTheWideTail) {
  enum Shape { kBlock, kBar, kUnderline };
  struct Case {
    const char* name;
    std::string feed;
    Shape shape;
    int col = 2;    // the cell the cursor is drawn from
    int cells = 1;  // its width in cells
  } cases[] = {
      {"steady block", "ab\x1b[2 q", kBlock},
      {"steady bar", "ab\x1b[6 q", kBar},
      {"steady underline", "ab\x1b[4 q", kUnderline},
      {"a block on a wide tail covers both cells", "\u6f22\x1b[1;2H\x1b[2 q", kBlock, 0, 2},
      {"an underline there too", "\u6f22\x1b[1;2H\x1b[4 q", kUnderline, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Open();
    term->Feed(c.feed);
    w->frame();
    ViewState& v = *w->v;
    ViewState::CursorRect cr = v.cursorRect(0, 0);
    ASSERT_TRUE(cr.show);
    float cw = static_cast<float>(v.cellW) / v.scale, ch = static_cast<float>(v.cellH) / v.scale;
    EXPECT_FLOAT_EQ(cr.r.X, c.col * cw);
    EXPECT_EQ(cr.block, c.shape == kBlock);
    raster::Image img = Render(*w);
    int x0 = v.ox + c.col * v.cellW, x1 = x0 + c.cells * v.cellW - 1;  // first and last pixel column
    int y0 = v.oy, y1 = v.oy + v.cellH - 1;
    int ym = (y0 + y1) / 2;
    switch (c.shape) {
      case kBlock:
        EXPECT_FLOAT_EQ(cr.r.W, c.cells * cw);
        EXPECT_FLOAT_EQ(cr.r.H, ch);
        EXPECT_EQ(At(img, x1, y1), kFg) << "the block's far corner";
        EXPECT_EQ(At(img, x0, y0), kFg);
        break;
      case kBar:
        EXPECT_LT(cr.r.W, cw / 2);
        EXPECT_FLOAT_EQ(cr.r.H, ch);
        EXPECT_EQ(At(img, x0, ym), kFg) << "the bar";
        EXPECT_EQ(At(img, x0 + v.cellW / 2, ym), kBg) << "the rest of the cell";
        break;
      case kUnderline:
        EXPECT_FLOAT_EQ(cr.r.W, c.cells * cw);
        EXPECT_LT(cr.r.H, ch / 2);
        EXPECT_EQ(At(img, x1, y1), kFg) << "the underline's end";
        EXPECT_EQ(At(img, x0, y0), kBg) << "the top of the cell";
        break;
    }
    EXPECT_EQ(At(img, x1 + 2, y1), kBg) << "nothing beyond the cursor's cells";
    (void)term->Close();
    term.reset();
  }
}

// A glyph wider than its cells is shaped again smaller to fit, but never below half its size;
// either way it is centred over its cells.
TEST_F(Paint, AnOverWideGlyphIsSqueezedNeverBelowHalf) {
  struct Case {
    const char* name;
    char32_t rune;
  } cases[] = {
      {"an Arabic ligature far wider than one cell", U'\uFDFD'},
      {"a three-em dash in one cell", U'\u2E3B'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Open();
    std::string text;
    base::AppendRune(text, c.rune);
    term->Feed("a" + text + "b");
    w->frame();
    ViewState& v = *w->v;
    float cw = static_cast<float>(v.cellW) / v.scale;
    float natural = 0;
    for (const ui::Glyph& g : ui::Shape(text, v.fonts[0])) natural += g.Advance;
    int cells = 0;
    {
      std::lock_guard lock(term->stateLock());
      std::vector<int> cols = term->vtTerminal()->RowText(0).second;
      cells = cols.size() >= 3 ? cols[2] - cols[1] : 0;
    }
    ASSERT_GE(cells, 1);
    float span = static_cast<float>(cells) * cw;
    ASSERT_GT(natural, span * 1.05f) << "the glyph must be over-wide for its cells";
    ASSERT_EQ(v.lines[0].runs.size(), 1u);
    float left = 1e9f, right = -1e9f;
    for (size_t i = 0; i < v.lines[0].runs[0].glyphs.size(); ++i) {
      if (v.lines[0].runs[0].cols[i] != 1) continue;
      const ui::Glyph& g = v.lines[0].runs[0].glyphs[i];
      left = std::min(left, g.X);
      right = std::max(right, g.X + g.Advance);
    }
    ASSERT_LT(left, right) << "the glyph is placed in its cell";
    float placed = right - left;
    EXPECT_NEAR(placed, std::max(span, natural * 0.5f), natural * 0.06f) << "natural " << natural;
    EXPECT_NEAR((left + right) / 2, cw + span / 2, 0.51f) << "centred over its cells";
    (void)term->Close();
    term.reset();
  }
}

}  // namespace
}  // namespace navo::plugins::terminal

namespace navo::plugins::terminal {
namespace {

// With a selection-text colour the selected cells' text is drawn in it, clipped to the band: full
// blocks left of, inside and right of a selection of columns 1 and 2.
TEST_F(Paint, SelectionTextIsClippedToTheBand) {
  Options o;
  Theme th = DarkTheme();
  th.Selection = ui::Color{0, 0, 200, 255, {}};
  th.SelectionText = ui::Color{0, 255, 0, 255, {}};
  o.Theme = th;
  o.DarkTheme = th;
  auto w = Open(o);
  term->Feed("\u2588\u2588\u2588\u2588\u2588");
  w->frame();
  ViewState& v = *w->v;
  auto at = [&](ui::InputKind k, int col) {
    ui::InputEvent ev;
    ev.Kind = k;
    ev.Button = 0;
    ev.Clicks = k == ui::InputKind::kPointerDown ? 1 : 0;
    ev.X = (v.ox + (col + 0.5f) * v.cellW) / v.scale;
    ev.Y = (v.oy + 0.5f * v.cellH) / v.scale;
    ev.Time = w->clock.Now();
    v.input(ev);
  };
  at(ui::InputKind::kPointerDown, 1);
  at(ui::InputKind::kPointerMove, 2);
  at(ui::InputKind::kPointerUp, 2);
  w->frame();
  ASSERT_TRUE(v.lines[0].sel);
  ASSERT_EQ(std::make_pair(v.lines[0].selA, v.lines[0].selB), std::make_pair(1, 2));
  raster::Image img = Render(*w);
  int y = v.oy + v.cellH / 2;
  const Px green{0, 255, 0};
  for (int col = 0; col < 5; ++col) {
    SCOPED_TRACE(col);
    bool inBand = col == 1 || col == 2;
    for (int x : {v.ox + col * v.cellW + 1, v.ox + (col + 1) * v.cellW - 2}) {
      EXPECT_EQ(At(img, x, y), inBand ? green : kFg);
    }
  }
}

}  // namespace
}  // namespace navo::plugins::terminal

namespace navo::plugins::terminal {
namespace {

// Dotted (SGR 4:4) and dashed (4:5) underlines: the frame's pixels equal those of the same frame
// with every dot and dash filled alone, placed as the decoration's geometry gives them (the
// underline's offset and thickness from the font size, a dot as long as thick every two, a dash a
// quarter cell every half cell), in real fonts at several sizes and scales, runs of odd lengths
// at odd columns, opaque, faint and coloured, one row also redrawn under the cursor's clip.
TEST_F(Paint, DottedAndDashedUnderlinesPaintTheirDotsAndDashes) {
  struct Case {
    const char* family;
    float size, scale;
  } cases[] = {{"DejaVu Sans Mono", 13, 2},     {"DejaVu Sans Mono", 13, 1},
               {"DejaVu Sans Mono", 11, 1.25f}, {"DejaVu Sans Mono", 15.5f, 1.5f},
               {"DejaVu Sans Mono", 9, 3},      {"Liberation Mono", 12, 1.75f},
               {"Liberation Mono", 20, 1}};
  int bars = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.family << " " << c.size << " @" << c.scale);
    Options o;
    o.Font.Family = c.family;
    o.Font.Size = c.size;
    auto w = Open(std::move(o));
    w->w = 420;
    w->h = 960;
    w->scale = c.scale;
    w->frame();
    ASSERT_GE(w->v->rows, 37);
    std::string feed;
    int row = 1;
    for (const char* style : {"4:4", "4:5"})
      for (const char* colour : {"", ";2", ";58:2::255:64:0"})
        for (int len : {1, 2, 3, 7, 13, 29}) {
          feed += "\x1b[" + std::to_string(row++) + ";" + std::to_string(2 * (len % 3) + 2) + "H\x1b[" +
                  style + colour + "m" + std::string(static_cast<size_t>(len), len % 2 ? 'g' : '_') +
                  "\x1b[0m";
        }
    feed += "\x1b[5;6H";  // the cursor block over a dotted run: that row is drawn again under a clip
    term->Feed(feed);
    w->frame();
    ViewState& v = *w->v;
    const scene::Scene& now = w->scene();

    // Each decoration's dots and dashes as device rectangles, as one fill each would snap them.
    struct Dot {
      float x0, y0, x1, y1;
    };
    struct Run {
      float x0, x1, y0, y1;  // device pixels
      std::vector<Dot> dots;
    };
    std::vector<Run> runs;
    ui::Rect r = w->node->Bounds();
    float s = v.scale, cw = v.cellW / s, ch = v.cellH / s;
    float x = (v.ox + std::round(r.X * s)) / s, y = (v.oy + std::round(r.Y * s)) / s;
    float f = v.font.size, px = f * s;
    float th = std::max(std::round(px / 14), 1.0f) / s;
    auto device = [&](double at) { return static_cast<float>(std::round(at * s)); };
    for (size_t i = 0; i < v.lines.size(); ++i) {
      float top = y + static_cast<float>(i) * ch;
      float ul = top + v.baseline / s + std::max(std::round(px / 10), 1.0f) / s;
      for (const RowCache::Deco& d : v.lines[i].decos) {
        if (d.kind != 4 && d.kind != 5) continue;
        float len = d.kind == 4 ? th : cw / 4, every = d.kind == 4 ? 2 * th : cw / 2;
        float x0 = x + d.x0 * cw, x1 = x + d.x1 * cw;
        Run run{device(x0), device(x1), device(ul), device(static_cast<double>(ul) + th), {}};
        for (float a = x0; a < x1; a += every) {
          float l = std::min(len, x1 - a);
          run.dots.push_back({device(a), run.y0, device(static_cast<double>(a) + l), run.y1});
        }
        runs.push_back(std::move(run));
      }
    }
    ASSERT_EQ(runs.size(), 36u) << "every run a decoration of its own";

    // The same frame with each bars operation replaced by the fills of its run's dots.
    scene::Scene each = now;
    each.Ops.clear();
    int here = 0;
    for (const scene::Op& op : now.Ops) {
      if (op.Paint != scene::Paint::kBars) {
        each.Ops.push_back(op);
        continue;
      }
      ++here;
      const Run* found = nullptr;
      for (const Run& run : runs) {
        if (run.y0 == op.Rect.Y && run.y1 == op.Rect.Y + op.Rect.H && run.x0 < op.Rect.X + op.Rect.W &&
            op.Rect.X < run.x1)
          found = &run;
      }
      ASSERT_NE(found, nullptr) << "a bars operation at " << op.Rect.X << "," << op.Rect.Y << " on no run";
      for (const Dot& d : found->dots) {
        if (d.x1 <= d.x0 || d.y1 <= d.y0) continue;
        scene::Op fill = op;
        fill.Paint = scene::Paint::kSolid;
        fill.Gradient = {};
        fill.Rect = {d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0};
        each.Ops.push_back(fill);
      }
    }
    // Dots of whole pixels repeat at a whole-pixel period; dashes do too where a cell is a
    // multiple of four pixels wide (else they are filled one by one).
    EXPECT_GE(here, v.cellW % 4 == 0 ? 36 : 18) << "runs of two dots or more drawn as one operation";
    bars += here;
    raster::Image a = Render(*w), b = raster::NewImage(each.Width, each.Height);
    raster::Render(&b, each);
    ASSERT_EQ(a.Pix.size(), b.Pix.size());
    int64_t differ = 0, first = -1;
    for (size_t i = 0; i < a.Pix.size(); i += 4) {
      if (std::memcmp(&a.Pix[i], &b.Pix[i], 4) != 0) {
        if (first < 0) first = static_cast<int64_t>(i / 4);
        ++differ;
      }
    }
    EXPECT_EQ(differ, 0) << "first at x " << (first < 0 ? 0 : first % a.W) << ", y "
                         << (first < 0 ? 0 : first / a.W);
    EXPECT_LT(now.Ops.size(), each.Ops.size()) << "runs drawn as one operation each";
    // The next frame appends the unchanged rows from their records, bars included.
    uint64_t replays = 0;
    for (const RowCache& row : v.lines) replays -= row.drawn.replays;
    w->frame();
    for (const RowCache& row : v.lines) replays += row.drawn.replays;
    EXPECT_EQ(replays, v.lines.size()) << "every row appended from its record";
    EXPECT_EQ(Render(*w).Pix, a.Pix) << "a replayed frame paints the same";
    (void)term->Close();
    term.reset();
  }
  EXPECT_GT(bars, 0);
}

}  // namespace
}  // namespace navo::plugins::terminal
