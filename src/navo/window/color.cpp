/*
 * Turns colour text into 8-bit RGBA values, for one colour or for a light and dark pair. Both
 * parsers trim and lower-case their input first, so all matching is against lower case.
 * parseBackground splits a pair and gives each half, or the whole text when there is no pair, to
 * parseColor, which reads rgb components through colorComponent. Failures come back as error
 * results, and no state is kept between calls.
 */
#include "navo/window/color.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/strings.h"

namespace navo {
namespace {

base::Error invalidColor(std::string_view quoted) {
  return base::Error("navo: invalid color " + base::Quote(quoted));
}

bool parseNumber(std::string_view s, double& out) {
  if (s.empty()) return false;
  // strtod needs a terminated string, which a string_view does not promise.
  std::string buf(s);
  char* end = nullptr;
  out = std::strtod(buf.c_str(), &end);
  // The whole text must be consumed, so "12px" is refused.
  return end == buf.c_str() + buf.size();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

base::Result<uint8_t> colorComponent(std::string_view text, bool alpha) {
  double v;
  if (text.ends_with('%')) {
    if (!parseNumber(text.substr(0, text.size() - 1), v)) {
      return base::Failf("navo: invalid number {}", base::Quote(text));
    }
    // "50%" gives 127.5, which rounds to 128. A percentage is already scaled to 255, so alpha is
    // not multiplied again here.
    v = v / 100 * 255;
  } else {
    if (!parseNumber(text, v)) return base::Failf("navo: invalid number {}", base::Quote(text));
    if (alpha) v *= 255;
  }
  // strtod accepts "nan", which clamp would pass through and which has no defined conversion to an
  // integer.
  if (std::isnan(v)) v = 0;
  v = std::clamp(v, 0.0, 255.0);
  return static_cast<uint8_t>(std::round(v));
}

base::Result<platform::Color> parseColor(std::string_view text) {
  std::string s = base::ToLowerASCII(base::TrimSpace(text));
  if (s == "transparent") return platform::Color{0, 0, 0, 0};
  if (s.starts_with('#')) {
    std::string hex = s.substr(1);
    if (hex.size() == 3 || hex.size() == 4) {
      std::string doubled;
      // Each digit is repeated: "1af" becomes "11aaff", and the default alpha added below makes it
      // "11aaffff".
      for (char c : hex) doubled += std::string(2, c);
      hex = doubled;
    } else if (hex.size() != 6 && hex.size() != 8) {
      return base::Fail(invalidColor(s));
    }
    if (hex.size() == 6) hex += "ff";
    uint32_t v = 0;
    for (char c : hex) {
      int d = hexDigit(c);
      if (d < 0) return base::Fail(invalidColor(s));
      // There are exactly eight digits by now, so they fill the 32 bits with red in the top byte
      // and alpha in the lowest.
      v = v << 4 | static_cast<uint32_t>(d);
    }
    return platform::Color{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                           static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  }
  if (s.starts_with("rgb")) {
    size_t open = s.find('(');
    size_t close = s.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
      return base::Fail(invalidColor(s));
    }
    std::vector<std::string_view> parts;
    std::string_view inner = std::string_view(s).substr(open + 1, close - open - 1);
    size_t i = 0;
    // Commas, spaces and slashes separate in any mix: "10 20 30 / 50%" gives four parts, the last
    // one alpha.
    while (i < inner.size()) {
      while (i < inner.size() && (inner[i] == ',' || inner[i] == ' ' || inner[i] == '/')) ++i;
      size_t start = i;
      while (i < inner.size() && inner[i] != ',' && inner[i] != ' ' && inner[i] != '/') ++i;
      if (i > start) parts.push_back(inner.substr(start, i - start));
    }
    if (parts.size() != 3 && parts.size() != 4) return base::Fail(invalidColor(s));
    uint8_t ch[4] = {0, 0, 0, 255};
    for (size_t k = 0; k < parts.size(); ++k) {
      auto v = colorComponent(parts[k], k == 3);
      if (!v) return base::Fail(invalidColor(s));
      ch[k] = *v;
    }
    return platform::Color{ch[0], ch[1], ch[2], ch[3]};
  }
  return base::Fail(invalidColor(s));
}

base::Result<Background> parseBackground(std::string_view text) {
  std::string s = base::ToLowerASCII(base::TrimSpace(text));
  if (s.starts_with("light-dark(")) {
    if (s.ends_with(')')) {
      // 11 is the length of "light-dark(", and 12 also takes off the closing parenthesis.
      std::string_view inner = std::string_view(s).substr(11, s.size() - 12);
      // Only a comma outside nested parentheses splits the pair, so those within "rgb(1, 2, 3)"
      // are passed over.
      int depth = 0;
      for (size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        if (c == '(') {
          ++depth;
        } else if (c == ')') {
          --depth;
        } else if (c == ',' && depth == 0) {
          auto light = parseColor(inner.substr(0, i));
          auto dark = parseColor(inner.substr(i + 1));
          if (light && dark) return Background{*light, *dark};
        }
      }
    }
    return base::Fail(invalidColor(text));
  }
  auto c = TRY(parseColor(s));
  return Background{c, c};
}

}  // namespace navo
