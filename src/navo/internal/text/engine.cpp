// The routines engines share and the stub engine.
#include "navo/internal/text/engine.h"

#include <algorithm>
#include <cmath>

namespace navo::text {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> splitComma(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t comma = s.find(',', start);
    if (comma == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, comma - start));
    start = comma + 1;
  }
}

}  // namespace

void shapeScratch::resetScratch() {
  if (glyphs.capacity() > 4096) {
    std::vector<Glyph>().swap(glyphs);
    std::vector<shapedRun>().swap(runs);
    std::vector<shapedLine>().swap(lines);
  }
  glyphs.clear();
  runs.clear();
  lines.clear();
}

std::string generic(std::string_view family) {
  std::string n = lower(family);
  if (n.empty() || n == "system-ui" || n == "-apple-system" || n == "ui-sans-serif" ||
      n == "blinkmacsystemfont")
    return "system-ui";
  if (n == "serif" || n == "ui-serif") return "serif";
  if (n == "sans-serif") return "sans-serif";
  if (n == "monospace" || n == "ui-monospace") return "monospace";
  return "";
}

std::vector<feature> features(std::string_view s) {
  std::vector<feature> out;
  if (s.empty()) return out;
  for (std::string_view piece : splitComma(s)) {
    piece = trimSpace(piece);
    size_t eq = piece.find('=');
    std::string_view tag = trimSpace(piece.substr(0, eq));
    uint32_t value = 1;
    if (eq != std::string_view::npos) {
      std::string_view v = trimSpace(piece.substr(eq + 1));
      if (v.empty() || v.size() > 10) continue;
      uint64_t n = 0;
      bool ok = true;
      for (char c : v) {
        if (c < '0' || c > '9') {
          ok = false;
          break;
        }
        n = n * 10 + uint64_t(c - '0');
      }
      if (!ok || n > 0xFFFFFFFFull) continue;
      value = uint32_t(n);
    }
    if (tag.size() != 4) continue;
    bool printable = true;
    for (char c : tag)
      if (uint8_t(c) < 32 || uint8_t(c) > 126) printable = false;
    if (!printable) continue;
    out.push_back({std::string(tag), value});
  }
  return out;
}

std::vector<std::string> familyList(std::string_view s) {
  std::vector<std::string> out;
  for (std::string_view piece : splitComma(s)) {
    piece = trimSpace(piece);
    while (!piece.empty() && (piece.front() == '"' || piece.front() == '\'')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '"' || piece.back() == '\'')) piece.remove_suffix(1);
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

void appendUTF16(std::vector<char16_t>& units, std::vector<int64_t>& index, std::span<const char32_t> runes) {
  for (size_t i = 0; i < runes.size(); i++) {
    char32_t r = runes[i];
    if (r >= 0x10000 && r <= 0x10FFFF) {
      r -= 0x10000;
      units.push_back(char16_t(0xD800 + (r >> 10)));
      units.push_back(char16_t(0xDC00 + (r & 0x3FF)));
      index.push_back(int64_t(i));
      index.push_back(int64_t(i));
      continue;
    }
    if ((r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF) r = 0xFFFD;
    units.push_back(char16_t(r));
    index.push_back(int64_t(i));
  }
  index.push_back(int64_t(runes.size()));
}

std::pair<std::vector<char16_t>, std::vector<int64_t>> utf16Text(std::span<const char32_t> runes) {
  std::vector<char16_t> units;
  std::vector<int64_t> index;
  units.reserve(runes.size() + 1);
  index.reserve(runes.size() + 1);
  appendUTF16(units, index, runes);
  return {std::move(units), std::move(index)};
}

float stubEngine::baseline(float y) { return std::round(y); }

FontRef stubEngine::font(const Style& s) {
  float size = s.FontSize();
  auto& f = fonts[size];
  if (!f) {
    auto made = std::make_shared<Font>();
    made->Size = size;
    made->Ascent = 0.8f * size;
    made->Descent = 0.2f * size;
    f = std::move(made);
  }
  return f;
}

base::Status stubEngine::registerFont(std::string_view, std::string_view) {
  return base::Fail("navo: this system has no text engine to add fonts to");
}

std::vector<shapedLine> stubEngine::shape(std::span<const char32_t> text, const Style& base,
                                          std::span<const Span>, float, bool rtl, bool) {
  FontRef f = font(base);
  float s = base.FontSize();
  shapedRun run;
  run.font = f;
  run.start = 0;
  run.end = int64_t(text.size());
  run.glyphs.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    Glyph g;
    g.Font = f;
    g.X = float(i) * s / 2;
    g.Advance = s / 2;
    g.Cluster = int64_t(i);
    g.Runes = 0;
    g.RTL = rtl;
    run.glyphs.push_back(std::move(g));
  }
  shapedLine line;
  line.start = 0;
  line.end = int64_t(text.size());
  line.runs.push_back(std::move(run));
  std::vector<shapedLine> out;
  out.push_back(std::move(line));
  return out;
}

namespace {
float eighth(double v) { return float(std::ceil(8 * v - 0.5) / 8); }
}  // namespace

std::vector<Stroke> decorateGlyphs(const decoRange& r) {
  std::vector<Stroke> out;
  if (!r.line) return out;
  double y1 = double(r.y + r.line->Baseline) * r.scale;
  const auto& gl = r.line->Glyphs;
  for (int64_t i = std::max<int64_t>(r.i, 0); i < r.j && i < int64_t(gl.size());) {
    const FontRef& f = gl.font(size_t(i));
    int64_t k = i;
    float x0 = INFINITY, x1 = -INFINITY;
    while (k < r.j && k < int64_t(gl.size()) && gl.font(size_t(k)) == f) {
      x0 = std::min(x0, gl.x(size_t(k)));
      x1 = std::max(x1, gl.x(size_t(k)) + gl.advance(size_t(k)));
      k++;
    }
    if (f) {
      double top, thick;
      if (r.d == Underline) {
        top = std::round(y1) + std::round(-double(f->underlineTop) * r.scale);
        thick = double(f->underlineThick) * r.scale;
      } else {
        top = y1 - double(f->strikeTop) * r.scale;
        thick = double(f->strikeThick) * r.scale;
      }
      out.push_back(Stroke{eighth((double(x0) + r.x) * r.scale), eighth((double(x1) + r.x) * r.scale),
                           eighth(top), eighth(top + thick)});
    }
    i = k;
  }
  return out;
}

}  // namespace navo::text
