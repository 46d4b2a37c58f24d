// Input frames: the border rule, the framed row handing clicks to its control, descriptions and
// errors in their reading order, the vertical mark, and the menu button's children.
#include "navo/ui/widgets/form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navo/ui/theme/theme.h"
#include "navo/ui/widgets/overlay.h"
#include "navo/ui/widgets/select_parts.h"
#include "navo/ui/widgets/tooltip.h"
#include "navo/ui/text/textinput.h"
#include "text/editor_support.h"
#include "widgets/widget_window.h"

namespace navo::ui {
namespace {

using testing::N;
using testing::WidgetWindow;

// A framed row at (20, 20) holding the magnifier and a focusable 100x20 control, and another
// focusable element below it.
struct FieldWindow : WidgetWindow {
  // The view fills these in whenever it runs, so they are null until the first frame() and are
  // read only after one.
  Node *box = nullptr, *control = nullptr, *icon = nullptr, *other = nullptr;
  // Read while the view builds, so a test has to set it before the frame that should show the
  // error.
  bool invalid = false;
  FieldWindow() {
    // The lambda holds the address of this window, so a FieldWindow must stay where it was
    // constructed: a copy's view would still write to the original.
    view = [this](Context& c) {
      Box(c).Padding(20).Children([&] {
        // field() gives back two elements, the frame and the control. The callback builds the
        // row's content and says which element is the control by returning it.
        auto [f, k] = field(c, [&] {
          icon = N(magnifier(c));
          Element ctl = Box(c).Size(100, 20).Focusable();
          // Error() returns the element it was called on, so its result can be dropped and ctl
          // returned.
          if (invalid) ctl.Error("required");
          return ctl;
        });
        box = N(f);
        control = N(k);
        // A second place for the focus, so that a test can take it away from the control without
        // leaving it nowhere.
        other = N(Box(c).Size(50, 20).Focusable());
      });
    };
  }
};

// The table pins the order of the rule: an error beats focus, focus beats hover, and hover beats
// the plain border. Focus counts only while the window itself has it; otherwise the rule goes on
// to hover.
TEST(InputBorderTest, FirstMatchWins) {
  const Theme t = LightTheme();
  const Color hover = t.Border.Mix(t.Text, 0.25f);
  struct Case {
    const char* name;
    // With focused false the focus goes to the element below the row. The inputs are independent,
    // so a row can set several and show which one wins.
    bool invalid, focused, windowFocused, hovered;
    Color want;
  } cases[] = {
      {"invalid and focused shows Danger", true, true, true, false, t.Danger},
      {"invalid alone shows Danger", true, false, true, true, t.Danger},
      {"focused shows Accent", false, true, true, true, t.Accent},
      {"focused in an unfocused window is drawn unfocused", false, true, false, false, t.Border},
      {"focused in an unfocused window, hovered", false, true, false, true, hover},
      {"hovered", false, false, true, true, hover},
      {"nothing: the frame's own colour", false, false, true, false, t.Border},
  };
  for (const Case& k : cases) {
    FieldWindow w;
    w.invalid = k.invalid;
    // Set before the first frame, so that the colours painted and those in the table come from the
    // same theme.
    w.e.themeState.theme = t;
    w.frame();
    if (k.hovered) {
      auto [x, y] = w.centre(w.box);
      w.move(x, y + 1);
    } else {
      // The row starts at y 20 and is 34 px high, so y 500 lies well below it and the frame is not
      // hovered.
      w.move(700, 500);
    }
    // Focus is stored as an element id, which exists only once the first frame has built the
    // elements. The second frame then paints with the new focus and pointer position.
    w.e.focusState.focused = k.focused ? w.control->id : w.other->id;
    w.e.focusState.windowFocused = k.windowFocused;
    w.frame();
    // The frame's style hook applied the rule when the frame was painted; the rule itself,
    // from the frame's own colour, gives the same.
    EXPECT_EQ(w.box->borderC, k.want) << k.name;
    // Puts back the plain colour so that the direct call cannot pass on what painting left behind.
    // In the last case the colour has to come out unchanged.
    w.box->borderC = t.Border;
    inputBorder(t, w.box, w.control);
    EXPECT_EQ(w.box->borderC, k.want) << k.name;
  }
}

// The hook is called by hand on the frame's node. Only the error is set here, so Danger can come
// from nothing but the rule reached through the hook.
TEST(InputBorderTest, TheFrameRunsTheRuleWhenPainted) {
  FieldWindow w;
  w.invalid = true;
  w.frame();
  // Stops the test here if no hook was installed, before the next line would call an empty one.
  ASSERT_TRUE(w.box->rare().styleFn);
  w.box->rare().styleFn(w.box);
  EXPECT_EQ(w.box->borderC, w.e.themeState.theme.Danger);
}

TEST(FieldTest, AClickOnTheFrameFocusesTheControl) {
  struct Case {
    const char* name;
    bool onIcon;
  } cases[] = {{"padding", false}, {"magnifier", true}};
  for (const Case& k : cases) {
    FieldWindow w;
    w.frame();
    // The focus starts on the other element, so the check passes only if the click moves it.
    w.e.focusState.focused = w.other->id;
    Rect f = w.box->Bounds();
    if (k.onIcon) {
      auto [x, y] = w.centre(w.icon);
      w.clickAt(x, y);
    } else {
      // Two pixels in from the corner is past the 1 px border but still inside the padding, 10 px
      // at the left and 6 px at the top, so the click lands on neither the magnifier nor the
      // control.
      w.clickAt(f.X + 2, f.Y + 2);
    }
    w.frame();
    EXPECT_EQ(w.e.focusState.focused, w.control->id) << k.name;
  }
}

TEST(FieldTest, TheFrameLooksAndNamesTheControl) {
  FieldWindow w;
  w.frame();
  const Theme& t = w.e.themeState.theme;
  EXPECT_EQ(w.box->bg, t.Surface);
  // The frame has no role of its own. The control points back to it through nameFrom and takes its
  // accessible name from there.
  EXPECT_EQ(w.box->role, RoleNone);
  EXPECT_EQ(w.control->rare().acc.nameFrom, w.box);
  // Padding 1.5 units top and bottom, 2.5 left and right, a 1 px border.
  Rect f = w.box->Bounds(), k = w.control->Bounds();
  // A unit is 4 px, so 1.5 units are 6 px and 2.5 units are 10 px. The height is 20 for the
  // control, 12 for padding and 2 for the borders, 34 in all; the magnifier starts 1 + 10 = 11 px
  // from the frame's left edge.
  EXPECT_EQ(f.H, 20 + 2 * 6 + 2);
  EXPECT_EQ(w.icon->Bounds().X, f.X + 1 + 10);
  // Only a lower bound: the control has to clear the magnifier, but the exact gap is left open.
  EXPECT_GT(k.X, w.icon->Bounds().X + 15);
}

TEST(DescriptionTest, ErrorThenDescriptionInBothOrders) {
  struct Case {
    const char* name;
    // Replayed in this order on one element, so that the same texts can be tried both ways round.
    std::vector<std::pair<char, std::string>> calls;  // 'd' Description, 'e' Error
    std::string want;
    bool invalid;
  } cases[] = {
      {"description then error", {{'d', "help"}, {'e', "bad"}}, "bad\nhelp", true},
      {"error then description", {{'e', "bad"}, {'d', "help"}}, "bad\nhelp", true},
      {"two descriptions", {{'d', "one"}, {'d', "two"}}, "one\ntwo", false},
      {"empty error leaves it valid", {{'d', "help"}, {'e', ""}}, "help", false},
      {"empty description adds nothing", {{'e', "bad"}, {'d', ""}}, "bad", true},
      {"nothing", {}, "", false},
  };
  for (const Case& k : cases) {
    Node* n = nullptr;
    WidgetWindow w([&](Context& c) {
      Element e = Box(c).Size(10, 10);
      for (auto& [kind, text] : k.calls) {
        Element r = kind == 'd' ? e.Description(text) : e.Error(text);
        // Each call has to answer the element it was made on; the chained calls in the other tests
        // depend on that.
        EXPECT_EQ(r, e) << k.name;
      }
      n = N(e);
    });
    w.frame();
    // The texts are joined by newlines with the error first, whichever was set first, and empty
    // ones add no line: "help" then "bad" reads "bad\nhelp". Several descriptions keep the order
    // of their calls.
    EXPECT_EQ(n->description(), k.want) << k.name;
    // Only an error with text marks the element invalid; Error("") leaves the flag unset.
    EXPECT_EQ(n->rare().acc.invalid, k.invalid) << k.name;
  }
}

TEST(DescriptionTest, TheAccessibilityNodeCarriesThem) {
  Node *slider = nullptr, *input = nullptr;
  WidgetWindow w([&](Context& c) {
    // The input never calls Vertical(), so it serves as the control case for the slider's flag.
    input = N(Box(c).Size(10, 10).Focusable().Label("Name").Description("Your full name").Error("required"));
    slider = N(Box(c).Size(10, 80).Role(RoleSlider).Range(0, 10, 5).Vertical());
  });
  w.frame();
  EXPECT_TRUE(slider->rare().acc.vertical);
  EXPECT_FALSE(input->rare().acc.vertical);
  // The zero Element answers the zero Element.
  EXPECT_EQ(Element().Description("x"), Element());
  EXPECT_EQ(Element().Error("x"), Element());
  EXPECT_EQ(Element().Vertical(), Element());
}

TEST(DescriptionTest, AssistiveTechnologyReadsThem) {
  // The state bits the accessibility snapshot sends: invalid 0x4000, vertical 0x40000.
  constexpr uint64_t kInvalid = 0x4000, kVertical = 0x40000;
  uint64_t input = 0, slider = 0, plain = 0;
  WidgetWindow w([&](Context& c) {
    // Ids are kept instead of nodes, because the snapshot is searched by id.
    input =
        Box(c).Size(10, 10).Focusable().Label("Name").Description("Your full name").Error("required").ID();
    slider = Box(c).Size(10, 80).Focusable().Role(RoleSlider).Range(0, 10, 5).Vertical().ID();
    // An empty error must not set the invalid bit in the snapshot either.
    plain = Box(c).Size(10, 10).Focusable().Label("Plain").Error("").ID();
  });
  w.frame();
  platform::AccessTree t = w.e.accessibility.tree();
  // Returns a pointer into t.Nodes, or null when no entry has the id. The pointers are good only
  // while t lives, and each is asserted non-null before it is read.
  auto find = [&](uint64_t id) -> const platform::AccessNode* {
    for (const platform::AccessNode& a : t.Nodes)
      if (a.ID == id) return &a;
    return nullptr;
  };
  ASSERT_NE(find(input), nullptr);
  ASSERT_NE(find(slider), nullptr);
  ASSERT_NE(find(plain), nullptr);
  EXPECT_EQ(find(input)->Description, "required\nYour full name");
  EXPECT_NE(find(input)->States & kInvalid, 0u);
  EXPECT_EQ(find(input)->States & kVertical, 0u);
  EXPECT_NE(find(slider)->States & kVertical, 0u);
  EXPECT_EQ(find(plain)->States & kInvalid, 0u);
}

// The texts are shown under the field: the error in Danger first, then the description in
// TextMuted, in both orders of the calls; the element after them keeps its id whether they show
// or not, and is laid out below them.
TEST(DescriptionTest, ShownUnderTheFieldErrorFirst) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, std::string>> calls;  // 'd' Description, 'e' Error
    std::vector<std::pair<std::string, bool>> shown;  // text, in Danger (else TextMuted)
  } cases[] = {
      {"nothing", {}, {}},
      {"description then error", {{'d', "help"}, {'e', "bad"}}, {{"bad", true}, {"help", false}}},
      {"error then description", {{'e', "bad"}, {'d', "help"}}, {{"bad", true}, {"help", false}}},
      {"two descriptions join", {{'d', "one"}, {'d', "two"}}, {{"one\ntwo", false}}},
      {"empty texts show nothing", {{'d', ""}, {'e', ""}}, {}},
  };
  const Theme theme = LightTheme();
  // The id of the following element when no text is shown. The case that shows nothing stands
  // first in the table and sets it, so the cases with texts after it have something to compare
  // with. Each case has its own window, so the id must come out the same from one window to the
  // next.
  uint64_t plainOther = 0;
  for (const Case& k : cases) {
    Node *field = nullptr, *other = nullptr;
    WidgetWindow w;
    w.e.themeState.theme = theme;
    w.view = [&](Context& c) {
      Column(c).Children([&] {
        Element e = Box(c).Size(100, 20).Focusable();
        for (auto& [kind, text] : k.calls) kind == 'd' ? e.Description(text) : e.Error(text);
        field = N(e);
        other = N(Box(c).Size(50, 20).Focusable());
      });
    };
    w.frame();
    std::vector<std::pair<std::string, bool>> got;
    // Shown texts are siblings placed between the field and the next element, so walking from one
    // to the other collects them in layout order.
    for (Node* t = field->next; t != nullptr && t != other; t = t->next) {
      ASSERT_EQ(t->kind, kindText) << k.name;
      EXPECT_TRUE(t->ts.color == theme.Danger || t->ts.color == theme.TextMuted) << k.name;
      // The flag keeps which of the two allowed colours was used, so comparing with the table
      // checks text, colour and order together.
      got.emplace_back(t->text, t->ts.color == theme.Danger);
      EXPECT_GE(t->y, field->y + field->h) << k.name;
    }
    EXPECT_EQ(got, k.shown) << k.name;
    // With texts shown, the next element must start at least 1 px below the field's lower edge;
    // without them, touching it is enough. The texts' real height is not pinned.
    EXPECT_EQ(other->y >= field->y + field->h + (got.empty() ? 0.0f : 1.0f), true) << k.name;
    if (k.shown.empty()) plainOther = other->id;
    if (plainOther != 0) {
      EXPECT_EQ(other->id, plainOther) << k.name;
    }
  }
}

