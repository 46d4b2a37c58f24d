// The Markdown preview drawn head-less: the toolkit's engine over a host that records the web
// addresses it is asked to open, laying out with the test fonts, read back from the element tree.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "image_files.h"
#include "input/input_harness.h"
#include "navo/internal/scene/scene.h"
#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/node.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/text/richtext.h"
#include "navo/ui/theme/theme.h"
#include "oskel/markdown/markdown.h"
#include "oskel/remote/location.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"
#include "test_fonts.h"

namespace oskel::markdown {
namespace {

namespace ui = navo::ui;
using K = navo::platform::SurfaceEventKind;

// Records the web addresses the window is asked to open.
struct URLHost : ui::testing::InputHost {
  std::vector<std::string> urls;
  void openURL(std::string url, std::function<void(std::optional<base::Error>)> done) override {
    urls.push_back(std::move(url));
    if (done) done(std::nullopt);
  }
};

settings::Prefs prefs13() {
  settings::Prefs p;
  p.FontFamily = "DejaVu Sans Mono";
  p.FontSize = 13;
  p.FontWeight = 400;
  p.LineHeight = 1.55f;
  return p;
}

constexpr float kFs = 13, kLh = 1.55f;
constexpr float kD = kFs * kLh * 0.75f;  // the block spacing: 15.1125

struct PreviewWindow {
  URLHost host;
  base::FakeClock clock;
  navo::text::System sys{ui::testing::TestEngine()};
  ui::SystemTextMeasurer measurer{&sys};
  std::shared_ptr<Preview> pv;
  std::vector<std::string> opened;  // local paths given to the open callback
  theme::Palette pal = theme::For("", true);
  settings::Prefs prefs = prefs13();
  std::function<void(ui::Context&)> before;  // built above the preview, in the same pass
  ui::Engine e{[this](ui::Context& c) {
                 ui::Box(c).Size(host.sz.w, host.sz.h).Children([&] {
                   if (before) before(c);
                   if (pv)
                     pv->ViewStyled(
                         c, [this](std::string p) { opened.push_back(std::move(p)); }, pal, prefs);
                 });
               },
               &host, &clock};

