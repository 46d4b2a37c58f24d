// Computed styles and the value syntaxes: paints, colours (the 148 CSS Color 4 names), numbers,
// opacities, lengths, dash lists, preserveAspectRatio, view boxes and the view-box transform.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/strings.h"
#include "navo/internal/svg/internal.h"

namespace navo::svg {

namespace {

struct Named {
  std::string_view name;
  uint32_t rgb;
};

// CSS Color Module Level 4 named colours, sRGB.
constexpr Named kNamed[] = {
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4}, {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4},
    {"black", 0x000000}, {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a}, {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
    {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c}, {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b}, {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b}, {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b}, {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1}, {"darkviolet", 0x9400d3}, {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22}, {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff}, {"gold", 0xffd700}, {"goldenrod", 0xdaa520}, {"gray", 0x808080},
    {"grey", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xadff2f}, {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c}, {"indigo", 0x4b0082}, {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c}, {"lavender", 0xe6e6fa}, {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3}, {"lightgreen", 0x90ee90}, {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1}, {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de}, {"lightyellow", 0xffffe0}, {"lime", 0x00ff00},
    {"limegreen", 0x32cd32}, {"linen", 0xfaf0e6}, {"magenta", 0xff00ff}, {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa}, {"mediumblue", 0x0000cd}, {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371}, {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1}, {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead},
    {"navy", 0x000080}, {"oldlace", 0xfdf5e6}, {"olive", 0x808000}, {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500}, {"orangered", 0xff4500}, {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5}, {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f}, {"pink", 0xffc0cb}, {"plum", 0xdda0dd}, {"powderblue", 0xb0e0e6},
    {"purple", 0x800080}, {"rebeccapurple", 0x663399}, {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1}, {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072}, {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee}, {"sienna", 0xa0522d}, {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd}, {"slategray", 0x708090}, {"slategrey", 0x708090},
    {"snow", 0xfffafa}, {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4}, {"tan", 0xd2b48c},
    {"teal", 0x008080}, {"thistle", 0xd8bfd8}, {"tomato", 0xff6347}, {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee}, {"wheat", 0xf5deb3}, {"white", 0xffffff}, {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00}, {"yellowgreen", 0x9acd32},
};

bool EqualFold(std::string_view a, std::string_view b) { return base::ToLowerASCII(a) == base::ToLowerASCII(b); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::pair<RGBA, bool> ParseHex(std::string_view h) {
  size_t n = h.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return {{}, false};
  int d[8];
  for (size_t i = 0; i < n; i++)
    if ((d[i] = HexDigit(h[i])) < 0) return {{}, false};
  RGBA c{0, 0, 0, 1};
  double* ch[4] = {&c.r, &c.g, &c.b, &c.a};
  if (n <= 4) {
    for (size_t i = 0; i < n; i++) *ch[i] = d[i] * 17 / 255.0;
  } else {
    for (size_t i = 0; i < n / 2; i++) *ch[i] = (d[2 * i] * 16 + d[2 * i + 1]) / 255.0;
  }
  return {c, true};
}

bool ColorArgs(std::string_view text, std::vector<std::string>* out) {
  std::string t;
  for (char c : text) {
    if (c == '/') t += " / ";
    else t.push_back(c);
  }
  std::vector<std::string> parts;
  size_t i = 0;
  auto sep = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; };
  while (i < t.size()) {
    while (i < t.size() && sep(t[i])) i++;
    size_t b = i;
    while (i < t.size() && !sep(t[i])) i++;
    if (i > b) parts.push_back(t.substr(b, i - b));
  }
  if (parts.size() == 5 && parts[3] == "/") {
    parts.erase(parts.begin() + 3);
  } else {
    for (const auto& p : parts)
      if (p == "/") return false;
  }
  *out = std::move(parts);
  return true;
}

std::pair<RGBA, bool> ParseRGB(std::string_view args) {
  std::vector<std::string> a;
  if (!ColorArgs(args, &a) || a.size() < 3 || a.size() > 4) return {{}, false};
  RGBA c{0, 0, 0, 1};
  double* ch[4] = {&c.r, &c.g, &c.b, &c.a};
  for (size_t i = 0; i < a.size(); i++) {
    std::string_view s = a[i];
    bool pct = !s.empty() && s.back() == '%';
    if (pct) s.remove_suffix(1);
    auto [v, ok] = ParseNumber(s);
    if (!ok) return {{}, false};
    if (i < 3) *ch[i] = Clamp01(pct ? v / 100 : v / 255);
    else *ch[i] = Clamp01(pct ? v / 100 : v);
  }
  return {c, true};
}

std::pair<RGBA, bool> ParseHSL(std::string_view args) {
  std::vector<std::string> a;
  if (!ColorArgs(args, &a) || a.size() < 3 || a.size() > 4) return {{}, false};
  std::string_view hs = a[0];
  double scale = 1;
  struct Unit {
    std::string_view u;
    double k;
  };
  for (Unit u : {Unit{"deg", 1}, Unit{"grad", 0.9}, Unit{"rad", 57.29577951308232},
                 Unit{"turn", 360}}) {
    if (hs.size() >= u.u.size() && hs.substr(hs.size() - u.u.size()) == u.u) {
      hs.remove_suffix(u.u.size());
      scale = u.k;
      break;
    }
  }
  auto [hue, ok] = ParseNumber(hs);
  if (!ok) return {{}, false};
  double sl[2];
  for (int i = 0; i < 2; i++) {
    std::string_view s = a[size_t(i) + 1];
    if (s.empty() || s.back() != '%') return {{}, false};
    auto [v, vok] = ParseNumber(s.substr(0, s.size() - 1));
    if (!vok) return {{}, false};
    sl[i] = Clamp01(v / 100);
  }
  double alpha = 1;
  if (a.size() == 4) {
    std::string_view s = a[3];
    bool pct = !s.empty() && s.back() == '%';
    if (pct) s.remove_suffix(1);
    auto [v, vok] = ParseNumber(s);
    if (!vok) return {{}, false};
    alpha = Clamp01(pct ? v / 100 : v);
  }
  double h = std::fmod(hue * scale, 360.0);
  if (h < 0) h += 360;
  double s = sl[0], l = sl[1];
  auto f = [&](double n) {
    double k = std::fmod(n + h / 30, 12.0);
    return l - s * std::min(l, 1 - l) * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
  };
  return {{f(0), f(8), f(4), alpha}, true};
}

}  // namespace

size_t NamedColorCount() { return std::size(kNamed); }

std::pair<RGBA, bool> ParseColor(std::string_view text) {
  std::string_view t = Trim(text);
  size_t icc = t.find("icc-color(");
  if (icc != std::string_view::npos && icc > 0) t = Trim(t.substr(0, icc));
  if (t.empty()) return {{}, false};
  if (t[0] == '#') return ParseHex(t.substr(1));
  std::string l = base::ToLowerASCII(t);
  size_t open = l.find('(');
  if (open != std::string::npos && open > 0 && l.back() == ')') {
    std::string_view fn = std::string_view(l).substr(0, open);
    std::string_view inner = std::string_view(l).substr(open + 1, l.size() - open - 2);
    if (fn == "rgb" || fn == "rgba") return ParseRGB(inner);
    if (fn == "hsl" || fn == "hsla") return ParseHSL(inner);
    return {{}, false};
  }
  if (l == "transparent") return {{0, 0, 0, 0}, true};
  for (const auto& n : kNamed)
    if (n.name == l)
      return {{((n.rgb >> 16) & 255) / 255.0, ((n.rgb >> 8) & 255) / 255.0, (n.rgb & 255) / 255.0, 1},
              true};
  return {{}, false};
}

std::string URLID(std::string_view text) {
  std::string_view t = Trim(text);
  if (t.substr(0, 4) != "url(") return {};
  size_t close = t.find(')');
  if (close == std::string_view::npos) return {};
  std::string_view in = Trim(t.substr(4, close - 4));
  while (!in.empty() && (in.front() == '"' || in.front() == '\'')) in.remove_prefix(1);
  while (!in.empty() && (in.back() == '"' || in.back() == '\'')) in.remove_suffix(1);
  if (in.empty() || in[0] != '#') return {};
  return std::string(in.substr(1));
}

std::pair<PaintSpec, bool> ParsePaint(std::string_view text) {
  std::string_view t = Trim(text);
  PaintSpec p;
  if (t == "none") return {p, true};
  if (EqualFold(t, "currentcolor")) {
    p.kind = 2;
    return {p, true};
  }
  if (t.substr(0, 4) == "url(") {
    p.id = URLID(t);
    if (p.id.empty()) return {p, false};
    p.kind = 3;
    size_t close = t.find(')');
    std::string_view rest = Trim(t.substr(close + 1));
    if (rest.empty()) return {p, true};
    auto [fb, ok] = ParsePaint(rest);
    if (!ok || fb.kind == 3) return {p, false};
    p.fallback = fb.kind;
    p.color = fb.color;
    return {p, true};
  }
  auto [c, ok] = ParseColor(t);
  if (!ok) return {p, false};
  p.kind = 1;
  p.color = c;
  return {p, true};
}

std::pair<double, bool> ParseNumber(std::string_view text) {
  Scanner sc{Trim(text), 0};
  double v;
  if (!sc.Number(&v) || !sc.AtEnd()) return {0, false};
  return {v, true};
}

double ParseOpacity(std::string_view text, double fallback) {
  std::string_view t = Trim(text);
  bool pct = !t.empty() && t.back() == '%';
  if (pct) t.remove_suffix(1);
  auto [v, ok] = ParseNumber(t);
  if (!ok) return fallback;
  if (pct) v /= 100;
  return Clamp01(v);
}

std::pair<double, bool> ParseLength(std::string_view text, double ref) {
  Scanner sc{Trim(text), 0};
  double n;
  if (!sc.Number(&n)) return {0, false};
  std::string unit = base::ToLowerASCII(sc.s.substr(sc.pos));
  double v;
  if (unit.empty() || unit == "px") v = n;
  else if (unit == "%") v = ref * n / 100;
  else if (unit == "pt") v = 4 * n / 3;
  else if (unit == "pc") v = 16 * n;
  else if (unit == "in") v = 96 * n;
  else if (unit == "cm") v = 96 * n / 2.54;
  else if (unit == "mm") v = 96 * n / 25.4;
  else if (unit == "q") v = 96 * n / 101.6;
  else if (unit == "em" || unit == "rem") v = 16 * n;
  else if (unit == "ex") v = 8 * n;
  else return {0, false};
  if (!std::isfinite(v)) return {0, false};
  return {v, true};
}

std::vector<double> ParseDashes(std::string_view text, double ref) {
  std::vector<double> out;
  if (text == "none") return out;
  size_t i = 0;
  auto sep = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; };
  double sum = 0;
  while (i < text.size()) {
    while (i < text.size() && sep(text[i])) i++;
    size_t b = i;
    while (i < text.size() && !sep(text[i])) i++;
    if (i == b) continue;
    auto [v, ok] = ParseLength(text.substr(b, i - b), ref);
    if (!ok || v < 0) return {};
    out.push_back(v);
    sum += v;
  }
  if (!(sum > 0) || !std::isfinite(sum)) return {};
  if (out.size() % 2 == 1) {
    size_t n = out.size();
    for (size_t k = 0; k < n; k++) out.push_back(out[k]);
  }
  return out;
}

