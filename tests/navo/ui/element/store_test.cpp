// Element store: ids, keys, retained state, pruning, handles and the arena.
#include <cstddef>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/input/drops.h"
#include "navo/ui/paint/bitmap.h"
#include "navo/ui/paint/images.h"
#include "navo/ui/paint/svg.h"

namespace navo::ui {
namespace {

using testing::Harness;
using testing::N;

TEST(StoreTest, IdsFromParentKindAndIndex) {
  uint64_t root = 0, a = 0, b = 0, t = 0, nested = 0;
  int rootKind = -1;
  Harness h([&](Context& c) {
    root = c.Root().ID();
    rootKind = N(c.Root())->kind;
    a = Box(c).ID();
    b = Box(c).Children([&] { nested = Box(c).ID(); }).ID();
    t = Text(c, "x").ID();
  });
  h.frame();
  EXPECT_EQ(root, 1u);
  EXPECT_EQ(rootKind, 0);
  EXPECT_EQ(a, 0x68ef3324a381e9baull);  // mix(1, 0)
  EXPECT_EQ(b, 0x287ef68cf8ee5559ull);  // mix(1, 1)
  EXPECT_EQ(nested, mix(b, 0));
  EXPECT_EQ(t, mix(1, (uint64_t{1} << 56) + 2));
  EXPECT_EQ(mix(1, uint64_t{1} << 56), 0x4362444fe7a32838ull);
  // A machine integer key hashes arithmetically.
  EXPECT_EQ(keyedID(1, KeyHash(int64_t{5})), 0x405c47859cc6b97ull);
}

TEST(StoreTest, InsertingBeforeSiblingsMovesUnkeyedIdsOnly) {
  bool insert = false;
  uint64_t plain = 0, keyed = 0;
  Harness h([&](Context& c) {
    if (insert) Box(c);
    plain = Box(c).ID();
    keyed = Box(c.Key("k")).ID();
  });
  h.frame();
  uint64_t plain0 = plain, keyed0 = keyed;
  insert = true;
  h.frame();
  EXPECT_NE(plain, plain0);
  EXPECT_EQ(keyed, keyed0);
}

TEST(StoreTest, KeyTypesAndDuplicates) {
  uint64_t i64 = 0, i32 = 0, s1 = 0, s2 = 0;
  State *st1 = nullptr, *st2 = nullptr;
  Harness h([&](Context& c) {
    i64 = Box(c).Key(int64_t{5}).ID();
    i32 = Box(c).Key(int32_t{5}).ID();
    Element a = Box(c.Key(std::string("same")));
    Element b = Text(c, "t").Key("same");
    s1 = a.ID();
    s2 = b.ID();
    st1 = N(a)->st;
    st2 = N(b)->st;
  });
  h.frame();
  EXPECT_NE(i64, i32);
  EXPECT_EQ(s1, s2);  // kinds do not enter keyed ids
  EXPECT_EQ(st1, st2);
  ASSERT_EQ(h.e.keyReports.ids().size(), 1u);
  EXPECT_EQ(h.e.keyReports.ids()[0], s1);
}

TEST(StoreTest, RetainedStateSurvivesFramesAndIsPruned) {
  bool show = true;
  State* seen = nullptr;
  Harness h([&](Context& c) {
    if (show) seen = N(Box(c).Key("kept"))->st;
    Box(c);
  });
  h.frame();
  State* first = seen;
  first->scrollY = 42;
  uint64_t born = first->born;
  h.frame();
  EXPECT_EQ(seen, first);
  EXPECT_EQ(seen->scrollY, 42);
  EXPECT_EQ(seen->born, born);
  uint64_t id = seen->id;
  show = false;
  h.frame();
  EXPECT_EQ(h.e.states.count(id), 0u);
  show = true;
  h.frame();
  EXPECT_EQ(seen->scrollY, 0);  // a new record
  EXPECT_EQ(seen->born, h.e.frame);
}

TEST(StoreTest, PruneKeepsAtMost256OnTheFreeList) {
  int count = 300;
  Harness h([&](Context& c) {
    for (int i = 0; i < count; i++) Box(c);
  });
  h.frame();
  ASSERT_TRUE(h.e.states.free.empty());
  size_t before = h.e.states.size();
  count = 0;
  h.frame();
  EXPECT_EQ(before - h.e.states.size(), 300u);
  EXPECT_EQ(h.e.states.free.size(), 256u);
}

TEST(StoreTest, AStateTakenFromTheFreeListStartsAsANewOne) {
  // A state is cleared when it is discarded, and the free list hands that record out as it is: an
  // element of another id that takes it sees none of what the last owner left.
  int shown = 0;
  State* st = nullptr;
  uint64_t id = 0;
  Harness h([&](Context& c) {
    if (shown < 0) return;
    Element e = Box(c).Key(shown == 0 ? "first" : "second");
    st = N(e)->st;
    id = e.ID();
  });
  h.frame();
  State* first = st;
  first->scrollX = 7;
  first->scrollY = 42;
  first->clicks = 3;
  first->handOff = true;
  first->input = [](InputEvent&) { return true; };
  // Records that own storage, and plain fields past the first lines, are reset as well.
  first->selection = std::make_shared<State::TextSelection>();
  first->typed = "type-ahead text longer than a short string's buffer";
  first->dropped = {"/tmp/a", "/tmp/b"};
  first->flexMemo.key = 99;
  first->rowIndex = 5;
  shown = -1;
  h.frame();
  ASSERT_FALSE(h.e.states.free.empty());
  EXPECT_EQ(h.e.states.free.back(), first);
  shown = 1;
  h.frame();
  ASSERT_EQ(st, first);  // the record came back from the free list
  EXPECT_EQ(st->id, id);
  EXPECT_EQ(st->scrollX, 0);
  EXPECT_EQ(st->scrollY, 0);
  EXPECT_EQ(st->clicks, 0);
  EXPECT_FALSE(st->handOff);
  EXPECT_FALSE(st->input);
  EXPECT_EQ(st->selection, nullptr);
  EXPECT_TRUE(st->typed.empty());
  EXPECT_TRUE(st->dropped.empty());
  EXPECT_EQ(st->flexMemo.key, 0u);
  EXPECT_EQ(st->rowIndex, -1);
  EXPECT_EQ(st->born, h.e.frame);
}

TEST(StoreTest, StateOfTheLastPassOnly) {
  // An element built in pass 0 but not in the final pass is pruned.
  bool again = true;
  uint64_t id = 0;
  Harness h([&](Context& c) {
    if (h.e.pass == 0) {
      id = Box(c).ID();
      if (again) h.e.consumed = true;  // ask for another pass
    }
  });
  h.frame();
  EXPECT_EQ(h.e.lastPass, 1);
  EXPECT_EQ(h.e.states.count(id), 0u);
}

TEST(StoreTest, RekeyFreesAFreshStateAndLeavesAnOldOne) {
  bool rekey = false;
  uint64_t unkeyed = 0;
  Harness h([&](Context& c) {
    Element e = Box(c);
    unkeyed = e.ID();
    if (rekey) e.Key("late");
  });
  h.frame();  // the unkeyed state exists now
  ASSERT_EQ(h.e.states.count(unkeyed), 1u);
  rekey = true;
  size_t freeBefore = h.e.states.free.size();
  h.frame();
  // The old state stayed filed (not seen in the frame) and was pruned at its end.
  EXPECT_EQ(h.e.states.count(unkeyed), 0u);
  EXPECT_EQ(h.e.states.free.size(), freeBefore + 1);

  // A state created by this pass's lookup is freed at once by the re-key (and the keyed
  // lookup takes the same record back from the free list).
  State* fresh = nullptr;
  State* keyedState = nullptr;
  Harness h2([&](Context& c) {
    Element e = Box(c);
    fresh = N(e)->st;
    e.Key("k");
    keyedState = N(e)->st;
  });
  h2.frame();
  EXPECT_EQ(fresh, keyedState);
  EXPECT_EQ(h2.e.states.count(mix(1, 0)), 0u);
  EXPECT_EQ(h2.e.states.size(), 2u);  // root and the keyed element
}

TEST(StoreTest, SlotsFindTheStateFiledUnderTheirElementsId) {
  // Keyed rows, each with an unkeyed child, built over several frames. The lookup first tries the
  // state its arena slot held in the last pass; whatever moved, every element must get the state
  // filed under its own id: a row kept from the last frame its old record (marked with its key),
  // a new row a fresh one, also where the slot's old state was released and reused.
  struct Case {
    const char* name;
    std::vector<std::vector<int>> frames;
  };
  const Case cases[] = {
      {"unchanged", {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}},
      {"reversed", {{1, 2, 3, 4}, {4, 3, 2, 1}, {1, 2, 3, 4}}},
      {"inserted at the front", {{1, 2, 3}, {9, 1, 2, 3}, {8, 9, 1, 2, 3}}},
      {"inserted in the middle", {{1, 2, 3}, {1, 9, 2, 3}}},
      {"removed at the front", {{1, 2, 3, 4}, {2, 3, 4}, {3, 4}}},
      {"removed in the middle", {{1, 2, 3, 4}, {1, 4}}},
      {"replaced, then the old ones back", {{1, 2, 3}, {7, 8, 9}, {1, 2, 3}, {1, 2, 3}}},
      {"emptied and refilled", {{1, 2}, {}, {1, 2}, {2, 1}}},
      {"swapped pairs", {{1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}, {1, 2, 3, 4, 5, 6}}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    struct Built {
      int key;
      Node *row, *child;
    };
    std::vector<int> keys;
    std::vector<Built> rows;
    Harness h([&](Context& c) {
      rows.clear();
      Column(c).Children([&] {
        for (int k : keys) {
          Node* child = nullptr;
          Node* row = N(Row(c.Key(k)).Height(10).Children([&] {
            child = N(Box(c).Size(4, 4));
            Text(c, "label");
          }));
          rows.push_back({k, row, child});
        }
      });
    });
    std::vector<int> last;
    for (size_t f = 0; f < tc.frames.size(); f++) {
      SCOPED_TRACE("frame " + std::to_string(f));
      keys = tc.frames[f];
      h.frame();
      ASSERT_EQ(rows.size(), keys.size());
      for (const Built& r : rows) {
        SCOPED_TRACE("row " + std::to_string(r.key));
        for (Node* n : {r.row, r.child}) {
          ASSERT_NE(n->st, nullptr);
          EXPECT_EQ(n->st, h.e.states.find(n->id));
          EXPECT_EQ(n->st->id, n->id);
          EXPECT_EQ(n->st->seen, h.e.frame);
        }
        const bool kept = std::find(last.begin(), last.end(), r.key) != last.end();
        EXPECT_EQ(r.row->st->scrollY, kept ? r.key : 0);
        EXPECT_EQ(r.child->st->scrollY, kept ? 100 * r.key : 0);
        EXPECT_EQ(r.row->st->born < h.e.frame, kept);
        r.row->st->scrollY = r.key;
        r.child->st->scrollY = 100 * r.key;
      }
      // The root, the column and three elements a row: nothing else stays filed.
      EXPECT_EQ(h.e.states.size(), 2 + 3 * keys.size());
      last = keys;
    }
  }
}

TEST(StoreTest, DragDeclarationsLastOnePass) {
  // Each way of declaring a drag source or a drop target holds for the pass that declared it: the
  // next lookup of the element forgets it unless that pass declares it again, within a frame and
  // across frames. A neighbour that declares nothing never holds one.
  struct Decl {
    const char* name;
    std::function<void(Node*)> declare;
    std::function<bool(const State&)> held;
  };
  const Decl decls[] = {
      {"value", [](Node* n) { n->Drag(std::any(7)); },
       [](const State& s) { return s.dragValue.has_value(); }},
      {"value maker", [](Node* n) { n->dragFrom([] { return std::any(7); }); },
       [](const State& s) { return s.dragFn != nullptr; }},
      {"data source", [](Node* n) { n->DragData(transfer::TextData("x"), {}); },
       [](const State& s) { return s.dataSource != nullptr; }},
      {"data target",
       [](Node* n) {
         n->DataDrop({{"text/plain"}, transfer::kCopy});
       },
       [](const State& s) { return s.dataTarget.has_value(); }},
      {"value target", [](Node* n) { DeclareDropTarget(n, [](const std::any&) { return true; }); },
       [](const State& s) { return s.accepts != nullptr; }},
  };
  for (const Decl& d : decls) {
    SCOPED_TRACE(d.name);
    // The passes of a frame that declare, and whether a second pass runs.
    bool inPass0 = false, inPass1 = false, twoPasses = false;
    Node *src = nullptr, *other = nullptr;
    Harness h([&](Context& c) {
      src = N(Box(c).Size(20, 20));
      other = N(Box(c).Size(20, 20));
      const int pass = h.e.pass;
      if ((pass == 0 && inPass0) || (pass == 1 && inPass1)) d.declare(src);
      if (pass == 0 && twoPasses) h.e.consumed = true;
    });
    struct Step {
      bool inPass0, inPass1, twoPasses, held;
    };
    const Step steps[] = {
        {true, false, false, true},    // declared in the only pass
        {false, false, false, false},  // a frame that does not declare forgets it
        {true, true, false, true},
        {true, false, true, false},  // declared in the first pass only: the second forgets it
        {false, true, true, true},   // declared in the last pass
        {true, true, true, true},
        {false, false, true, false},
    };
    for (size_t i = 0; i < std::size(steps); i++) {
      SCOPED_TRACE("step " + std::to_string(i));
      inPass0 = steps[i].inPass0;
      inPass1 = steps[i].inPass1;
      twoPasses = steps[i].twoPasses;
      h.frame();
      ASSERT_EQ(h.e.lastPass, twoPasses ? 1 : 0);
      EXPECT_EQ(d.held(*src->st), steps[i].held);
      EXPECT_EQ(src->st->dragDeclared, steps[i].held);
      EXPECT_FALSE(d.held(*other->st));
      EXPECT_FALSE(other->st->dragDeclared);
    }
  }
}

TEST(StoreTest, OverlayRootOnlyWhenAsked) {
  bool ask = false;
  uint64_t id = 0;
  Harness h([&](Context& c) {
    if (ask) id = c.build()->overlayRoot()->id;
    Box(c);
  });
  h.frame();
  EXPECT_EQ(h.e.build.overlay, nullptr);
  ask = true;
  h.frame();
  ASSERT_NE(h.e.build.overlay, nullptr);
  EXPECT_EQ(id, kOverlayID);
  EXPECT_EQ(h.e.build.root->lastKid, h.e.build.overlay);
  EXPECT_EQ(h.e.build.overlay->depth, 1);
  EXPECT_EQ(h.e.build.overlay->flags & (flagOutOfFlow | flagPassThrough), flagOutOfFlow | flagPassThrough);
  // The layer covers the window.
  EXPECT_EQ(h.e.build.overlay->w, 800);
  EXPECT_EQ(h.e.build.overlay->h, 600);
}

TEST(StoreTest, ZeroElementAndUnusableContext) {
  Element z;
  EXPECT_FALSE(z.Valid());
  EXPECT_EQ(z.Row(), Element{});
  EXPECT_EQ(z.Padding(1, 2), Element{});
  EXPECT_EQ(z.ID(), 0u);
  EXPECT_FALSE(z.Clicked());
  EXPECT_EQ(z.Bounds(), Rect{});
  Harness h;
  EXPECT_FALSE(h.ctx().Valid());
  EXPECT_EQ(Box(h.ctx()), Element{});
  EXPECT_EQ(h.ctx().Theme(), nullptr);
  EXPECT_EQ(h.e.passInputs.building, 0);
  h.view = [&](Context& c) { EXPECT_NE(Box(c), Element{}); };
  h.frame();
  h.e.close();
  h.view = [&](Context& c) { EXPECT_EQ(Box(c), Element{}); };
  h.frame();
  EXPECT_EQ(Box(h.ctx()), Element{});
}

TEST(StoreTest, SettersChainAndBoxEqualsColumn) {
  Node *a = nullptr, *b = nullptr, *p = nullptr;
  Harness h([&](Context& c) {
    a = N(Box(c));
    b = N(Column(c));
    p = N(Box(c).Padding(4).Background(RGB(1, 2, 3)));
    EXPECT_EQ(Box(c).ID(), mix(1, 3));
  });
  h.frame();
  EXPECT_EQ(a->row, b->row);
  EXPECT_EQ(a->align, b->align);
  EXPECT_EQ(a->kind, b->kind);
  EXPECT_EQ(p->pad, (std::array<float, 4>{4, 4, 4, 4}));
  EXPECT_EQ(p->bg, RGB(1, 2, 3));
}

TEST(StoreTest, HandlesAreValidOnlyInTheirPass) {
  Element kept;
  Harness h([&](Context& c) {
    kept = Box(c);
    EXPECT_TRUE(kept.Valid());
  });
  h.frame();
  EXPECT_FALSE(kept.Valid());
  // A handle of a destroyed engine resolves to nothing, quietly.
  Element orphan;
  {
    Harness gone([&](Context& c) { orphan = Box(c); });
    gone.frame();
  }
  EXPECT_FALSE(orphan.Valid());
  EXPECT_EQ(orphan.Width(5), Element{});
}

TEST(StoreTest, ArenaReusesChunks) {
  int count = 100;
  Harness h([&](Context& c) {
    for (int i = 0; i < count; i++) Box(c);
  });
  h.frame();
  h.frame();
  EXPECT_EQ(h.e.build.chunks.size(), 4u);  // 101 nodes in 4 chunks
  count = 10;
  h.frame();
  EXPECT_EQ(h.e.build.chunks.size(), 2u);
  EXPECT_EQ(h.e.build.chunks[0]->at(20).serial, 0);  // cleared beyond the used records
}

// Whether the records of seldom given layout inputs, links and measuring scratch hold the
// defaults, field by field.
bool seldomLayoutDefaults(const Node& n) {
  const NodeSizing s;
  const NodeScratch k;
  return n.minW == s.minW && n.minH == s.minH && n.maxW == s.maxW && n.maxH == s.maxH && n.basis == s.basis &&
         n.margin == s.margin && n.aspect == s.aspect && n.gapX == s.gapX && n.gapY == s.gapY &&
         n.cell.col == s.cell.col && n.cell.row == s.cell.row && n.cell.colSpan == s.cell.colSpan &&
         n.cell.rowSpan == s.cell.rowSpan && n.justifyItems == s.justifyItems &&
         n.justifySelf == s.justifySelf && n.popover == nullptr && n.followX == nullptr &&
         n.track == nullptr && n.placeOn == nullptr && n.intrinsicW[0] == k.intrinsicW[0] &&
         n.intrinsicW[1] == k.intrinsicW[1] && n.leaf[0] == k.leaf[0] && n.leaf[1] == k.leaf[1] &&
         n.leafOK == k.leafOK && n.intrinsicOK == k.intrinsicOK && n.nmeasure == k.nmeasure;
}

// Each mark read by name through its record's word: the mask of a field sees that field set on a
// cleared node and nothing of its neighbours, so a test of several fields stays one AND.
TEST(StoreTest, MarkWordsSeeEachFieldByName) {
  struct Case {
    const char* name;
    std::function<void(Node&)> set;
    uint64_t (*word)(const Node&);
    uint64_t mask;
  };
  auto box = [](const Node& n) { return asWord<NodeBoxMarks>(n); };
  auto paint = [](const Node& n) { return asWord<NodePaintMarks>(n); };
  auto look = [](const Node& n) { return asWord<NodeLookMarks>(n); };
  auto head = [](const Node& n) { return asWord<NodeHead>(n); };
  const std::vector<Case> cases = {
      {"owns", [](Node& n) { n.owns = ownsRare; }, box, fieldMask(&NodeBoxMarks::owns, ownsRare)},
      {"extras", [](Node& n) { n.extras = extrasLinks; }, box, fieldMask(&NodeBoxMarks::extras, extrasLinks)},
      {"leaving", [](Node& n) { n.leaving = 1; }, box, fieldMask(&NodeBoxMarks::leaving, 0xFF)},
      {"ghosts", [](Node& n) { n.ghosts = true; }, box, fieldMask(&NodeBoxMarks::ghosts, true)},
      {"fit", [](Node& n) { n.fit = 3; }, box, fieldMask(&NodeBoxMarks::fit, 0xFF)},
      {"webView", [](Node& n) { n.webView = true; }, paint, fieldMask(&NodePaintMarks::webView, true)},
      {"backface", [](Node& n) { n.backface = true; }, paint, fieldMask(&NodePaintMarks::backface, true)},
      {"effecting", [](Node& n) { n.effecting = true; }, look, fieldMask(&NodeLookMarks::effecting, true)},
      {"group", [](Node& n) { n.group = true; }, look, fieldMask(&NodeLookMarks::group, true)},
      {"kind", [](Node& n) { n.kind = kindIcon; }, head, fieldMask(&NodeHead::kind, static_cast<Kind>(0xFF))},
      {"flags", [](Node& n) { n.flags = flagFocusable; }, head, fieldMask(&NodeHead::flags, flagFocusable)},
  };
  for (const Case& k : cases) {
    Node n;
    n.clear();
    EXPECT_EQ(k.word(n) & k.mask, 0u) << k.name;
    k.set(n);
    EXPECT_NE(k.word(n) & k.mask, 0u) << k.name;
    // The other cases' masks of the same word stay clear.
    for (const Case& o : cases) {
      if (o.word == k.word && o.name != k.name) {
        EXPECT_EQ(o.word(n) & o.mask, 0u) << k.name << " " << o.name;
      }
    }
  }
}

TEST(StoreTest, ClearingANodeRestoresEveryDefaultAndKeepsStorage) {
  static const NodeFields defaults;  // static: its padding is zero, as in the copy clear() makes
  static const NodeTail tailDefaults;
  // Every byte compared below is a field or padding inside a record (the hot fields hold no
  // padding, node.h checks; the tail is standard layout and its last field ends it).
  static_assert(std::is_standard_layout_v<NodeTail>);
  static_assert(offsetof(NodeTail, poseFadeV) + sizeof(NodeTail::poseFadeV) == sizeof(NodeTail));
  Node n;
  // Every plain byte is overwritten, so a field the clear missed shows up below.
  std::memset(static_cast<void*>(static_cast<NodeFields*>(&n)), 0xA5, sizeof(NodeFields));
  std::memset(static_cast<void*>(static_cast<NodeTail*>(&n)), 0xA5, sizeof(NodeTail));
  std::memset(static_cast<void*>(static_cast<NodeSizing*>(&n)), 0xA5, sizeof(NodeSizing));
  std::memset(static_cast<void*>(static_cast<NodeLinks*>(&n)), 0xA5, sizeof(NodeLinks));
  std::memset(static_cast<void*>(static_cast<NodeScratch*>(&n)), 0xA5, sizeof(NodeScratch));
  std::memset(static_cast<void*>(static_cast<NodeWorld*>(&n)), 0xA5, sizeof(NodeWorld));
  std::memset(static_cast<void*>(static_cast<NodeKids*>(&n)), 0xA5, sizeof(NodeKids));
  // The setters mark the storage and the seldom filled fields they fill; the clear resets what is
  // marked.
  n.owns = ownsText | ownsTracks | ownsStyle | ownsTail | ownsPaints | ownsTransform;
  n.extras = extrasSizing | extrasLinks | extrasScratch | extrasWorld;
  n.text = "a text longer than the small-string buffer";
  n.ts.family = "A family name past the small buffer";
  n.ts.features = "liga";
  n.ts.lang = "en";
  n.ts.size = 20;
  n.ts.set = tsAll;
  n.ts.color = RGB(1, 2, 3);
  n.cols.resize(3);
  n.rows.resize(2);
  n.shadows.resize(1);
  n.frags.resize(4);
  n.grads = std::make_shared<GradientPaints>();
  n.transform = Rotation(30);
  n.svg = std::make_shared<SVG>();
  n.bitmap = std::make_shared<Bitmap>();
  n.Label("label");
  n.rareMut().widget = "widget";
  const char* text = n.text.data();
  size_t cols = n.cols.capacity();
  n.clear();

  EXPECT_EQ(std::memcmp(static_cast<const void*>(static_cast<const NodeFields*>(&n)), &defaults,
                        sizeof(NodeFields)),
            0);
  EXPECT_EQ(std::memcmp(static_cast<const void*>(static_cast<const NodeTail*>(&n)), &tailDefaults,
                        sizeof(NodeTail)),
            0);
  EXPECT_TRUE(seldomLayoutDefaults(n));
  // The world transform, blur, fade and children read as unset, and the world's record is reset
  // (its mark went with the clear: a later mark must find the defaults).
  EXPECT_FALSE(n.world().Set);
  EXPECT_EQ(n.worldM, scene::Affine{});
  EXPECT_EQ(n.blur(), 0);
  EXPECT_EQ(n.poseFade(), 0);
  EXPECT_EQ(n.childCount(), 0);
  // The same as a node made afresh.
  const Node fresh;
  EXPECT_EQ(n.text, fresh.text);
  EXPECT_EQ(n.ts.family, fresh.ts.family);
  EXPECT_EQ(n.ts.features, fresh.ts.features);
  EXPECT_EQ(n.ts.lang, fresh.ts.lang);
  EXPECT_EQ(n.ts.set, fresh.ts.set);
  EXPECT_EQ(n.ts.size, fresh.ts.size);
  EXPECT_EQ(n.ts.color, fresh.ts.color);
  EXPECT_EQ(n.ts.align, fresh.ts.align);
  EXPECT_TRUE(n.cols.empty() && n.rows.empty() && n.shadows.empty() && n.frags.empty());
  EXPECT_EQ(n.grads, nullptr);
  EXPECT_FALSE(n.transform.set());
  EXPECT_TRUE(n.transform == fresh.transform);
  EXPECT_EQ(n.svg, nullptr);
  EXPECT_EQ(n.bitmap, nullptr);
  EXPECT_EQ(n.rareSlot.get(), nullptr);
  EXPECT_EQ(n.label(), "");
  // The slot's record and label come back reset.
  EXPECT_EQ(n.rareMut().widget, "");
  EXPECT_EQ(n.rareSlot.useNames().label, "");
  // Lists and texts keep their storage for the next pass.
  EXPECT_EQ(n.text.data(), text);
  EXPECT_EQ(n.cols.capacity(), cols);
}

// A node's clear skips the text style while no bit of its set is up: every style setter that
// changes a value raises one.
// A node slot keeps the measurements of its last element (only the first nmeasure count): a slot
// taken by another element measures again and places it as a fresh engine does.
TEST(StoreTest, AReusedSlotMeasuresAfresh) {
  std::string label = "several words that wrap over a few lines";
  auto view = [&](Context& c) {
    Column(c).Width(60).Children([&] {
      Text(c, label);
      Box(c).Height(4);
    });
  };
  Harness reused(view);
  reused.frame();
  Node* text = reused.e.build.root->first->first;
  ASSERT_GT(text->nmeasure, 0);
  float tall = text->h;
  label = "one";
  reused.frame();
  Harness fresh(view);
  fresh.frame();
  std::function<void(const Node*, const Node*)> same = [&](const Node* a, const Node* b) {
    ASSERT_EQ(a->id, b->id);
    EXPECT_EQ(a->x, b->x);
    EXPECT_EQ(a->y, b->y);
    EXPECT_EQ(a->w, b->w);
    EXPECT_EQ(a->h, b->h);
    const Node* k = b->first;
    for (const Node* j = a->first; j != nullptr; j = j->next, k = k->next) {
      ASSERT_NE(k, nullptr);
      same(j, k);
    }
    EXPECT_EQ(k, nullptr);
  };
  same(reused.e.build.root, fresh.e.build.root);
  EXPECT_LT(reused.e.build.root->first->first->h, tall);
}

// The text and the grid tracks are emptied only when marked: every setter that fills them marks
// them, so a slot taken next by a plain element comes out as a fresh node, keeping the storage.
TEST(StoreTest, FilledTextAndTracksAreEmptiedForTheNextElement) {
  bool plain = false;
  Node* nodes[4] = {};
  const Track tracks[2] = {Fr(1), Fr(2)};
  Harness h([&](Context& c) {
    if (plain) {
      for (Node*& n : nodes) n = N(Box(c));
      return;
    }
    nodes[0] = N(Text(c, "a text longer than the small-string buffer"));
    nodes[1] = N(Box(c).Grid().Columns(3).GridRows(2));
    nodes[2] = N(Box(c).Grid().ColumnTracks(tracks).RowTracks(tracks));
    nodes[3] = N(Box(c));
  });
  h.frame();
  EXPECT_EQ(nodes[0]->owns, ownsText);
  EXPECT_EQ(nodes[1]->owns, ownsTracks);
  EXPECT_EQ(nodes[2]->owns, ownsTracks);
  EXPECT_EQ(nodes[3]->owns, 0);
  ASSERT_EQ(nodes[1]->cols.size(), 3u);
  ASSERT_EQ(nodes[2]->rows.size(), 2u);
  const char* text = nodes[0]->text.data();
  plain = true;
  h.frame();
  const Node fresh;
  for (Node* n : nodes) {
    EXPECT_EQ(n->owns, 0);
    EXPECT_EQ(n->text, fresh.text);
    EXPECT_TRUE(n->cols.empty() && n->rows.empty());
  }
  EXPECT_EQ(nodes[0]->text.data(), text);  // the same slot, its storage kept
  EXPECT_GE(nodes[1]->cols.capacity(), 3u);
}

// A slot's rare record, filled with many seldom properties in one pass, holds nothing of them
// when the next pass's element of that slot gives a label and a value alone: the record is reset
// to the defaults (its texts' storage kept), field by field, and the texts record holds the new
// label and no description.
TEST(StoreTest, ARareRecordKeepsNothingOfTheLastPassForTheNextElement) {
  bool plain = false;
  Harness h([&](Context& c) {
    Element e = Box(c).Size(20, 20).Label(plain ? "second" : "first");
    if (plain) {
      e.Value("w");
      return;
    }
    e.Value("v").Range(1, 9, 4).Step(2).Level(3).Expanded(true).Description("about").Vertical();
    e.Ellipsis("...").Draw([](Painter&, Rect) {}).DrawOver([](Painter&, Rect) {});
    e.HandleInput([](InputEvent&) { return false; }).HandleKeyFirst([](InputEvent&) { return false; });
  });
  h.frame();
  Node* n = h.e.build.nodeAt(1);
  ASSERT_NE(n->rareSet(), nullptr);
  const NodeRare& before = *n->rareSet();
  EXPECT_EQ(n->label(), "first");
  EXPECT_EQ(n->description(), "about");
  EXPECT_TRUE(before.paintFn && before.paintAfterFn && before.inputFn && before.keyFirstFn);
  plain = true;
  h.frame();
  ASSERT_EQ(h.e.build.nodeAt(1), n);
  ASSERT_NE(n->rareSet(), nullptr);
  const NodeRare& r = *n->rareSet();
  EXPECT_EQ(n->label(), "second");
  EXPECT_TRUE(r.ellipsis.empty());
  EXPECT_TRUE(r.widget.empty());
  EXPECT_FALSE(r.paintFn);
  EXPECT_FALSE(r.paintAfterFn);
  EXPECT_FALSE(r.styleFn);
  EXPECT_FALSE(r.inputFn);
  EXPECT_FALSE(r.keyFirstFn);
  EXPECT_FALSE(r.valueInput);
  const AccessProps fresh;
  EXPECT_TRUE(n->description().empty());
  EXPECT_EQ(r.acc.value, "w");
  EXPECT_EQ(r.acc.expanded, fresh.expanded);
  EXPECT_EQ(r.acc.expandable, fresh.expandable);
  EXPECT_EQ(r.acc.level, fresh.level);
  EXPECT_EQ(r.acc.hasRange, fresh.hasRange);
  EXPECT_EQ(r.acc.min, fresh.min);
  EXPECT_EQ(r.acc.max, fresh.max);
  EXPECT_EQ(r.acc.now, fresh.now);
  EXPECT_EQ(r.acc.step, fresh.step);
  EXPECT_EQ(r.acc.vertical, fresh.vertical);
  EXPECT_EQ(r.acc.rowIndex, fresh.rowIndex);
  EXPECT_FALSE(r.acc.fill);
}

// A label the caller keeps is shared, not copied: the element answers its text, a new kept text
// or a plain label in a later pass replaces it, and a later element of the slot without a label
// answers none and holds no share of it.
TEST(StoreTest, AKeptLabelIsSharedAndFollowsItsText) {
  auto kept = std::make_shared<const std::string>("kept label");
  std::shared_ptr<const std::string> shown = kept;
  int mode = 0;  // 0 a kept label, 1 a plain label, 2 no label
  Harness h([&](Context& c) {
    Element e = Box(c).Size(20, 20);
    if (mode == 0) e.Label(shown);
    if (mode == 1) e.Label("plain label");
  });
  h.frame();
  Node* n = h.e.build.nodeAt(1);
  EXPECT_EQ(n->label(), "kept label");
  EXPECT_EQ(&n->label(), kept.get());
  EXPECT_EQ(kept.use_count(), 3);  // kept, shown and the element's share
  shown = std::make_shared<const std::string>("another label");
  h.frame();
  ASSERT_EQ(h.e.build.nodeAt(1), n);
  EXPECT_EQ(n->label(), "another label");
  EXPECT_EQ(kept.use_count(), 1);
  mode = 1;
  h.frame();
  EXPECT_EQ(n->label(), "plain label");
  EXPECT_EQ(shown.use_count(), 1);
  mode = 0;
  h.frame();
  EXPECT_EQ(n->label(), "another label");
  mode = 2;
  h.frame();
  EXPECT_TRUE(n->label().empty());
  EXPECT_EQ(shown.use_count(), 1);
}

// An element that gives only a label and a description takes no rare record: the texts are held
// apart, read through label() and description(), and a slot that held a record before keeps it
// unused while only they are given. A copied node keeps both records.
TEST(StoreTest, ALabelAndDescriptionTakeNoRareRecord) {
  bool valued = false;
  Harness h([&](Context& c) {
    Element e = Box(c).Size(20, 20).Label("tab").Description("about");
    if (valued) e.Value("v");
  });
  h.frame();
  Node* n = h.e.build.nodeAt(1);
  EXPECT_EQ(n->label(), "tab");
  EXPECT_EQ(n->description(), "about");
  EXPECT_EQ(n->rareSet(), nullptr);
  EXPECT_EQ(n->rare().acc.value, "");
  valued = true;
  h.frame();
  ASSERT_EQ(h.e.build.nodeAt(1), n);
  ASSERT_NE(n->rareSet(), nullptr);
  EXPECT_EQ(n->rareSet()->acc.value, "v");
  EXPECT_EQ(n->label(), "tab");
  const Node copy = *n;
  EXPECT_EQ(copy.label(), "tab");
  EXPECT_EQ(copy.description(), "about");
  ASSERT_NE(copy.rareSet(), nullptr);
  EXPECT_EQ(copy.rareSet()->acc.value, "v");
  valued = false;
  h.frame();
  ASSERT_EQ(h.e.build.nodeAt(1), n);
  EXPECT_EQ(n->rareSet(), nullptr);
  EXPECT_EQ(n->label(), "tab");
  EXPECT_EQ(n->description(), "about");
}

// The seldom filled node fields and records are reset only when the last pass may have filled
// them: every way of filling them (setters, the layout of texts and scrollers, poses, drags, icons,
// shadows, gradients, rare properties) leaves the slot to a plain box next pass as a full reset
// does, and the pose, the rare properties and the shadows read from the hot fields are those the
// records hold.
TEST(StoreTest, SeldomFilledFieldsAndRecordsAreResetForTheNextElement) {
  static const NodeTail tailDefaults;  // static: its padding is zero, as in the copy clear() makes
  auto svg = std::make_shared<SVG>();
  svg->w = svg->h = 10;
  scene::Picture pixels;
  pixels.MaxX = pixels.MaxY = 10, pixels.Format = scene::PixelFormat::kRGBA, pixels.Stride = 40;
  pixels.Pix.assign(400, 200);
  BitmapRef bitmap = NewBitmap(std::move(pixels));
  Point dragged{7, 9};
  const std::vector<std::function<void(Context&)>> fillers = {
      [](Context& c) { Box(c).Size(20, 20).ScrollbarInsets(1, 2, 3, 4); },
      [](Context& c) { Text(c, "several words of text").MaxLines(2); },
      [](Context& c) { Box(c).Size(20, 20).MaxLines(3); },
      [](Context& c) { Box(c).Size(20, 20).SingleLine(); },
      [](Context& c) { Box(c).Size(20, 20).NoWrap(); },
      [](Context& c) { Box(c).Size(20, 20).TransformOrigin(0, 1); },
      [&](Context& c) { Icon(c, svg).Size(10, 10).Rotate(30); },
      [](Context& c) { Text(c, "a laid-out text"); },
      [](Context& c) { Scroll(c).Size(30, 30).Children([&] { Box(c).Size(10, 90); }); },
      [](Context& c) { Box(c).Size(20, 20).AnimatePose(Pose{.X = 5, .Y = 6, .Scale = 1, .Rotate = 10}, {}); },
      [&](Context& c) { Box(c).Size(20, 20).Draggable(&dragged); },
      [](Context& c) { N(Box(c).Size(20, 20))->Highlighted(true)->MarkDismissed(); },
      [](Context& c) { Box(c).Size(20, 20).Shadow(0, 1, 2, 0, RGB(0, 0, 0)); },
      [](Context& c) { Box(c).Size(20, 20).InsetShadow(0, 1, 2, 0, RGB(0, 0, 0)); },
      [](Context& c) { Box(c).Size(20, 20).Border(1, RGB(0, 0, 0)).BorderLinearGradient({}); },
      [](Context& c) { Box(c).Size(20, 20).Label("a label"); },
      [](Context& c) { Box(c).Size(20, 20).Rotate(30).Translate(1, 2); },
      [](Context& c) { Box(c).Size(20, 20).RotateY(30); },
      [](Context& c) { Box(c).Size(20, 20).MinWidth(5).MaxHeightPercent(50); },
      [](Context& c) { Box(c).Size(20, 20).Margin(3).Basis(4); },
      [](Context& c) { Box(c).Size(20, 20).Gap(2).AspectRatio(2); },
      [](Context& c) {
        Box(c).Size(20, 20).ColumnStart(2).ColumnSpan(2).JustifySelf(AlignEnd).JustifyItems(AlignEnd);
      },
      [](Context& c) { Box(c).Size(20, 20).Grow(1); },
      [&](Context& c) { Image(c, ImageSource(svg)).Size(10, 10); },
      [&](Context& c) { Image(c, ImageSource(bitmap)).Size(10, 10); },
      [](Context& c) {
        static ScrollState scroll;
        Scroll(c).Size(30, 30).TrackScroll(&scroll);
      },
      [](Context& c) {
        Element other = Box(c).Size(30, 30);
        Box(c).Size(20, 20).ScrollWith(other);
      },
      [](Context& c) {
        Element target = Box(c).Size(30, 30);
        Box(c).Size(20, 20).AttachTo(target, AnchorBottom, AnchorTop);
      },
      [](Context& c) { Row(c).Width(100).Children([&] { Text(c, "measured words of a text"); }); },
      [](Context& c) { Box(c).Size(20, 20).Blur(3); },
      [](Context& c) { Box(c).Size(20, 20).Rotate(30).Children([&] { Box(c).Size(5, 5); }); },
      [](Context& c) {
        Box(c).Size(20, 20).AnimatePose(Pose{.X = 5, .Scale = 1, .Fade = 0.5f}, {}).Children([&] { Box(c); });
      },
  };
  for (size_t i = 0; i < fillers.size(); i++) {
    SCOPED_TRACE(i);
    bool plain = false;
    Harness h([&](Context& c) {
      if (plain) {
        for (int k = 0; k < 3; k++) Box(c).Size(20, 20);  // the slots of every filler's elements
        return;
      }
      fillers[i](c);
    });
    h.frame();
    Node* n = h.e.build.nodeAt(1);
    bool records = n->rareSlot.get() != nullptr || !n->rareSlot.names().label.empty() ||
                   !n->shadows.empty() || n->grads != nullptr || n->transform.set();
    bool tail = std::memcmp(static_cast<const void*>(static_cast<const NodeTail*>(n)), &tailDefaults,
                            sizeof(NodeTail)) != 0;
    bool filled = false;
    for (int k = 0; k < h.e.build.used; k++) filled = filled || !seldomLayoutDefaults(*h.e.build.nodeAt(k));
    EXPECT_TRUE(records || tail || filled);
    for (int k = 0; k < h.e.build.used; k++) {
      const Node* m = h.e.build.nodeAt(k);
      // A record not marked holds its defaults, which the passes over the element answer without
      // reading it.
      if (m->extras == 0) {
        EXPECT_TRUE(seldomLayoutDefaults(*m));
      }
      EXPECT_EQ(m->posed(), m->poseM.Set);
      EXPECT_EQ(m->rareSet(), m->rareSlot.get());
      EXPECT_EQ(&m->names(), &m->rareSlot.names());
      EXPECT_EQ(m->shadowed(), !m->shadows.empty());
      EXPECT_EQ(m->transformed(), m->transform.set());
      EXPECT_TRUE(m->ownTransform() == m->transform.m);
      // The blur, fade and world transform read from the hot marks are those the records hold.
      EXPECT_EQ(m->blur(), m->blurR);
      EXPECT_EQ(m->poseFade(), m->poseFadeV);
      EXPECT_EQ(m->world(), m->worldM);
      if (m->first == nullptr) {
        EXPECT_EQ(m->childCount(), 0);
      }
      if (m->grads != nullptr) {
        EXPECT_NE(m->owns & ownsPaints, 0);
      }
    }
    plain = true;
    h.frame();
    ASSERT_EQ(h.e.build.nodeAt(1), n);
    for (int k = 0; k < h.e.build.used; k++) {
      EXPECT_TRUE(seldomLayoutDefaults(*h.e.build.nodeAt(k))) << k;
    }
    EXPECT_EQ(std::memcmp(static_cast<const void*>(static_cast<const NodeTail*>(n)), &tailDefaults,
                          sizeof(NodeTail)),
              0);
    EXPECT_EQ(n->rareSlot.get(), nullptr);
    EXPECT_EQ(&n->rareSlot.names(), &kNoNames);
    EXPECT_TRUE(n->shadows.empty());
    EXPECT_EQ(n->grads, nullptr);
    EXPECT_TRUE(n->transform == Node().transform);
    for (int k = 0; k < h.e.build.used; k++) {
      const Node* m = h.e.build.nodeAt(k);
      EXPECT_EQ(m->worldM, scene::Affine{}) << k;
      EXPECT_EQ(m->blur(), 0) << k;
      // The pictures of images and icons go with the clear.
      EXPECT_EQ(m->svg, nullptr) << k;
      EXPECT_EQ(m->bitmap, nullptr) << k;
      EXPECT_EQ(m->childCount(), m == h.e.build.root ? 3 : 0) << k;
    }
  }
}

TEST(StoreTest, TextStyleSettersMarkWhatTheyChange) {
  const std::string_view features[] = {"liga"};
  const std::vector<std::function<void(Node&)>> setters = {
      [](Node& n) { n.Font("Serif"); },
      [](Node& n) { n.FontSize(3); },
      [](Node& n) { n.FontWeight(700); },
      [](Node& n) { n.Bold(); },
      [](Node& n) { n.Italic(); },
      [](Node& n) { n.TextColor(RGB(1, 2, 3)); },
      [](Node& n) { n.SelectionColor(RGB(1, 2, 3)); },
      [](Node& n) { n.LineHeight(2); },
      [](Node& n) { n.FixedLineHeight(20); },
      [](Node& n) { n.TextAlign(AlignEnd); },
      [](Node& n) { n.Underline(); },
      [](Node& n) { n.WavyUnderline(); },
      [](Node& n) { n.Strikethrough(); },
      [](Node& n) { n.LetterSpacing(1); },
      [&](Node& n) { n.FontFeatures(features, 1); },
      [](Node& n) { n.DecorationColor(RGB(1, 2, 3)); },
      [](Node& n) { n.DecorationThickness(2); },
      [](Node& n) { n.TextBackground(RGB(1, 2, 3)); },
      [](Node& n) { n.Lang("fr"); },
      [](Node& n) { n.Lang("fr")->Lang(""); },
  };
  static const TextStyleValues defaults;
  for (size_t i = 0; i < setters.size(); i++) {
    SCOPED_TRACE(i);
    auto made = std::make_unique<Node>();  // value-initialized: the padding is zero too
    Node& n = *made;
    setters[i](n);
    bool values = std::memcmp(static_cast<const void*>(static_cast<const TextStyleValues*>(&n.ts)), &defaults,
                              sizeof(TextStyleValues)) != 0;
    bool texts =
        !n.ts.family.empty() || !n.ts.features.empty() || !n.ts.lang.empty() || n.ts.selection != Color{};
    if (values || texts) {
      EXPECT_NE(n.ts.set, 0u);
    }
    EXPECT_NE(n.owns & ownsStyle, 0);
    n.clear();
    EXPECT_EQ(std::memcmp(static_cast<const void*>(static_cast<const TextStyleValues*>(&n.ts)), &defaults,
                          sizeof(TextStyleValues)),
              0);
    EXPECT_TRUE(n.ts.family.empty() && n.ts.features.empty() && n.ts.lang.empty());
    EXPECT_EQ(n.ts.selection, Color{});
  }
}

// A text style given in one pass and not in the next is reset in full, its texts and colours too,
// both for a plain text taking the slot and for one that sets another style value.
TEST(StoreTest, ATextStyleGivenInOnePassIsGoneInTheNext) {
  static const TextStyleValues defaults;  // static: its padding is zero, as in the copy clear() makes
  const std::string_view features[] = {"liga", "kern"};
  const std::vector<std::function<void(Element)>> styles = {
      [](Element e) { e.Font("A family name past the small buffer"); },
      [](Element e) { e.TextBackground(RGB(1, 2, 3)); },
      [](Element e) { e.SelectionColor(RGB(4, 5, 6)); },
      [&](Element e) { e.FontFeatures(features); },
      [](Element e) { e.Lang("fr"); },
      [](Element e) { e.FontSize(20).FontWeight(700).Italic().Underline().LetterSpacing(2); },
      [](Element e) { e.TextColor(RGB(1, 1, 1)).DecorationColor(RGB(2, 2, 2)).DecorationThickness(3); },
      [&](Element e) {
        e.Font("Serif")
            .TextBackground(RGB(7, 8, 9))
            .SelectionColor(RGB(1, 2, 3))
            .FontFeatures(features)
            .Lang("de");
      },
  };
  for (size_t i = 0; i < styles.size(); i++) {
    for (bool restyled : {false, true}) {
      SCOPED_TRACE(::testing::Message() << i << (restyled ? " restyled" : " plain"));
      bool styled = true;
      Node* text = nullptr;
      Harness h([&](Context& c) {
        Element e = Text(c, "some words");
        if (styled) styles[i](e);
        if (!styled && restyled) e.LineHeight(2);
        text = N(e);
      });
      h.frame();
      Node* first = text;
      ASSERT_NE(first->ts.set, 0u);
      styled = false;
      h.frame();
      ASSERT_EQ(text, first);  // the same slot
      if (restyled) {
        EXPECT_EQ(text->ts.set, static_cast<uint32_t>(tsLineHeight));
        EXPECT_EQ(text->ts.lineHeight, 2);
        text->ts.lineHeight = 0;
        text->ts.set = 0;
      }
      EXPECT_EQ(std::memcmp(static_cast<const void*>(static_cast<const TextStyleValues*>(&text->ts)),
                            &defaults, sizeof(TextStyleValues)),
                0);
      EXPECT_EQ(text->ts.background, Color{});
      EXPECT_EQ(text->ts.selection, Color{});
      EXPECT_EQ(text->ts.family, "");
      EXPECT_EQ(text->ts.features, "");
      EXPECT_EQ(text->ts.lang, "");
    }
  }
}

TEST(StoreTest, BuilderMethodsAnswerTheHandleTheGeneralPathMakes) {
  Element made, set, resolved, grid, outer, filled, refilled;
  Harness h([&](Context& c) {
    made = Box(c);
    set = made.Width(4).Height(5).Absolute().Left(2);
    resolved = Element::wrap(N(made));
    grid = Box(c).Grid().Columns(2);
    // Children on the element just made and on an older one.
    outer = Box(c);
    filled = outer.Children([&] { Box(c); });
    refilled = made.Children([&] { Box(c); });
  });
  h.frame();
  EXPECT_EQ(set, made);
  EXPECT_EQ(set, resolved);
  EXPECT_NE(grid, made);
  EXPECT_EQ(filled, outer);
  EXPECT_EQ(refilled, made);
  EXPECT_EQ(Element{}.Width(7), Element{});
  EXPECT_EQ(Element{}.Children([] {}), Element{});
}

TEST(StoreTest, ExitTransitionsKeepThePreviousArenaForOneFrame) {
  Node* first = nullptr;
  Node* second = nullptr;
  float oldWidth = 0;
  uint64_t oldID = 0;
  Harness h([&](Context& c) {
    Node* n = N(Box(c).Width(77));
    if (first == nullptr) {
      first = n;
    } else {
      second = n;
      oldWidth = first->width.v;  // the previous frame's node, read during this frame
      oldID = first->id;
    }
  });
  h.frame();
  h.e.motion.exitsBuilt = true;  // as if the frame had built exit transitions
  h.frame();
  EXPECT_NE(first, second);  // built into the other arena
  EXPECT_EQ(oldWidth, 77);
  EXPECT_EQ(oldID, mix(1, 0));
  EXPECT_EQ(first->id, 0u);  // cleared at the end of the following frame
  Node* third = nullptr;
  h.view = [&](Context& c) { third = N(Box(c)); };
  h.frame();
  EXPECT_EQ(third, second);
}

TEST(StoreTest, RetiredOwnerMakesOldHandlesQuiet) {
  Element kept;
  bool later = false;
  Element after;
  Harness h([&](Context& c) {
    if (!later) {
      kept = Box(c);
    } else {
      after = kept.Width(3);  // the old owner was retired: no stop, no effect
      EXPECT_FALSE(kept.Valid());
    }
  });
  h.e.epoch = 0xFFFFFFFEull;
  h.frame();
  EXPECT_EQ(kept.gen, 0xFFFFFFFFu);
  later = true;
  h.frame();
  EXPECT_EQ(after, Element{});
  EXPECT_EQ(h.e.arena->generation, 0u);
}

// The handle of the element just made resolves without the general checks while it is the newest;
// once its owner is retired (a later pass of the frame, at the wrap of the passes' count) it must
// write nothing, not even to the element the new pass made in its slot.
TEST(StoreTest, TheNewestElementsHandleGoesQuietWithItsRetiredOwner) {
  Element kept, after;
  Node* again = nullptr;
  Harness h([&](Context& c) {
    if (h.e.pass == 0) {
      kept = Box(c);
      h.e.consumed = true;  // a second pass follows
      return;
    }
    again = N(Box(c).Width(8));  // the slot kept named
    after = kept.Width(3);
  });
  h.e.epoch = 0xFFFFFFFEull;
  h.frame();
  EXPECT_EQ(kept.gen, 0xFFFFFFFFu);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(kept.slot, static_cast<uint32_t>(again->serial - 1));
  EXPECT_EQ(after, Element{});
  EXPECT_EQ(again->width, px(8));
}

// Every handle names the node its element was made in, whichever chunk holds it, and a write
// through it lands there: through the handle of the element just made and through older ones.
TEST(StoreTest, HandlesNameTheirNodesAcrossChunks) {
  constexpr int kCount = 70;  // with the root, three chunks of 32
  std::vector<Element> made;
  std::vector<Node*> nodes;
  Harness h([&](Context& c) {
    made.clear();
    nodes.clear();
    for (int i = 0; i < kCount; i++) {
      const Element e = Box(c);
      EXPECT_EQ(e.Width(static_cast<float>(i)), e);
      if (i > 0) {
        EXPECT_EQ(made.back().Height(static_cast<float>(i)), made.back());
      }
      made.push_back(e);
      nodes.push_back(N(e));
    }
    for (int i = 0; i < kCount; i++) {
      EXPECT_EQ(nodes[static_cast<size_t>(i)], h.e.build.nodeAt(i + 1)) << i;
      EXPECT_EQ(Element::wrap(nodes[static_cast<size_t>(i)]), made[static_cast<size_t>(i)]) << i;
    }
  });
  for (int frame = 0; frame < 2; frame++) {
    h.frame();
    ASSERT_EQ(nodes.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; i++) {
      const Node* n = nodes[static_cast<size_t>(i)];
      EXPECT_EQ(n->serial, i + 2) << i;
      EXPECT_EQ(n->id, mix(1, static_cast<uint64_t>(i))) << i;
      EXPECT_EQ(n->width, px(static_cast<float>(i))) << i;
      EXPECT_EQ(n->height, i + 1 < kCount ? px(static_cast<float>(i + 1)) : Length{}) << i;
    }
  }
}

TEST(StoreTest, DuplicateKeysAreReportedOncePerId) {
  Harness h([&](Context& c) {
    Box(c.Key("dup"));
    Box(c.Key("dup"));
  });
  h.frame();
  h.frame();
  EXPECT_EQ(h.e.keyReports.ids().size(), 1u);
}

TEST(StoreTest, WindowDirection) {
  struct RTLHost : Host {
    bool rtl = false;
    bool rightToLeft() override { return rtl; }
  } host;
  Engine e([](Context&) {}, &host);
  struct Case {
    bool hostRTL;
    DirOverride override;
    bool want;
  } cases[] = {{false, DirOverride::None, false},
               {true, DirOverride::None, true},
               {true, DirOverride::LeftToRight, false},
               {false, DirOverride::RightToLeft, true}};
  for (const auto& c : cases) {
    host.rtl = c.hostRTL;
    e.insp.direction = c.override;
    e.runFrame(100, 100);
    EXPECT_EQ(e.build.root->dir, c.want ? 1 : 0) << c.hostRTL << int(c.override);
  }
}

using StoreDeathTest = ::testing::Test;

TEST(StoreTest, KeptRouterPagesKeepTheirStates) {
  Harness h;
  uint64_t page = 0, inner = 0, deep = 0, loose = 0;
  bool show = true;
  h.view = [&](Context& c) {
    if (!show) {
      // The router lists the hidden page as kept in every pass.
      h.e.states.kept.push_back(page);
      return;
    }
    page = Box(c).Children([&] { inner = Box(c).Children([&] { deep = Box(c).ID(); }).ID(); }).ID();
    loose = Box(c).ID();
  };
  h.frame();
  // The router files the page's elements under it (pages nested in pages likewise).
  h.e.states[inner]->page = page;
  h.e.states[deep]->page = inner;  // a page inside the page
  show = false;
  h.frame();
  h.frame();
  for (uint64_t id : {page, inner, deep}) EXPECT_NE(h.e.states[id], nullptr);
  EXPECT_EQ(h.e.states[loose], nullptr);
  // Once the page is no longer kept, everything goes.
  h.view = nullptr;
  h.frame();
  for (uint64_t id : {page, inner, deep}) EXPECT_EQ(h.e.states[id], nullptr);
}

TEST(StoreDeathTest, StaleHandleFromAnEarlierPass) {
  EXPECT_DEATH(
      {
        Element kept;
        Harness h([&](Context& c) {
          if (h.e.pass == 0) {
            kept = Box(c);
            h.e.consumed = true;
          } else {
            kept.Width(10);
          }
        });
        h.frame();
      },
      "ui: element from pass 1 used in pass 2; keep a ui.Handle instead");
}

TEST(StoreDeathTest, StaleHandleBetweenFrames) {
  EXPECT_DEATH(
      {
        Element kept;
        Harness h([&](Context& c) { kept = Box(c); });
        h.frame();
        kept.Height(3);
      },
      "ui: element from pass 1 used in pass 1; keep a ui.Handle instead");
}

TEST(StoreDeathTest, ElementOutsideAViewFunction) {
  EXPECT_DEATH(
      {
        Harness h;
        h.e.build.newElement(kindBox);
      },
      "ui: element created outside of a view function");
}

TEST(StoreDeathTest, OnlyTextInsideText) {
  EXPECT_DEATH(
      {
        Harness h([&](Context& c) { Text(c, "a").Children([&] { Box(c); }); });
        h.frame();
      },
      "ui: only text elements \\(Text, Link, RichText\\) go inside a text");
  int kids = 0;
  Harness ok([&](Context& c) { kids = N(Text(c, "a").Children([&] { Text(c, "b"); }))->childCount(); });
  ok.frame();
  EXPECT_EQ(kids, 1);
}

TEST(StoreDeathTest, KeyOnAWidget) {
  EXPECT_DEATH(
      {
        Harness h([&](Context& c) {
          Element e = Box(c);
          N(e)->rareMut().widget = "Spinner";
          e.Key("late");
        });
        h.frame();
      },
      "ui: Key on a Spinner, whose state was initialized: use Context.Key before construction");
}

}  // namespace
}  // namespace navo::ui