  explicit PreviewWindow(float w = 1200, float h = 800) {
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
    e.painting.text = &sys;
    e.measurer = &measurer;
    e.themeState.theme = ui::DarkTheme();
    host.sz = {w, h, 1};
  }
  void show(std::string_view text, const std::string& root = "", const std::string& path = "/doc/a.md") {
    pv = Parse(text, path, root, nullptr, {});
    frames(3);
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) {
      clock.Advance(std::chrono::milliseconds(16));
      e.runFrame();
    }
  }
  const ui::Node* root() const { return e.build.root; }
  const ui::Node* find(const std::function<bool(const ui::Node*)>& pred, const ui::Node* n = nullptr) const {
    if (n == nullptr) n = root();
    if (pred(n)) return n;
    for (const ui::Node* k = n->first; k != nullptr; k = k->next) {
      if (const ui::Node* hit = find(pred, k)) return hit;
    }
    return nullptr;
  }
  std::vector<const ui::Node*> all(const std::function<bool(const ui::Node*)>& pred) const {
    std::vector<const ui::Node*> out;
    std::function<void(const ui::Node*)> walk = [&](const ui::Node* n) {
      if (pred(n)) out.push_back(n);
      for (const ui::Node* k = n->first; k != nullptr; k = k->next) walk(k);
    };
    walk(root());
    return out;
  }
  const ui::Node* texted(std::string_view t) const {
    return find([&](const ui::Node* n) { return n->text == t; });
  }
  const ui::Node* labelled(std::string_view l) const {
    return find([&](const ui::Node* n) { return n->label() == l; });
  }
  // The text element (a paragraph's or heading's rich text) that shows this text: the element
  // itself when the text is its only span, else the element holding the span.
  const ui::Node* richOf(std::string_view t) const {
    const ui::Node* n = texted(t);
    if (n == nullptr) return nullptr;
    return n->parent != nullptr && n->parent->kind == ui::kindText ? n->parent : n;
  }
  // The style piece of this text: a span of a rich text element.
  const ui::Span* piece(std::string_view t) const {
    const ui::Span* hit = nullptr;
    find([&](const ui::Node* n) {
      const ui::NodeRare* r = n->rareSlot.get();
      if (r == nullptr || r->spans == nullptr) return false;
      for (const ui::Span& s : r->spans->pieces) {
        if (s.Text == t) hit = &s;
      }
      return hit != nullptr;
    });
    return hit;
  }
  void click(const ui::Node* n) {
    navo::platform::SurfaceEvent ev;
    ev.X = n->x + n->w / 2;
    ev.Y = n->y + n->h / 2;
    ev.Button = 0;
    ev.Clicks = 1;
    ev.Kind = K::PointerDown;
    e.event(ev);
    ev.Kind = K::PointerUp;
    e.event(ev);
    frames(1);
  }
};

bool same(ui::Color a, ui::Color b) { return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A; }

TEST(PreviewRender, ColumnOf80DigitsAndBlockSpacing) {
  PreviewWindow w;
  // The column: 80 "0" in the body font at 13 px, here laid out beside the preview.
  const std::string zeros(80, '0');
  w.before = [&](ui::Context& c) { ui::Row(c).Children([&] { ui::Text(c, zeros).FontSize(kFs); }); };
  w.show("First\n\nSecond\n\n# Head\n\nAfter\n");
  const ui::Node* digits = w.texted(zeros);
  ASSERT_NE(digits, nullptr);
  ASSERT_GT(digits->w, 100);
  EXPECT_NEAR(w.pv->measure, digits->w, 0.01);
  const ui::Node* first = w.richOf("First");
  const ui::Node* second = w.richOf("Second");
  const ui::Node* head = w.richOf("Head");
  const ui::Node* after = w.richOf("After");
  ASSERT_TRUE(first && second && head && after);
  EXPECT_NEAR(first->w, w.pv->measure, 0.01) << "the text fills the column";
  // Centred in the 1200-pixel window (16 px of padding on either side).
  EXPECT_NEAR(first->x - 16, (1200 - 32 - w.pv->measure) / 2, 1.0);
  // A paragraph, then 15.1125 (13 x 1.55 x 0.75) below it.
  EXPECT_NEAR(second->y - (first->y + first->h), kD, 0.01);
  // A heading has the spacing above it and half of it below.
  EXPECT_NEAR(head->y - (second->y + second->h), kD + kD, 0.01);
  EXPECT_NEAR(after->y - (head->y + head->h), 0.5f * kD, 0.01);
}

TEST(PreviewRender, HeadingScalesAndLevelSixMuted) {
  PreviewWindow w;
  w.show("# h1\n\n## h2\n\n### h3\n\n#### h4\n\n##### h5\n\n###### h6\n\nbody\n");
  const float scales[] = {1.6f, 1.35f, 1.15f, 1, 1, 1};
  for (int level = 1; level <= 6; level++) {
    const ui::Node* r = w.richOf("h" + std::to_string(level));
    ASSERT_NE(r, nullptr) << level;
    ui::TextStyleRef ts = ui::resolvedText(r);
    EXPECT_NEAR(ts.size, kFs * scales[level - 1], 0.001) << level;
    EXPECT_TRUE(same(ts.color, level == 6 ? w.pal.Muted : w.pal.Text)) << level;
    // Headings are bold.
    const ui::Span* span = w.piece("h" + std::to_string(level));
    ASSERT_NE(span, nullptr) << level;
    EXPECT_EQ(span->Weight, 700) << level;
  }
  EXPECT_NEAR(ui::resolvedText(w.richOf("body")).size, kFs, 0.001);
}

TEST(PreviewRender, TightListsAndTables) {
  PreviewWindow w;
  w.show(
      "- a\n- b\n\nafter list\n\n| h1 | h2 |\n|---|--:|\n\nafter head\n\n| x | y |\n|---|---|\n| 1 | 2 |\n| "
      "3 | 4 |\n\nend\n");
  const ui::Node* a = w.richOf("a");
  const ui::Node* b = w.richOf("b");
  const ui::Node* afterList = w.richOf("after list");
  ASSERT_TRUE(a && b && afterList);
  // Items of a tight list follow each other without spacing; the last one has the block spacing.
  EXPECT_NEAR(b->y - (a->y + a->h), 0, 0.01);
  EXPECT_NEAR(afterList->y - (b->y + b->h), kD, 0.01);
  // A table of only a header row has no spacing below it: the next block starts at its cell's
  // bottom edge (the cell's padding of 0.35 em and its 1-pixel bottom border).
  const ui::Node* h1 = w.richOf("h1");
  const ui::Node* afterHead = w.richOf("after head");
  ASSERT_TRUE(h1 && afterHead);
  const ui::Node* headCell = h1->parent->parent;
  EXPECT_NEAR(afterHead->y, headCell->y + headCell->h, 0.01);
  EXPECT_TRUE(same(headCell->bg, w.pal.Chrome));
  EXPECT_EQ(headCell->border[0], 1) << "header cells have a top border";
  // The right-aligned column's content sits at the end of its cell.
  const ui::Node* h2 = w.richOf("h2");
  ASSERT_NE(h2, nullptr);
  EXPECT_EQ(ui::resolvedText(h2).align, ui::AlignEnd);
  // Body rows touch each other; the last one has the block spacing below it.
  const ui::Node* one = w.richOf("1");
  const ui::Node* three = w.richOf("3");
  const ui::Node* end = w.richOf("end");
  ASSERT_TRUE(one && three && end);
  const ui::Node* oneCell = one->parent->parent;
  const ui::Node* threeCell = three->parent->parent;
  EXPECT_NEAR(threeCell->y, oneCell->y + oneCell->h, 0.01);
  EXPECT_NEAR(end->y - (threeCell->y + threeCell->h), kD, 0.01);
  // Each of two cells is half the row.
  EXPECT_NEAR(oneCell->w * 2, oneCell->parent->w, 0.5);
}

TEST(PreviewRender, BulletsDotThenRingAndCheckBoxes) {
  PreviewWindow w;
  w.show("- top\n  - inner\n    - deeper\n\n- [x] done\n- [ ] open\n");
  const float s = 0.32f * kFs;
  auto dots =
      w.all([&](const ui::Node* n) { return std::abs(n->w - s) < 0.01 && std::abs(n->h - s) < 0.01; });
  ASSERT_EQ(dots.size(), 3u);
  // Depth 1 a filled dot, from depth 2 a ring of 1.25 px.
  EXPECT_TRUE(same(dots[0]->bg, w.pal.Muted));
  EXPECT_EQ(dots[0]->border[0], 0);
  for (int i = 1; i < 3; i++) {
    EXPECT_EQ(dots[i]->bg.A, 0) << i;
    EXPECT_NEAR(dots[i]->border[0], 1.25f, 0.001) << i;
    EXPECT_TRUE(same(dots[i]->borderC, w.pal.Muted)) << i;
  }
  EXPECT_NEAR(dots[0]->radius[0], 0.5f * s, 0.001);
  // Check boxes: 0.9 em squares of radius 3; the checked one filled with a tick.
  const float box = 0.9f * kFs;
  auto boxes =
      w.all([&](const ui::Node* n) { return std::abs(n->w - box) < 0.01 && std::abs(n->h - box) < 0.01; });
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(same(boxes[0]->bg, w.pal.Fill));
  ASSERT_NE(boxes[0]->first, nullptr);
  EXPECT_EQ(boxes[0]->first->text, "✓");
  EXPECT_TRUE(same(ui::resolvedText(boxes[0]->first).color, w.pal.FillText));
  EXPECT_EQ(boxes[1]->bg.A, 0);
  EXPECT_NEAR(boxes[1]->border[0], 1.25f, 0.001);
  EXPECT_NEAR(boxes[1]->radius[0], 3, 0.001);
  // The text beside a check box carries no "☐ " of its own.
  EXPECT_NE(w.texted("done"), nullptr);
  EXPECT_EQ(w.texted("☑ done"), nullptr);
}

TEST(PreviewRender, InlineCodeAndFencedCode) {
  PreviewWindow w;
  w.show("Run `make` now.\n\n```go\nfunc main() {}\n```\n");
  // Blocks without links are drawn from kept pieces: the runs are pieces of the paragraph's rich
  // text, with the style their elements would give it.
  const ui::Span* code = w.piece("\u2009make\u2009");
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(same(code->Background, w.pal.SurfaceHover));
  EXPECT_EQ(code->Font, "DejaVu Sans Mono");
  // In the fenced block the keyword has its syntax colour and no background of its own.
  const ui::Span* kw = w.piece("func");
  ASSERT_NE(kw, nullptr);
  EXPECT_EQ(kw->Background.A, 0);
  EXPECT_FALSE(same(kw->Color, w.pal.Text));
  bool syntax = false;
  for (const ui::Color& c : w.pal.Syntax) syntax = syntax || same(c, kw->Color);
  EXPECT_TRUE(syntax);
  // The code box: chrome background, radius 6.
  const ui::Node* block = w.find([](const ui::Node* n) { return n->text.starts_with("func main()"); });
  ASSERT_NE(block, nullptr);
  const ui::Node* box = block->parent;
  EXPECT_TRUE(same(box->bg, w.pal.Chrome));
  EXPECT_NEAR(box->radius[0], 6, 0.001);
}

// The display list as text: each operation's kind, rectangle and colour, and the glyphs' places
// and colours.
std::vector<std::string> paintedList(const navo::scene::Scene& s) {
  std::vector<std::string> out;
  auto num = [](float v) { return std::to_string(std::lround(v * 100)); };
  auto colour = [](const auto& c) {
    return std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + "," +
           std::to_string(c.A);
  };
  for (const navo::scene::Op& op : s.Ops) {
    out.push_back(std::to_string(static_cast<int>(op.Kind)) + " " + num(op.Rect.X) + "," + num(op.Rect.Y) +
                  "," + num(op.Rect.W) + "," + num(op.Rect.H) + " " + colour(op.Color) + " " +
                  std::to_string(op.Start) + ".." + std::to_string(op.End));
  }
  for (const navo::scene::Glyph& g : s.Glyphs)
    out.push_back("glyph " + num(g.X) + "," + num(g.Y) + "," + num(g.W) + "," + num(g.H) + " " +
                  colour(g.Color));
  return out;
}

// A preview drawn from kept pieces paints what one drawn with an element for every run paints,
// at every place of a long document of every kind of block; the kept pieces are made once for a
// block while it stays in view, and only those around the view are kept.
TEST(PreviewRender, KeptPiecesPaintAsAnElementPerRun) {
  std::string text;
  for (int i = 0; i < 300; i++) {
    const std::string n = std::to_string(i);
    text +=
        "## Section " + n + " with **bold**\n\nSome *emphasis*, **strong**, ~~struck~~ and `code " + n +
        "` text, <b>raw</b> and ![alt](missing.png) that runs on over the end of the column's line so that "
        "it wraps onto the next one and the next.\n\n> quoted *text* " +
        n + "\n\n- one\n- two `x`\n  - nested\n\n| a | b |\n|:-|-:|\n| *x* | `y` |\n\n```go\nfunc f" + n +
        "() { return \"s\" }\n```\n\nA [link](http://h/" + n + ") **in** text.\n\n###### small " + n + "\n\n";
  }
  PreviewWindow kept(900, 600), each(900, 600);
  kept.show(text);
  each.pv = Parse(text, "/doc/a.md", "", nullptr, {});
  each.pv->kept.on = false;
  each.frames(3);
  ASSERT_EQ(paintedList(kept.e.painting.scene), paintedList(each.e.painting.scene));
  EXPECT_TRUE(each.pv->kept.entries.empty());
  size_t most = 0;
  for (int step = 1; step <= 60; step++) {
    const float y = static_cast<float>(step % 20) * 1700 + static_cast<float>(step / 20) * 40;
    kept.pv->scroll->Y = y;
    each.pv->scroll->Y = y;
    kept.frames(1);
    each.frames(1);
    ASSERT_FALSE(kept.e.painting.scene.Glyphs.empty()) << step;
    ASSERT_EQ(paintedList(kept.e.painting.scene), paintedList(each.e.painting.scene)) << "at " << y;
    most = std::max(most, kept.pv->kept.entries.size());
  }
  EXPECT_GT(most, 10u);
  EXPECT_LE(most, 256u + 100u);
  // A block drawn again keeps its pieces: the same ones from frame to frame.
  kept.pv->scroll->Y = 2000;
  kept.frames(1);
  std::map<uint64_t, std::shared_ptr<const ui::RichPieces>> before;
  for (const auto& [key, e] : kept.pv->kept.entries)
    if (e.used == kept.pv->kept.view) before[key] = e.pieces;
  ASSERT_FALSE(before.empty());
  kept.pv->scroll->Y = 2010;
  kept.frames(1);
  for (const auto& [key, pieces] : before) {
    auto it = kept.pv->kept.entries.find(key);
    ASSERT_NE(it, kept.pv->kept.entries.end());
    EXPECT_EQ(it->second.pieces, pieces);
  }
  // A new palette makes them again.
  kept.pal = theme::For("", false);
  each.pal = theme::For("", false);
  each.pv->scroll->Y = 2010;
  kept.frames(1);
  each.frames(1);
  EXPECT_EQ(paintedList(kept.e.painting.scene), paintedList(each.e.painting.scene));
  for (const auto& [key, pieces] : before) {
    auto it = kept.pv->kept.entries.find(key);
    if (it != kept.pv->kept.entries.end()) {
      EXPECT_NE(it->second.pieces, pieces);
    }
  }
}

TEST(PreviewRender, ImagesScaleToTheColumnAndNeverBelowOnePixel) {
  support::TempDir dir;
  dir.Write("wide.png", imageview::testing::MakePNG(2000, 100));
  dir.Write("small.png", imageview::testing::MakePNG(40, 20));
  const std::string text = "![w](wide.png)\n\n![s](small.png)\n";
  PreviewWindow w;
  w.show(text, dir.Path(), dir.Join("a.md"));
  w.frames(2);  // the viewport width is read from the last frame
  auto images = w.all([](const ui::Node* n) { return n->kind == ui::kindImage; });
  ASSERT_EQ(images.size(), 2u);
  float column = std::min(w.pv->measure, w.pv->viewportW - 32);
  EXPECT_NEAR(images[0]->w, column, 0.01) << "scaled down to the column";
  EXPECT_NEAR(images[0]->h, 100 * column / 2000, 0.01) << "keeping its aspect";
  EXPECT_NEAR(images[1]->w, 40, 0.01) << "a smaller image keeps its size";
  EXPECT_NEAR(images[1]->h, 20, 0.01);
  // A viewport too narrow for any picture still gives one pixel.
  PreviewWindow narrow(20, 400);
  narrow.show(text, dir.Path(), dir.Join("a.md"));
  narrow.frames(2);
  auto thin = narrow.all([](const ui::Node* n) { return n->kind == ui::kindImage; });
  ASSERT_EQ(thin.size(), 2u);
  EXPECT_NEAR(thin[0]->w, 1, 0.01);
  EXPECT_NEAR(thin[0]->h, 100.0 / 2000, 0.001);
}

TEST(PreviewRender, LinksOpenTheWebTheFileOrNothing) {
  support::TempDir dir;
  support::TempDir outside;
  dir.Write("notes.txt", "n");
  outside.Write("secret.txt", "s");
  std::filesystem::create_symlink(outside.Join("secret.txt"), dir.Join("out.txt"));
  PreviewWindow w;
  w.show("[web](https://example.com/x) [local](notes.txt) [away](out.txt) [dotgit](.git/config)\n",
         dir.Path(), dir.Join("a.md"));
  const ui::Node* web = w.labelled("Open link https://example.com/x");
  const ui::Node* local = w.labelled("Open link notes.txt");
  ASSERT_TRUE(web && local);
  EXPECT_EQ(w.labelled("Open link out.txt"), nullptr) << "a link out of the root opens nothing";
  EXPECT_EQ(w.labelled("Open link .git/config"), nullptr);
  // Every link keeps the accent colour, also the one that opens nothing.
  for (const char* t : {"web", "local", "away"}) {
    const ui::Node* n = w.texted(t);
    ASSERT_NE(n, nullptr) << t;
    EXPECT_TRUE(same(ui::resolvedText(n).color, w.pal.Accent)) << t;
  }
  w.click(web);
  EXPECT_EQ(w.host.urls, std::vector<std::string>{"https://example.com/x"});
  EXPECT_TRUE(w.opened.empty());
  w.click(local);
  ASSERT_EQ(w.opened.size(), 1u);
  EXPECT_EQ(std::filesystem::path(w.opened[0]), std::filesystem::canonical(dir.Join("notes.txt")));
  w.click(w.texted("away"));
  EXPECT_EQ(w.opened.size(), 1u);
  EXPECT_EQ(w.host.urls.size(), 1u);
}

TEST(PreviewRender, KeepPositionCarriesTheScrollToTheNextParse) {
  std::string text;
  for (int i = 0; i < 400; i++) text += "Paragraph " + std::to_string(i) + "\n\n";
  PreviewWindow w(800, 400);
  w.show(text);
  w.pv->scroll->Y = 3000;
  w.frames(2);
  ASSERT_EQ(w.texted("Paragraph 0"), nullptr) << "scrolled away from the top";
  float measure = w.pv->measure;
  auto next = Parse(text + "more\n", w.pv->path, "", w.pv.get(), {});
  next->KeepPosition(w.pv.get());
  EXPECT_EQ(next->scroll, w.pv->scroll);
  EXPECT_EQ(next->list, w.pv->list);
  EXPECT_EQ(next->measure, measure);
  w.pv = next;
  w.frames(2);
  EXPECT_NEAR(w.pv->scroll->Y, 3000, 0.01);
  EXPECT_EQ(w.texted("Paragraph 0"), nullptr);
  // Without KeepPosition a new preview starts at the top.
  w.pv = Parse(text, w.pv->path, "", w.pv.get(), {});
  w.frames(2);
  EXPECT_NE(w.texted("Paragraph 0"), nullptr);
}

TEST(PreviewRender, DeepQuotesDrawAtMost32Bars) {
  PreviewWindow w;
  w.show(std::string(100000, '>') + " deep\n");
  ASSERT_EQ(w.pv->blocks.size(), 1u);
  EXPECT_EQ(w.pv->blocks[0].quote, 100000);
  auto bars = w.all([&](const ui::Node* n) { return n->w == 3 && same(n->bg, w.pal.GuideNow); });
  EXPECT_EQ(bars.size(), 32u);
  EXPECT_NE(w.texted("deep"), nullptr);
}

}  // namespace
}  // namespace oskel::markdown

