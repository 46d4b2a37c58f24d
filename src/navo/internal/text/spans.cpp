// Style runs, their byte encoding, and the shade of a text colour.
#include <array>
#include <cmath>
#include <cstring>

#include "navo/internal/text/text.h"

namespace navo::text {

namespace {

// Seven bits go out per byte, lowest first, and each byte but the last has its top bit set: 300
// becomes 0xAC 0x02. Zero still takes one byte.
void putUvarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(char(uint8_t(v) | 0x80));
    v >>= 7;
  }
  out.push_back(char(uint8_t(v)));
}

void putString(std::string& out, std::string_view s) {
  putUvarint(out, s.size());
  out.append(s);
}

// The bits go out lowest byte first whatever the machine's own order, so f32 gets back the exact
// value, NaN and -0 included.
void putFloat(std::string& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  for (int i = 0; i < 4; i++) out.push_back(char(uint8_t(bits >> (8 * i))));
}

// Reads fields from an encoded span string; every read fails once the input is damaged.
struct Reader {
  std::string_view s;
  size_t pos = 0;

  bool uvarint(uint64_t& v) {
    v = 0;
    for (int i = 0; i < 10; i++) {
      if (pos >= s.size()) return false;
      uint8_t b = uint8_t(s[pos++]);
      // Nine bytes carry 63 bits, so the tenth has room for one more; a larger value there would
      // not fit in 64 bits.
      if (i == 9 && b > 1) return false;
      v |= uint64_t(b & 0x7F) << (7 * i);
      if (b < 0x80) return true;
    }
    return false;
  }
  bool str(std::string& out) {
    uint64_t n;
    // The length is held against the bytes left, not added to pos, as a huge n could wrap the sum.
    if (!uvarint(n) || n > s.size() - pos) return false;
    out.assign(s.substr(pos, size_t(n)));
    pos += size_t(n);
    return true;
  }
  bool f32(float& f) {
    if (s.size() - pos < 4) return false;
    uint32_t bits = 0;
    for (int i = 0; i < 4; i++) bits |= uint32_t(uint8_t(s[pos + size_t(i)])) << (8 * i);
    std::memcpy(&f, &bits, 4);
    pos += 4;
    return true;
  }
  bool boolean(bool& b) {
    if (pos >= s.size()) {
      b = false;
      return true;  // a missing Italic byte reads as false; the next field then fails
    }
    b = s[pos++] == 1;
    return true;
  }
};

const std::array<float, 256>& linearTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; i++) {
      double x = double(i) / 255;
      t[size_t(i)] = float(x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

}  // namespace

// Empty or zero fields keep the base's value. A span can therefore turn italic on but not off, and
// cannot set the letter spacing back to 0.
Style Span::style(const Style& base) const {
  Style s = base;
  if (!Family.empty()) s.Family = Family;
  if (Size > 0) s.Size = Size;
  if (Weight > 0) s.Weight = Weight;
  if (Italic) s.Italic = true;
  if (LetterSpacing != 0 || std::isnan(LetterSpacing)) s.LetterSpacing = LetterSpacing;
  if (!Features.empty()) s.Features = Features;
  if (!Lang.empty()) s.Lang = Lang;
  return s;
}

// Fields follow each other with no count or separator, so their order must match DecodeSpans. A
// negative End or Weight is written as 0, the encoding being unsigned.
std::string EncodeSpans(const std::vector<Span>& spans) {
  std::string out;
  for (const Span& sp : spans) {
    putUvarint(out, sp.End < 0 ? 0 : uint64_t(sp.End));
    putString(out, sp.Family);
    putFloat(out, sp.Size);
    putUvarint(out, sp.Weight < 0 ? 0 : uint64_t(sp.Weight));
    out.push_back(sp.Italic ? 1 : 0);
    putFloat(out, sp.LetterSpacing);
    putString(out, sp.Features);
    putFloat(out, sp.ObjectWidth);
    putFloat(out, sp.ObjectHeight);
    putString(out, sp.Lang);
  }
  return out;
}

// Decoding stops at the first damaged span: the whole ones before it are returned and the partly
// read one is dropped.
std::vector<Span> DecodeSpans(std::string_view s) {
  std::vector<Span> spans;
  Reader r{s};
  while (r.pos < s.size()) {
    Span sp;
    uint64_t end, weight;
    if (!r.uvarint(end) || !r.str(sp.Family) || !r.f32(sp.Size) || !r.uvarint(weight) ||
        !r.boolean(sp.Italic) || !r.f32(sp.LetterSpacing) || !r.str(sp.Features) ||
        !r.f32(sp.ObjectWidth) || !r.f32(sp.ObjectHeight) || !r.str(sp.Lang))
      break;
    sp.End = int64_t(end);
    sp.Weight = int64_t(weight);
    spans.push_back(std::move(sp));
  }
  return spans;
}

// The linear luminance l runs from 0 to 1; adding 0.5 rounds 4 * l to the nearest step, capped at
// 3. Grey 128 has l near 0.216, so v is 1.36 and the shade 1; white gives 4.5, cut to 3.
Shade ShadeOf(uint8_t red, uint8_t green, uint8_t blue) {
  const auto& lin = linearTable();
  float l = 0.2126f * lin[red] + 0.7152f * lin[green] + 0.0722f * lin[blue];
  float v = std::min(4 * l + 0.5f, 3.0f);
  return Shade(int(v));
}

}  // namespace navo::text
