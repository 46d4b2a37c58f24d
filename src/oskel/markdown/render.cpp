// The Markdown preview drawn every frame: a virtualised list with one row per block, centred in a
// column 80 digits of the body font wide. Quote bars and indents are capped at kMaxDrawnDepth so
// hostile nesting cannot stall a frame; the model keeps the real depth.
#include <algorithm>
#include <cmath>

#include "base/path.h"
#include "base/strings.h"
#include "localization/localization.h"
#include "navo/ui/paint/rich_paint.h"
#include "navo/ui/text/inline.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/markdown/markdown.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"

namespace oskel::markdown {

namespace ui = navo::ui;

namespace {

constexpr int kMaxDrawnDepth = 32;
// Keys of kept pieces: block i's paragraph under i * kCellKeys, its cells' under the next ones.
constexpr int64_t kCellKeys = 4096;
// Kept pieces not drawn in the last view go once there are more than this many.
constexpr size_t kMaxKept = 256;
constexpr const char* kThinSpace = "\u2009";

// What the rows are drawn with. The list builds rows also after ViewStyled has returned (while it
// lays out), so the renderer owns copies of everything it was given; only the preview itself is
// referred to, which its owner keeps for as long as it is shown.
struct Renderer {
  theme::Palette pal;
  const Preview& pv;
  std::function<void(std::string)> open;
  std::string lang{};
  float fs = 13, lh = 1.55f;
  int64_t weight = 0;    // the settings' weight, for code and mono palettes
  std::string family{};  // the settings' family, for code and mono palettes
  std::string features{};
  KeptPieces* kept = nullptr;  // the preview's, for the rows drawn

  float d() const { return fs * lh * 0.75f; }

  // The local path a link may open; empty when it opens nothing locally.
  std::string localTarget(const std::string& dest) const {
    if (remote::Is(pv.root)) {
      std::string p = LocalPath(pv.root, pv.path, dest);
      return !p.empty() && vfs::RemoteWithin(pv.root, p) ? p : "";
    }
    return SafeDestination(pv.root, pv.path, dest);
  }

  static bool webLink(const std::string& dest) {
    size_t colon = dest.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = base::ToLowerASCII(std::string_view(dest).substr(0, colon));
    return scheme == "http" || scheme == "https";
  }

  // Wires a click on the element to the link's target; false when the destination opens nothing.
  bool linkTo(ui::Context& c, ui::Element e, const std::string& dest) const {
    bool web = webLink(dest);
    std::string local = web ? "" : localTarget(dest);
    if (!web && local.empty()) return false;
    auto onOpen = open;
    e.Cursor(ui::CursorPointer)
        .Focusable()
        .Label(localization::Label(lang, "Open link ") + dest)
        .OnClick([&c, web, dest, local, onOpen] {
          if (web) {
            c.OpenURL(dest);
          } else if (onOpen) {
            onOpen(local);
          }
        });
    return true;
  }

  // How a run is drawn over its paragraph: its text and the style it sets.
  struct RunLook {
    std::string text;
    std::string_view family;  // empty: the paragraph's
    int64_t weight = 0;       // 0: the paragraph's
    bool italic = false, strike = false, background = false;
    ui::Color color;
  };

  RunLook look(const Inline& r, bool codeBox, ui::Color colour) const {
    RunLook l;
    bool inlineCode = r.code && !codeBox;
    // Only inline code is framed, by thin spaces.
    l.text = inlineCode ? std::string(kThinSpace) + std::string(r.text) + kThinSpace : std::string(r.text);
    ui::Color col = colour;
    if (pal.Mono || r.code || codeBox) {
      l.family = family;
      if (weight > 0) l.weight = weight;
    }
    if (r.bold) l.weight = 700;
    l.italic = r.italic;
    if (r.raw || (!r.image().empty() && !r.hasBitmap())) col = pal.Muted;
    if (r.code && codeBox && r.kind < pal.Syntax.size() && pal.Syntax[r.kind].A != 0)
      col = pal.Syntax[r.kind];
    l.background = inlineCode;
    if (!r.link().empty() && r.image().empty()) col = pal.Accent;
    l.strike = r.strike;
    l.color = col;
    return l;
  }

  void span(ui::Context& c, const Inline& r, bool codeBox, ui::Color colour) const {
    RunLook l = look(r, codeBox, colour);
    ui::Element e = ui::Text(c, l.text);
    if (!l.family.empty()) e.Font(l.family);
    if (l.weight > 0) e.FontWeight(static_cast<int>(l.weight));
    if (l.italic) e.Italic();
    if (l.background) e.TextBackground(pal.SurfaceHover);
    if (l.strike) e.Strikethrough().DecorationColor(l.color);
    e.TextColor(l.color);
    if (!r.link().empty()) linkTo(c, e, std::string(r.link()));
  }