namespace oskel::markdown {
namespace {

// The list builds the rows that scrolling brings in while it lays out, after ViewStyled has
// returned: they are drawn with the renderer's own copies of the palette, fonts and callback.
TEST(PreviewRender, RowsBuiltDuringLayoutAfterALongScroll) {
  std::string text;
  for (int i = 0; i < 3000; i++) {
    text += "## Section " + std::to_string(i) + "\n\nSome *emphasis* and `code` in [a link](http://h/" +
            std::to_string(i) + ").\n\n- one\n- two\n\n```go\nfunc f() {}\n```\n\n";
  }
  PreviewWindow w(1200, 800);
  w.show(text);
  for (int step = 1; step <= 40; step++) {
    w.pv->scroll->Y = static_cast<float>(step) * 9000;
    w.frames(1);
    const ui::Node* link =
        w.find([](const ui::Node* n) { return n->label().starts_with("Open link http://h/"); });
    ASSERT_NE(link, nullptr) << step;
    const ui::Node* heading = w.find([](const ui::Node* n) { return n->text.starts_with("Section "); });
    ASSERT_NE(heading, nullptr) << step;
    EXPECT_NEAR(ui::resolvedText(heading).size, kFs * 1.35f, 0.001) << step;
  }
  EXPECT_GT(w.pv->scroll->Y, 300000);
}

}  // namespace
}  // namespace oskel::markdown

