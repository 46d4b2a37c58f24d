// A scripted text engine for layout tests: every rune is 10 wide, "ffi" is one ligature glyph 30
// wide, Hebrew letters run right to left, and lines wrap greedily at spaces.
#pragma once

#include <algorithm>
#include <map>

#include "navo/internal/text/engine.h"

namespace navo::text::testing {

inline bool Hebrew(char32_t c) { return c >= 0x5D0 && c <= 0x5EA; }

class FakeEngine : public Engine, public fontForgetter {
 public:
  int64_t heldFonts = 0;       // what fontCount answers
  int forgets = 0;             // forgetFonts calls
  int shapes = 0;              // shape calls
  std::vector<int64_t> decoratedEnds;

  std::vector<FontFamily> app;     // what appFamilies answers
  std::vector<FontFamily> system;  // what the system listing answers
  int listings = 0;
  std::vector<std::vector<Span>> shapedSpans;  // the runs handed to every shape call
  std::vector<std::u32string> shapedTexts;

  std::vector<FontFamily> appFamilies() override { return app; }
  float baseline(float y) override { return y; }
  std::vector<Stroke> decorate(const decoRange& r) override {
    decoratedEnds.push_back(r.j);
    const Glyph& a = r.line->Glyphs[size_t(r.i)];
    const Glyph& b = r.line->Glyphs[size_t(r.j - 1)];
    float base = (r.y + r.line->Baseline) * r.scale;
    return {Stroke{(r.x + a.X) * r.scale, (r.x + b.X + b.Advance) * r.scale, base + 1.3f, base + 2.1f}};
  }
  FontRef font(const Style& s) override {
    auto& f = fonts[s.FontSize()];
    if (!f) {
      auto m = std::make_shared<Font>();
      m->Size = s.FontSize();
      m->Ascent = 0.8f * m->Size;
      m->Descent = 0.2f * m->Size;
      f = m;
    }
    return f;
  }
  bitmap glyph(const FontRef&, uint32_t, float, float, Shade, bool) override { return {}; }
  bool join() override { return false; }
  std::pair<int, bool> positions(const FontRef&, float, bool) override { return {1, true}; }
  base::Status registerFont(std::string_view, std::string_view) override { return base::Ok(); }
  void resetScratch() override {}
  std::function<std::vector<FontFamily>()> systemFamilies() override {
    return [this] {
      listings++;
      return system;
    };
  }
  std::pair<scene::TextParams, bool> textParams() override { return {{}, false}; }
  int64_t fontCount() override { return heldFonts; }
  void forgetFonts() override {
    forgets++;
    heldFonts = 0;
  }

  std::vector<shapedLine> shape(std::span<const char32_t> text, const Style& base,
                                std::span<const Span> spans, float width, bool rtl, bool) override {
    shapes++;
    shapedSpans.push_back(std::vector<Span>(spans.begin(), spans.end()));
    shapedTexts.push_back(std::u32string(text.begin(), text.end()));
    FontRef f = font(base);
    int64_t n = int64_t(text.size());
    // Clusters in logical order: (start, runes, advance).
    struct C {
      int64_t start, runes;
      float adv;
    };
    std::vector<C> cs;
    for (int64_t i = 0; i < n;) {
      if (i + 3 <= n && text[size_t(i)] == 'f' && text[size_t(i + 1)] == 'f' && text[size_t(i + 2)] == 'i') {
        cs.push_back({i, 3, 30});
        i += 3;
      } else {
        cs.push_back({i, 1, 10});
        i++;
      }
    }
    // Greedy wrapping at spaces: a line takes words while the visible width fits.
    std::vector<std::pair<int64_t, int64_t>> lines;  // cluster index ranges
    size_t ls = 0;
    while (ls < cs.size()) {
      size_t end = cs.size();
      if (width > 0) {
        float w = 0;
        size_t i = ls, lastBreak = ls;
        bool broke = false;
        while (i < cs.size()) {
          size_t j = i;
          float ww = 0;
          while (j < cs.size() && text[size_t(cs[j].start)] != ' ') ww += cs[j++].adv;
          if (w + ww > width && lastBreak > ls) {
            end = lastBreak;
            broke = true;
            break;
          }
          w += ww;
          while (j < cs.size() && text[size_t(cs[j].start)] == ' ') w += cs[j++].adv;
          lastBreak = j;
          i = j;
        }
        if (!broke) end = cs.size();
      }
      lines.push_back({int64_t(ls), int64_t(end)});
      ls = end;
    }
    std::vector<shapedLine> out;
    for (auto [a, b] : lines) {
      // Level runs: Hebrew is right to left, everything else takes the paragraph direction
      // unless it is a letter.
      auto dirOf = [&](const C& c) {
        char32_t r = text[size_t(c.start)];
        if (Hebrew(r)) return true;
        if ((r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z')) return false;
        return rtl;
      };
      std::vector<std::vector<size_t>> runs;
      std::vector<bool> runDir;
      for (int64_t k = a; k < b; k++) {
        bool d = dirOf(cs[size_t(k)]);
        if (runs.empty() || runDir.back() != d) {
          runs.emplace_back();
          runDir.push_back(d);
        }
        runs.back().push_back(size_t(k));
      }
      std::vector<std::pair<size_t, bool>> visual;
      std::vector<size_t> order(runs.size());
      for (size_t k = 0; k < runs.size(); k++) order[k] = rtl ? runs.size() - 1 - k : k;
      for (size_t k : order) {
        auto r = runs[k];
        if (runDir[k]) std::reverse(r.begin(), r.end());
        for (size_t ci : r) visual.push_back({ci, runDir[k]});
      }
      shapedRun run;
      run.font = f;
      run.start = cs.empty() ? 0 : cs[size_t(a)].start;
      run.end = b < int64_t(cs.size()) ? cs[size_t(b)].start : n;
      float x = 5;  // an arbitrary origin: the System moves the leftmost glyph to 0
      for (auto [ci, d] : visual) {
        Glyph g;
        g.Font = f;
        g.ID = 1;
        g.X = x;
        g.Advance = cs[ci].adv;
        g.Cluster = cs[ci].start;
        g.RTL = d;
        x += g.Advance;
        run.glyphs.push_back(g);
      }
      shapedLine sl;
      sl.start = run.start;
      sl.end = run.end;
      sl.runs.push_back(std::move(run));
      out.push_back(std::move(sl));
    }
    return out;
  }

 private:
  std::map<float, FontRef> fonts;
};

}  // namespace navo::text::testing
