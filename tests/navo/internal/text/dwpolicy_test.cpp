// The DirectWrite engine's own decisions, over existence tables and made-up platform answers:
// family resolution and fallback lists, the format table, recorded runs to glyphs and lines,
// tabs and inline objects, decorations, rendering settings and positions, ClearType channels and
// colour-layer compositing.
#include <gtest/gtest.h>

#include <set>

#include "navo/internal/text/dwpolicy.h"

namespace navo::text::dw {
namespace {

// The set is moved into the closure, so the returned function owns its names and can outlive the
// call. Matching is exact, case included.
existsFn Has(std::set<std::string> names) {
  return [names = std::move(names)](const std::string& n) { return names.count(n) > 0; };
}

// Generic names map to ordered candidate lists, and a list that yields nothing ends at the
// system-ui candidates: "serif, Nope" with only Tahoma present gives Tahoma. When not even those
// exist the answer is still Segoe UI, so a caller gets a name in every case.
TEST(DWritePolicy, GenericFamiliesResolveToTheFirstExistingCandidate) {
  struct Case {
    std::string list;
    std::set<std::string> system;
    family want;
  };
  const Case cases[] = {
      {"", {"Segoe UI", "Tahoma", "Arial"}, {"Segoe UI", false}},
      {"system-ui", {"Tahoma", "Arial"}, {"Tahoma", false}},
      {"-apple-system", {"Arial"}, {"Arial", false}},
      {"BlinkMacSystemFont", {}, {"Segoe UI", false}},
      {"serif", {"Cambria", "Georgia", "Arial"}, {"Cambria", false}},
      {"serif, Nope", {"Tahoma"}, {"Tahoma", false}},
      {"UI-Monospace", {"Consolas", "Courier New"}, {"Consolas", false}},
      {"Nope, 'Liberation Sans'", {"Liberation Sans", "Arial"}, {"Liberation Sans", false}},
      {"Nope, Other", {"Arial"}, {"Arial", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveFamily(c.list, {}, Has(c.system)), c.want) << c.list;
}

TEST(DWritePolicy, ApplicationFamiliesWinAndChainsHoldTheLaterEntries) {
  // Keys are lower case and the values carry the real family name; "ALIAS" matches because lookups
  // fold case.
  aliasTable aliases{{"my font", "My Font"}, {"alias", "My Font"}};
  // "My Font" is a system family here as well, so the true flag below shows that the application's
  // copy takes precedence.
  auto has = Has({"Consolas", "Arial", "Segoe UI", "My Font"});
  EXPECT_EQ(resolveFamily("my font, Consolas", aliases, has), (family{"My Font", true}));
  EXPECT_EQ(resolveFamily("ALIAS", aliases, has), (family{"My Font", true}));
  // The chain leaves out the primary family itself and keeps only what follows it in the list.
  EXPECT_EQ(fallbackFamilies("My Font, Consolas", aliases, has), (std::vector<family>{{"Consolas", false}}));
  // The generic entry is skipped once the primary is found, and never joins the chain.
  EXPECT_EQ(fallbackFamilies("Consolas, monospace, Arial", aliases, has),
            (std::vector<family>{{"Arial", false}}));
  // A generic primary: the named families after it form the chain.
  EXPECT_EQ(fallbackFamilies("monospace, Arial, My Font", aliases, has),
            (std::vector<family>{{"Arial", false}, {"My Font", true}}));
  EXPECT_TRUE(fallbackFamilies("Consolas", aliases, has).empty());
  // The missing name is passed over, which makes Consolas the primary and leaves nothing for a
  // chain.
  EXPECT_TRUE(fallbackFamilies("Nope, Consolas", aliases, has).empty());
}

TEST(DWritePolicy, FormatTableEmptiesWhenFullAndDropsApplicationFormats) {
  formatTable<int> t;
  // The size makes each key distinct, and even numbers carry the custom flag, so key 3 below has
  // to be asked for with false.
  for (int i = 0; i < 256; i++) t.insert(formatKey{"f", "f", i % 2 == 0, 400, false, float(i), ""}, i);
  EXPECT_EQ(t.size(), 256u);
  ASSERT_NE(t.find(formatKey{"f", "f", false, 400, false, 3, ""}), nullptr);
  // At 256 entries the next insert empties the table before storing, so only the new entry is
  // left. A pointer obtained from find must not be kept across an insert.
  t.insert(formatKey{"g", "g", false, 400, false, 12, ""}, 7);
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(*t.find(formatKey{"g", "g", false, 400, false, 12, ""}), 7);
  t.insert(formatKey{"h", "h", true, 400, false, 12, ""}, 8);
  // Removes just the entries whose custom flag is set; the "g" format stays.
  t.dropCustom();
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.find(formatKey{"h", "h", true, 400, false, 12, ""}), nullptr);
}

// A cluster map goes from text unit to first glyph, and glyphUnits turns it round to give each
// glyph the first unit of its cluster. In {0, 0, 1, 3} no unit names glyph 2, so it takes unit 2
// from glyph 1 before it. Glyphs with nothing before them to inherit from get unit 0.
TEST(DWritePolicy, ClusterMapsGiveEachGlyphItsUnit) {
  struct Case {
    std::vector<uint16_t> clusters;
    size_t glyphs;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {{0, 1, 2}, 3, {0, 1, 2}},
      {{0, 0, 1, 3}, 4, {0, 2, 2, 3}},  // a two-unit cluster, then one unit with two glyphs
      {{0, 0}, 1, {0}},                 // a ligature
      {{1, 1}, 2, {0, 0}},              // glyph 0 no cluster covers
      {{}, 2, {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(glyphUnits(c.clusters, c.glyphs), c.want);
}

TEST(DWritePolicy, RecordedRunsBecomeGlyphsInBothDirections) {
  // Runes: a, U+1F600, b -> units a, hi, lo, b.
  std::vector<char32_t> runes{U'a', 0x1F600, U'b'};
  // The emoji needs a surrogate pair, so unit and rune positions differ from here on; unitToRune
  // leads back from units to runes.
  auto [units, unitToRune] = utf16Text(runes);
  auto font = std::make_shared<Font>();
  recordedRun r;
  // Position and length count UTF-16 units: units 1 to 4 are the pair and "b", which are runes 1
  // to 3.
  r.pos = 1;
  r.n = 3;
  r.glyphs = {7, 8};
  r.advances = {5, 6};
  r.offsets = {{1, 2}, {1, 0}};
  r.clusters = {0, 0, 1};
  // The last argument is where the pen starts. Glyph 0 stands at 10 + 1 = 11 and glyph 1 at 10 + 5
  // + 1 = 16, so offsets shift a glyph without moving the pen.
  shapedRun ltr = runOf(r, font, unitToRune, 10);
  EXPECT_EQ(ltr.start, 1);
  EXPECT_EQ(ltr.end, 3);
  ASSERT_EQ(ltr.glyphs.size(), 2u);
  EXPECT_EQ(ltr.glyphs[0].X, 11);
  EXPECT_EQ(ltr.glyphs[1].X, 16);
  // A recorded ascender offset points up while Y grows downwards, hence the changed sign.
  EXPECT_EQ(ltr.glyphs[0].Y, -2);
  EXPECT_EQ(ltr.glyphs[0].Cluster, 1);
  EXPECT_EQ(ltr.glyphs[1].Cluster, 2);
  EXPECT_EQ(ltr.glyphs[1].ID, 8u);
  EXPECT_EQ(ltr.glyphs[1].Advance, 6);
  r.rtl = true;
  // A run may come without offsets, which then count as zero.
  r.offsets.clear();
  // Right to left, the advance is taken off before the glyph is placed, so X is still its left
  // edge: 20 - 5 = 15, then 15 - 6 = 9.
  shapedRun rtl = runOf(r, font, unitToRune, 20);
  EXPECT_EQ(rtl.glyphs[0].X, 15);
  EXPECT_EQ(rtl.glyphs[1].X, 9);
  EXPECT_TRUE(rtl.glyphs[1].RTL);
  EXPECT_EQ(rtl.glyphs[0].Y, 0);
}

// The results are the numeric DWRITE_WORD_WRAPPING values. A width of zero or less means no
// wrapping, whatever the whole-word wish.
TEST(DWritePolicy, WordWrappingFollowsWidthAndWholeWords) {
  EXPECT_EQ(wordWrapping(0, false), 1);  // NO_WRAP
  EXPECT_EQ(wordWrapping(-3, true), 1);
  EXPECT_EQ(wordWrapping(100, true), 3);   // WHOLE_WORD
  EXPECT_EQ(wordWrapping(100, false), 0);  // WRAP
}

// The pen position before a text unit is the run's origin plus the advances of the units ahead of
// it: 100 + 5 + 6 = 111 before unit 6. The unit just past the run is allowed and gives its far
// edge, 118. Right to left the advances are subtracted: 100 - 5 - 6 = 89.
TEST(DWritePolicy, PenPositionsInsideADrawnRun) {
  recordedRun r;
  r.pos = 4;
  r.n = 3;
  r.x = 100;
  r.glyphs = {1, 2, 3};
  r.advances = {5, 6, 7};
  r.clusters = {0, 1, 2};
  EXPECT_EQ(penBefore(r, 4), 100);
  EXPECT_EQ(penBefore(r, 6), 111);
  EXPECT_EQ(penBefore(r, 7), 118);
  r.rtl = true;
  EXPECT_EQ(penBefore(r, 5), 95);
  EXPECT_EQ(penBefore(r, 6), 89);
}

TEST(DWritePolicy, LinesCoverTheTextByUnitPosition) {
  std::vector<char32_t> runes{U'a', 0x1F600, U' ', U'b', U'c'};
  auto [units, unitToRune] = utf16Text(runes);
  std::vector<int64_t> toUnit = runeToUnit(runes);
  // There is one entry more than there are runes, so the end of the text can be converted too.
  EXPECT_EQ(toUnit, (std::vector<int64_t>{0, 1, 3, 4, 5, 6}));
  std::vector<uint32_t> ends;
  std::vector<uint32_t> lengths{4, 2};
  // Lengths count units, and the ends written back are running sums, also in units, while the
  // lines themselves are in runes: unit 4 becomes rune 3 because the emoji takes two units.
  auto lines = linesOf(lengths, 6, unitToRune, ends);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].start, 0);
  EXPECT_EQ(lines[0].end, 3);  // the trailing space is inside
  EXPECT_EQ(lines[1].start, 3);
  EXPECT_EQ(lines[1].end, 5);
  EXPECT_EQ(ends, (std::vector<uint32_t>{4, 6}));
  EXPECT_EQ(lineAt(ends, 0), 0);
  EXPECT_EQ(lineAt(ends, 3), 0);
  EXPECT_EQ(lineAt(ends, 4), 1);
  // Lines are half open, so the end of the text is on none of them and gives -1. The lookup for
  // objects instead falls back to the last line, as 9 shows.
  EXPECT_EQ(lineAt(ends, 6), -1);
  EXPECT_EQ(objectLine(ends, 3), 0u);
  EXPECT_EQ(objectLine(ends, 9), 1u);
  // Lengths beyond the text stop at its end.
  std::vector<uint32_t> over{10};
  // Ten units are asked of a six-unit text; the line ends at rune 5, the text's end.
  auto clipped = linesOf(over, 6, unitToRune, ends);
  EXPECT_EQ(clipped[0].end, 5);
}

TEST(DWritePolicy, TabsBecomeOneObjectGlyph) {
  auto font = std::make_shared<Font>();
  shapedLine line;
  shapedRun run;
  for (int64_t c : {0, 1, 2}) {
    Glyph g;
    g.Font = font;
    g.Cluster = c;
    g.X = float(c) * 5;
    run.glyphs.push_back(g);
  }
  line.runs.push_back(run);
  // The glyph that already stood for rune 1 is taken out of its run and a run of its own is
  // appended, 8 wide at X 5, so the tab is present once.
  placeTab(line, 1, font, 5, 8);
  ASSERT_EQ(line.runs.size(), 2u);
  EXPECT_EQ(line.runs[0].glyphs.size(), 2u);
  for (const Glyph& g : line.runs[0].glyphs) EXPECT_NE(g.Cluster, 1);
  const shapedRun& tab = line.runs[1];
  EXPECT_EQ(tab.start, 1);
  EXPECT_EQ(tab.end, 2);
  ASSERT_EQ(tab.glyphs.size(), 1u);
  EXPECT_TRUE(tab.glyphs[0].Object);
  EXPECT_EQ(tab.glyphs[0].Advance, 8);
  EXPECT_EQ(tab.glyphs[0].X, 5);
  EXPECT_EQ(tab.glyphs[0].Font, font);
}

TEST(DWritePolicy, ObjectRunsComeFromObjectSpansAndStandInDrawingOrder) {
  // A span stores only its end and begins where the previous one ended, so the order of the vector
  // matters. The last end, 9, is cut to the text length 6.
  std::vector<Span> spans(3);
  spans[0].End = 1;
  spans[1].End = 4;
  spans[1].ObjectWidth = 20;
  spans[1].ObjectHeight = 10;
  spans[2].End = 9;  // beyond the text
  auto ranges = spanRanges(spans, 6);
  EXPECT_EQ(ranges, (std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {1, 4}, {4, 6}}));
  // One entry for each rune of an object span, not one for the span: runes 1, 2 and 3 each get the
  // full 20 by 10 box.
  auto objects = objectRunes(spans, 6);
  ASSERT_EQ(objects.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(objects[size_t(i)].rune, 1 + i);
    EXPECT_EQ(objects[size_t(i)].w, 20);
    EXPECT_EQ(objects[size_t(i)].h, 10);
  }
  shapedLine line;
  shapedRun a, b;
  a.glyphs.push_back(Glyph{.Font = nullptr, .X = 0});
  b.glyphs.push_back(Glyph{.Font = nullptr, .X = 70});
  // The run in the middle has no glyphs and thus no X to compare with.
  line.runs = {a, shapedRun{}, b};
  // Each object goes in by its X, whatever its rune number: 10 and 50 land before the run at 70,
  // and 90 goes last.
  insertObjectRun(line, 1, 10, 20, false);
  insertObjectRun(line, 3, 50, 20, true);
  insertObjectRun(line, 4, 90, 20, false);
  // The empty run does not count as drawn, so the first object goes after it.
  ASSERT_EQ(line.runs.size(), 6u);
  EXPECT_EQ(line.runs[0].glyphs[0].X, 0);
  EXPECT_TRUE(line.runs[1].glyphs.empty());
  EXPECT_EQ(line.runs[2].start, 1);
  EXPECT_EQ(line.runs[2].end, 2);
  EXPECT_EQ(line.runs[2].glyphs[0].X, 10);
  EXPECT_EQ(line.runs[2].glyphs[0].Advance, 20);
  EXPECT_EQ(line.runs[2].glyphs[0].Cluster, 1);
  // A null font is what marks a run as an object.
  EXPECT_EQ(line.runs[2].font, nullptr);
  EXPECT_EQ(line.runs[3].start, 3);
  EXPECT_TRUE(line.runs[3].glyphs[0].RTL);
  EXPECT_EQ(line.runs[4].glyphs[0].X, 70);
  EXPECT_EQ(line.runs[5].start, 4);
}

TEST(DWritePolicy, DecorationsSnapToEighthsPerFont) {
  auto f = std::make_shared<Font>();
  f->underlineTop = -1.6f;
  f->underlineThick = 1.3f;
  f->strikeTop = 3.3f;
  f->strikeThick = 1;
  // Equal metrics, but a different Font object.
  auto g = std::make_shared<Font>(*f);
  Line line;
  line.Baseline = 10.4f;
  line.Glyphs = {Glyph{.Font = f, .X = 0, .Advance = 5}, Glyph{.Font = f, .X = 5, .Advance = 5},
                 Glyph{.Font = nullptr, .X = 10, .Advance = 20}, Glyph{.Font = g, .X = 30, .Advance = 4}};
  // The fractional x is deliberate: it shows that positions are snapped after the offset has been
  // added.
  decoRange r{.line = &line, .i = 0, .j = 4, .font = f, .x = 0.3f, .y = 0, .scale = 1, .d = Underline};
  auto under = decorateGlyphs(r);
  ASSERT_EQ(under.size(), 2u);  // the object in between draws none
  // The two glyphs of the first font share one stroke. Its left edge 0.3 snaps to 0.25 and its
  // right edge 10.3 to 10.25. The top is round(10.4) + round(1.6) = 12, and the bottom 12 + 1.3 =
  // 13.3 snaps to 13.25.
  EXPECT_EQ(under[0], (Stroke{0.25f, 10.25f, 12, 13.25f}));
  EXPECT_EQ(under[1].X0, 30.25f);
  EXPECT_EQ(under[1].X1, 34.25f);
  r.d = StrikeThrough;
  auto strike = decorateGlyphs(r);
  ASSERT_EQ(strike.size(), 2u);
  // 10.4 - 3.3 = 7.1 snaps to 7.125 (no whole-pixel rounding first); 8.1 to 8.125.
  EXPECT_EQ(strike[0].Top, 7.125f);
  EXPECT_EQ(strike[0].Bottom, 8.125f);
  r.scale = 2;
  auto scaled = decorateGlyphs(r);
  // The offset is scaled along with the glyphs: (0.3 + 10) · 2 = 20.6, which snaps to 20.625.
  EXPECT_EQ(scaled[0].X1, 20.625f);
}

TEST(DWritePolicy, SettingsFollowSmoothingTypeAndGeometry) {
  // A full ClearType set-up; the variants below copy it and change one field each, so a different
  // result can be traced to that field.
  platformSettings p;
  p.haveParams = true;
  p.gamma = 1.8f;
  p.contrast = 0.5f;
  p.greyContrast = 1;
  p.clearLevel = 0.7f;
  p.geometry = geometryRGB;
  p.renderingMode = modeNaturalSymmetric;
  p.smoothing = 1;
  p.smoothingType = kSmoothingClearType;
  renderSettings s = decideSettings(p);
  EXPECT_TRUE(s.clearType);
  EXPECT_FALSE(s.aliased);
  EXPECT_FALSE(s.bgr);
  EXPECT_EQ(s.clearLevel, 0.7f);
  auto [text, subpixel] = textParamsOf(s);
  EXPECT_TRUE(subpixel);
  // Grey and subpixel text have separate contrasts, both passed on, so the two numbers must not be
  // swapped.
  EXPECT_EQ(text.Contrast, 1);
  EXPECT_EQ(text.SubpixelContrast, 0.5f);
  EXPECT_EQ(text.GammaRatios, scene::GammaRatios(1.8f));

  platformSettings flat = p;
  // A flat pixel geometry has no stripes to address, so subpixel text is off even though the
  // smoothing type is ClearType.
  flat.geometry = geometryFlat;
  auto [flatText, flatSub] = textParamsOf(decideSettings(flat));
  EXPECT_FALSE(flatSub);
  EXPECT_EQ(flatText.Contrast, 1);

  platformSettings bgr = p;
  bgr.geometry = geometryBGR;
  EXPECT_TRUE(decideSettings(bgr).bgr);

  platformSettings grey = p;
  grey.smoothingType = 1;
  EXPECT_FALSE(decideSettings(grey).clearType);

  platformSettings off = p;
  // Smoothing off overrides the ClearType type. The text is aliased, and contrast and gamma ratios
  // are zero so that nothing alters its coverage.
  off.smoothing = 0;
  renderSettings o = decideSettings(off);
  EXPECT_TRUE(o.aliased);
  EXPECT_FALSE(o.clearType);
  auto [offText, offSub] = textParamsOf(o);
  EXPECT_EQ(offText.Contrast, 0);
  EXPECT_EQ(offText.GammaRatios, (std::array<float, 4>{}));
  EXPECT_FALSE(offSub);
  platformSettings aliasedMode = p;
  // The rendering mode alone is enough to make text aliased, even with smoothing on.
  aliasedMode.renderingMode = modeAliased;
  EXPECT_TRUE(decideSettings(aliasedMode).aliased);

  // Without platform answers the result is plain grey text: neither aliased nor ClearType, with
  // full clear level and no contrast.
  renderSettings none = decideSettings(platformSettings{});
  EXPECT_FALSE(none.aliased);
  EXPECT_FALSE(none.clearType);
  EXPECT_EQ(none.clearLevel, 1);
  EXPECT_EQ(textParamsOf(none).first.Contrast, 0);
}

TEST(DWritePolicy, PositionsAndRecommendedModes) {
  struct Case {
    int mode;
    bool wish, clearType;
    int want;
  };
  // Aliased and GDI modes place glyphs on whole pixels, so they have one position whatever else is
  // asked. Six positions need both the wish and ClearType; if either is missing the count depends
  // on the mode: 8 for natural, 4 for symmetric, 2 for downsampled.
  const Case cases[] = {
      {modeAliased, true, true, 1},
      {modeGdiClassic, true, true, 1},
      {modeGdiNatural, false, false, 1},
      {modeNaturalSymmetric, true, true, 6},
      {modeNatural, true, true, 6},
      {modeNatural, true, false, 8},
      {modeNatural, false, true, 8},
      {modeNaturalSymmetric, false, true, 4},
      {modeNaturalSymmetricDownsampled, false, false, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(positionsFor(c.mode, c.wish, c.clearType), c.want) << c.mode;
  // A false first argument discards even a usable mode. Default and outline are replaced too,
  // because a glyph run analysis takes only raster modes; in each of these cases the grid fit also
  // returns to 0. A usable mode keeps its grid fit.
  EXPECT_EQ(recommendedMode(false, modeNatural, 1), (std::pair<int, int>{modeNaturalSymmetric, 0}));
  EXPECT_EQ(recommendedMode(true, modeDefault, 1), (std::pair<int, int>{modeNaturalSymmetric, 0}));
  EXPECT_EQ(recommendedMode(true, modeOutline, 2), (std::pair<int, int>{modeNaturalSymmetric, 0}));
  EXPECT_EQ(recommendedMode(true, modeGdiClassic, 2), (std::pair<int, int>{modeGdiClassic, 2}));
}

TEST(DWritePolicy, ClearTypeChannelsFollowLevelAndOrder) {
  struct Case {
    std::array<uint8_t, 3> in;
    bool bgr;
    float level;
    std::array<uint8_t, 4> want;
  };
  // Each channel moves from the average towards its own value by the level. For {30, 60, 90} the
  // average is 60, so at 0.5 the first is 60 - 15 = 45 and the third 60 + 15 = 75. The fourth byte
  // is the average itself, whatever the level, and BGR order exchanges the first and third
  // channels.
  const Case cases[] = {
      {{30, 60, 90}, false, 0.5f, {45, 60, 75, 60}},
      {{30, 60, 90}, false, 1, {30, 60, 90, 60}},
      {{30, 60, 90}, true, 1, {90, 60, 30, 60}},
      {{30, 60, 90}, true, 0, {60, 60, 60, 60}},
      {{0, 0, 1}, false, 0, {0, 0, 0, 0}},
      {{255, 0, 0}, false, 7, {255, 0, 0, 85}},  // the level is clamped to 1
      {{255, 0, 0}, false, -1, {85, 85, 85, 85}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 4> out{};
    clearTypePixels(c.in.data(), 1, c.bgr, c.level, out.data());
    EXPECT_EQ(out, c.want) << int(c.in[0]) << " " << c.level;
  }
  // Three coverage bytes become one grey byte, their average: {0, 0, 1} rounds down to 0, and full
  // coverage stays 255.
  std::array<uint8_t, 6> two{0, 0, 1, 255, 255, 255};
  std::array<uint8_t, 2> grey{};
  greyFromClearType(two.data(), 2, grey.data());
  EXPECT_EQ(grey, (std::array<uint8_t, 2>{0, 255}));
}

TEST(DWritePolicy, ColourLayersCompositeOverTheirUnion) {
  colorLayer red;
  // Bounds are left, top, right, bottom with the baseline at 0, so tops are negative. The alpha
  // holds one byte per pixel: 4 · 4 = 16 here, and 3 · 4 = 12 for the second layer.
  red.r = {0, -4, 4, 0};
  red.alpha.assign(16, 255);
  red.color = layerColor({1, 0, 0, 1}, 3);
  colorLayer black;  // covers the right half of the first, one pixel beyond it
  black.r = {2, -4, 5, 0};
  black.alpha.assign(12, 128);
  // Palette index 0xFFFF means the text's own colour rather than a palette entry, so the green
  // passed in is ignored and the layer is opaque black.
  black.color = layerColor({0, 1, 0, 1}, 0xFFFF);
  EXPECT_EQ(black.color, (std::array<float, 4>{0, 0, 0, 1}));
  std::vector<colorLayer> layers{red, black};
  bitmap b = compositeLayers(layers);
  EXPECT_TRUE(b.color);
  EXPECT_FALSE(b.subpixel);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.top, -4);
  EXPECT_EQ(b.w, 5);
  EXPECT_EQ(b.h, 4);
  auto px = [&](int x, int y) {
    // Rows are five pixels wide, the width of the union and not of either layer.
    const uint8_t* p = b.pix.data() + (y * 5 + x) * 4;
    return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  // a = 128/255: red 255·(1−a) = 127, alpha 128 + 255·(1−a) = 255.
  EXPECT_EQ(px(3, 2), (std::array<uint8_t, 4>{127, 0, 0, 255}));
  // Column 4 lies outside the red layer, so black's coverage of 128 is all there is.
  EXPECT_EQ(px(4, 1), (std::array<uint8_t, 4>{0, 0, 0, 128}));
  EXPECT_EQ(compositeLayers({}).w, 0);
  colorLayer clear = red;
  // Layers without coverage still give an image of their bounds, with every byte zero.
  clear.alpha.assign(16, 0);
  std::vector<colorLayer> none{clear};
  bitmap empty = compositeLayers(none);
  EXPECT_EQ(empty.w, 4);
  for (uint8_t v : empty.pix) EXPECT_EQ(v, 0);
  // Two layers of 2000 pixels, 1000 apart: their union is beyond a texture and is refused.
  colorLayer upper = red, lower = red;
  // Either layer alone is 2000 wide and would fit, but the union runs from 0 to 3000, so the limit
  // has to be tested on the union.
  lower.r = {0, 0, 2000, 1};
  upper.r = {1000, 0, 3000, 1};
  lower.alpha.assign(2000, 255);
  upper.alpha.assign(2000, 255);
  std::vector<colorLayer> wide{lower, upper};
  bitmap refused = compositeLayers(wide);
  EXPECT_EQ(refused.w, 0);
  EXPECT_TRUE(refused.pix.empty());
}

TEST(DWritePolicy, TexturesAboveTheCacheLimitAreRefused) {
  EXPECT_TRUE(textureFits({0, 0, 2048, 2048}));
  // It is the size that counts, not the position: from -2000 to 48 is exactly 2048.
  EXPECT_TRUE(textureFits({-10, -2000, 10, 48}));
  EXPECT_FALSE(textureFits({0, 0, 2049, 1}));
  EXPECT_FALSE(textureFits({0, -3000, 1, 0}));
  // Empty and inverted rectangles are refused as well, so a true answer also promises a positive
  // width and height.
  EXPECT_FALSE(textureFits({0, 0, 0, 5}));
  EXPECT_FALSE(textureFits({3, 3, 2, 9}));
  // The width is 4294967294, more than a 32-bit int can hold, and must still be refused.
  EXPECT_FALSE(textureFits({-2147483647, 0, 2147483647, 1}));
}

TEST(DWritePolicy, ThinFamiliesAndErrorTexts) {
  EXPECT_TRUE(thinFamily("Courier New"));
  EXPECT_TRUE(thinFamily("Fixed Miriam Transparent"));
  // The thin list is matched with exact case, unlike family lookup, so it needs the family's real
  // name and not the spelling in a style.
  EXPECT_FALSE(thinFamily("courier new"));
  EXPECT_FALSE(thinFamily("Liberation Mono"));
  // The code is written as eight lower-case hex digits, as the second case shows with 0x8007000e.
  EXPECT_EQ(hresultError("DWriteCreateFactory failed", 0x80004005u),
            "DWriteCreateFactory failed (HRESULT 0x80004005)");
  EXPECT_EQ(hresultError("navo: cannot add font", 0x8007000Eu), "navo: cannot add font (HRESULT 0x8007000e)");
}

// Pieces end before white space that lets a line break, after a rune that is not white space;
// without such a space at the last grapheme boundary in reach; the rest of the text when it fits.
TEST(DWritePolicy, PiecesEndWhereLinesMayBreakAndShapingDoesNotReach) {
  std::u32string t = U"alpha beta  gamma";
  std::span<const char32_t> s(t.data(), t.size());
  EXPECT_EQ(pieceEnd(s, 0, 100), int64_t(t.size()));
  // The reach of 13 takes in both spaces, at 10 and 11. The cut goes before the first, so the next
  // piece begins with white space.
  EXPECT_EQ(pieceEnd(s, 0, 13), 10);  // before both spaces, never between them
  EXPECT_EQ(pieceEnd(s, 0, 9), 5);
  // The last argument is a length counted from the start, not an absolute position: 6 + 8 reaches
  // 14, which takes in the space at 10.
  EXPECT_EQ(pieceEnd(s, 6, 8), 10);
  // A no-break space does not cut.
  std::u32string nb = U"abc\u00A0defgh ij";
  std::span<const char32_t> ns(nb.data(), nb.size());
  EXPECT_EQ(pieceEnd(ns, 0, 7), 7);  // the grapheme boundary before h
  // With a reach of 10 the ordinary space at 9 is found and preferred to a later grapheme
  // boundary.
  EXPECT_EQ(pieceEnd(ns, 0, 10), 9);
  // No space: the last grapheme boundary within reach, never inside "e" and its marks.
  std::u32string marks = U"abcde\u0301\u0302\u0303fgh";
  std::span<const char32_t> ms(marks.data(), marks.size());
  EXPECT_EQ(pieceEnd(ms, 0, 7), 4);
  EXPECT_EQ(pieceEnd(ms, 0, 8), 8);
  // The reach ends at 5, between "e" and its first mark, so the cut moves back to 4.
  EXPECT_EQ(pieceEnd(ms, 2, 3), 4);
}

// A grapheme over the cap goes to DirectWrite as its first kMaxClusterRunes code points and one
// U+FFFD; the lines made of that text come back onto the paragraph, the grapheme one cluster.
TEST(DWritePolicy, OverlongGraphemesAreCappedAndComeBackWhole) {
  // Exactly kMaxClusterRunes code points are still allowed. Empty runes mean that nothing was
  // capped and the text can be used as it is.
  std::u32string shortOne = U"a" + std::u32string(size_t(kMaxClusterRunes - 1), U'\u0301') + U" b";
  EXPECT_TRUE(capClusters(shortOne).runes.empty());
  const int64_t marks = 5000;
  std::u32string t = U"x a" + std::u32string(size_t(marks), U'\u0301') + U" b";
  const int64_t n = int64_t(t.size());
  clusterCap cap = capClusters(t);
  ASSERT_EQ(cap.capped.size(), 1u);
  // The range covers the "a" at 2 and its 5000 marks, in positions of the original text.
  EXPECT_EQ(cap.capped[0], (std::pair<int64_t, int64_t>{2, 3 + marks}));
  // What is passed on: "x ", the capped grapheme, one U+FFFD, then " b".
  const int64_t m = 2 + kMaxClusterRunes + 1 + 2;
  ASSERT_EQ(int64_t(cap.runes.size()), m);
  EXPECT_EQ(cap.runes[size_t(2 + kMaxClusterRunes)], U'\uFFFD');
  EXPECT_EQ(cap.runes[size_t(m - 1)], U'b');
  // The two maps run in opposite directions, and each has an extra last entry that pairs the ends
  // of both texts.
  EXPECT_EQ(cap.toText.back(), n);
  EXPECT_EQ(cap.toGiven[size_t(n)], m);
  EXPECT_EQ(cap.toGiven[size_t(n - 1)], m - 1);
  // Every code point that was cut away maps to the U+FFFD standing in for it.
  EXPECT_EQ(cap.toGiven[size_t(2 + kMaxClusterRunes + 7)], 2 + kMaxClusterRunes);
  // Spans move with the text.
  std::vector<Span> spans(2);
  // This end, 2502, falls inside the part that was cut, so it moves to the position of the U+FFFD.
  spans[0].End = 2 + marks / 2;
  spans[1].End = n;
  auto moved = capSpans(spans, cap, n);
  EXPECT_EQ(moved[0].End, 2 + kMaxClusterRunes);
  EXPECT_EQ(moved[1].End, m);
  // A line of one glyph per given rune: the grapheme's glyphs and its U+FFFD share its cluster.
  shapedLine l{0, m, {}};
  shapedRun r;
  r.start = 0, r.end = m;
  for (int64_t i = 0; i < m; i++) {
    Glyph g;
    g.Cluster = i;
    r.glyphs.push_back(g);
  }
  l.runs.push_back(r);
  std::vector<shapedLine> lines{l};
  // Rewrites the lines in place, from positions in the capped text to positions in the paragraph.
  // It has to be given the same cap the text was shaped with.
  uncapLines(lines, cap);
  EXPECT_EQ(lines[0].start, 0);
  EXPECT_EQ(lines[0].end, n);
  EXPECT_EQ(lines[0].runs[0].end, n);
  const auto& gs = lines[0].runs[0].glyphs;
  EXPECT_EQ(gs[1].Cluster, 1);
  for (int64_t i = 2; i <= 2 + kMaxClusterRunes; i++) EXPECT_EQ(gs[size_t(i)].Cluster, 2) << i;
  EXPECT_EQ(gs[size_t(m - 2)].Cluster, n - 2);
  EXPECT_EQ(gs[size_t(m - 1)].Cluster, n - 1);
}

// The spans of a piece: those whose ranges meet it, their ends relative to its start.
TEST(DWritePolicy, PieceSpansAreTheOnesThatMeetThePiece) {
  std::vector<Span> spans(4);
  // The second span is empty, from 10 to 10; the others cover 0 to 10, 10 to 25 and 25 to 40.
  spans[0].End = 10, spans[1].End = 10, spans[2].End = 25, spans[3].End = 40;
  spans[2].Weight = 700;
  auto ranges = spanRanges(spans, 50);
  // The piece 12 to 30 cuts into both spans it meets. The ends become 25 - 12 = 13 and, limited to
  // the piece, 30 - 12 = 18.
  auto sub = pieceSpans(spans, ranges, 12, 30);
  ASSERT_EQ(sub.size(), 2u);
  EXPECT_EQ(sub[0].End, 13);
  EXPECT_EQ(sub[0].Weight, 700);
  EXPECT_EQ(sub[1].End, 18);
  // The spans stop at 40 although the text goes on to 50, so a piece in that tail has none.
  EXPECT_TRUE(pieceSpans(spans, ranges, 40, 50).empty());
  EXPECT_EQ(pieceSpans(spans, ranges, 0, 5).size(), 1u);
}

// Pieces laid out by the stub engine (one line per piece, every rune half the size wide, left to
// right) and joined into one line without wrapping: the glyphs follow one another across every
// piece boundary.
TEST(DWritePolicy, PiecesOfOneLineJoinAcrossTheirBoundaries) {
  stubEngine stub;
  Style st;
  st.Size = 20;
  std::u32string t;
  while (t.size() < 5000) t += U"lorem ipsum dolor ";
  std::span<const char32_t> s(t.data(), t.size());
  {
    int pieces = 0;
    // Width 0 means no wrapping and 700 is the longest piece. The callback is given positions in
    // the whole text, while the stub numbers its clusters from the start of the piece, so
    // shapeInPieces has to shift them.
    auto lines = shapeInPieces(s, 0, false, 700, [&](int64_t from, int64_t to, float w) {
      pieces++;
      return stub.shape(s.subspan(size_t(from), size_t(to - from)), st, {}, w, false, false);
    });
    // At least 5000 runes in pieces of at most 700 need eight or more.
    EXPECT_GT(pieces, 7);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].start, 0);
    EXPECT_EQ(lines[0].end, int64_t(t.size()));
    std::vector<Glyph> gs;
    for (const shapedRun& r : lines[0].runs) gs.insert(gs.end(), r.glyphs.begin(), r.glyphs.end());
    ASSERT_EQ(gs.size(), t.size());
    for (size_t i = 0; i < gs.size(); i++) {
      ASSERT_EQ(gs[i].Cluster, int64_t(i));
      if (i) {
        // Half of size 20 is 10 per rune. The step from the last glyph of one piece to the first
        // of the next must be the same, so this fails if a piece's glyphs are not moved on by the
        // width before them.
        ASSERT_FLOAT_EQ(gs[i].X - gs[i - 1].X, 10.0f) << i;
      }
    }
  }
}

}  // namespace
}  // namespace navo::text::dw