// An error that comes and goes does not disturb the elements after the field: the focused one
// after it keeps the focus.
TEST(DescriptionTest, AnErrorComingAndGoingKeepsTheNextFieldFocused) {
  // Captured by reference, so changing it between frames changes what the next build passes to
  // Error().
  bool bad = false;
  Node* next = nullptr;
  WidgetWindow w([&](Context& c) {
    Column(c).Children([&] {
      Box(c).Size(100, 20).Focusable().Error(bad ? "required" : "");
      next = N(Box(c).Size(100, 20).Focusable());
    });
  });
  w.frame();
  // The focus is held by id, so it survives only if the element gets the same id in the frames
  // with and without the error text.
  w.e.focusState.focused = next->id;
  // The first frame had no error, so this makes the text appear, vanish and appear again.
  for (bool b : {true, false, true}) {
    bad = b;
    w.frame();
    EXPECT_TRUE(next->Focused()) << b;
  }
}

// Only form fields show the texts: a card described for assistive technology (as the alert
// dialog's) and a control whose tooltip becomes its description add nothing to the layout.
TEST(DescriptionTest, OnlyFormFieldsShowTheTexts) {
  Node *card = nullptr, *tipped = nullptr, *last = nullptr;
  WidgetWindow w([&](Context& c) {
    Column(c).Children([&] {
      card = N(Column(c).Size(100, 40).Description("a message"));
      tipped = N(Tooltip(c, Box(c).Size(20, 20).Focusable(), "Close"));
      last = N(Box(c).Size(20, 20));
    });
  });
  w.frame();
  EXPECT_EQ(card->description(), "a message");
  EXPECT_EQ(tipped->description(), "Close");
  // A shown text would stand between the two siblings, so direct neighbours prove that nothing was
  // added.
  EXPECT_EQ(card->next, tipped);
  EXPECT_EQ(tipped->next, last);
}