namespace oskel::markdown {
namespace {

// Under a workspace on an ssh host (the sshd fixture), a local link opens the host's path when it
// lies under the root on the same host and outside ".git"; others open nothing.
TEST(PreviewRender, LinksOnAnSSHHost) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  support::TempDir dir;
  const std::string local = support::RealPath(dir.Path());
  const std::string root = remote::Path(support::SshServer::kAlias, local);
  dir.Write("notes.txt", "n");
  PreviewWindow w;
  w.show("[near](notes.txt) [far](../elsewhere.txt) [meta](.git/config) [web](http://h/)\n", root,
         remote::Path(support::SshServer::kAlias, local + "/a.md"));
  const ui::Node* near = w.labelled("Open link notes.txt");
  ASSERT_NE(near, nullptr);
  EXPECT_EQ(w.labelled("Open link ../elsewhere.txt"), nullptr);
  EXPECT_EQ(w.labelled("Open link .git/config"), nullptr);
  EXPECT_NE(w.labelled("Open link http://h/"), nullptr);
  w.click(near);
  EXPECT_EQ(w.opened,
            std::vector<std::string>{remote::Path(support::SshServer::kAlias, local + "/notes.txt")});
  EXPECT_TRUE(w.host.urls.empty());
}

}  // namespace
}  // namespace oskel::markdown
