// Layout keys: a change to any one layout input of an element changes its key, so that no kept
// layout is taken for an element whose inputs changed, and the keys taken as elements close in
// the build equal those of the layout's own key walk.
#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace navo::ui {
namespace {

using testing::Harness;

using Set = std::function<void(Element)>;

// The element keyed: a leaf box, a text, or a box holding one box.
enum class Probe { Leaf, Text, Inner };

// One layout input given to the probe, or to the plain box holding it (parent).
struct Input {
  const char* what;
  Probe probe;
  Set set;
  Set parent = nullptr;
  std::string text = "probe text";
};

void probeView(Context& c, const Input& in) {
  Element outer = Box(c).Size(300, 200);
  if (in.parent) in.parent(outer);
  outer.Children([&] {
    Element p = in.probe == Probe::Text ? Text(c, in.text) : Box(c);
    in.set(p);
    if (in.probe == Probe::Inner) p.Children([&] { Box(c).Size(5, 5); });
  });
}

const Node* probeNode(Harness& h) { return h.e.build.root->first->first; }

// Builds each input in turn, in an engine taking the keys in the build and in one taking them in
// the walk: the probe's key is set, the same in both, and not the key of any input before it.
// then runs after each frame with the input and the engine keying in the build.
void expectDistinctKeys(const std::vector<Input>& inputs,
                        const std::function<void(const Input&, Harness&)>& then) {
  const Input* cur = &inputs[0];
  Harness inBuild([&](Context& c) { probeView(c, *cur); });
  Harness walk([&](Context& c) { probeView(c, *cur); });
  walk.e.layout.keysInBuildAbove = 1 << 20;
  std::map<uint64_t, const char*> seen;
  for (const Input& in : inputs) {
    cur = &in;
    inBuild.frame();
    walk.frame();
    const uint64_t key = probeNode(inBuild)->layoutKey;
    EXPECT_NE(key, 0u) << in.what;
    EXPECT_EQ(key, probeNode(walk)->layoutKey) << in.what;
    auto [at, added] = seen.emplace(key, in.what);
    EXPECT_TRUE(added) << in.what << " has the key of " << at->second;
    then(in, inBuild);
  }
}

TEST(LayoutKeyTest, EveryLayoutInputChangesTheKey) {
  const Set none = [](Element) {};
  const std::vector<Input> inputs = {
      {"a leaf", Probe::Leaf, none},
      {"a text", Probe::Text, none},
      {"a box with a child", Probe::Inner, none},
      // flags, kind, direction, logical sides
      {"clipping", Probe::Leaf, [](Element e) { e.Clip(); }},
      {"absolute placement", Probe::Leaf, [](Element e) { e.Absolute(); }},
      {"right to left", Probe::Inner, [](Element e) { e.Direction(RightToLeft); }},
      {"a logical inset", Probe::Leaf, [](Element e) { e.Start(3); }},
      // padding and border widths, side by side
      {"padding 1", Probe::Leaf, [](Element e) { e.Padding(1, 0, 0, 0); }},
      {"padding 2", Probe::Leaf, [](Element e) { e.Padding(0, 1, 0, 0); }},
      {"padding 3", Probe::Leaf, [](Element e) { e.Padding(0, 0, 1, 0); }},
      {"padding 4", Probe::Leaf, [](Element e) { e.Padding(0, 0, 0, 1); }},
      {"border 1", Probe::Leaf, [](Element e) { e.BorderWidth(1, 0, 0, 0); }},
      {"border 2", Probe::Leaf, [](Element e) { e.BorderWidth(0, 1, 0, 0); }},
      {"border 3", Probe::Leaf, [](Element e) { e.BorderWidth(0, 0, 1, 0); }},
      {"border 4", Probe::Leaf, [](Element e) { e.BorderWidth(0, 0, 0, 1); }},
      // sizes and insets, value and unit
      {"a width", Probe::Leaf, [](Element e) { e.Width(10); }},
      {"a percent width", Probe::Leaf, [](Element e) { e.WidthPercent(10); }},
      {"a height", Probe::Leaf, [](Element e) { e.Height(10); }},
      {"a percent height", Probe::Leaf, [](Element e) { e.HeightPercent(10); }},
      {"a left inset", Probe::Leaf, [](Element e) { e.Left(3); }},
      {"a percent left inset", Probe::Leaf, [](Element e) { e.LeftPercent(3); }},
      {"a top inset", Probe::Leaf, [](Element e) { e.Top(3); }},
      {"a right inset", Probe::Leaf, [](Element e) { e.Right(3); }},
      {"a bottom inset", Probe::Leaf, [](Element e) { e.Bottom(3); }},
      {"grow", Probe::Leaf, [](Element e) { e.Grow(2); }},
      {"shrink", Probe::Leaf, [](Element e) { e.Shrink(0); }},
      // flex switches and alignments
      {"a row", Probe::Inner, [](Element e) { e.Row(); }},
      {"wrapping", Probe::Inner, [](Element e) { e.Wrap(); }},
      {"reversed", Probe::Inner, [](Element e) { e.Reverse(); }},
      {"lines reversed", Probe::Inner, [](Element e) { e.WrapReverse(); }},
      {"justified", Probe::Inner, [](Element e) { e.Justify(AlignCenter); }},
      {"items aligned", Probe::Inner, [](Element e) { e.AlignItems(AlignCenter); }},
      {"self aligned", Probe::Leaf, [](Element e) { e.AlignSelf(AlignCenter); }},
      {"lines aligned", Probe::Inner, [](Element e) { e.AlignContent(AlignCenter); }},
      // the seldom given inputs
      {"a minimum width", Probe::Leaf, [](Element e) { e.MinWidth(7); }},
      {"a percent minimum width", Probe::Leaf, [](Element e) { e.MinWidthPercent(7); }},
      {"a minimum height", Probe::Leaf, [](Element e) { e.MinHeight(7); }},
      {"a maximum width", Probe::Leaf, [](Element e) { e.MaxWidth(70); }},
      {"a maximum height", Probe::Leaf, [](Element e) { e.MaxHeight(70); }},
      {"a basis", Probe::Leaf, [](Element e) { e.Basis(9); }},
      {"a percent basis", Probe::Leaf, [](Element e) { e.BasisPercent(9); }},
      {"margin 1", Probe::Leaf, [](Element e) { e.Margin(1, 0, 0, 0); }},
      {"margin 2", Probe::Leaf, [](Element e) { e.Margin(0, 1, 0, 0); }},
      {"margin 3", Probe::Leaf, [](Element e) { e.Margin(0, 0, 1, 0); }},
      {"margin 4", Probe::Leaf, [](Element e) { e.Margin(0, 0, 0, 1); }},
      {"zero margins", Probe::Leaf, [](Element e) { e.Margin(0); }},
      {"an aspect ratio", Probe::Leaf, [](Element e) { e.AspectRatio(2); }},
      {"a column gap", Probe::Inner, [](Element e) { e.GapX(3); }},
      {"a row gap", Probe::Inner, [](Element e) { e.GapY(3); }},
      {"a grid column", Probe::Leaf, [](Element e) { e.ColumnStart(2); }},
      {"a grid row", Probe::Leaf, [](Element e) { e.RowStart(2); }},
      {"a column span", Probe::Leaf, [](Element e) { e.ColumnSpan(2); }},
      {"a row span", Probe::Leaf, [](Element e) { e.RowSpan(2); }},
      {"items justified", Probe::Inner, [](Element e) { e.JustifyItems(AlignCenter); }},
      {"self justified", Probe::Leaf, [](Element e) { e.JustifySelf(AlignCenter); }},
      // grids and their tracks
      {"a grid", Probe::Inner, [](Element e) { e.Grid(); }},
      {"three columns", Probe::Inner, [](Element e) { e.Grid().Columns(3); }},
      {"two rows", Probe::Inner, [](Element e) { e.Grid().GridRows(2); }},
      {"a fixed and a fraction column", Probe::Inner,
       [](Element e) { e.Grid().ColumnTracks(Fixed(20), Fr(1)); }},
      {"two fixed columns", Probe::Inner, [](Element e) { e.Grid().ColumnTracks(Fixed(20), Fixed(1)); }},
      {"a wider fixed column", Probe::Inner, [](Element e) { e.Grid().ColumnTracks(Fixed(21), Fr(1)); }},
      {"a fixed row", Probe::Inner, [](Element e) { e.Grid().RowTracks(Fixed(20)); }},
      {"a grid leaf", Probe::Leaf, [](Element e) { e.Grid().Columns(2); }},
      // a text's content, line limits and ellipsis
      {"a text's last byte", Probe::Text, none, nullptr, "probe texu"},
      {"a text's first byte", Probe::Text, none, nullptr, "qrobe text"},
      {"a longer text", Probe::Text, none, nullptr, "probe text!"},
      {"an empty text", Probe::Text, none, nullptr, ""},
      {"a line limit", Probe::Text, [](Element e) { e.MaxLines(2); }},
      {"no wrapping", Probe::Text, [](Element e) { e.NoWrap(); }},
      {"a single line", Probe::Text, [](Element e) { e.SingleLine(); }},
      {"an ellipsis", Probe::Text, [](Element e) { e.Ellipsis("..."); }},
      // the measured text style, the text's own and inherited
      {"a font size", Probe::Text, [](Element e) { e.FontSize(20); }},
      {"a font weight", Probe::Text, [](Element e) { e.FontWeight(700); }},
      {"italic", Probe::Text, [](Element e) { e.Italic(); }},
      {"a line height", Probe::Text, [](Element e) { e.LineHeight(1.5f); }},
      {"a fixed line height", Probe::Text, [](Element e) { e.FixedLineHeight(18); }},
      {"letter spacing", Probe::Text, [](Element e) { e.LetterSpacing(1); }},
      {"a text alignment", Probe::Text, [](Element e) { e.TextAlign(AlignCenter); }},
      {"a font", Probe::Text, [](Element e) { e.Font("Mono"); }},
      {"font features", Probe::Text, [](Element e) { e.FontFeatures("tnum"); }},
      {"a language", Probe::Text, [](Element e) { e.Lang("de"); }},
      // (a style inherited keys as the same style set on the text: other values here)
      {"an inherited font size", Probe::Text, none, [](Element e) { e.FontSize(21); }},
      {"an inherited font", Probe::Text, none, [](Element e) { e.Font("Serif"); }},
      {"an inherited language", Probe::Text, none, [](Element e) { e.Lang("fr"); }},
  };
  expectDistinctKeys(
      inputs, [](const Input& in, Harness& inBuild) { EXPECT_FALSE(inBuild.e.build.keysStale) << in.what; });
}

// One value moved from one input to another of equal place in the key's words (a left inset to the
// top, a maximum width to the height): the kept subtree is laid out again, not restored, and every
// element placed as a fresh engine places it.
TEST(LayoutKeyTest, AValueMovedToAnotherInputLaysOutAsAFreshEngine) {
  const std::vector<Input> frames = {
      {"a left inset", Probe::Leaf, [](Element e) { e.Absolute().Size(10, 10).Left(3); }},
      {"a top inset", Probe::Leaf, [](Element e) { e.Absolute().Size(10, 10).Top(3); }},
      {"a right inset", Probe::Leaf, [](Element e) { e.Absolute().Size(10, 10).Right(3); }},
      {"a bottom inset", Probe::Leaf, [](Element e) { e.Absolute().Size(10, 10).Bottom(3); }},
      {"a maximum width", Probe::Leaf, [](Element e) { e.Size(100, 100).MaxWidth(50); }},
      {"a maximum height", Probe::Leaf, [](Element e) { e.Size(100, 100).MaxHeight(50); }},
      {"a top padding", Probe::Inner, [](Element e) { e.Padding(3, 0, 0, 0); }},
      {"a left padding", Probe::Inner, [](Element e) { e.Padding(0, 0, 0, 3); }},
  };
  const Input* cur = &frames[0];
  Harness kept([&](Context& c) { probeView(c, *cur); });
  Harness walk([&](Context& c) { probeView(c, *cur); });
  walk.e.layout.keysInBuildAbove = 1 << 20;
  for (const Input& in : frames) {
    cur = &in;
    kept.frame();
    walk.frame();
    Harness fresh([&](Context& c) { probeView(c, in); });
    fresh.frame();
    EXPECT_EQ(testing::treeBoxes(kept.e.build.root), testing::treeBoxes(fresh.e.build.root)) << in.what;
    EXPECT_EQ(testing::treeBoxes(walk.e.build.root), testing::treeBoxes(fresh.e.build.root)) << in.what;
  }
}

// Inputs left at their defaults are left out of the key in groups (padding and borders, insets):
// equal words from two different groups, which land in the same places of the key, still give
// different keys, and each frame lays out as a fresh engine does. (A padding's two floats, 3 and
// the one of bits 1, are a pixel inset of 3 word for word.)
TEST(LayoutKeyTest, EqualWordsFromDifferentGroupsKeepKeysApart) {
  const float one = std::bit_cast<float>(1u);
  const std::vector<Input> inputs = {
      {"a top inset", Probe::Leaf, [](Element e) { e.Top(3); }},
      {"a top padding with the unit's bits beside it", Probe::Leaf,
       [=](Element e) { e.Padding(3, one, 0, 0); }},
      {"a bottom inset", Probe::Leaf, [](Element e) { e.Bottom(3); }},
      {"a top border with the unit's bits beside it", Probe::Leaf,
       [=](Element e) { e.BorderWidth(3, one, 0, 0); }},
      {"a box with a top inset", Probe::Inner, [](Element e) { e.Top(3); }},
      {"a box with a top padding of the inset's bits", Probe::Inner,
       [=](Element e) { e.Padding(3, one, 0, 0); }},
  };
  expectDistinctKeys(inputs, [](const Input& in, Harness& inBuild) {
    Harness fresh([&](Context& c) { probeView(c, in); });
    fresh.frame();
    EXPECT_EQ(testing::treeBoxes(inBuild.e.build.root), testing::treeBoxes(fresh.e.build.root)) << in.what;
  });
}

// A text's bytes all reach its key: of two texts of one length, those differing in any one byte
// have different keys, at every length up to three words and a tail.
TEST(LayoutKeyTest, EveryByteOfATextChangesItsKey) {
  std::string text;
  Harness h([&](Context& c) { Box(c).Children([&] { Text(c, text); }); });
  for (size_t n = 1; n <= 27; n++) {
    std::string base;
    for (size_t i = 0; i < n; i++) base += static_cast<char>('a' + i % 26);
    text = base;
    h.frame();
    const uint64_t key = probeNode(h)->layoutKey;
    ASSERT_NE(key, 0u) << n;
    for (size_t j = 0; j < n; j++) {
      text = base;
      text[j] = '#';
      h.frame();
      EXPECT_NE(probeNode(h)->layoutKey, key) << "length " << n << ", byte " << j;
    }
    text = base;
    h.frame();
    EXPECT_EQ(probeNode(h)->layoutKey, key) << n;
  }
}

}  // namespace
}  // namespace navo::ui
