// What both text engines must answer for the same font files at size 20: Font metrics and the
// advances of the glyphs of "Hello". The Linux engine's test and the DirectWrite engine's test
// (under Wine) check the same table, so the two agree within rounding.
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace navo::text {

struct fontAnswer {
  std::string family;
  std::string file;  // the Debian font file, read as an application font where needed
  float ascent, descent, lineGap, underlineTop, underlineThick;
  std::vector<float> hello;  // advances of H, e, l, l, o
};

inline const std::vector<fontAnswer>& fontAnswers() {
  static const std::vector<fontAnswer> answers = {
      {"Liberation Sans", "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 18.1055f, 4.23828f, 0.654297f, -0.654297f, 1.46484f,
       {14.4375f, 11.125f, 4.4375f, 4.4375f, 11.125f}},
      {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 18.5645f, 4.7168f, 0, -0.390625f, 0.878906f,
       {15.0469f, 12.3125f, 5.5625f, 5.5625f, 12.2344f}},
  };
  return answers;
}

// HarfBuzz positions in 1/64 pixel, DirectWrite in design units: they agree to a 64th.
constexpr float kAnswerTolerance = 1.0f / 64 + 1e-4f;

}  // namespace navo::text
