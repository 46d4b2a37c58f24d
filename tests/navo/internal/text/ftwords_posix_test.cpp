// The Linux engine's word cache: paragraphs shaped with words taken from the cache give the
// glyphs, clusters and advances of shaping every item whole, over code, tabs, bidi text, emoji
// sequences, marks, ligatures, two sizes and a font change between runs; and the words of lines
// seen before are found in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux_engine.h"
#include "navo/internal/text/ftengine_posix.h"

namespace navo::text {
namespace {
namespace words {

using testing::ExpectSameLines;
using testing::MakeEngine;

// The engine under test is the Linux one (a cast that throws otherwise fails the test).
ft::engine& Linux(Engine& e) { return dynamic_cast<ft::engine&>(e); }

Style At(const std::string& family, float size = 13) { return testing::S(family, size); }

Span Run(int64_t end, std::string family = "", int64_t weight = 0, std::string features = "") {
  Span s;
  s.End = end;
  s.Family = std::move(family);
  s.Weight = weight;
  s.Features = std::move(features);
  return s;
}

struct Case {
  const char* name;
  std::u32string text;
  Style style;
  std::vector<Span> spans = {};
  bool rtl = false;
};

std::vector<Case> Cases() {
  return {
      {"code line", U"int value = compute(alpha, beta); // note the value", At("DejaVu Sans Mono")},
      {"code line again, other neighbours", U"value = compute(beta, alpha) + int(note);",
       At("DejaVu Sans Mono")},
      {"tabs", U"\tif (value) {\t\treturn  compute(x);  }\t// tail", At("DejaVu Sans Mono")},
      {"proportional code", U"for (auto& word : words) total += word.size();  ", At("DejaVu Sans")},
      {"liberation mono", U"std::vector<int> values = {1, 2, 3};  // three values", At("Liberation Mono")},
      {"word diff spans",
       U"-  return compute(alpha, beta);",
       At("DejaVu Sans Mono"),
       {Run(3), Run(10, "", 700), Run(30)}},
      {"font change between runs",
       U"plain words then serif words then plain words",
       At("DejaVu Sans Mono"),
       {Run(17), Run(29, "DejaVu Serif"), Run(46)}},
      {"features on a run",
       U"office flow office flow",
       At("DejaVu Serif", 20),
       {Run(12, "", 0, "liga=0"), Run(23)}},
      {"ligatures and kerning", U"office ffi flow AVAVA To Ta Wa. office", At("DejaVu Serif", 20)},
      {"ligatures and kerning, cut at spaces", U"office ffi flow AVAVA To Ta Wa. office flow",
       At("Noto Serif", 20)},
      {"ligatures off by a feature",
       U"office flow office flow",
       At("Noto Serif", 20),
       {Run(12, "", 0, "liga=0"), Run(23)}},
      {"hebrew with points, cut at spaces",
       U"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u05d0\u05b8 \u05e9\u05dc\u05d5\u05dd",
       At("Noto Sans Hebrew"),
       {},
       true},
      {"bidi, cut at spaces", U"abc \u05e9\u05dc\u05d5\u05dd 123 \u05e2\u05d5\u05dc\u05dd def abc",
       At("Noto Sans")},
      {"arabic in naskh",
       U"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645 \u0648\u0631\u062d\u0645\u0629 "
       U"\u0627\u0644\u0633\u0644\u0627\u0645",
       At("Noto Naskh Arabic"),
       {},
       true},
      {"arabic in a left-to-right paragraph",
       U"x = \u0639\u0644\u064a\u0643\u0645 \u0627\u0644\u0633\u0644\u0627\u0645;", At("Noto Naskh Arabic")},
      {"marks after spaces, cut at spaces",
       U"e\u0301a\u0308\u0323 o\u0302\u0303 \u0301x e\u0301a\u0308\u0323", At("Noto Sans")},
      {"arabic",
       U"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645 \u0648\u0631\u062d\u0645\u0629 "
       U"\u0627\u0644\u0633\u0644\u0627\u0645",
       At("DejaVu Sans"),
       {},
       true},
      {"arabic in noto",
       U"\u0639\u0644\u064a\u0643\u0645 \u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645",
       At("Noto Sans Arabic"),
       {},
       true},
      {"hebrew with points",
       U"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u05d0\u05b8 \u05e9\u05dc\u05d5\u05dd",
       At("DejaVu Sans"),
       {},
       true},
      {"bidi with digits", U"abc \u05e9\u05dc\u05d5\u05dd 123 \u05e2\u05d5\u05dc\u05dd def abc",
       At("DejaVu Sans")},
      {"emoji and joiners",
       U"\U0001F468\u200D\U0001F469\u200D\U0001F467 family \U0001F44D\U0001F3FD ok \U0001F1EB\U0001F1F7 "
       U"\U0001F468\u200D\U0001F469\u200D\U0001F467 family",
       At("")},
      {"marks, one after a space", U"e\u0301a\u0308\u0323 o\u0302\u0303 \u0301x e\u0301a\u0308\u0323",
       At("DejaVu Sans")},
      {"CJK", U"\u76f4\u76f4 \u65e5\u672c\u8a9e \u76f4\u76f4", At("")},
      {"small size", U"int value = compute(alpha, beta); // note", At("DejaVu Sans Mono", 9)},
      {"large size", U"int value = compute(alpha, beta); // note", At("DejaVu Sans Mono", 24)},
      {"many spaces", U"a    b  c     d", At("DejaVu Sans Mono")},
      {"sizes side by side",
       U"int value = compute(alpha);",
       At("DejaVu Sans Mono"),
       {Run(10), Run(27, "DejaVu Sans Mono")}},
  };
}

std::vector<shapedLine> Shape(ft::engine& e, const Case& c, float width) {
  return e.shape(c.text, c.style, c.spans, width, c.rtl, false);
}

// Every case shaped with the cache off, then twice with it on (the first fills it, the second
// takes words from it), unwrapped and wrapped: the same lines, runs and glyphs each time.
TEST(LinuxEngineWords, WordsFromTheCacheMatchShapingWhole) {
  auto owned = MakeEngine();
  ft::engine& e = Linux(*owned);
  const std::vector<Case> cases = Cases();
  for (float width : {0.0f, 120.0f}) {
    std::vector<std::vector<shapedLine>> whole;
    e.words.enabled = false;
    for (const Case& c : cases) whole.push_back(Shape(e, c, width));
    e.words.enabled = true;
    for (int pass = 0; pass < 2; pass++) {
      for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(std::string(cases[i].name) + (width > 0 ? " wrapped" : "") + " pass " +
                     std::to_string(pass));
        ExpectSameLines(Shape(e, cases[i], width), whole[i]);
      }
    }
  }
  EXPECT_GT(e.words.hits, 0);
  EXPECT_GT(e.words.misses, 0);
}

// A line shaped after lines holding its words takes them from the cache: no word of it is
// shaped again (monospaced code; the font acts on no space).
TEST(LinuxEngineWords, WordsSeenBeforeAreFound) {
  auto owned = MakeEngine();
  ft::engine& e = Linux(*owned);
  const Style mono = At("DejaVu Sans Mono");
  (void)e.shape(U"int alpha = beta;", mono, {}, 0, false, false);
  (void)e.shape(U"return compute(alpha);", mono, {}, 0, false, false);
  const int64_t hits = e.words.hits, misses = e.words.misses;
  auto got = e.shape(U"return alpha = beta;", mono, {}, 0, false, false);
  EXPECT_EQ(e.words.misses, misses);
  EXPECT_EQ(e.words.hits - hits, 4);  // "return ", "alpha ", "= ", "beta;"
  e.words.enabled = false;
  ExpectSameLines(got, e.shape(U"return alpha = beta;", mono, {}, 0, false, false));
}

// The cache holds a bounded number of bytes however many distinct words pass through it, and what
// it returns after its generations turned over still matches shaping whole.
TEST(LinuxEngineWords, TheCacheStaysBounded) {
  auto owned = MakeEngine();
  ft::engine& e = Linux(*owned);
  const Style mono = At("DejaVu Sans Mono");
  std::u32string line;
  for (int i = 0; i < 40000; i++) {
    line.clear();
    for (int w = 0; w < 8; w++) {
      for (int v = i * 8 + w; v > 0; v /= 26) line += char32_t(U'a' + v % 26);
      line += U' ';
    }
    (void)e.shape(line, mono, {}, 0, false, false);
    ASSERT_LE(e.words.fresh.bytes, ft::engine::kWordBytes + 4096);
    ASSERT_LE(e.words.old.bytes, ft::engine::kWordBytes + 4096);
  }
  auto cached = e.shape(line, mono, {}, 0, false, false);
  e.words.enabled = false;
  ExpectSameLines(cached, e.shape(line, mono, {}, 0, false, false));
}

// Words are cut at spaces only in fonts whose lookups do not read the space: monospaced code and
// Noto's text faces are, DejaVu Sans (it positions glyphs against the space) is not.
TEST(LinuxEngineWords, OnlyFontsThatLeaveSpacesAloneAreCut) {
  auto owned = MakeEngine();
  ft::engine& e = Linux(*owned);
  auto safe = [&](const char* family) {
    FontRef f = e.font(At(family));
    EXPECT_EQ(static_cast<const ft::font*>(f.get())->f->family, family);
    return e.spaceSafe(static_cast<const ft::font*>(f.get())->hb);
  };
  EXPECT_TRUE(safe("DejaVu Sans Mono"));
  EXPECT_TRUE(safe("Noto Serif"));
  EXPECT_TRUE(safe("Noto Sans Hebrew"));
  EXPECT_FALSE(safe("DejaVu Sans"));
  EXPECT_FALSE(safe("DejaVu Serif"));
}

}  // namespace words
}  // namespace
}  // namespace navo::text