Aspect ParseAspect(std::string_view text) {
  std::vector<std::string_view> w;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) i++;
    size_t b = i;
    while (i < text.size() && !IsSpace(text[i])) i++;
    if (i > b) w.push_back(text.substr(b, i - b));
  }
  if (!w.empty() && w[0] == "defer") w.erase(w.begin());
  Aspect a;
  if (w.empty()) return a;
  if (w[0] == "none") {
    a.none = true;
    return a;
  }
  std::string_view s = w[0];
  auto part = [](std::string_view p, double* v) {
    if (p == "Min") *v = 0;
    else if (p == "Mid") *v = 0.5;
    else if (p == "Max") *v = 1;
    else return false;
    return true;
  };
  double ax, ay;
  if (s.size() != 8 || s[0] != 'x' || s[4] != 'Y' || !part(s.substr(1, 3), &ax) ||
      !part(s.substr(5, 3), &ay))
    return Aspect{};
  a.ax = ax;
  a.ay = ay;
  a.slice = w.size() > 1 && w[1] == "slice";
  return a;
}

std::pair<Box, bool> ParseViewBox(std::string_view text) {
  auto n = Numbers(text);
  if (n.size() != 4 || !(n[2] > 0) || !(n[3] > 0)) return {{}, false};
  return {{n[0], n[1], n[2], n[3]}, true};
}

