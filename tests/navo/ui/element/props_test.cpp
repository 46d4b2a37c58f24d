// Element properties and writing-direction setters.
#include <gtest/gtest.h>

#include "harness.h"

namespace navo::ui {
namespace {

using testing::Harness;
using testing::N;

// Builds one element per frame with the given setup and returns its node.
Node* build(Harness& h, const std::function<Element(Context&)>& make) {
  // The last pass of the frame decides which node is returned. The pointer stays readable after
  // the frame, but a later frame may reuse the slot for another element, so read it before
  // building again.
  Node* n = nullptr;
  // This view holds references to n and make, which are gone once build returns. Give h.view a new
  // function before running another frame directly.
  h.view = [&](Context& c) { n = N(make(c)); };
  h.frame();
  return n;
}

// The four values stand in the order top, right, bottom, left, and the same shorthand must hold
// for padding, margin, border and scrollbar insets.
TEST(PropsTest, BoxShorthand) {
  using A = std::array<float, 4>;
  // One value goes to every side, two are vertical then horizontal, and with three the left side
  // repeats the right: {1, 2, 3} becomes {1, 2, 3, 2}. No values or more than four give zeros.
  struct Case {
    std::vector<float> in;
    A want;
  } cases[] = {
      {{1}, {1, 1, 1, 1}},          {{1, 2}, {1, 2, 1, 2}}, {{1, 2, 3}, {1, 2, 3, 2}},
      {{1, 2, 3, 4}, {1, 2, 3, 4}}, {{}, {0, 0, 0, 0}},     {{1, 2, 3, 4, 5}, {0, 0, 0, 0}},
  };
  Harness h;
  for (const auto& c : cases) {
    std::span<const float> v(c.in);
    Node* n = build(h, [&](Context& ctx) {
      // Padding(9) comes first so that a bad count is seen to overwrite: for five values pad must
      // read 0, not the earlier 9.
      return Box(ctx).Padding(9).Padding(v).Margin(v).BorderWidth(v).ScrollbarInsets(v);
    });
    EXPECT_EQ(n->pad, c.want);
    EXPECT_EQ(n->margin, c.want);
    EXPECT_EQ(n->border, c.want);
    EXPECT_EQ(n->barInset, c.want);
  }
  // A setter for one axis replaces just that axis. Padding(1, 2) gives {1, 2, 1, 2}, then
  // PaddingY(7) changes the first and third entries to 7.
  Node* n = build(h, [](Context& c) { return Box(c).Padding(1, 2).PaddingY(7).MarginX(3); });
  EXPECT_EQ(n->pad, (A{7, 2, 7, 2}));
  EXPECT_EQ(n->margin, (A{0, 3, 0, 3}));
}

TEST(PropsTest, RadiusTakesOneOrFourValues) {
  Harness h;
  using A = std::array<float, 4>;
  EXPECT_EQ(build(h, [](Context& c) { return Box(c).Radius(3); })->radius, (A{3, 3, 3, 3}));
  EXPECT_EQ(build(h, [](Context& c) { return Box(c).Radius(1, 2, 3, 4); })->radius, (A{1, 2, 3, 4}));
  // Unlike the padding shorthand, a radius call with two values is ignored, so the earlier 5 stays
  // on all corners.
  EXPECT_EQ(build(h, [](Context& c) { return Box(c).Radius(5).Radius(1, 2); })->radius, (A{5, 5, 5, 5}));
}

TEST(PropsTest, FlexSetters) {
  Harness h;
  // Row centres its children across the row only as a default, so an alignment chosen before it
  // must survive.
  EXPECT_EQ(build(h, [](Context& c) { return Box(c).AlignItems(AlignStart).Row(); })->align, AlignStart);
  EXPECT_EQ(build(h, [](Context& c) { return Box(c).Row(); })->align, AlignCenter);
  // Column turns the axis back but does not take back the centre that Row filled in.
  Node* n = build(h, [](Context& c) { return Box(c).Row().Column(); });
  EXPECT_EQ(n->align, AlignCenter);
  EXPECT_FALSE(n->row);
  // Grow supplies a basis of 0 percent only where none was given. Here the explicit 30 pixels
  // stay, while Grow alone below yields pct(0).
  EXPECT_EQ(build(h, [](Context& c) { return Box(c).Basis(30).Grow(1); })->basis, px(30));
  n = build(h, [](Context& c) { return Box(c).Grow(2); });
  EXPECT_EQ(n->basis, pct(0));
  EXPECT_EQ(n->grow, 2);
  // WrapReverse has to turn on wrapping as well as the reversal, and GapY after Gap replaces the
  // vertical gap alone, leaving gapX at 4.
  n = build(h, [](Context& c) { return Box(c).Center().WrapReverse().Gap(4).GapY(6); });
  EXPECT_EQ(n->justify, AlignCenter);
  EXPECT_EQ(n->align, AlignCenter);
  EXPECT_TRUE(n->wrap && n->wrapReverse);
  EXPECT_EQ(n->gapX, 4);
  EXPECT_EQ(n->gapY, 6);
  // A bare box pins the defaults: it may shrink, and the justify fields stay on auto.
  n = build(h, [](Context& c) { return Box(c); });
  EXPECT_EQ(n->shrink, 1);
  EXPECT_EQ(n->justify, AlignAuto);
  EXPECT_EQ(n->justifyItems, AlignAuto);
  EXPECT_EQ(n->justifySelf, AlignAuto);
  // Grid turns a row's default centre back to unset, but keeps an explicit one on a column.
  EXPECT_EQ(build(h, [](Context& c) { return Box(c).Row().Grid(); })->align, AlignAuto);
  EXPECT_EQ(build(h, [](Context& c) { return Box(c).AlignItems(AlignCenter).Grid(); })->align, AlignCenter);
}

TEST(PropsTest, VisualSetters) {
  Harness h;
  Node* n =
      build(h, [](Context& c) { return Box(c).Stripes(RGB(1, 1, 1), 2, 3, 45).Background(RGB(2, 2, 2)); });
  // Background stores its colour but does not take the fill over from stripes, unlike what it does
  // to gradients.
  EXPECT_EQ(n->fill, FillKind::Stripes);  // stripes stay
  EXPECT_EQ(n->bg, RGB(2, 2, 2));
  // Out-of-range input is clamped: opacity 1.5 becomes 1 and blur -3 becomes 0. The opacity still
  // counts as set.
  n = build(h, [](Context& c) { return Box(c).Opacity(1.5f).Blur(-3).Cursor(CursorDefault); });
  EXPECT_EQ(n->opacity, 1);
  EXPECT_TRUE(n->opacitySet);
  EXPECT_EQ(n->blur(), 0);
  EXPECT_EQ(n->cursor, Choose(CursorDefault));
  EXPECT_EQ(build(h, [](Context& c) { return Box(c).Opacity(-0.2f); })->opacity, 0);
  // The start value is one the view cannot produce, so the check below also fails if the view
  // never runs.
  size_t dividers = 9;
  h.view = [&](Context& c) {
    // A divider of zero width and one whose colour has 0 as its fourth component add nothing, so
    // only the third call leaves an entry.
    Box(c).Dividers(0, RGB(1, 1, 1));
    Box(c).Dividers(1, Color{1, 1, 1, 0, {}});
    Box(c).Dividers(1, RGB(1, 1, 1));
    dividers = c.build()->dividers.size();
  };
  h.frame();
  EXPECT_EQ(dividers, 1u);
  n = build(h, [](Context& c) {
    return Box(c).Shadow(1, 2, 3, 4, RGB(5, 5, 5)).InsetShadow(0, 0, 1, 0, RGB(6, 6, 6)).Clip().Invisible();
  });
  // Both kinds of shadow go into one list in call order. The size is asserted first because the
  // next lines index into it.
  ASSERT_EQ(n->shadows.size(), 2u);
  EXPECT_FALSE(n->shadows[0].inset);
  EXPECT_TRUE(n->shadows[1].inset);
  EXPECT_EQ(n->flags & (flagClipX | flagClipY | flagInvisible), flagClipX | flagClipY | flagInvisible);
  // The next element in the same slot starts without the old shadows.
  EXPECT_TRUE(build(h, [](Context& c) { return Box(c); })->shadows.empty());
}

TEST(PropsTest, TextStyleBits) {
  Harness h;
  Node* n = build(h, [](Context& c) {
    return Text(c, "t")
        .Font("Serif")
        .FontSize(12)
        .Bold()
        .Italic()
        .FixedLineHeight(20)
        .WavyUnderline()
        .FontFeatures("liga", "tnum")
        .Lang("fr")
        .SingleLine();
  });
  // The whole mask is compared, so a setter that raised a bit too many fails as well. Bold reports
  // as weight, FixedLineHeight as line height and WavyUnderline as underline, while SingleLine
  // raises no style bit.
  EXPECT_EQ(n->ts.set,
            tsFamily | tsSize | tsWeight | tsItalic | tsLineHeight | tsUnderline | tsFeatures | tsLang);
  EXPECT_EQ(n->ts.weight, 700);
  EXPECT_TRUE(n->ts.fixedLine);
  EXPECT_TRUE(n->ts.wavy);
  EXPECT_EQ(n->ts.features, "liga,tnum");
  EXPECT_EQ(n->maxLines, 1);
  EXPECT_TRUE(n->single);
  n = build(h, [](Context& c) { return Text(c, "t").Lang("fr").Lang(""); });
  EXPECT_EQ(n->ts.set & tsLang, 0u);
}

TEST(PropsTest, BehaviourAndPosition) {
  Harness h;
  // Disabled(false) must clear the flag that the call before it raised.
  Node* n = build(h, [](Context& c) { return Box(c).Disabled(true).Disabled(false).FocusRing(false); });
  EXPECT_EQ(n->flags & flagDisabled, 0u);
  EXPECT_EQ(n->flags & flagNoFocusRing, flagNoFocusRing);
  n = build(h, [](Context& c) { return Box(c).Attach(AnchorBottomEnd, static_cast<Anchor>(20)); });
  // Both anchors are packed into one number. The sum is 225 and holds 14 twice, so the
  // out-of-range 20 was brought down to 14.
  EXPECT_EQ(n->attach, 1 + 15 * 14 + 14);
  EXPECT_EQ(n->flags & flagOutOfFlow, flagOutOfFlow);
  // End is kept as a logical side until the direction is known. Right names the same side in a
  // left-to-right element, so the later call drops the logical mark; Left names the other side and
  // leaves it.
  n = build(h, [](Context& c) { return Box(c).End(5).Right(6); });
  EXPECT_EQ(n->logical & logInsetEnd, 0);
  n = build(h, [](Context& c) { return Box(c).End(5).Left(6); });
  EXPECT_EQ(n->logical & logInsetEnd, logInsetEnd);
  // Grid starts below 1 are raised to 1, but a span of -1 is kept as given. Columns(3) expands to
  // three equal fraction tracks.
  n = build(h, [](Context& c) { return Box(c).ColumnStart(0).RowStart(-3).ColumnSpan(-1).Columns(3); });
  EXPECT_EQ(n->cell.col, 1);
  EXPECT_EQ(n->cell.row, 1);
  EXPECT_EQ(n->cell.colSpan, -1);
  EXPECT_EQ(n->cols, (std::vector<Track>{Fr(1), Fr(1), Fr(1)}));
  EXPECT_TRUE(build(h, [](Context& c) { return Box(c).Columns(-2); })->cols.empty());
  // The later call wins: a width of 0 must also take back the scrolling that 300 turned on.
  n = build(h, [](Context& c) { return Box(c).RowWidth(300).RowWidth(0); });
  EXPECT_EQ(n->flags & flagScrollX, 0u);
  // A row width scrolls the row sideways; none (or a negative one) leaves it unscrolled.
  EXPECT_EQ(build(h, [](Context& c) { return Box(c).RowWidth(300); })->flags & flagScrollX, flagScrollX);
  EXPECT_EQ(build(h, [](Context& c) { return Box(c).RowWidth(-4); })->flags & flagScrollX, 0u);
  // The left and top edges belong to a rectangle and the right edge does not, so x = 0 is inside
  // and x = 10 is outside a width of 10.
  EXPECT_TRUE((Rect{0, 0, 10, 10}).Contains(0, 0));
  EXPECT_FALSE((Rect{0, 0, 10, 10}).Contains(10, 5));
  EXPECT_EQ(Fr(-2), (Track{TrackKind::Fraction, 0}));
}

TEST(DirectionTest, LogicalSidesFollowDirection) {
  Harness h;
  using A = std::array<float, 4>;
  // The start side is settled by the final direction, even when Direction comes after the padding:
  // 10 lands on the right.
  Node* n = build(h, [](Context& c) { return Box(c).PaddingStart(10).Direction(RightToLeft); });
  EXPECT_EQ(n->pad, (A{0, 10, 0, 0}));
  // PaddingX after PaddingStart replaces both horizontal sides, so nothing of the 10 is left to
  // move.
  n = build(h, [](Context& c) { return Box(c).PaddingStart(10).PaddingX(4).Direction(RightToLeft); });
  EXPECT_EQ(n->pad, (A{0, 4, 0, 4}));
  n = build(h, [](Context& c) { return Box(c).Start(8).Direction(RightToLeft); });
  EXPECT_EQ(n->inset[sideRight], px(8));
  EXPECT_EQ(n->inset[sideLeft], Length{});
  // Under right-to-left, Left(3) and Start(8) give left 3 and right 8. Going back to left-to-right
  // exchanges the two, so the 3 ends on the right although it was given as Left.
  n = build(h,
            [](Context& c) { return Box(c).Direction(RightToLeft).Left(3).Start(8).Direction(LeftToRight); });
  EXPECT_EQ(n->inset[sideLeft], px(8));
  EXPECT_EQ(n->inset[sideRight], px(3));
  n = build(h, [](Context& c) {
    Element out = Box(c).Direction(RightToLeft);
    // The child sets no direction and takes its parent's, so its start margin goes to the right.
    out.Children([&] { Box(c).MarginStart(3); });
    return out;
  });
  EXPECT_EQ(n->first->margin, (A{0, 3, 0, 0}));
  EXPECT_EQ(n->first->dir, 1);
  // An explicitly directed child keeps its direction with its subtree.
  Node *kid = nullptr, *grandkid = nullptr, *plain = nullptr;
  build(h, [&](Context& c) {
    Element out = Box(c);
    out.Children([&] {
      Element k = Box(c).Direction(LeftToRight);
      kid = N(k);
      k.Children([&] { grandkid = N(Box(c).PaddingEnd(2)); });
      plain = N(Box(c).BorderStartWidth(1));
    });
    // The direction is set after the children were built, so it has to reach down into elements
    // that already resolved their logical sides.
    return out.Direction(RightToLeft);
  });
  // The low bit of dir means right-to-left. The value 2 leaves it clear and differs from the plain
  // 0, which marks the direction as the element's own.
  EXPECT_EQ(kid->dir, 2);
  EXPECT_EQ(grandkid->dir & 1, 0);
  EXPECT_EQ(grandkid->pad, (A{0, 2, 0, 0}));
  EXPECT_EQ(plain->dir, 1);
  EXPECT_EQ(plain->border, (A{0, 1, 0, 0}));
  // A value outside the enumeration falls back to left-to-right.
  EXPECT_EQ(DirectionString(static_cast<Direction>(7)), "ltr");
  EXPECT_EQ(DirectionString(RightToLeft), "rtl");
}

TEST(PropsTest, GradientsSelectTheFill) {
  Harness h;
  const Color red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  // Each field differs from what the plain Gradient call below leaves, so a field that is not
  // reset shows up in the comparison.
  const LinearGradient stops{red, blue, 90, 0.25f, 0.75f, true, {{red, 0}, {blue, 1}}};
  const ConicGradient conic{{{red, 0}, {blue, 0.5f}}, {0.2f, 0.3f}, 30, true};

  Node* n = build(h, [&](Context& c) { return Box(c).LinearGradient(stops).Gradient(red, blue, 45); });
  EXPECT_EQ(n->fill, FillKind::Gradient);
  EXPECT_EQ(n->rare().grad, (LinearGradient{red, blue, 45, 0, 0, false, {}}));
  EXPECT_EQ(n->grads, nullptr);  // plain gradients need no extra record

  // The fill set last wins, except that stripes stay under a later background. A border gradient
  // must not touch the fill.
  struct Case {
    std::function<Element(Element)> set;
    FillKind fill;
  } cases[] = {
      {[&](Element e) { return e.LinearGradient(stops); }, FillKind::Gradient},
      {[&](Element e) { return e.LinearGradient(stops).Background(red); }, FillKind::Background},
      {[&](Element e) { return e.ConicGradient(conic); }, FillKind::Conic},
      {[&](Element e) { return e.ConicGradient(conic).Background(red); }, FillKind::Background},
      {[&](Element e) { return e.Stripes(red, 2, 3, 45).Background(blue); }, FillKind::Stripes},
      {[&](Element e) { return e.LinearGradient(stops).BorderConicGradient(conic); }, FillKind::Gradient},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    n = build(h, [&](Context& c) { return cases[i].set(Box(c)); });
    EXPECT_EQ(n->fill, cases[i].fill) << i;
  }
  // After the loop n is the node of the last case, so these checks depend on that case staying
  // last in the table.
  EXPECT_EQ(n->rare().grad, stops);
  ASSERT_NE(n->grads, nullptr);
  EXPECT_EQ(n->grads->borderConic, conic);
  // The value 2 selects the conic border and 1, further down, the linear one. The setter called
  // last decides.
  EXPECT_EQ(n->grads->border, 2);

  n = build(h, [&](Context& c) {
    return Box(c).BorderConicGradient(conic).BorderLinearGradient(stops).Grayscale();
  });
  EXPECT_EQ(n->grads->border, 1);
  EXPECT_EQ(n->grads->borderLinear, stops);
  EXPECT_TRUE(n->gray);
  // The record reused in the next pass starts without them.
  n = build(h, [](Context& c) { return Box(c); });
  EXPECT_EQ(n->grads, nullptr);
  EXPECT_FALSE(n->gray);
  EXPECT_EQ(n->rare().grad, LinearGradient{});
}

TEST(PropsTest, SelectableAndUnselectable) {
  Harness h;
  // The two flags exclude each other: each setter clears the other's bit, so the last call
  // decides.
  constexpr uint32_t sel = flagSelectable, unsel = flagUnselectable;
  struct Case {
    std::function<Element(Context&)> make;
    uint32_t want;
  } cases[] = {
      {[](Context& c) { return Box(c).Selectable(); }, sel},
      {[](Context& c) { return Box(c).Selectable().Unselectable(); }, unsel},
      {[](Context& c) { return Box(c).Unselectable().Selectable(); }, sel},
      {[](Context& c) { return Text(c, "t").Selectable(); }, sel},
      // An image is not selectable text, but may be kept out of a selection.
      {[](Context& c) { return Element::wrap(c.build()->newElement(kindImage)).Selectable(); }, 0},
      {[](Context& c) { return Element::wrap(c.build()->newElement(kindImage)).Unselectable(); }, unsel},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(build(h, cases[i].make)->flags & (sel | unsel), cases[i].want) << i;
  }
  // Inline spans follow their text.
  Node* span = nullptr;
  h.view = [&](Context& c) {
    Text(c, "a").Children([&] { span = N(Text(c, "b").Selectable().Unselectable()); });
  };
  h.frame();
  // A text nested in a text carries neither flag, even when asked for both in turn.
  EXPECT_EQ(span->flags & (sel | unsel), 0u);
}

}  // namespace
}  // namespace navo::ui