  // The piece a run's element gives its paragraph (as the toolkit puts an inline element's style
  // over its text), for a paragraph drawn from kept pieces.
  ui::Span piece(const Inline& r, bool codeBox, ui::Color colour) const {
    RunLook l = look(r, codeBox, colour);
    ui::Span p{.Text = std::move(l.text)};
    p.Font = std::string(l.family);
    p.Weight = l.weight;
    p.Italic = l.italic;
    if (l.background) p.Background = pal.SurfaceHover;
    if (l.strike) {
      p.Strikethrough = true;
      p.DecorationColor = l.color;
    }
    p.Color = l.color;
    return p;
  }

  // The kept pieces of a paragraph of runs under key; none when a run has a link (its element
  // opens it) or the key is -1.
  std::shared_ptr<const ui::RichPieces> keptPieces(int64_t key, const std::vector<Inline>& runs, bool code,
                                                   ui::Color colour) const {
    if (key < 0 || kept == nullptr || !kept->on) return nullptr;
    for (const Inline& r : runs)
      if (!r.link().empty()) return nullptr;
    KeptPieces::Entry& e = kept->entries[static_cast<uint64_t>(key)];
    e.used = kept->view;
    if (e.pieces == nullptr) {
      std::vector<ui::Span> pieces;
      pieces.reserve(runs.size());
      for (const Inline& r : runs) pieces.push_back(piece(r, code, colour));
      e.pieces = ui::KeepRichPieces(std::move(pieces));
    }
    return e.pieces;
  }

  // A paragraph of runs: from kept pieces when key names one, else an element per run.
  void richText(ui::Context& c, const std::vector<Inline>& runs, bool muted, bool code, float size,
                ui::Align align = ui::AlignStart, int64_t key = -1) const {
    ui::Color colour = muted ? pal.Muted : pal.Text;
    std::shared_ptr<const ui::RichPieces> pieces = keptPieces(key, runs, code, colour);
    const bool whole = pieces != nullptr;
    ui::Element p = whole ? ui::RichText(c, std::move(pieces)) : ui::Text(c, "");
    p.FontSize(size).LineHeight(lh).TextColor(colour).DecorationColor(colour).FillWidth();
    p.TextAlign(align);
    if ((code || pal.Mono) && !family.empty()) p.Font(family);
    if (whole) return;
    p.Children([&] {
      for (const Inline& r : runs) span(c, r, code, colour);
    });
  }

  void image(ui::Context& c, const Inline& r, float maxW) const {
    float w = std::min(static_cast<float>(r.w()), std::max(maxW, 1.0f));
    float h = r.w() > 0 ? static_cast<float>(r.h()) * w / static_cast<float>(r.w()) : 0;
    auto draw = [&] { ui::Image(c, r.bitmap()).Size(w, h).Fit(ui::FitContain); };
    if (!r.link().empty()) {
      ui::Element box = ui::Box(c);
      if (linkTo(c, box, std::string(r.link()))) {
        box.Children(draw);
        return;
      }
      box.Children(draw);
      return;
    }
    draw();
  }

  void cells(ui::Context& c, const Block& b, int64_t key) const {
    size_t n = b.cells.size();
    if (n == 0) return;
    bool header = b.kind == BlockKind::TableHeader;
    ui::Row(c).FillWidth().Children([&] {
      for (size_t i = 0; i < n; i++) {
        CellAlign a = i < b.aligns.size() ? b.aligns[i] : CellAlign::None;
        ui::Align align = a == CellAlign::Right    ? ui::AlignEnd
                          : a == CellAlign::Center ? ui::AlignCenter
                                                   : ui::AlignStart;
        ui::Element cell = ui::Column(c)
                               .WidthPercent(100.0f / static_cast<float>(n))
                               .PaddingY(0.35f * fs)
                               .PaddingX(0.5f * fs);
        float left = i == 0 ? 1 : 0, top = header ? 1 : 0;
        cell.BorderWidth(top, 1, 1, left).BorderColor(pal.Border);
        if (header) cell.Background(pal.Chrome);
        cell.Children([&] {
          ui::Column(c).FillWidth().AlignItems(align).Children([&] {
            // A cell without images is one paragraph, kept under its own key.
            bool images = false;
            for (const Inline& r : b.cells[i]) images = images || r.hasBitmap();
            const int64_t cellKey = !images && i + 1 < kCellKeys ? key + static_cast<int64_t>(i) + 1 : -1;
            std::vector<Inline> text;
            auto flush = [&] {
              if (!text.empty()) richText(c, text, false, false, fs, align, cellKey);
              text.clear();
            };
            for (const Inline& r : b.cells[i]) {
              if (!r.hasBitmap()) {
                text.push_back(r);
                continue;
              }
              flush();
              image(c, r, pv.measure / static_cast<float>(n) - fs);
            }
            flush();
          });
        });
      }
    });
  }

