// Text measurement behind an interface of the toolkit's own. The real text engine plugs in here;
// until then a deterministic measurer with a fixed advance per character and a fixed line
// height serves layout and tests.
#pragma once

#include <string_view>

namespace navo::ui {

// The layout request for one text.
struct TextParams {
  std::string_view text;
  std::string_view family;
  float size = 0;
  int weight = 0;
  bool italic = false;
  float lineHeight = 0;  // a multiple of the size; 0 leaves it to the text system
  float letterSpacing = 0;
  std::string_view features;
  std::string_view lang;
  float width = 0;  // 0: no width limit
  int maxLines = 0;
  std::string_view ellipsis;
  bool noWrap = false;
  int align = 0;  // 0 start, 1 centre, 2 end, 3 left, 4 right
  bool rtl = false;
  bool keepSpaces = false;
  bool noBreakWords = false;
  std::string_view spans;  // the encoded layout styles of the text's pieces; empty: none
};

struct TextMetrics {
  float width = 0, height = 0;
  int lines = 0;
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual TextMetrics Measure(const TextParams& p) = 0;
};

// Every code point advances `advance` (plus the letter spacing) and every line is `lineHeight`
// high, whatever the font. Lines break greedily at spaces when a width is given; a word is
// never broken, so with noBreakWords and width 1 the result is the widest word. noWrap keeps
// one line; maxLines caps the line count.
class FixedTextMeasurer : public TextMeasurer {
 public:
  FixedTextMeasurer(float advance = 8, float lineHeight = 16) : advance_(advance), lineHeight_(lineHeight) {}
  TextMetrics Measure(const TextParams& p) override;

 private:
  float advance_, lineHeight_;
};

// The measurer used by engines that were not given one.
TextMeasurer& DefaultTextMeasurer();

}  // namespace navo::ui