// The toolkit's text input is a form field: its error shows under it.
TEST(DescriptionTest, ATextInputShowsItsError) {
  // Declared before the window and so destroyed after it, because the engine keeps a pointer to
  // its sys.
  testing::ScriptedText st;
  std::string name;
  Node *input = nullptr, *after = nullptr;
  WidgetWindow w([&](Context& c) {
    Column(c).Children([&] {
      // The name is looked at on each build, so filling it in is enough to clear the error on the
      // next frame.
      input = N(TextInput(c, &name).Error(name.empty() ? "a name is needed" : ""));
      after = N(Box(c).Size(10, 10));
    });
  });
  w.e.painting.text = &st.sys;
  w.frame();
  // Stops the test if no text was inserted, since the next line reads the node after the input as
  // the error.
  ASSERT_NE(input->next, after);
  EXPECT_EQ(input->next->text, "a name is needed");
  EXPECT_TRUE(input->rare().acc.invalid);
  name = "Ada";
  w.frame();
  EXPECT_EQ(input->next, after);
  EXPECT_FALSE(input->rare().acc.invalid);
}

TEST(MenuButtonTest, AnEmptyLabelShowsOnlyTheChevron) {
  struct Case {
    const char* name;
    std::string label;
    // The chevron alone makes 1; a label adds a second child.
    int children;
  } cases[] = {{"empty", "", 1}, {"labelled", "More", 2}};
  for (const Case& k : cases) {
    Node* b = nullptr;
    WidgetWindow w([&](Context& c) { b = N(MenuButton(c, k.label, [](ui::Menu&) {})); });
    w.frame();
    int n = 0;
    // Counts direct children only, so nodes nested inside the label or the chevron would not
    // change the result.
    for (Node* ch = b->first; ch != nullptr; ch = ch->next) n++;
    EXPECT_EQ(n, k.children) << k.name;
    EXPECT_NE(b->flags & flagMenuButton, 0u) << k.name;
    EXPECT_EQ(b->bg, w.e.themeState.theme.Surface) << k.name;
  }
}

}  // namespace
}  // namespace navo::ui

