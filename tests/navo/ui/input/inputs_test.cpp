// Value inputs, input actions, change and submit notices, and element locals.
#include <gtest/gtest.h>

#include "harness.h"

namespace navo::ui {
namespace {

using testing::Harness;
using testing::N;

// A builder as a widget core writes one: the construction bracket around a core that registers
// the control's value input.
template <typename Core>
Element build(Context& ctx, Core&& core) {
  BuildContext* c = ctx.build();
  if (c == nullptr) return {};
  c->rt->passInputs.beginBuild();
  Node* n = c->newElement(kindBox);
  core(n);
  c->rt->passInputs.endBuild();
  return Element::wrap(n);
}

// A check box: a click inverts the bound value and marks the element changed.
Element Toggle(Context& ctx, bool* value) {
  return build(ctx, [value](Node* n) {
    n->OnValueInput([value](Node* e) {
      if (e->Clicked()) {
        *value = !*value;
        e->SetChanged();
      }
    });
  });
}

uint64_t idOf(Harness& h, const std::function<Element(Context&)>& make) {
  uint64_t id = 0;
  h.view = [&](Context& c) { id = make(c).ID(); };
  h.frame();
  return id;
}

TEST(ValueInputTest, ToggleIsAppliedWhenItsBuilderReturns) {
  Harness h;
  bool on = false;
  uint64_t id = idOf(h, [&](Context& c) { return Toggle(c, &on); });
  std::vector<std::pair<bool, bool>> seen;  // (value, Changed) right after the builder, per pass
  int changes = 0;
  h.view = [&](Context& c) {
    Element t = Toggle(c, &on).OnChange([&] { changes++; });
    seen.emplace_back(on, t.Changed());
  };
  h.e.states[id]->clicks = 1;
  h.e.states.queueResult(h.e.states[id]);
  h.frame();
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, true}, {true, false}}));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(h.e.passInputs.notices.empty());
}

TEST(ValueInputTest, InputsWaitForTheirConstructionToEnd) {
  Harness h;
  std::vector<std::string> log;
  h.view = [&](Context& c) {
    if (h.e.pass > 0) return;
    build(c, [&](Node* outer) {
      outer->OnValueInput([&](Node*) { log.push_back("outer input"); });
      // The inner control's construction ends inside the outer one: it is applied then.
      Element::wrap(outer).Children([&] {
        build(c, [&](Node* inner) { inner->OnValueInput([&](Node*) { log.push_back("inner input"); }); });
      });
      // A query while the outer construction runs leaves the outer input waiting.
      Element::wrap(outer).Clicked();
      log.push_back("query");
    });
    log.push_back("returned");
  };
  h.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"inner input", "query", "outer input", "returned"}));
}

TEST(ValueInputTest, TheFinalRunAppliesInputsBeforeTheActions) {
  Harness h;
  std::vector<std::string> log;
  h.view = [&](Context& c) {
    if (h.e.pass > 0) return;
    // Registered outside a builder: applied by the next run, here the final one of the pass.
    N(Box(c).OnChange([&] { log.push_back("change action"); }))->OnValueInput([&](Node* n) {
      log.push_back("input");
      n->SetChanged();
    });
    log.push_back("view done");
  };
  h.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"view done", "input", "change action"}));
  EXPECT_EQ(h.e.lastPass, 1);  // the notice made another pass
}

TEST(ValueInputTest, InputQueriesSeeTheInputsFinishedSoFar) {
  struct Case {
    const char* name;
    std::function<void(Context&, Element)> query;
  } cases[] = {
      {"Context.Shortcut", [](Context& c, Element) { c.Shortcut(Modifiers::kCtrl, Key::kK); }},
      {"Element.Shortcut", [](Context&, Element e) { e.Shortcut(Modifiers::kCtrl, Key::kK); }},
      {"Element.Clicked", [](Context&, Element e) { e.Clicked(); }},
      {"Element.Changed", [](Context&, Element e) { e.Changed(); }},
      {"Element.Submitted", [](Context&, Element e) { e.Submitted(); }},
  };
  for (const auto& tc : cases) {
    Harness h;
    int applied = -1;
    h.view = [&](Context& c) {
      if (h.e.pass > 0) return;
      applied = 0;
      Element e = Box(c);
      N(e)->OnValueInput([&](Node*) { applied++; });
      tc.query(c, e);
      EXPECT_EQ(applied, 1) << tc.name;
    };
    h.frame();
    EXPECT_EQ(applied, 1) << tc.name;  // and not again by the final run
  }
}

TEST(ValueInputTest, AQueryInsideAnInputStartsNoSecondRun) {
  Harness h;
  bool sawChange = true;
  int changes = 0;
  h.view = [&](Context& c) {
    if (h.e.pass > 0) return;
    Element a = Box(c);
    Element b = Box(c).OnChange([&] { changes++; });
    N(a)->OnValueInput([&, b](Node*) { sawChange = b.Changed(); });
    N(b)->OnValueInput([](Node* n) { n->SetChanged(); });
  };
  h.frame();
  EXPECT_FALSE(sawChange);  // b's input had not run yet when a asked
  EXPECT_EQ(changes, 1);
}

