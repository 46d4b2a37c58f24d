#include <functional>
#include <set>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "frame_host.h"
#include "harness.h"
#include "navo/ui/frame/hit_list.h"
#include "navo/ui/frame/hit_test.h"

namespace navo::ui::testing {
namespace {

// One element placed at (100, 50), 40 x 20, with a transform applied by the case.
struct Placed {
  FrameHarness h;
  Node* n = nullptr;
  explicit Placed(std::function<void(Node*)> tf = nullptr) {
    h.view = [this, tf](Context& c) {
      n = N(Box(c).Absolute().Left(100).Top(50).Size(40, 20));
      if (tf) tf(n);
    };
    h.frameEvent();
  }
  const State* st() { return h.e.states.find(n->id); }
  bool on(float x, float y) {
    return h.e.hitList.contains(st(), Rect{st()->x, st()->y, st()->w, st()->h}, x, y);
  }
};

// The hit chain at a window point found by testing every entry of the commit from the top, with no
// quick rejection: what HitList::appendChain must answer.
std::vector<uint64_t> fullHitChain(Engine& e, float x, float y) {
  std::vector<uint64_t> chain;
  if (!e.hitList.inWindow(x, y)) return chain;
  for (size_t i = e.hitList.hits.size(); i-- > 0;) {
    const Hit& hit = e.hitList.hits[i];
    if (!e.hitList.onElement(hit.st, hit.r, x, y)) continue;
    for (const State* s = hit.st; s != nullptr; s = s->parent != 0 ? e.states.find(s->parent) : nullptr)
      chain.push_back(s->id);
    break;
  }
  return chain;
}

TEST(HitTest, MappingCases) {
  Placed plain;
  EXPECT_EQ(plain.n->LocalToWindow(10, 10), std::make_pair(110.f, 60.f));
  EXPECT_EQ(plain.n->WindowToLocal(110, 60), std::make_tuple(10.f, 10.f, true));

  Placed scaled([](Node* n) { n->Scale(2, 2); });
  EXPECT_EQ(scaled.n->LocalToWindow(0, 0), std::make_pair(80.f, 40.f));
  EXPECT_EQ(scaled.n->WindowToLocal(80, 40), std::make_tuple(0.f, 0.f, true));
  EXPECT_TRUE(scaled.on(81, 41));
  EXPECT_FALSE(scaled.on(79, 41));

  Placed flat([](Node* n) { n->Scale(0, 1); });
  EXPECT_EQ(flat.n->WindowToLocal(120, 60), std::make_tuple(0.f, 0.f, false));
  EXPECT_EQ(localPoint(flat.st(), 120, 60), std::make_pair(0.f, 0.f));
  EXPECT_EQ(localVector(flat.st(), 120, 60, 5, 5), std::make_pair(0.f, 0.f));
  for (float x : {100.f, 119.f, 120.f, 139.f})
    for (float y : {50.f, 60.f, 69.f}) EXPECT_FALSE(flat.on(x, y)) << x << "," << y;

  // Without a live engine nothing maps.
  Placed closed;
  closed.h.e.close();
  EXPECT_EQ(closed.n->LocalToWindow(10, 10), std::make_pair(0.f, 0.f));
  EXPECT_EQ(closed.n->WindowToLocal(110, 60), std::make_tuple(0.f, 0.f, false));
}

TEST(HitTest, DisplacementUnderARotation) {
  Placed turned([](Node* n) { n->Rotate(90); });
  auto [x, y] = localVector(turned.st(), 120, 60, 10, 0);
  EXPECT_NEAR(x, 0, 1e-4);
  EXPECT_NEAR(y, -10, 1e-4);
}

TEST(HitTest, HalfOpenBoxAndTheWindowEdge) {
  Placed plain;
  EXPECT_TRUE(plain.on(100, 50));
  EXPECT_TRUE(plain.on(139.99f, 69.99f));
  EXPECT_FALSE(plain.on(140, 60));  // r.X + r.W
  EXPECT_FALSE(plain.on(120, 70));  // r.Y + r.H

  // An element reaching past the window's right edge: only its part inside the window is hit.
  FrameHarness h([](Context& c) { Box(c).Absolute().Left(700).Top(0).Size(200, 20); });
  h.frameEvent();
  const Hit& wide = h.e.hitList.hits.back();
  EXPECT_TRUE(h.e.hitList.contains(wide.st, wide.r, 799, 10));
  EXPECT_FALSE(h.e.hitList.contains(wide.st, wide.r, 800, 10));
  EXPECT_FALSE(h.e.hitList.contains(wide.st, wide.r, 850, 10));
  h.host.sz.w = 900;  // the host's current size counts
  EXPECT_TRUE(h.e.hitList.contains(wide.st, wide.r, 850, 10));
}

TEST(HitTest, ThroughARotation) {
  // 100 x 20 at (100, 100), turned 90 degrees about its centre (150, 110): it covers x 140..160
  // and y 60..160 on screen.
  FrameHarness h([](Context& c) { Box(c).Absolute().Left(100).Top(100).Size(100, 20).Rotate(90); });
  h.frameEvent();
  const Hit& bar = h.e.hitList.hits.back();
  EXPECT_TRUE(h.e.hitList.contains(bar.st, bar.r, 150, 150));
  EXPECT_TRUE(h.e.hitList.contains(bar.st, bar.r, 145, 65));
  EXPECT_FALSE(h.e.hitList.contains(bar.st, bar.r, 190, 110));  // inside the unturned box only
  EXPECT_FALSE(h.e.hitList.contains(bar.st, bar.r, 165, 110));
}

TEST(HitTest, RoundedAncestorClip) {
  // A 100 x 100 clip with 25-unit corners, filled by its child: the corner circle is centred at
  // (25, 25); (10, 5) lies on it (a 15-20-25 triangle), (9, 5) just outside.
  uint64_t child = 0;
  FrameHarness h([&](Context& c) {
    Box(c).Absolute().Left(0).Top(0).Size(100, 100).Radius(25).Clip().Children(
        [&] { child = N(Box(c).Size(100, 100))->id; });
  });
  h.frameEvent();
  const State* st = h.e.states.find(child);
  Rect r{st->x, st->y, st->w, st->h};
  struct Case {
    float x, y;
    bool on;
  };
  const Case cases[] = {
      {50, 50, true},  {10, 5, true},  {9, 5, false}, {1, 1, false},
      {99, 99, false}, {90, 95, true}, {0, 50, true},
  };
  for (const Case& tc : cases)
    EXPECT_EQ(h.e.hitList.contains(st, r, tc.x, tc.y), tc.on) << tc.x << "," << tc.y;
  // The element's own clip is not tested against itself.
  const State* clipper = h.e.states.find(st->parent);
  EXPECT_TRUE(h.e.hitList.contains(clipper, Rect{0, 0, 100, 100}, 1, 1));

  std::vector<uint64_t> chain;
  h.e.hitList.appendChain(chain, 1, 1);
  ASSERT_FALSE(chain.empty());
  EXPECT_EQ(chain.front(), clipper->id);
}

TEST(HitTest, HitChainsEqualAFullTestOfEveryEntry) {
  // For every point of a fine grid over each view, the hit chain equals the one a test of every
  // entry from the top without the quick-reject boxes gives: the boxes never reject an entry that
  // holds the point. The views take every kind of box: plain, turned, scaled, clipped by a rounded
  // scroller, pass-through, and the fragments of the elements inside a text, which lie outside
  // those elements' boxes.
  struct Case {
    const char* name;
    std::function<void(Context&)> view;
  };
  const Case cases[] = {
      {"plain boxes edge to edge",
       [](Context& c) {
         for (int i = 0; i < 6; i++)
           Box(c)
               .Absolute()
               .Left(static_cast<float>(i % 3) * 10)
               .Top(static_cast<float>(i / 3) * 7)
               .Size(10, 7);
       }},
      {"turned and scaled",
       [](Context& c) {
         Box(c).Absolute().Left(5).Top(5).Size(30, 6).Rotate(35);
         Box(c).Absolute().Left(20).Top(12).Size(8, 8).Scale(1.5f, 0.5f);
         Box(c).Absolute().Left(2).Top(20).Size(10, 10).Rotate(45).Children(
             [&] { Box(c).Size(4, 4).Rotate(20); });
       }},
      {"clipped by a rounded scroller",
       [](Context& c) {
         Box(c).Absolute().Left(4).Top(4).Size(24, 18).Radius(6).Clip().Children([&] {
           Box(c).Absolute().Left(-6).Top(-3).Size(20, 10);
           Box(c).Absolute().Left(14).Top(12).Size(20, 10).PassThrough();
         });
       }},
      {"elements inside a text",
       [](Context& c) {
         Box(c).Absolute().Left(0).Top(0).Width(34).Children([&] {
           // Small type, so that the paragraph wraps inside the window: the fragments its layout
           // gives the runs, one wrapping onto the next line.
           Text(c, "words before the ").FontSize(3).Children([&] {
             Text(c, "linked words that wrap").Focusable();
             Text(c, " and after");
           });
         });
       }},
  };
  for (const Case& tc : cases) {
    FrameHarness h(tc.view);
    h.host.sz = {40, 32, 1};
    h.frameEvent();
    ASSERT_EQ(h.e.hitList.boxes.size(), h.e.hitList.hits.size()) << tc.name;
    int hitPoints = 0;
    std::set<uint64_t> fronts;
    for (float y = -1; y <= 33; y += 0.25f) {
      for (float x = -1; x <= 41; x += 0.25f) {
        const std::vector<uint64_t> want = fullHitChain(h.e, x, y);
        std::vector<uint64_t> got;
        h.e.hitList.appendChain(got, x, y);
        ASSERT_EQ(got, want) << tc.name << " at " << x << "," << y;
        if (want.size() > 1) hitPoints++;
        if (!want.empty()) fronts.insert(want.front());
      }
    }
    EXPECT_GT(hitPoints, 100) << tc.name;  // the view's elements were hit, not only the root
    // Every text fragment is hit somewhere.
    for (const Hit& hit : h.e.hitList.hits) {
      if (hit.r.W > 0 && hit.r.W < 16) {
        EXPECT_TRUE(fronts.count(hit.st->id)) << tc.name << " " << hit.st->id;
      }
    }
  }
}

TEST(HitTest, HitChainsEqualAFullTestOfEveryEntryFromFrameToFrame) {
  // A view of a few hundred entries, several runs of them, over frames in which some elements
  // move, turn, grow or go while the rows of kept layout take their last commits: after every
  // frame each run's box holds the boxes of its entries, and at the centre of every entry and at
  // scattered points the hit chain equals the one a test of every entry from the top gives.
  int f = 0;
  auto view = [&](Context& c) {
    Box(c).Column().Children([&] {
      if (f % 3 == 1) Box(c).Size(150, 3);  // pushes the rows down: their entries move
      for (int i = 0; i < 16; i++) {
        Box(c.Key(i)).Row().Children([&] {
          for (int j = 0; j < 9; j++) Box(c).Size(j == 3 && i == f % 16 ? 9.f : 7.f, 5);
        });
      }
    });
    // Overlapping boxes that move from frame to frame, some turned, scaled or passed through,
    // more of them in odd frames.
    for (int k = 0; k < 40 + 25 * (f % 2); k++) {
      Element b = Box(c)
                      .Absolute()
                      .Left(static_cast<float>((k * 37 + f * 11) % 150))
                      .Top(static_cast<float>((k * 23 + f * 7) % 110))
                      .Size(static_cast<float>(6 + k % 5 * 3), static_cast<float>(4 + k % 4 * 3));
      if (k % 7 == 3) b.Rotate(static_cast<float>(15 + k + f * 5));
      if (k % 11 == 5) b.Scale(1.5f, 0.7f);
      if (k % 13 == 6) N(b)->flags |= flagPassThrough;
    }
    // A rounded clip whose children reach past it, moving sideways.
    Box(c)
        .Absolute()
        .Left(static_cast<float>(30 + f * 3))
        .Top(40)
        .Size(50, 40)
        .Radius(10)
        .Clip()
        .Children([&] {
          for (int k = 0; k < 12; k++) {
            Box(c)
                .Absolute()
                .Left(static_cast<float>(k * 9 - 10))
                .Top(static_cast<float>(k * 5 - 8))
                .Size(14, 10);
          }
        });
    // In even frames, elements inside a text, whose fragments take the whole plane for a box.
    if (f % 2 == 0) {
      Box(c).Absolute().Left(100).Top(90).Width(34).Children([&] {
        Text(c, "words before the").Children([&] {
          N(Text(c, "linked words that wrap"))->frags = {{22, 2, 12, 6}, {0, 9, 15, 6}};
        });
      });
    }
  };
  FrameHarness h(view);
  h.host.sz = {160, 120, 1};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 8) % 17000) / 100.f - 5;  // -5 .. 165
  };
  for (f = 0; f < 8; f++) {
    h.frameEvent();
    const size_t n = h.e.hitList.hits.size();
    ASSERT_EQ(h.e.hitList.boxes.size(), n) << f;
    ASSERT_GT(n, 3 * kHitRun) << f;
    ASSERT_EQ(h.e.hitList.runs.size(), (n + kHitRun - 1) / kHitRun) << f;
    for (size_t i = 0; i < n; i++) {
      const HitBox &b = h.e.hitList.boxes[i], &run = h.e.hitList.runs[i / kHitRun];
      EXPECT_TRUE(run.x0 <= b.x0 && run.y0 <= b.y0 && run.x1 >= b.x1 && run.y1 >= b.y1)
          << f << " entry " << i;
    }
    std::vector<std::pair<float, float>> points;
    for (const Hit& hit : h.e.hitList.hits) {
      auto [x, y] = hit.st->world.Point(hit.r.X + hit.r.W / 2, hit.r.Y + hit.r.H / 2);
      points.emplace_back(x, y);
    }
    for (int k = 0; k < 3000; k++) points.emplace_back(next(), next() * 0.75f);
    int deep = 0;
    for (auto [x, y] : points) {
      const std::vector<uint64_t> want = fullHitChain(h.e, x, y);
      std::vector<uint64_t> got;
      h.e.hitList.appendChain(got, x, y);
      ASSERT_EQ(got, want) << "frame " << f << " at " << x << "," << y;
      if (want.size() > 2) deep++;
    }
    EXPECT_GT(deep, 100) << f;  // the rows and the clip's children were hit, not only the root
  }
}

