/*
 * Measures text without fonts: code points count at a fixed advance, words wrap greedily into a
 * given width, and the height follows from the line count.
 */
#include "navo/ui/layout/text_measure.h"

#include <algorithm>

namespace navo::ui {

namespace {

// Skips UTF-8 continuation bytes, so é, two bytes long, counts once.
size_t measuredRunes(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) n++;
  return n;
}

}  // namespace

TextMetrics FixedTextMeasurer::Measure(const TextParams& p) {
  float adv = advance_ + p.letterSpacing;
  TextMetrics m;
  if (p.noWrap || (p.width <= 0 && !p.noBreakWords)) {
    m.width = static_cast<float>(measuredRunes(p.text)) * adv;
    m.lines = 1;
  } else {
    float limit = p.width > 0 ? p.width : 0;
    float lineW = 0, widest = 0;
    int lines = 1;
    bool lineEmpty = true;
    size_t i = 0;
    // With <=, empty text still passes once, as an empty word.
    while (i <= p.text.size()) {
      size_t j = p.text.find(' ', i);
      if (j == std::string_view::npos) j = p.text.size();
      float wordW = static_cast<float>(measuredRunes(p.text.substr(i, j - i))) * adv;
      // At advance 8 and width 40, "ab cd ef" puts 16 + 8 + 16 = 40 on the first line, then wraps:
      // two lines.
      if (lineEmpty) {
        lineW = wordW;
        lineEmpty = false;
      } else if (lineW + adv + wordW > limit) {
        widest = std::max(widest, lineW);
        lines++;
        lineW = wordW;
      } else {
        lineW += adv + wordW;
      }
      i = j + 1;
    }
    widest = std::max(widest, lineW);
    m.width = widest;
    m.lines = lines;
  }
  // The width still counts lines cut here.
  if (p.maxLines > 0) m.lines = std::min(m.lines, p.maxLines);
  m.height = static_cast<float>(m.lines) * lineHeight_;
  return m;
}

TextMeasurer& DefaultTextMeasurer() {
  static FixedTextMeasurer measurer;
  return measurer;
}

}  // namespace navo::ui