TEST(ValueInputTest, SubmitBetweenFramesIsReportedInTheNextPass) {
  struct Case {
    bool disabled;
    bool submitted;
  };
  for (Case tc : {Case{false, true}, Case{true, false}}) {
    Harness h;
    auto field = [&](Context& c) {
      return build(c, [&](Node* n) {
        n->Disabled(tc.disabled);
        n->OnValueInput([](Node*) {});
      });
    };
    uint64_t id = idOf(h, field);
    State* st = h.e.states[id];
    st->markSubmitted();  // Enter pressed between frames
    EXPECT_TRUE(st->pendingSubmit);
    EXPECT_FALSE(st->submitted);
    bool submitted = false;
    int actions = 0;
    h.view = [&](Context& c) {
      Element f = field(c).OnSubmit([&] { actions++; });
      submitted |= f.Submitted();
    };
    h.frame();
    EXPECT_EQ(submitted, tc.submitted) << tc.disabled;
    EXPECT_EQ(actions, tc.submitted ? 1 : 0);
    EXPECT_FALSE(st->pendingSubmit);
    EXPECT_FALSE(st->submitted);  // cleared by the pass after it
  }
}

TEST(ValueInputTest, InputActionsRunForLiveEnabledElementsOnly) {
  Harness h;
  std::vector<std::string> log;
  h.view = [&](Context& c) {
    if (h.e.pass > 0) return;
    for (bool disabled : {false, true}) {
      build(c, [&](Node* n) {
        n->Disabled(disabled);
        n->AfterInput([&, disabled] { log.push_back(disabled ? "disabled ran" : "enabled ran"); });
        log.push_back("core");
      });
    }
  };
  h.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"core", "enabled ran", "core"}));
}

TEST(ValueInputTest, SetChangedOnlyForTheCurrentPass) {
  Harness h;
  std::vector<bool> changed;
  h.view = [&](Context& c) {
    Element e = Box(c);
    if (h.e.pass == 0) e.SetChanged();
    changed.push_back(e.Changed());
  };
  h.frame();
  EXPECT_EQ(changed, (std::vector<bool>{true, false}));
  // The zero Element does nothing.
  EXPECT_EQ(Element{}.SetChanged(), Element{});
  EXPECT_FALSE(Element{}.Changed());
  EXPECT_FALSE(Element{}.Submitted());
}

TEST(ValueInputTest, ReKeyingANoticedNewStateTakesItOffTheNotices) {
  Harness h;
  State* discarded = nullptr;
  h.view = [&](Context& c) {
    if (h.e.pass > 0) return;
    Element e = Box(c).SetChanged();
    discarded = N(e)->st;
    e.Key("k");
    EXPECT_EQ(std::count(h.e.passInputs.notices.begin(), h.e.passInputs.notices.end(), discarded), 0);
  };
  h.frame();
  ASSERT_NE(discarded, nullptr);
  EXPECT_TRUE(h.e.passInputs.notices.empty());
}

TEST(ValueInputTest, TypingMarksAreClearedAfterTheNextFinalRun) {
  Harness h;
  uint64_t id = idOf(h, [](Context& c) { return Box(c); });
  State* st = h.e.states[id];
  h.view = [&](Context& c) {
    Box(c);
    if (h.e.pass == 0) {
      st->typing = true;
      st->markChanged();
    } else {
      EXPECT_TRUE(st->typing);  // kept through the reset of the next pass
    }
  };
  h.frame();
  EXPECT_FALSE(st->typing);
  EXPECT_TRUE(h.e.passInputs.typedInputs.empty());
}

TEST(LocalsTest, TypedLocalsUnderKeys) {
  Harness h;
  int makes = 0;
  std::vector<int> counts;
  h.view = [&](Context& c) {
    Node* n = N(Box(c));
    int& count = coreLocal<int>(n, "count", [&] {
      makes++;
      return 10;
    });
    counts.push_back(++count);
    // The same text spelled as a string is the same key.
    EXPECT_EQ(&coreLocal<int>(n, std::string("count"), [] { return 0; }), &count);
    // Another key, and an integer key, coexist with it.
    coreLocal<std::string>(n, "other", [] { return std::string("x"); });
    EXPECT_EQ(coreLocal<int>(n, 7, [] { return 3; }), 3);
    EXPECT_EQ(n->st->locals.size(), 3u);
  };
  h.frame();
  h.frame();
  EXPECT_EQ(counts, (std::vector<int>{11, 12}));
  EXPECT_EQ(makes, 1);

  // Another type under the same key replaces the value.
  h.view = [&](Context& c) {
    Node* n = N(Box(c));
    EXPECT_EQ(coreLocal<std::string>(n, "count", [] { return std::string("replaced"); }), "replaced");
    EXPECT_EQ(coreLocal<int>(n, "count", [] { return 5; }), 5);
    EXPECT_EQ(n->st->locals.size(), 3u);
  };
  h.frame();

  // Locals live as long as the element's state.
  h.view = nullptr;
  h.frame();
  h.view = [&](Context& c) { EXPECT_EQ(coreLocal<int>(N(Box(c)), "count", [] { return 1; }), 1); };
  h.frame();
}

TEST(LocalsTest, ValueBindingKeepsOneTypedRecord) {
  State st;
  valueBindingOf<int>(&st) = 4;
  EXPECT_EQ(valueBindingOf<int>(&st), 4);
  EXPECT_EQ(valueBindingOf<std::string>(&st), "");
  EXPECT_EQ(valueBindingOf<int>(&st), 0);
}

}  // namespace
}  // namespace navo::ui