Matrix ViewBoxTransform(const Aspect& a, const Box& vb, double w, double h) {
  if (!(vb.w > 0) || !(vb.h > 0)) return kIdentity;
  double sx = w / vb.w, sy = h / vb.h;
  if (a.none) return {sx, 0, 0, sy, -vb.x * sx, -vb.y * sy};
  double s = a.slice ? std::max(sx, sy) : std::min(sx, sy);
  return {s, 0, 0, s, (w - vb.w * s) * a.ax - vb.x * s, (h - vb.h * s) * a.ay - vb.y * s};
}

void Style::Inherit(std::string_view n, const Style& p) {
  if (n == "fill") fill = p.fill;
  else if (n == "stroke") stroke = p.stroke;
  else if (n == "fill-opacity") fillOpacity = p.fillOpacity;
  else if (n == "stroke-opacity") strokeOpacity = p.strokeOpacity;
  else if (n == "opacity") opacity = p.opacity;
  else if (n == "stop-opacity") stopOpacity = p.stopOpacity;
  else if (n == "fill-rule") fillEvenOdd = p.fillEvenOdd;
  else if (n == "clip-rule") clipEvenOdd = p.clipEvenOdd;
  else if (n == "stroke-width") strokeWidth = p.strokeWidth;
  else if (n == "stroke-linecap") cap = p.cap;
  else if (n == "stroke-linejoin") join = p.join;
  else if (n == "stroke-miterlimit") miterLimit = p.miterLimit;
  else if (n == "stroke-dasharray") dashes = p.dashes;
  else if (n == "stroke-dashoffset") dashOffset = p.dashOffset;
  else if (n == "color") color = p.color, colorSet = p.colorSet;
  else if (n == "display") display = p.display;
  else if (n == "visibility") visible = p.visible;
  else if (n == "paint-order") strokeFirst = p.strokeFirst;
  else if (n == "clip-path") clipPath = p.clipPath;
  else if (n == "mask") mask = p.mask;
  else if (n == "mask-type") maskAlpha = p.maskAlpha;
  else if (n == "stop-color") stopColor = p.stopColor;
}