  // The content of block b, whose kept pieces go under key (its cells' under the keys after it).
  void content(ui::Context& c, const Block& b, int64_t key) const {
    static const float kHeading[] = {1.6f, 1.35f, 1.15f, 1, 1, 1};
    switch (b.kind) {
      case BlockKind::Paragraph:
        richText(c, b.Runs(), false, false, fs, ui::AlignStart, key);
        break;
      case BlockKind::Heading: {
        int level = std::clamp(b.level, 1, 6);
        richText(c, b.Runs(), level == 6, false, fs * kHeading[level - 1], ui::AlignStart, key);
        break;
      }
      case BlockKind::Rule:
        ui::Box(c).Height(1).FillWidth().Background(pal.Border).MarginY(lh * fs * 0.375f);
        break;
      case BlockKind::Code:
      case BlockKind::HTML:
        ui::Column(c)
            .FillWidth()
            .PaddingY(0.5f * fs)
            .PaddingX(0.75f * fs)
            .Background(pal.Chrome)
            .Radius(6)
            .Children([&] {
              richText(c, b.Runs(), b.kind == BlockKind::HTML, b.kind == BlockKind::Code, fs, ui::AlignStart,
                       key);
            });
        break;
      case BlockKind::Image: {
        if (b.runs.empty()) break;
        float depth = b.offset + b.markerWidth + static_cast<float>(std::min(b.quote, kMaxDrawnDepth));
        float maxW = std::max(std::min(pv.measure, pv.viewportW - 32) - depth * fs, 1.0f);
        image(c, b.runs[0], maxW);
        break;
      }
      case BlockKind::TableRow:
      case BlockKind::TableHeader:
        cells(c, b, key);
        break;
    }
  }

  void marker(ui::Context& c, const Block& b) const {
    float boxW = b.markerWidth * fs, rowH = fs * lh;
    if (b.marker == "•") {
      float s = 0.32f * fs;
      ui::Column(c).Width(boxW).Height(rowH).AlignItems(ui::AlignCenter).Children([&] {
        ui::Element dot = ui::Box(c).Size(s, s).Radius(0.5f * s).MarginY(0.5f * (rowH - s));
        if (b.indent <= 1) {
          dot.Background(pal.Muted);
        } else {
          dot.Border(1.25f, pal.Muted);
        }
      });
      return;
    }
    if (b.marker == "☐" || b.marker == "☑") {
      float s = 0.9f * fs;
      ui::Column(c).Width(boxW).Height(rowH).AlignItems(ui::AlignCenter).Children([&] {
        ui::Element box = ui::Box(c).Size(s, s).Radius(3).MarginY(0.5f * (rowH - s)).Center();
        if (b.marker == "☑") {
          box.Background(pal.Fill).Children(
              [&] { ui::Text(c, "✓").FontSize(0.8f * s).TextColor(pal.FillText); });
        } else {
          box.Border(1.25f, pal.Muted);
        }
      });
      return;
    }
    ui::Text(c, b.marker).Width(boxW).TextColor(pal.Text).FontSize(fs).LineHeight(lh);
  }