TEST(HitTest, RoundedContains) {
  Rect r{0, 0, 100, 50};
  std::array<float, 4> radii{10, 0, 40, 0};
  EXPECT_TRUE(roundedContains(r, radii, 99, 0));    // square top-right corner
  EXPECT_FALSE(roundedContains(r, radii, 100, 0));  // half-open right edge
  EXPECT_FALSE(roundedContains(r, radii, 0, 0));
  EXPECT_FALSE(roundedContains(r, radii, 99, 49));  // large bottom-right corner
  EXPECT_TRUE(roundedContains(r, radii, 0, 49));
}

// A commit whose entries outgrow the room its start made (inline fragments, subtrees linked in
// whole) and then copies an unchanged subtree's entries keeps them all: the copy grows the list
// rather than writing past its end.
TEST(HitListTest, KeptEntriesCopiedPastTheRoomMadeAreKept) {
  FrameHarness h;
  HitList l(h.e);
  const auto entry = [](uint32_t flags) { return Hit{nullptr, Rect{0, 0, 10, 10}, flags}; };
  const HitBox box{0, 0, 10, 10};
  size_t runs = l.begin(2);
  for (uint32_t f : {1u, 2u, 3u, 4u}) l.add(entry(f), box);
  l.finish(runs);
  runs = l.begin(1);
  l.add(entry(7), box);
  l.add(entry(8), box);
  l.copyKept(0, 3);
  l.count += 3;
  l.finish(runs);
  std::vector<uint32_t> got;
  for (const Hit& h : l.hits) got.push_back(h.flags);
  EXPECT_EQ(got, (std::vector<uint32_t>{7, 8, 1, 2, 3}));
  EXPECT_EQ(l.boxes.size(), 5u);
}

}  // namespace
}  // namespace navo::ui::testing
