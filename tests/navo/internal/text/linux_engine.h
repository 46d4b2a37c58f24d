// The Linux engine's tests' common pieces: the engine over the tests' font configuration, a
// style shorthand and the comparison of two shapings.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "navo/internal/text/ftengine.h"

namespace navo::text::testing {

inline std::string DataFile(const std::string& name) {
  const char* src = std::getenv("PELKO_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/data/text/" + name;
}

inline std::unique_ptr<Engine> MakeEngine(const char* conf = "fonts-grey.conf") {
  auto e = newFontconfigEngine(DataFile(conf));
  EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().Message());
  return e ? std::move(*e) : std::make_unique<stubEngine>();
}

inline Style S(std::string family = "", float size = 20, std::string lang = "") {
  Style s;
  s.Family = std::move(family);
  s.Size = size;
  s.Lang = std::move(lang);
  return s;
}

// Every line, run and glyph of two shapings of one paragraph equal; their fonts too when both come
// from one engine (sameEngine), as another engine's are other objects.
inline void ExpectSameLines(const std::vector<shapedLine>& got, const std::vector<shapedLine>& want,
                            bool sameEngine = true) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t l = 0; l < want.size(); l++) {
    ASSERT_EQ(got[l].start, want[l].start) << "line " << l;
    ASSERT_EQ(got[l].end, want[l].end) << "line " << l;
    ASSERT_EQ(got[l].runs.size(), want[l].runs.size()) << "line " << l;
    for (size_t r = 0; r < want[l].runs.size(); r++) {
      const shapedRun &a = got[l].runs[r], &b = want[l].runs[r];
      ASSERT_EQ(std::tie(a.start, a.end), std::tie(b.start, b.end)) << "line " << l << " run " << r;
      if (sameEngine) {
        ASSERT_EQ(a.font, b.font) << "line " << l << " run " << r;
      }
      ASSERT_EQ(a.glyphs.size(), b.glyphs.size()) << "line " << l << " run " << r;
      for (size_t i = 0; i < a.glyphs.size(); i++) {
        const Glyph &x = a.glyphs[i], &y = b.glyphs[i];
        ASSERT_EQ(std::tie(x.ID, x.X, x.Y, x.Advance, x.Cluster, x.Runes, x.RTL, x.Object),
                  std::tie(y.ID, y.X, y.Y, y.Advance, y.Cluster, y.Runes, y.RTL, y.Object))
            << "line " << l << " run " << r << " glyph " << i;
        if (sameEngine) {
          ASSERT_EQ(x.Font, y.Font) << "line " << l << " run " << r << " glyph " << i;
        }
      }
    }
  }
}

}  // namespace navo::text::testing