  void row(ui::Context& c, int i) const {
    const std::vector<Block>& blocks = pv.blocks;
    const Block& b = blocks[static_cast<size_t>(i)];
    const Block* next =
        static_cast<size_t>(i) + 1 < blocks.size() ? &blocks[static_cast<size_t>(i) + 1] : nullptr;
    float dd = d();
    bool heading = b.kind == BlockKind::Heading;
    bool tableRow = b.kind == BlockKind::TableRow || b.kind == BlockKind::TableHeader;
    float t = heading ? dd : 0;
    float base = (b.tight || tableRow) ? 0 : dd;
    float g = heading ? 0.5f * dd : base;
    if (b.tight) {
      if (next == nullptr || !next->tight) g = dd;
    } else if (b.kind == BlockKind::TableRow && (next == nullptr || next->kind != BlockKind::TableRow)) {
      g = dd;
    }
    float margin = 0;
    if (b.quote >= 1 && (next == nullptr || next->quote < b.quote)) {
      margin = std::max(g, dd);
      g = 0;
    }
    ui::Row(c).FillWidth().Justify(ui::AlignCenter).MarginEnd(0).Margin(0, 0, margin, 0).Children([&] {
      ui::Row(c)
          .FillWidth()
          .MaxWidth(pv.measure)
          .AlignItems(ui::AlignStart)
          .PaddingStart(std::min(b.offset, static_cast<float>(kMaxDrawnDepth) * 2) * fs)
          .Gap(0.5f * fs)
          .Children([&] {
            int bars = std::min(b.quote, kMaxDrawnDepth);
            for (int q = 0; q < bars; q++)
              ui::Box(c).Width(3).AlignSelf(ui::AlignStretch).Background(pal.GuideNow);
            if (!b.marker.empty()) marker(c, b);
            ui::Column(c).Grow(1).MinWidth(0).Padding(t, 0, g, 0).Children([&] {
              content(c, b, i * kCellKeys);
            });
          });
    });
  }
};

// Readies the kept pieces for a view drawn by r, which it then draws into: all of them go when
// what a piece is made of (the palette's colours, the code family and weight) changed, and those
// the last view did not draw go once there are more than kMaxKept, so that only the rows around
// the view are kept.
void keepFor(KeptPieces& kept, Renderer& r) {
  std::string style;
  style.reserve(256);
  auto colour = [&](const ui::Color& c) {
    for (uint8_t v : {c.R, c.G, c.B, c.A}) style.push_back(static_cast<char>(v));
    for (int16_t v : {c.wide.r, c.wide.g, c.wide.b}) {
      style.push_back(static_cast<char>(v & 0xff));
      style.push_back(static_cast<char>((v >> 8) & 0xff));
    }
  };
  for (const ui::Color& c : {r.pal.Text, r.pal.Muted, r.pal.Accent, r.pal.SurfaceHover}) colour(c);
  for (const ui::Color& c : r.pal.Syntax) colour(c);
  style += (r.pal.Mono ? "mono|" : "|") + r.family + "|" + std::to_string(r.weight);
  if (style != kept.style) {
    kept.entries.clear();
    kept.style = std::move(style);
  }
  kept.view++;
  if (kept.entries.size() > kMaxKept) {
    std::erase_if(kept.entries, [&](const auto& e) { return e.second.used + 1 < kept.view; });
  }
  r.kept = &kept;
}

// The built-in palette and preferences of View.
settings::Prefs defaultPrefs() {
  settings::Prefs p;
  p.FontSize = 13;
  p.FontFamily = "monospace";
  p.FontWeight = 400;
  p.LineHeight = 1.55f;
  return p;
}

}  // namespace

ui::Element Preview::View(ui::Context& c, std::function<void(std::string)> open) {
  const ui::Theme* t = c.Theme();
  bool dark = t != nullptr && t->Dark;
  static const settings::Prefs prefs = defaultPrefs();
  return ViewStyled(c, std::move(open), dark ? theme::For("", true) : theme::For("", false), prefs);
}

ui::Element Preview::ViewStyled(ui::Context& c, std::function<void(std::string)> open,
                                const theme::Palette& pal, const settings::Prefs& prefs) {
  auto shared = std::make_shared<Renderer>(Renderer{.pal = pal, .pv = *this, .open = std::move(open)});
  Renderer& r = *shared;
  r.lang = c.Locale();
  r.weight = prefs.FontWeight;
  r.fs = prefs.FontSize > 0 ? prefs.FontSize : 13;
  r.lh = prefs.LineHeight > 0 ? prefs.LineHeight : 1.55f;
  r.family = prefs.FontFamily;
  r.features = base::Join(prefs.FontFeatures, ",");
  // The body font, and the column width of 80 digits measured in it once per font.
  const ui::Theme* t = c.Theme();
  std::string bodyFamily = t != nullptr ? t->Font : "";
  ui::Span probe{.Text = std::string(80, '0'), .Size = r.fs};
  if (pal.Mono) {
    probe.Font = prefs.FontFamily;
    probe.Weight = prefs.FontWeight;
    probe.Features = r.features;
  } else {
    probe.Font = bodyFamily;
  }
  std::string font =
      probe.Font + "|" + std::to_string(r.fs) + "|" + std::to_string(probe.Weight) + "|" + probe.Features;
  if (font != measured || measure == 0) {
    float w = ui::MeasureText(c, {probe}, 1e9f).width;
    if (w > 0) {
      measured = font;
      measure = w;
    }
  }
  viewportW = scroll->Bounds(c).W > 0 ? scroll->Bounds(c).W : viewportW;
  keepFor(kept, r);
  c.Key("markdown");
  return ui::List(c, list.get(), static_cast<int>(blocks.size()), [shared, &c](int i) { shared->row(c, i); })
      .TrackScroll(scroll.get())
      .Fill()
      .Background(pal.Editor)
      .Label(localization::Label(r.lang, "Preview ") + base::posixpath::Base(path))
      .Padding(8, 16, 8, 16);
}

}  // namespace oskel::markdown