namespace navo::ui {
namespace {

// Records the popup menus the window asks its host to show.
struct MenuButtonHost : testing::InputHost {
  std::vector<std::string> shown;  // the first item's label of each menu
  // A menu without a first item is still recorded, as an empty string, so it cannot pass for no
  // menu at all. The callback is dropped, so no item is ever chosen.
  void popupMenu(const platform::Menu& m, float, float, std::function<void(int)>) override {
    shown.push_back(m.Items.empty() || m.Items[0] == nullptr ? "" : m.Items[0]->Label);
  }
};

TEST(MenuButtonTest, ItsKeysAndAPressOpenTheMenu) {
  struct Case {
    const char* name;
    Modifiers mods;
    // kNone stands for a pointer press instead of a key.
    Key key;
    bool opens;
  } cases[] = {
      {"enter", Modifiers::kNone, Key::kEnter, true}, {"space", Modifiers::kNone, Key::kSpace, true},
      {"down", Modifiers::kNone, Key::kDown, true},   {"alt down", Modifiers::kAlt, Key::kDown, true},
      {"up", Modifiers::kNone, Key::kUp, false},      {"press", Modifiers::kNone, Key::kNone, true},
  };
  for (const Case& k : cases) {
    // The host and the clock are handed to the engine by address, so they are declared before it
    // and outlive it.
    MenuButtonHost host;
    base::FakeClock clock;
    Node* b = nullptr;
    Engine e(
        [&](Context& c) {
          Box(c).Padding(20).Children(
              [&] { b = N(MenuButton(c, "More", [](ui::Menu& m) { m.Item("Rename"); })); });
        },
        &host, &clock);
    e.themeState.themeOK = e.themeState.darkKnown = e.themeState.prefsKnown = true;
    e.runFrame();
    if (k.key == Key::kNone) {
      Rect r = b->Bounds();
      platform::SurfaceEvent ev;
      // Only the press is sent, without a release, so the menu has to open on pointer down.
      ev.Kind = platform::SurfaceEventKind::PointerDown;
      ev.X = r.X + r.W / 2;
      ev.Y = r.Y + r.H / 2;
      ev.Clicks = 1;
      e.event(ev);
    } else {
      // The button is focused by id before the event is sent, so that the key reaches it.
      e.focusState.focused = b->id;
      platform::SurfaceEvent ev;
      ev.Kind = platform::SurfaceEventKind::KeyDown;
      // The cast works only while both Key enums give the same key the same number; the modifiers
      // depend on this too.
      ev.Key = ev.PhysicalKey = static_cast<platform::Key>(k.key);
      ev.Mods = static_cast<platform::Modifiers>(k.mods);
      e.event(ev);
    }
    e.runFrame();
    e.runFrame();
    // Comparing the whole list also fails a menu that opens twice for one event.
    EXPECT_EQ(host.shown, k.opens ? std::vector<std::string>{"Rename"} : std::vector<std::string>{})
        << k.name;
  }
}

}  // namespace
}  // namespace navo::ui
