#include <algorithm>
#include <array>
#include <functional>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "frame_host.h"
#include "harness.h"
#include "same_input.h"

namespace navo::ui::testing {
namespace {

std::vector<uint64_t> hitIDs(const Engine& e) {
  std::vector<uint64_t> ids;
  for (const Hit& h : e.hitList.hits) ids.push_back(h.st->id);
  return ids;
}

size_t indexOf(const std::vector<uint64_t>& v, uint64_t id) {
  return static_cast<size_t>(std::find(v.begin(), v.end(), id) - v.begin());
}

TEST(CommitTest, OutOfFlowChildrenComeLast) {
  uint64_t a = 0, b = 0, c2 = 0;
  FrameHarness h([&](Context& c) {
    Box(c).Children([&] {
      a = N(Box(c).Absolute().Left(0).Top(0).Size(50, 50).Focusable())->id;
      b = N(Box(c).Size(10, 10).Focusable())->id;
      c2 = N(Box(c).Size(10, 10).Focusable())->id;
    });
  });
  h.frameEvent();
  EXPECT_EQ(h.e.focus.order, (std::vector<uint64_t>{b, c2, a}));
  EXPECT_EQ(h.e.focus.scopes.size(), 3u);
  std::vector<uint64_t> hits = hitIDs(h.e);
  EXPECT_LT(indexOf(hits, b), indexOf(hits, a));
  EXPECT_LT(indexOf(hits, c2), indexOf(hits, a));
  // The absolute box lies on top where it overlaps the first in-flow one.
  std::vector<uint64_t> chain;
  h.e.hitList.appendChain(chain, 5, 5);
  ASSERT_FALSE(chain.empty());
  EXPECT_EQ(chain.front(), a);
  EXPECT_EQ(chain.back(), 1u);  // the root
}

TEST(CommitTest, OutOfFlowChildrenComeLastAtEveryDepth) {
  // Trees with out-of-flow children at several depths, some of them with children of both kinds:
  // at every element the hit entries and the focus order take the element, its in-flow children's
  // subtrees in order, then its out-of-flow children's subtrees in order, in the first frame and
  // in the frames after it, which take the commits of unchanged subtrees, with the commits kept or
  // not.
  struct Shape {
    int parent;  // the index of the parent in the table, -1 for a child of the view's box
    bool out;    // out of flow
  };
  struct Case {
    const char* name;
    std::vector<Shape> tree;
  };
  const Case cases[] = {
      {"out-of-flow children at three depths",
       {{-1, false},
        {0, true},
        {0, false},
        {2, true},
        {2, false},
        {0, true},
        {0, false},
        {-1, true},
        {7, false},
        {7, true},
        {7, false},
        {-1, false},
        {9, true},
        {9, false}}},
      {"only out-of-flow children", {{-1, true}, {-1, true}, {0, true}, {0, true}, {3, true}, {1, true}}},
      {"out-of-flow children before in-flow ones",
       {{-1, true},
        {-1, true},
        {-1, false},
        {2, true},
        {2, true},
        {2, false},
        {5, true},
        {5, false},
        {-1, false}}},
  };
  for (const Case& tc : cases) {
    for (bool reuse : {true, false}) {
      std::vector<uint64_t> ids;
      std::function<void(Context&, int)> children = [&](Context& c, int parent) {
        for (int i = 0; i < static_cast<int>(tc.tree.size()); i++) {
          if (tc.tree[static_cast<size_t>(i)].parent != parent) continue;
          Element b = Box(c).Size(10, 10).Focusable();
          if (tc.tree[static_cast<size_t>(i)].out) b.Absolute().Left(static_cast<float>(i)).Top(2);
          ids[static_cast<size_t>(i)] = N(b)->id;
          b.Children([&] { children(c, i); });
        }
      };
      uint64_t top = 0;
      FrameHarness h([&](Context& c) {
        ids.assign(tc.tree.size(), 0);
        top = N(Box(c).Children([&] { children(c, -1); }))->id;
      });
      h.e.commitCache.reuse = reuse;
      // The order the walk should give: an element, then its in-flow children, then the others.
      std::vector<uint64_t> want;
      std::function<void(int)> order = [&](int parent) {
        for (bool out : {false, true}) {
          for (int i = 0; i < static_cast<int>(tc.tree.size()); i++) {
            const Shape& sh = tc.tree[static_cast<size_t>(i)];
            if (sh.parent != parent || sh.out != out) continue;
            want.push_back(ids[static_cast<size_t>(i)]);
            order(i);
          }
        }
      };
      for (int frame = 0; frame < 3; frame++) {
        h.frameEvent();
        want.clear();
        order(-1);
        EXPECT_EQ(h.e.focus.order, want) << tc.name << " frame " << frame << " reuse " << reuse;
        std::vector<uint64_t> hits = hitIDs(h.e);
        ASSERT_GE(hits.size(), 2u) << tc.name;
        EXPECT_EQ(hits[1], top) << tc.name;
        EXPECT_EQ(std::vector<uint64_t>(hits.begin() + 2, hits.end()), want)
            << tc.name << " frame " << frame << " reuse " << reuse;
      }
    }
  }
}

TEST(CommitTest, DisabledSubtreeLeavesTheFocusOrderButKeepsItsHits) {
  uint64_t inner = 0, outside = 0;
  FrameHarness h([&](Context& c) {
    Box(c).Disabled(true).Children(
        [&] { Box(c).Children([&] { inner = N(Box(c).Size(10, 10).Focusable())->id; }); });
    outside = N(Box(c).Size(10, 10).Focusable())->id;
  });
  h.frameEvent();
  EXPECT_EQ(h.e.focus.order, (std::vector<uint64_t>{outside}));
  std::vector<uint64_t> hits = hitIDs(h.e);
  EXPECT_NE(indexOf(hits, inner), hits.size());
  EXPECT_NE(h.e.states.find(inner)->flags & flagDisabled, 0u);
  EXPECT_EQ(h.e.states.find(outside)->flags & flagDisabled, 0u);
}

TEST(CommitTest, HiddenOrTurnedAwayElementsLoseTheFocus) {
  struct Case {
    const char* name;
    std::function<void(Node*)> hide;
    bool losesFocus;
  };
  const Case cases[] = {
      {"shown", [](Node*) {}, false},
      {"invisible", [](Node* n) { n->flags |= flagInvisible; }, true},
      {"inert", [](Node* n) { n->flags |= flagInert; }, true},
      {"invisible parent", [](Node* n) { n->parent->flags |= flagInvisible; }, true},
      {"turned away", [](Node* n) { n->RotateY(180)->BackfaceHidden(); }, true},
      {"turned but showing its back", [](Node* n) { n->RotateY(180); }, false},
      {"front face hidden but facing", [](Node* n) { n->RotateY(30)->BackfaceHidden(); }, false},
  };
  for (const Case& tc : cases) {
    bool hide = false;
    uint64_t id = 0;
    FrameHarness h([&](Context& c) {
      Box(c).Children([&] {
        Node* n = N(Box(c).Size(10, 10).Focusable());
        id = n->id;
        if (hide) tc.hide(n);
      });
    });
    h.frameEvent();
    h.e.focusState.focused = id;
    hide = true;
    h.frameEvent();
    EXPECT_EQ(h.e.focusState.focused == 0, tc.losesFocus) << tc.name;
    EXPECT_EQ(h.e.focus.order.empty(), tc.losesFocus) << tc.name;
    EXPECT_EQ(h.e.states.find(id)->vw == 0, tc.losesFocus) << tc.name;
  }
}

TEST(CommitTest, FirstCheckedRadioOrTabIsTheGroupsMember) {
  struct Case {
    const char* name;
    std::vector<std::pair<Role, uint8_t>> members;  // role, checked
    int want;                                       // index of the checked member, -1 none
  };
  const Case cases[] = {
      {"two checked radios", {{RoleRadio, 0}, {RoleRadio, 2}, {RoleRadio, 2}}, 1},
      {"checked tab", {{RoleTab, 0}, {RoleTab, 0}, {RoleTab, 2}}, 2},
      {"mixed is not checked", {{RoleRadio, 1}, {RoleRadio, 0}}, -1},
      {"checked button is no member", {{RoleAuto, 2}, {RoleRadio, 2}}, 1},
  };
  for (const Case& tc : cases) {
    uint64_t groupID = 0;
    std::vector<uint64_t> ids;
    FrameHarness h([&](Context& c) {
      ids.clear();
      Node* g = N(Box(c).Row().Children([&] {
        for (auto [role, checked] : tc.members) {
          Node* m = N(Box(c).Size(10, 10).Focusable());
          m->role = role;
          m->checked = checked;
          ids.push_back(m->id);
        }
      }));
      g->group = true;
      groupID = g->id;
    });
    h.frameEvent();
    GroupInfo* g = h.e.focus.group(groupID);
    ASSERT_NE(g, nullptr) << tc.name;
    EXPECT_EQ(g->checked, tc.want < 0 ? 0 : ids[static_cast<size_t>(tc.want)]) << tc.name;
    for (const FocusScope& s : h.e.focus.scopes) EXPECT_EQ(s.group, groupID) << tc.name;
    EXPECT_EQ(h.e.states.find(ids[0])->scope.group, groupID) << tc.name;
  }
}

TEST(CommitTest, ScopesOpenedByLeavesAndBoxesEndWithThem) {
  // Leaves and boxes that open a modal scope or a focus group, each followed by a sibling, at
  // two depths: a sibling lies in the scope in force before its elder sibling opened one.
  uint64_t modalLeaf = 0, after = 0, group = 0, groupLeaf = 0, inGroup = 0, afterGroup = 0, modalBox = 0,
           last = 0;
  FrameHarness h([&](Context& c) {
    Box(c).Children([&] {
      Box(c).Row().Children([&] {
        modalLeaf = N(Box(c).Size(10, 10).Focusable().Modal())->id;
        after = N(Box(c).Size(10, 10).Focusable())->id;
      });
      Node* g = N(Box(c).Row().Children([&] {
        Node* l = N(Box(c).Size(10, 10).Focusable());
        l->group = true;
        groupLeaf = l->id;
        inGroup = N(Box(c).Size(10, 10).Focusable())->id;
      }));
      g->group = true;
      group = g->id;
      afterGroup = N(Box(c).Size(10, 10).Focusable())->id;
      modalBox = N(Box(c).Modal().Children([&] { Box(c).Size(10, 10).Focusable(); }))->id;
      last = N(Box(c).Size(10, 10).Focusable())->id;
    });
  });
  for (int frame = 0; frame < 2; frame++) {
    h.frameEvent();
    auto scope = [&](uint64_t id) { return h.e.states.find(id)->scope; };
    EXPECT_EQ(scope(modalLeaf), (FocusScope{modalLeaf, 0, 0}));
    EXPECT_EQ(scope(after), FocusScope{});
    EXPECT_EQ(scope(groupLeaf), (FocusScope{0, 0, group}));
    EXPECT_EQ(scope(inGroup), (FocusScope{0, 0, group}));
    EXPECT_EQ(scope(afterGroup), FocusScope{});
    EXPECT_EQ(scope(modalBox), (FocusScope{modalBox, 0, 0}));
    EXPECT_EQ(scope(last), FocusScope{});
    EXPECT_EQ(h.e.focusState.modal, modalBox);
  }
}

TEST(CommitTest, HitEntriesFollowTheTreeFromFrameToFrame) {
  // The entries are written over those of the last frame: a tree that shrinks, grows and changes
  // its pass-through elements lists exactly what a fresh engine lists.
  struct Shape {
    int count;
    int passThrough;  // every n-th element lets the pointer through (0: none)
  };
  const Shape shapes[] = {{40, 0}, {10, 0}, {60, 3}, {60, 0}, {5, 2}, {80, 0}};
  Shape now = shapes[0];
  auto view = [&](Context& c) {
    Box(c).Children([&] {
      for (int i = 0; i < now.count; i++) {
        Element b = Box(c.Key(i)).Size(10, 4);
        if (now.passThrough != 0 && i % now.passThrough == 0) N(b)->flags |= flagPassThrough;
      }
    });
  };
  FrameHarness kept(view);
  for (const Shape& s : shapes) {
    now = s;
    kept.frameEvent();
    FrameHarness fresh(view);
    fresh.frameEvent();
    EXPECT_EQ(hitIDs(kept.e), hitIDs(fresh.e)) << s.count << "/" << s.passThrough;
    ASSERT_EQ(kept.e.hitList.hits.size(), fresh.e.hitList.hits.size());
    for (size_t i = 0; i < kept.e.hitList.hits.size(); i++) {
      EXPECT_EQ(kept.e.hitList.hits[i].r, fresh.e.hitList.hits[i].r);
      EXPECT_EQ(kept.e.hitList.hits[i].flags, fresh.e.hitList.hits[i].flags);
    }
  }
}

// Expects the commit of kept to equal the fresh one's: its hit entries, focus order and the
// committed state of every element of ids, and the hit chains of points over the window.
void expectSameCommit(Engine& kept, Engine& fresh, const std::vector<uint64_t>& ids, const char* step) {
  // Points over the rows and the scroller hit the same elements, through any turned row.
  expectSameInput(kept, fresh, step, 90, 110, 2.5f);
  for (uint64_t id : ids) {
    const State *a = kept.states.find(id), *b = fresh.states.find(id);
    ASSERT_NE(a, nullptr) << step;
    ASSERT_NE(b, nullptr) << step;
    EXPECT_EQ((std::array<float, 8>{a->x, a->y, a->w, a->h, a->vx, a->vy, a->vw, a->vh}),
              (std::array<float, 8>{b->x, b->y, b->w, b->h, b->vx, b->vy, b->vw, b->vh}))
        << step << " " << id;
    EXPECT_EQ((std::array<float, 4>{a->cx, a->cy, a->cw, a->ch}),
              (std::array<float, 4>{b->cx, b->cy, b->cw, b->ch}))
        << step;
    EXPECT_EQ(a->flags, b->flags) << step;
    EXPECT_EQ(a->parent, b->parent) << step;
    EXPECT_EQ(a->cursor, b->cursor) << step;
    EXPECT_EQ(a->role, b->role) << step;
    EXPECT_EQ(a->checked, b->checked) << step;
    EXPECT_EQ(a->scope, b->scope) << step;
    EXPECT_EQ(a->world, b->world) << step;
    EXPECT_EQ(a->clips, b->clips) << step;
    EXPECT_EQ(a->clipRect, b->clipRect) << step;
    EXPECT_EQ(a->takesText, b->takesText) << step;
    // The input records, page and attachment.
    EXPECT_EQ(std::tuple(a->noIME, a->handOff, static_cast<bool>(a->input), a->page, a->anchor),
              std::tuple(b->noIME, b->handOff, static_cast<bool>(b->input), b->page, b->anchor))
        << step;
  }
}

TEST(CommitTest, UnchangedSubtreesEqualAFreshCommitAfterChangesDeepInThem) {
  // Rows of nested boxes whose layout is kept between frames; each step changes one input deep in
  // one row (or around it) and holds it for two frames, then the next step takes it back or
  // changes another. After every frame the hit entries, the focus order and every element's
  // committed state equal those of a fresh engine's first frame.
  enum Change {
    kNone,
    kCursor,
    kRole,
    kFocusable,
    kDisabledRow,
    kSize,
    kEarlierRowTaller,
    kInvisible,
    kPassThrough,
    kRowClips,
    kRowMoved,
    kExtraChild,
    kRowTransformed,
    kLeafCursor,
    kLeafMoved,
    kLeafFocusable,
    kGroup,
    kTakesText,
    kDragged,
    kRowTurned,
    kTurnedLeafResized
  };
  Change change = kNone;
  std::vector<uint64_t> ids;
  auto view = [&](Context& c) {
    ids.clear();
    Box(c).Column().Children([&] {
      for (int i = 0; i < 6; i++) {
        Element row = Box(c.Key(i)).Row().Padding(2).Children([&] {
          for (int j = 0; j < 3; j++) {
            Element cell = Box(c).Padding(1).Children([&] {
              const bool resized = (change == kSize || change == kTurnedLeafResized) && i == 3 && j == 1;
              Element leaf = Box(c).Size(8, resized ? 12.f : 6.f);
              Node* n = N(leaf);
              ids.push_back(n->id);
              if (i != 3 || j != 1) return;
              if (change == kCursor) n->Cursor(ui::CursorText);
              if (change == kRole) n->role = RoleRadio, n->checked = 2;
              if (change == kFocusable) n->Focusable();
              if (change == kInvisible) n->Invisible();
              if (change == kPassThrough) n->flags |= flagPassThrough;
              if (change == kGroup) n->FocusGroup(Horizontal);
              if (change == kTakesText) n->rareMut().takesText = true;
              // What a drag leaves on the element it moves.
              if (change == kDragged) {
                n->poseM = scene::Translation(3, 2);
                n->owns |= ownsPose;
              }
              if (change == kExtraChild) leaf.Children([&] { ids.push_back(N(Box(c).Size(2, 2))->id); });
            });
            ids.push_back(N(cell)->id);
          }
        });
        Node* r = N(row);
        ids.push_back(r->id);
        if (i == 3 && change == kDisabledRow) r->Disabled(true);
        if (i == 3 && change == kRowClips) r->Clip();
        if (i == 3 && change == kRowTransformed) r->Translate(3, 1);
        if (i == 3 && (change == kRowTurned || change == kTurnedLeafResized)) r->Rotate(20);
        if (i == 1 && change == kEarlierRowTaller) r->Height(30);
        if (i == 3 && change == kRowMoved) r->Margin(std::array<float, 1>{5}.data(), 1);
      }
    });
    // Leaves whose parent's layout is not kept, one of them changing.
    ids.push_back(N(Scroll(c).Size(60, 40).Children([&] {
                    for (int k = 0; k < 4; k++) {
                      Node* n = N(Box(c)
                                      .Absolute()
                                      .Left(static_cast<float>(k) * 10)
                                      .Top(change == kLeafMoved && k == 2 ? 7.f : 2.f)
                                      .Size(6, 6));
                      ids.push_back(n->id);
                      if (k == 2 && change == kLeafCursor) n->Cursor(ui::CursorText);
                      if (k == 2 && change == kLeafFocusable) n->Focusable();
                    }
                  }))->id);
  };
  auto same = [&](Engine& kept, Engine& fresh, const char* step) {
    expectSameCommit(kept, fresh, ids, step);
  };
  const std::pair<Change, const char*> steps[] = {
      {kNone, "steady"},
      {kCursor, "cursor"},
      {kNone, "cursor back"},
      {kRole, "role"},
      {kFocusable, "focusable"},
      {kDisabledRow, "disabled row"},
      {kNone, "enabled again"},
      {kSize, "size"},
      {kEarlierRowTaller, "earlier row taller"},
      {kNone, "earlier row back"},
      {kInvisible, "invisible"},
      {kPassThrough, "pass-through"},
      {kRowClips, "row clips"},
      {kRowMoved, "row moved"},
      {kExtraChild, "extra child"},
      {kNone, "child gone"},
      {kRowTransformed, "row transformed"},
      {kNone, "steady again"},
      {kLeafCursor, "leaf cursor"},
      {kLeafMoved, "leaf moved"},
      {kLeafFocusable, "leaf focusable"},
      {kNone, "leaves back"},
      {kGroup, "focus group"},
      {kNone, "group gone"},
      {kTakesText, "takes text"},
      {kNone, "text gone"},
      {kDragged, "dragged"},
      {kNone, "dropped"},
      {kRowTurned, "row turned"},
      {kTurnedLeafResized, "leaf resized in the turned row"},
      {kNone, "row straight again"},
  };
  FrameHarness kept(view);
  for (auto [ch, name] : steps) {
    change = ch;
    for (int frame = 0; frame < 2; frame++) {
      kept.frameEvent();
      FrameHarness fresh(view);
      fresh.frameEvent();
      same(kept.e, fresh.e, name);
    }
  }
}

TEST(CommitTest, MovedRowsEqualAFreshCommit) {
  // Rows whose layout is kept, below a spacer that grows by a fraction of a unit every frame, so
  // that every row moves: each row holds cells that clip, focusable marks with labels and texts,
  // elements whose commit the last one's moved stands for. Each step changes one input deep in one
  // row, or the rows around it, and holds it for two moving frames. After every frame the hit
  // entries, the focus order and scopes and every element's committed state equal those of a
  // fresh engine's first frame.
  enum Change { kNone, kCursor, kUnfocusable, kDisabledRow, kTakesText, kInput, kHidden, kWider, kGroup };
  Change change = kNone;
  float spacer = 0;
  std::vector<uint64_t> ids;
  auto view = [&](Context& c) {
    ids.clear();
    Box(c).Column().Children([&] {
      ids.push_back(N(Box(c).Size(10, spacer))->id);
      for (int i = 0; i < 5; i++) {
        Element row = Box(c.Key(i)).Row().Padding(2).Children([&] {
          for (int j = 0; j < 2; j++) {
            Element cell = Box(c).Row().Padding(1).Border(1, Color{0, 0, 0, 255, {}}).Clip().Children([&] {
              const bool here = i == 2 && j == 1;
              Node* mark = N(Box(c).Size(here && change == kWider ? 9.f : 6.f, 6).Focusable().Label("mark"));
              ids.push_back(mark->id);
              if (here && change == kCursor) mark->Cursor(ui::CursorText);
              if (here && change == kUnfocusable) mark->flags &= ~flagFocusable;
              if (here && change == kTakesText) mark->rareMut().takesText = true;
              if (here && change == kInput) mark->rareMut().inputFn = [](InputEvent&) { return false; };
              if (here && change == kHidden) mark->Invisible();
              if (here && change == kGroup) mark->FocusGroup(Horizontal);
              ids.push_back(N(Text(c, "text"))->id);
            });
            ids.push_back(N(cell)->id);
          }
        });
        Node* r = N(row);
        ids.push_back(r->id);
        if (i == 2 && change == kDisabledRow) r->Disabled(true);
      }
    });
  };
  const std::pair<Change, const char*> steps[] = {
      {kNone, "moving"},          {kCursor, "cursor"},
      {kNone, "cursor back"},     {kUnfocusable, "unfocusable"},
      {kNone, "focusable again"}, {kDisabledRow, "disabled row"},
      {kNone, "enabled again"},   {kTakesText, "takes text"},
      {kInput, "input hand-off"}, {kNone, "hand-off gone"},
      {kHidden, "hidden"},        {kNone, "shown again"},
      {kWider, "wider"},          {kNone, "narrower"},
      {kGroup, "focus group"},    {kNone, "group gone"},
  };
  FrameHarness kept(view);
  for (auto [ch, name] : steps) {
    change = ch;
    for (int frame = 0; frame < 2; frame++) {
      spacer += 1.3f;
      kept.frameEvent();
      FrameHarness fresh(view);
      fresh.frameEvent();
      expectSameCommit(kept.e, fresh.e, ids, name);
    }
  }
}

TEST(CommitTest, MovedRowsAreTakenWithoutWritingTheirScopes) {
  // The rows of the test above, moved every frame: the moved commit of an unchanged row leaves the
  // states' inputs other than their places as the last commit wrote them, and a row that changed
  // is committed anew.
  bool changed = false;
  float spacer = 0;
  uint64_t marked = 0;
  auto view = [&](Context& c) {
    Box(c).Column().Children([&] {
      Box(c).Size(10, spacer);
      for (int i = 0; i < 3; i++) {
        Box(c.Key(i)).Row().Padding(2).Children([&] {
          Box(c).Padding(1).Clip().Children([&] {
            Node* n = N(Box(c).Size(6, 6).Focusable().Label("mark"));
            if (i == 1) marked = n->id;
            if (i == 1 && changed) n->Cursor(ui::CursorText);
          });
        });
      }
    });
  };
  FrameHarness h(view);
  for (int i = 0; i < 3; i++) {
    spacer += 2;
    h.frameEvent();
  }
  for (bool change : {false, true}) {
    changed = change;
    State* st = h.e.states.find(marked);
    ASSERT_NE(st, nullptr);
    const float y = st->y;
    st->role = RoleTab;
    spacer += 2;
    h.frameEvent();
    EXPECT_GT(st->y, y) << change;
    EXPECT_EQ(st->role == RoleTab, !change) << change;
    st->role = RoleAuto;
  }
}

TEST(CommitTest, UnchangedSubtreesAreTakenWithoutWritingTheirStates) {
  // Rows of nested boxes whose layout is kept, placed under the root. After steady frames a mark is put
  // on the state of a leaf deep in a later row, which a commit afresh would overwrite; then a
  // frame changes an earlier row, its number of elements (which moves the later rows' places in
  // the walk) or the marked row, and holds the change. An unchanged row is taken from the last
  // commit (its mark stays), in the frame of the change and in the next.
  enum Change { kNone, kEarlierCursor, kEarlierChild, kEarlierRowGone, kLaterCursor };
  Change change = kNone;
  uint64_t marked = 0;
  auto view = [&](Context& c) {
    for (int i = 0; i < 4; i++) {
      if (i == 1 && change == kEarlierRowGone) continue;
      Box(c.Key(i)).Absolute().Top(static_cast<float>(i) * 20).Row().Padding(2).Children([&] {
        for (int j = 0; j < 3; j++) {
          Box(c).Padding(1).Children([&] {
            Element leaf = Box(c).Size(8, 6);
            Node* n = N(leaf);
            if (i == 1 && j == 1 && change == kEarlierCursor) n->Cursor(ui::CursorText);
            if (i == 1 && j == 1 && change == kEarlierChild) leaf.Children([&] { Box(c).Size(2, 2); });
            if (i == 2 && j == 2 && change == kLaterCursor) n->Cursor(ui::CursorText);
            if (i == 2 && j == 2) marked = n->id;
          });
        }
      });
    }
  };
  struct Case {
    const char* name;
    Change change;
    std::array<bool, 2> taken;  // whether the marked leaf's row is taken in the two frames
  };
  const Case cases[] = {
      {"steady", kNone, {true, true}},
      {"earlier row's leaf changes", kEarlierCursor, {true, true}},
      {"earlier row gains an element", kEarlierChild, {true, true}},
      {"earlier row gone", kEarlierRowGone, {true, true}},
      {"the marked row changes", kLaterCursor, {false, true}},
  };
  for (const Case& tc : cases) {
    FrameHarness h(view);
    change = kNone;
    for (int i = 0; i < 3; i++) h.frameEvent();
    change = tc.change;
    for (size_t frame = 0; frame < 2; frame++) {
      State* st = h.e.states.find(marked);
      ASSERT_NE(st, nullptr);
      const float x = st->x;
      st->x = -1000;
      h.frameEvent();
      EXPECT_EQ(st->x == -1000, tc.taken[frame]) << tc.name << " frame " << frame;
      st->x = x;
    }
  }
}

TEST(CommitTest, ElementsSharingAStateEqualAFreshCommit) {
  // Two elements under one key share one state, which holds the commit of the later one; each
  // step changes one of them, or leaves the later one out, and holds it for three frames.
  enum Change { kNone, kFirst, kSecond, kSecondGone, kFirstGone };
  Change change = kNone;
  uint64_t shared = 0;
  auto view = [&](Context& c) {
    Box(c).Size(10, 4);
    if (change != kFirstGone) {
      Node* a = N(Box(c.Key("same")).Absolute().Top(4).Size(12, 5));
      if (change == kFirst) a->Cursor(ui::CursorText);
      shared = a->id;
    }
    if (change != kSecondGone) {
      Node* b = N(Box(c.Key("same")).Absolute().Top(9).Size(14, change == kSecond ? 8.f : 6.f));
      if (change == kSecond) b->Cursor(ui::CursorPointer);
      shared = b->id;
    }
    Box(c).Absolute().Top(20).Size(6, 6);
  };
  const std::pair<Change, const char*> steps[] = {
      {kNone, "steady"},
      {kFirst, "first"},
      {kNone, "first back"},
      {kSecond, "second"},
      {kFirst, "first again"},
      {kNone, "both back"},
      {kSecondGone, "second gone"},
      {kNone, "second again"},
      {kFirstGone, "first gone"},
      {kNone, "first again"},
  };
  FrameHarness kept(view);
  for (auto [ch, name] : steps) {
    change = ch;
    for (int frame = 0; frame < 3; frame++) {
      kept.frameEvent();
      FrameHarness fresh(view);
      fresh.frameEvent();
      EXPECT_EQ(hitIDs(kept.e), hitIDs(fresh.e)) << name;
      const State *a = kept.e.states.find(shared), *b = fresh.e.states.find(shared);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ((std::array<float, 4>{a->x, a->y, a->w, a->h}),
                (std::array<float, 4>{b->x, b->y, b->w, b->h}))
          << name << " frame " << frame;
      EXPECT_EQ(a->cursor, b->cursor) << name << " frame " << frame;
    }
  }
}

TEST(CommitTest, AnElementPlacedOnAnotherTakesItsScopeEveryFrame) {
  // Two boxes of one place and size, and a third placed on one of them and then on the other, with
  // nothing else changing; steady frames between the moves. Its state names the target of each
  // frame as its anchor.
  int target = 0;
  std::array<uint64_t, 3> ids{};
  FrameHarness h([&](Context& c) {
    Box(c).Size(100, 100).Children([&] {
      Node* a = N(Box(c).Absolute().Left(10).Top(10).Size(20, 20));
      Node* b = N(Box(c).Absolute().Left(10).Top(10).Size(20, 20));
      Node* placed = N(Box(c).Absolute().Left(2).Top(2).Size(4, 4));
      placed->linksMut().placeOn = target == 0 ? a : b;
      ids = {a->id, b->id, placed->id};
    });
  });
  for (int frame = 0; frame < 8; frame++) {
    target = frame / 2 % 2;
    h.frameEvent();
    const State* st = h.e.states.find(ids[2]);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->anchor, ids[static_cast<size_t>(target)]) << frame;
    EXPECT_EQ(st->scope.anchor, ids[static_cast<size_t>(target)]) << frame;
  }
}

TEST(CommitTest, ClippedOutElementKeepsItsHitButNotItsVisibleSize) {
  uint64_t id = 0;
  FrameHarness h([&](Context& c) {
    Box(c).Size(50, 50).Clip().Children([&] {
      Box(c).Size(50, 50);
      id = N(Box(c).Size(20, 20))->id;
    });
  });
  h.frameEvent();
  const State* st = h.e.states.find(id);
  EXPECT_EQ(st->y, 50);
  EXPECT_EQ(st->vw, 0);
  EXPECT_EQ(st->vh, 0);
  std::vector<uint64_t> hits = hitIDs(h.e);
  EXPECT_NE(indexOf(hits, id), hits.size());
  // The clip rejects it in hit testing.
  EXPECT_FALSE(h.e.hitList.contains(st, Rect{st->x, st->y, st->w, st->h}, 10, 60));
}

TEST(CommitTest, OverlayRootIgnoresTheRootsTransform) {
  uint64_t overlaid = 0;
  FrameHarness h([&](Context& c) {
    N(c.Root())->Translate(30, 0);
    Node* o = c.build()->overlayRoot();
    Node* prev = c.build()->parent;
    c.build()->parent = o;
    overlaid = N(Box(c).Size(10, 10))->id;
    c.build()->parent = prev;
  });
  h.frameEvent();
  auto [x, y] = h.e.states.find(overlaid)->world.Point(0, 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST(CommitTest, ContentBoxAndScrollSizes) {
  uint64_t id = 0;
  FrameHarness h([&](Context& c) {
    id = N(Scroll(c).Size(100, 60).Padding(4, 6).Border(2, RGB(0, 0, 0)).Children([&] {
           Box(c).Size(10, 200);
         }))->id;
  });
  h.frameEvent();
  const State* st = h.e.states.find(id);
  EXPECT_EQ(st->cx, 8);
  EXPECT_EQ(st->cy, 6);
  EXPECT_EQ(st->cw, 100 - 16);
  EXPECT_EQ(st->ch, 60 - 12);
  EXPECT_TRUE(st->clips);
  EXPECT_GT(st->contentH, 60);
}

}  // namespace
}  // namespace navo::ui::testing
