// Element transforms: constructors, composition, origins, facing away, bounds and aborts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "paint_harness.h"

namespace navo::ui {
namespace {

using testing::Dump;
using testing::N;
using testing::PaintHarness;
using V = std::vector<std::string>;

// Checks how element transforms are built, combined and applied, first as plain values and then
// through a painted element tree. The value tests push points through a transform's flattened form
// and compare coordinates, while the harness tests build a small tree, paint it, and read both the
// node's world transform and the operations left in the scene. The scene belongs to its harness,
// so each is painted before its nodes are read. The last test runs misuse in death tests, since a
// bad value ends the process.
std::array<float, 2> Map(const Transform& t, float x, float y) { return t.flat().Point(x, y); }

TEST(TransformTest, IdentitiesAreUnset) {
  for (const Transform& t : {Translation(0, 0), Scaling(1, 1), Rotation(0), Rotation(720), Skewing(0, 0)}) {
    EXPECT_FALSE(t.set());
  }
  PaintHarness h([](Context& c) {
    Box(c).Size(10, 10).Background(RGB(1, 2, 3)).Translate(0, 0).Scale(1, 1).Rotate(360).Skew(0, 0);
  });
  // The dump shows a bare fill, so settings that cancel out leave no transform on the operation.
  EXPECT_EQ(Dump(h.paint()), V{"fill (0,0,10,10) c=1,2,3,255"});
  EXPECT_FALSE(h.e.build.root->first->world().Set);
}

TEST(TransformTest, RightAnglesAreExact) {
  auto p = Map(Rotation(90), 1, 0);
  // Compared without tolerance: a quarter turn computed from a rounded pi would leave a tiny
  // nonzero x here.
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 1);
  EXPECT_EQ(Rotation(-270), Rotation(90));
  EXPECT_EQ(Rotation(180).m.A, -1);
}

TEST(TransformTest, ThenAppliesInOrder) {
  // The origin moves to (10, 0) first and the quarter turn then carries it to (0, 10); in the
  // reverse order below, the turn leaves the origin alone and only the move shows.
  auto a = Map(Translation(10, 0).Then(Rotation(90)), 0, 0);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[1], 10);
  auto b = Map(Rotation(90).Then(Translation(10, 0)), 0, 0);
  EXPECT_EQ(b[0], 10);
  EXPECT_EQ(b[1], 0);
  // Element settings compose in call order: the move is doubled by the later scale.
  PaintHarness h([](Context& c) { Box(c).Size(10, 10).Translate(10, 0).Scale(2, 2).TransformOrigin(0, 0); });
  h.paint();
  // 0 moves to 10 and doubles to 20; scaling first would give 10.
  auto q = h.e.build.root->first->world().Point(0, 0);
  EXPECT_EQ(q[0], 20);
  EXPECT_EQ(q[1], 0);
}

TEST(TransformTest, OriginOfTheWorldTransform) {
  struct Case {
    bool origin;
    // The box spans 100 to 150. By default it scales about its centre, so the corner goes to 125 +
    // 2 * (100 - 125) = 75 and 125 stays. With origin (0, 0) the corner stays at 100 and the
    // centre goes to 100 + 2 * 25 = 150.
    float cornerX, centreX;
  } cases[] = {{false, 75, 125}, {true, 100, 150}};
  for (const Case& k : cases) {
    PaintHarness h([&](Context& c) {
      Element e = Box(c).Absolute().Left(100).Top(100).Size(50, 50).Scale(2, 2).Background(RGB(9, 9, 9));
      if (k.origin) e.TransformOrigin(0, 0);
    });
    const scene::Scene& s = h.paint(400, 400, 1);
    Node* n = h.e.build.root->first;
    auto corner = n->world().Point(100, 100);
    auto centre = n->world().Point(125, 125);
    EXPECT_EQ(corner[0], k.cornerX);
    EXPECT_EQ(corner[1], k.cornerX);
    EXPECT_EQ(centre[0], k.centreX);
    // The element's state must carry the same world transform as its node after a paint.
    EXPECT_EQ(n->st->world, n->world());
    ASSERT_EQ(s.Ops.size(), 1u);
    EXPECT_EQ(s.Ops[0].Rect, (scene::Rect{100, 100, 50, 50}));  // snapped in element space
    EXPECT_EQ(s.Ops[0].Transform, n->world());
  }
}

TEST(TransformTest, TransformsComposeDownTheTreeInDevicePixels) {
  PaintHarness h([](Context& c) {
    Box(c).Absolute().Left(10).Top(0).Size(20, 20).Translate(5, 0).Children([&] {
      Box(c).Absolute().Left(0).Top(0).Size(10, 10).Translate(0, 7).Background(RGB(1, 1, 1));
    });
  });
  const scene::Scene& s = h.paint(200, 100, 2);
  ASSERT_EQ(s.Ops.size(), 1u);
  // The moves add up to (5, 7) and double at scale 2. The parent's Left(10) is layout, so it is
  // not part of the transform.
  EXPECT_EQ(s.Ops[0].Transform, scene::Translation(10, 14));
}