Style ComputeStyle(const Elem& e, const Style& parent, double vw, double vh) {
  Style s = parent;
  s.opacity = 1;
  s.display = true;
  s.clipPath.clear();
  s.mask.clear();
  s.maskAlpha = false;
  s.stopColor = PaintSpec{1, {0, 0, 0, 1}, {}, 0};
  s.stopOpacity = 1;
  double diag = std::sqrt((vw * vw + vh * vh) / 2);
  e.ForEachDecl([&](const Decl& d) {
    const std::string& n = d.name;
    std::string_view v = d.value;
    if (v == "inherit") {
      s.Inherit(n, parent);
      return;
    }
    if (n == "fill" || n == "stroke") {
      auto [p, ok] = ParsePaint(v);
      if (ok) (n == "fill" ? s.fill : s.stroke) = p;
    } else if (n == "fill-opacity") {
      s.fillOpacity = ParseOpacity(v, s.fillOpacity);
    } else if (n == "stroke-opacity") {
      s.strokeOpacity = ParseOpacity(v, s.strokeOpacity);
    } else if (n == "opacity") {
      s.opacity = ParseOpacity(v, s.opacity);
    } else if (n == "stop-opacity") {
      s.stopOpacity = ParseOpacity(v, s.stopOpacity);
    } else if (n == "fill-rule" || n == "clip-rule") {
      if (v == "nonzero" || v == "evenodd") (n == "fill-rule" ? s.fillEvenOdd : s.clipEvenOdd) = v == "evenodd";
    } else if (n == "stroke-width") {
      auto [l, ok] = ParseLength(v, diag);
      if (ok && l >= 0) s.strokeWidth = l;
    } else if (n == "stroke-linecap") {
      if (v == "butt") s.cap = 0;
      else if (v == "round") s.cap = 1;
      else if (v == "square") s.cap = 2;
    } else if (n == "stroke-linejoin") {
      if (v == "miter" || v == "miter-clip" || v == "arcs") s.join = 0;
      else if (v == "round") s.join = 1;
      else if (v == "bevel") s.join = 2;
    } else if (n == "stroke-miterlimit") {
      auto [m, ok] = ParseNumber(v);
      if (ok && m >= 1) s.miterLimit = m;
    } else if (n == "stroke-dasharray") {
      auto d = ParseDashes(v, diag);
      s.dashes = d.empty() ? nullptr : std::make_shared<const std::vector<double>>(std::move(d));
    } else if (n == "stroke-dashoffset") {
      auto [l, ok] = ParseLength(v, diag);
      if (ok) s.dashOffset = l;
    } else if (n == "color") {
      if (EqualFold(Trim(v), "currentcolor")) return;
      auto [c, ok] = ParseColor(v);
      if (ok) s.color = c, s.colorSet = true;
    } else if (n == "display") {
      s.display = v != "none";
    } else if (n == "visibility") {
      if (v == "visible" || v == "hidden" || v == "collapse") s.visible = v == "visible";
    } else if (n == "paint-order") {
      s.strokeFirst = false;
      size_t i = 0;
      while (i < v.size()) {
        while (i < v.size() && IsSpace(v[i])) i++;
        size_t b = i;
        while (i < v.size() && !IsSpace(v[i])) i++;
        std::string_view w = v.substr(b, i - b);
        if (w == "fill" || w == "stroke") {
          s.strokeFirst = w == "stroke";
          break;
        }
      }
    } else if (n == "clip-path") {
      s.clipPath = URLID(v);
    } else if (n == "mask") {
      s.mask = URLID(v);
    } else if (n == "mask-type") {
      s.maskAlpha = v == "alpha";
    } else if (n == "stop-color") {
      if (EqualFold(Trim(v), "currentcolor")) {
        s.stopColor = PaintSpec{2, {}, {}, 0};
      } else if (auto [c, ok] = ParseColor(v); ok) {
        s.stopColor = PaintSpec{1, c, {}, 0};
      }
    }
  });
  return s;
}

}  // namespace navo::svg