TEST(TransformTest, FacingAway) {
  EXPECT_TRUE(RotationY(180).facesAway());
  // Edge-on does not count as facing away, so the 90 degree box below is still drawn despite its
  // hidden back.
  EXPECT_FALSE(RotationY(90).facesAway());
  EXPECT_FALSE(Rotation(180).facesAway());
  EXPECT_FALSE(Scaling(-1, 1).facesAway());  // two-dimensional transforms never face away
  EXPECT_TRUE(RotationX(180).facesAway());

  PaintHarness hidden([](Context& c) { Box(c).Size(10, 10).Background(RGB(1, 1, 1)).RotateY(180).BackfaceHidden(); });
  EXPECT_TRUE(hidden.paint().Ops.empty());
  PaintHarness mirrored([](Context& c) { Box(c).Size(10, 10).Background(RGB(1, 1, 1)).RotateY(180); });
  const scene::Scene& s = mirrored.paint();
  ASSERT_EQ(s.Ops.size(), 1u);
  // The half turn is about the box's centre, x = 5, so x = 0 lands on 10.
  auto p = s.Ops[0].Transform.Point(0, 0);  // the left edge shows on the right
  EXPECT_NEAR(p[0], 10, 1e-4);
  PaintHarness edge([](Context& c) { Box(c).Size(10, 10).Background(RGB(1, 1, 1)).RotateY(90).BackfaceHidden(); });
  EXPECT_EQ(edge.paint().Ops.size(), 1u);
}

TEST(TransformTest, FlatteningAndCollapse) {
  Transform t;
  // Rows come first, with the translation in the fourth column. The last entry, 2, divides the
  // rest: scale 2 / 2 = 1, move 4 / 2 = 2 and 6 / 2 = 3.
  t.d3 = std::make_shared<const Matrix4>(Matrix4{2, 0, 0, 4, 0, 2, 0, 6, 0, 0, 1, 0, 0, 0, 0, 2});
  scene::Affine f = t.flat();
  EXPECT_EQ(f, scene::Matrix(1, 0, 0, 1, 2, 3));
  // A bottom row of zeros makes w zero everywhere, leaving nothing to divide by, so flattening
  // gives the collapsed transform.
  t.d3 = std::make_shared<const Matrix4>(Matrix4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
  EXPECT_EQ(t.flat(), collapsed());
  t.d3 = std::make_shared<const Matrix4>(Matrix4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  EXPECT_FALSE(t.flat().Set);  // the identity is unset
  EXPECT_EQ(Translation(3, 4).mat4(), (Matrix4{1, 0, 0, 3, 0, 1, 0, 4, 0, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(Transform{}.mat4(), (Matrix4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  // Perspective then a 2D move stays three-dimensional; the move is U x T.
  Transform p = Perspective(100).Then(Translation(5, 0));
  ASSERT_NE(p.d3, nullptr);
  EXPECT_EQ((*p.d3)[3], 5);
  // Index 14 is the bottom row's z entry, -1 / 100 for a distance of 100.
  EXPECT_EQ((*p.d3)[14], -0.01f);
}

TEST(TransformTest, BoundsBehindTheViewer) {
  scene::Affine m = scene::Projective(1, 0, 0, 1, 0, 0, -0.01f, 0);  // w <= 0 from x = 100
  // The rectangle reaches x = 150, past the point where w = 1 - 0.01x hits zero, so its corners
  // cannot be projected and a huge box stands in for the bounds.
  EXPECT_EQ(transformRect(m, Rect{0, 0, 150, 10}), (Rect{-1000000, -1000000, 2000000, 2000000}));
  Rect r = transformRect(m, Rect{0, 0, 50, 10});
  EXPECT_EQ(r.X, 0);
  // At x = 50, w is 0.5, so the right edge lands on 50 / 0.5 = 100.
  EXPECT_NEAR(r.W, 100, 1e-3);
  EXPECT_EQ(transformRect(scene::Affine{}, Rect{1, 2, 3, 4}), (Rect{1, 2, 3, 4}));
}

TEST(TransformTest, IconRotationLeavesTheTransform) {
  PaintHarness h([](Context& c) { Box(c).Size(10, 10); });
  h.paint();
  Node* n = h.e.build.root->first;
  // Rotate looks at the kind when it is called: an icon keeps the angle in its own field, while
  // the same call on a box goes into the transform.
  n->kind = kindIcon;
  n->Rotate(45);
  EXPECT_EQ(n->rotate, 45);
  EXPECT_FALSE(n->transform.set());
  n->kind = kindBox;
  n->Rotate(45);
  EXPECT_TRUE(n->transform.set());
}

TEST(TransformDeathTest, MisuseStopsTheProgram) {
  float nan = std::numeric_limits<float>::quiet_NaN();
  float inf = std::numeric_limits<float>::infinity();
  EXPECT_DEATH(Perspective(0), "ui: Perspective's distance must be positive");
  EXPECT_DEATH(Perspective(-5), "ui: Perspective's distance must be positive");
  EXPECT_DEATH(Translation(nan, 0), "ui: transform values must be finite");
  // Both factors are finite, but 3e38 * 10 overflows a float to infinity, so composing has to
  // check its result too.
  EXPECT_DEATH(Scaling(3e38f, 1).Then(Scaling(10, 1)), "ui: transform values must be finite");
  EXPECT_DEATH(Rotation(inf), "ui: transform values must be finite");
  EXPECT_DEATH(
      {
        PaintHarness h([&](Context& c) { Box(c).Size(10, 10).Translate(nan, 0); });
        h.frame();
      },
      "ui: transform values must be finite");
  // The origin is checked even though this box sets no transform for it to act on.
  EXPECT_DEATH(
      {
        PaintHarness h([&](Context& c) { Box(c).TransformOrigin(0, inf); });
        h.frame();
      },
      "ui: transform values must be finite");
}

}  // namespace
}  // namespace navo::ui
