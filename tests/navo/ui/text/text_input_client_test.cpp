// The engine's input-method client driven as a platform would script it: compositions and their
// undo steps, reconversion, UTF-16 offsets and surrogate pairs, password inputs, geometry; and
// the adapter's checks and coordinate mapping.
#include "navo/ui/text/text_input_client.h"

#include <gtest/gtest.h>

#include "navo/ui/input/input_event.h"
#include "text/editor_support.h"

namespace navo::ui {
namespace {

using PRange = platform::TextRange;
using testing::EditorRig;
using testing::ScriptedText;

// Scripts the platform's input-method calls against WidgetTextInput on an editor from EditorRig,
// then puts TextInputAdapter in front of a recording client, and finally joins the two real
// halves. Platform offsets count UTF-16 units while the editor's caret and selection count runes,
// so many checks use an emoji, which is one rune but two units. While a composition runs, offsets
// address a virtual text: the committed text with the composition inserted at the caret. The
// adapter tests cover the other direction of trust: a call must first resolve the focused element
// and its current adapter before it reaches the client.
TEST(WidgetTextInputTest, CommittedCompositionIsOneUndoStep) {
  EditorRig r("ab");
  WidgetTextInput c(r.ed.get());
  c.SetMarkedText(nullptr, "k", {1, 1});
  c.SetMarkedText(nullptr, "ka", {2, 2});
  c.SetMarkedText(nullptr, "かな", {2, 2});
  // The composition is never in the text before it is committed.
  EXPECT_EQ(r->String(), "ab");
  EXPECT_EQ(r->displayText(), "abかな");
  ASSERT_TRUE(c.MarkedRange().has_value());
  // The composition sits at the caret behind "ab", so it starts at unit 2; its two kana take one
  // unit each and it ends at 4.
  EXPECT_EQ(*c.MarkedRange(), (PRange{2, 4}));
  c.ReplaceText(nullptr, "かな");
  EXPECT_EQ(r->String(), "abかな");
  EXPECT_FALSE(c.MarkedRange().has_value());
  EXPECT_FALSE(r->compositionActive);
  // Three marked texts and the commit leave a single entry. takeBack(false) undoes it, and
  // takeBack(true) below redoes it.
  ASSERT_EQ(r->undo.size(), 1u);
  r->takeBack(false);
  EXPECT_EQ(r->String(), "ab");
  r->takeBack(true);
  EXPECT_EQ(r->String(), "abかな");
}

TEST(WidgetTextInputTest, CompositionOverASelectionDeletesItInTheSameStep) {
  EditorRig r("hello");
  r.select(1, 4);
  WidgetTextInput c(r.ed.get());
  c.SetMarkedText(nullptr, "x", {1, 1});
  // Runes 1 to 4, "ell", leave the text as soon as the composition starts, not at the commit. The
  // deletion must share the commit's undo entry, or one undo would stop at "ho" instead of
  // "hello".
  EXPECT_EQ(r->String(), "ho");
  c.ReplaceText(nullptr, "xy");
  EXPECT_EQ(r->String(), "hxyo");
  ASSERT_EQ(r->undo.size(), 1u);
  r->takeBack(false);
  EXPECT_EQ(r->String(), "hello");
}

TEST(WidgetTextInputTest, ReconversionWithARangeIsOneUndoStep) {
  EditorRig r("hello");
  WidgetTextInput c(r.ed.get());
  c.SetMarkedText(nullptr, "wo", {2, 2});
  // The input method reconverts: the range covers the previous composition (virtual offsets).
  PRange over{5, 7};
  // The virtual text is "hellowo" here, so 5 to 7 is exactly the marked "wo". The range swaps the
  // composition and leaves the committed "hello" alone.
  c.SetMarkedText(&over, "ワ", {1, 1});
  EXPECT_EQ(r->String(), "hello");
  EXPECT_EQ(r->compose, "ワ");
  c.ReplaceText(nullptr, "ワ");
  EXPECT_EQ(r->String(), "helloワ");
  ASSERT_EQ(r->undo.size(), 1u);
  r->takeBack(false);
  EXPECT_EQ(r->String(), "hello");
}

TEST(WidgetTextInputTest, ReconversionOfCommittedTextIsOneUndoStep) {
  EditorRig r("hello world");
  r.type("!");
  r.wait(5);
  WidgetTextInput c(r.ed.get());
  PRange word{6, 11};
  c.SetMarkedText(&word, "WORLD", {5, 5});
  // Unlike a range over the composition, this one covers committed text: "world" is taken out, the
  // caret goes to its start at 6, and "WORLD" is held as composition outside the string.
  EXPECT_EQ(r->String(), "hello !");
  EXPECT_EQ(r->caret, 6);
  c.ReplaceText(nullptr, "Welt");
  EXPECT_EQ(r->String(), "hello Welt!");
  // One entry is the typed "!", the other the whole reconversion, removal of "world" included.
  // Undoing the latter therefore brings "world" back and keeps the "!".
  ASSERT_EQ(r->undo.size(), 2u);
  r->takeBack(false);
  EXPECT_EQ(r->String(), "hello world!");
}

TEST(WidgetTextInputTest, ReplaceWithARangeIsItsOwnStep) {
  EditorRig r("abc");
  WidgetTextInput c(r.ed.get());
  PRange mid{2, 1};  // reversed on purpose
  c.ReplaceText(&mid, "XY");
  // The ends are put in order first, so 2 to 1 means 1 to 2 and replaces "b". The caret lands
  // behind the two new characters, at 1 + 2 = 3.
  EXPECT_EQ(r->String(), "aXYc");
  EXPECT_EQ(r->caret, 3);
  ASSERT_EQ(r->undo.size(), 1u);
  r->takeBack(false);
  EXPECT_EQ(r->String(), "abc");
}

TEST(WidgetTextInputTest, UnmarkKeepsTheCompositionStepOpen) {
  EditorRig r("");
  WidgetTextInput c(r.ed.get());
  c.SetMarkedText(nullptr, "a", {1, 1});
  // Unmarking writes "a" into the text but leaves the composition step open. The "b" composed next
  // joins that step, which is why a single undo empties the text.
  c.UnmarkText();
  EXPECT_EQ(r->String(), "a");
  EXPECT_TRUE(r->compositionActive);
  c.SetMarkedText(nullptr, "b", {1, 1});
  c.ReplaceText(nullptr, "b");
  EXPECT_EQ(r->String(), "ab");
  ASSERT_EQ(r->undo.size(), 1u);
  r->takeBack(false);
  EXPECT_EQ(r->String(), "");
}

TEST(WidgetTextInputTest, CommittedCompositionTurnsCRLFIntoTwoSpacesOnOneLine) {
  struct Case {
    bool multiline, composing;
    std::string want;
  };
  // A commit that ends a composition keeps both characters of the CRLF, and a single-line input
  // turns each into a space. Without a composition the CRLF first becomes one newline, which gives
  // one space on a single line and "\n" in a multi-line input.
  for (const Case& k : {Case{false, true, "a  b"}, Case{true, true, "a\r\nb"}, Case{false, false, "a b"},
                        Case{true, false, "a\nb"}}) {
    EditorRig r("", k.multiline);
    WidgetTextInput c(r.ed.get());
    if (k.composing) c.SetMarkedText(nullptr, "a\r\nb", {0, 0});
    c.ReplaceText(nullptr, "a\r\nb");
    EXPECT_EQ(r->String(), k.want) << k.multiline << k.composing;
  }
}

TEST(WidgetTextInputTest, TextForRangeSnapsInsideSurrogatePairsDown) {
  EditorRig r("x\U0001F600");
  WidgetTextInput c(r.ed.get());
  struct Case {
    PRange in;
    std::string text;
    PRange covered;
  };
  // In units, "x" is 0 to 1 and the emoji 1 to 3. An end at 2 falls inside the pair and moves down
  // to 1, so {1, 2} becomes empty; {2, 0} is ordered before it is snapped; {-4, 99} is clamped to
  // 0 to 3. The covered range tells the platform what the returned text really spans.
  for (const Case& k :
       {Case{{1, 2}, "", {1, 1}}, Case{{1, 3}, "\U0001F600", {1, 3}}, Case{{0, 2}, "x", {0, 1}},
        Case{{2, 0}, "x", {0, 1}}, Case{{-4, 99}, "x\U0001F600", {0, 3}}}) {
    auto [t, got] = c.TextForRange(k.in);
    EXPECT_EQ(t, k.text) << k.in.Start << "," << k.in.End;
    EXPECT_EQ(got, k.covered) << k.in.Start << "," << k.in.End;
  }
}

TEST(WidgetTextInputTest, TextForRangeWhileComposingReadsTheVirtualText) {
  EditorRig r("abcd");
  r.select(2, 2);
  WidgetTextInput c(r.ed.get());
  // The virtual text is "abX\U0001F600cd": a 0, b 1, X 2, the emoji 3 and 4, c 5, d 6, seven units
  // in all. The selection {3, 3} counts from the composition's own start, so it is the end of the
  // composition.
  c.SetMarkedText(nullptr, "X\U0001F600", {3, 3});
  EXPECT_EQ(c.TextForRange({0, 100}).first, "abX\U0001F600cd");
  EXPECT_EQ(c.TextForRange({0, 100}).second, (PRange{0, 7}));
  // Pieces: before the caret, the composition, after it; an end inside the pair snaps down.
  EXPECT_EQ(c.TextForRange({1, 4}).first, "bX");
  EXPECT_EQ(c.TextForRange({1, 4}).second, (PRange{1, 3}));
  EXPECT_EQ(c.TextForRange({3, 7}).first, "\U0001F600cd");
  EXPECT_EQ(c.TextForRange({5, 6}).first, "c");
  // The four runes before unit 5 are a, b, X and the emoji. The extra unit is the emoji's second
  // half, and the next line converts back.
  EXPECT_EQ(c.virtualRune(5), 4);
  EXPECT_EQ(c.virtualUnits(4), 5);
  // The composition starts at unit 2 and its caret is 3 units in, giving 5 in the virtual text.
  EXPECT_EQ(c.Selection().Range, (PRange{5, 5}));
}

TEST(WidgetTextInputTest, SelectionInsideTheCompositionSnapsDown) {
  EditorRig r("");
  WidgetTextInput c(r.ed.get());
  c.SetMarkedText(nullptr, "\U0001F600a", {1, 9});
  // The composition has three units but two runes. Start 1 is inside the pair and drops to 0, and
  // end 9 is clamped to 3. The selected range is kept in units, whereas the caret below is in
  // runes.
  EXPECT_EQ(r->composeSelected, (PRange{0, 3}));
  EXPECT_EQ(r->composeCaret, 2);
}

TEST(WidgetTextInputTest, SelectionIsReportedInUnitsAndDirection) {
  EditorRig r("\U0001F600bc");
  WidgetTextInput c(r.ed.get());
  r.select(3, 1);
  // Runes 1 to 3 are "bc". The emoji before them takes two units, so both ends move up by one to 2
  // and 4; the direction travels separately in Reversed.
  EXPECT_EQ(c.Selection().Range, (PRange{2, 4}));
  EXPECT_TRUE(c.Selection().Reversed);
  r.select(1, 3);
  EXPECT_FALSE(c.Selection().Reversed);
}

TEST(WidgetTextInputTest, PasswordNeverGivesItsTextToThePlatform) {
  EditorRig r("abcd");
  r->password = true;
  WidgetTextInput c(r.ed.get());
  EXPECT_EQ(c.TextForRange({0, 10}).first, "");
  EXPECT_EQ(c.Selection().Range, (PRange{0, 0}));
  c.SetMarkedText(nullptr, "ab", {2, 2});
  // Four committed characters and two composed ones are all masked on screen.
  EXPECT_EQ(r->displayText(), "\u2022\u2022\u2022\u2022\u2022\u2022");
  // For a password the platform sees the composition as if it were the entire text. Its offsets
  // therefore start at 0 rather than 4, and the marked range is 0 to 2; an offset of 4 would give
  // away the length of the hidden text.
  auto [t, got] = c.TextForRange({0, 10});
  EXPECT_EQ(t, "ab");
  EXPECT_EQ(got, (PRange{0, 2}));
  EXPECT_EQ(c.Selection().Range, (PRange{2, 2}));
  EXPECT_EQ(*c.MarkedRange(), (PRange{0, 2}));
  EXPECT_FALSE(c.IndexForPoint({1, 1}).second);
  // A range given by the platform never reaches the real text.
  PRange all{0, 100};
  c.ReplaceText(&all, "ab");
  EXPECT_EQ(r->String(), "abcdab");
}

TEST(WidgetTextInputTest, ReadOnlyAndConsumingCallbacksRefuseEdits) {
  {
    EditorRig r("x");
    r->readOnly = true;
    WidgetTextInput c(r.ed.get());
    c.SetMarkedText(nullptr, "a", {1, 1});
    c.ReplaceText(nullptr, "a");
    EXPECT_EQ(r->String(), "x");
    EXPECT_EQ(r->compose, "");
  }
  {
    EditorRig r("x");
    std::vector<InputEvent> seen;
    WidgetLink link;
    // Returning true consumes the event, so the editor must not apply it. The event still carries
    // what the platform sent.
    link.offer = [&](InputEvent& e) {
      seen.push_back(e);
      return true;
    };
    WidgetTextInput c(r.ed.get(), link);
    c.SetMarkedText(nullptr, "\U0001F600a", {2, 2});
    c.ReplaceText(nullptr, "b");
    EXPECT_EQ(r->String(), "x");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Kind, InputKind::kComposition);
    // The event's caret is in runes: unit 2 of the composition lies behind the emoji, which is one
    // rune.
    EXPECT_EQ(seen[0].Caret, 1);
    EXPECT_EQ(seen[1].Kind, InputKind::kText);
    EXPECT_EQ(seen[1].Text, "b");
  }
}

TEST(WidgetTextInputTest, QueuedKeysAreAppliedBeforeAnswering) {
  EditorRig r("ab");
  WidgetTextInput c(r.ed.get());
  EditEvent e;
  e.kind = editInsert;
  e.text = "c";
  r.queue(e);
  // The queued insert has to be applied before the answer is built, or the platform would be given
  // offsets into an outdated "ab".
  EXPECT_EQ(c.TextForRange({0, 9}).first, "abc");
  EXPECT_TRUE(r->queue.empty());
}

TEST(WidgetTextInputTest, PublishingMarksTheStringStale) {
  EditorRig r("ab");
  std::string value = "ab";
  r->value = &value;
  WidgetTextInput c(r.ed.get());
  c.ReplaceText(nullptr, "c");
  // The edit raises the flag but copies nothing: nativeValue and the bound string both still hold
  // "ab".
  EXPECT_TRUE(r->nativeDirty);
  EXPECT_EQ(r->nativeValue, "ab");
  EXPECT_EQ(value, "ab");  // the apply step of the next pass writes it
  EXPECT_GE(r.site->blinks, 1);
}

TEST(WidgetTextInputTest, BoundsOfACaretAndOfARangeOnOneLine) {
  EditorRig r("a\U0001F600c");
  ScriptedText st;
  st.single(r);
  r->originX = 5;
  r->originY = 2;
  r->scrollX = 3;
  WidgetLink link;
  link.size = [] { return std::pair<float, float>{100, 20}; };
  WidgetTextInput c(r.ed.get(), link);
  TextInputClient::Bounds caret = c.BoundsForRange({1, 1});
  // The caret behind one rune of width 10 is at 10, moved right by the origin 5 and left by the
  // scroll 3, which makes 12.
  EXPECT_EQ(caret.rect.X, 10 + 5 - 3);
  EXPECT_EQ(caret.rect.W, 1);
  EXPECT_EQ(caret.covered, (PRange{1, 1}));
  EXPECT_TRUE(caret.visible);
  // A range is reported by its first character: the pair counts two units.
  TextInputClient::Bounds range = c.BoundsForRange({1, 4});
  EXPECT_EQ(range.rect.X, 12);
  EXPECT_EQ(range.rect.W, 10);
  EXPECT_EQ(range.covered, (PRange{1, 3}));
  // Far right of the box is not visible.
  r->scrollX = -200;
  // The caret is now at 10 + 5 + 200 = 215, past the width of 100 that link.size reports.
  EXPECT_FALSE(c.BoundsForRange({1, 1}).visible);
}

TEST(WidgetTextInputTest, BoundsFollowTheCompositionAndIndexForPointReturnsUnits) {
  EditorRig r("ab");
  ScriptedText st;
  st.single(r);
  WidgetTextInput c(r.ed.get());
  r.select(1, 1);
  c.SetMarkedText(nullptr, "XY", {2, 2});
  // The stale single-line layout is reshaped with the composition.
  EXPECT_EQ(c.BoundsForRange({3, 3}).rect.X, 30);
  EXPECT_EQ(r->layout->Params.Text, "aXYb");
  auto [u, found] = c.IndexForPoint({31, 5});
  EXPECT_TRUE(found);
  EXPECT_EQ(u, 3);
}

TEST(WidgetTextInputTest, BoundsInATextAreaUseTheParagraphTop) {
  EditorRig r("one\ntwo\nthree", true);
  ScriptedText st;
  st.area(r);
  WidgetTextInput c(r.ed.get());
  TextInputClient::Bounds b = c.BoundsForRange({9, 9});  // "t|hree"
  EXPECT_EQ(b.rect.X, 10);
  // Unit 9 is one character into the third paragraph, which starts at 8. Two rows of height 18 lie
  // above it, hence 36.
  EXPECT_EQ(b.rect.Y, 36);
  EXPECT_EQ(b.covered, (PRange{9, 9}));
  auto [u, found] = c.IndexForPoint({21, 20});
  EXPECT_TRUE(found);
  // A y of 20 falls in the second row, 18 to 36, whose text starts at unit 4. An x of 21 is
  // nearest the boundary behind two characters, so the answer is 6.
  EXPECT_EQ(u, 6);
}

TEST(WidgetTextInputTest, AClientWhoseStateMovedOnAnswersNothing) {
  EditorRig r("ab");
  ScriptedText st;
  st.single(r);
  WidgetLink link;
  // The layout above is usable, so the empty answers below come from this refusal and not from
  // missing geometry.
  link.holds = [](const Editor&) { return false; };
  WidgetTextInput c(r.ed.get(), link);
  TextInputClient::Bounds b = c.BoundsForRange({1, 1});
  EXPECT_EQ(b.rect, Rect{});
  EXPECT_FALSE(b.visible);
  EXPECT_FALSE(c.IndexForPoint({1, 1}).second);
}

// ---- the adapter ----

struct ScriptedClient : TextInputClient {
  std::vector<std::string> calls;
  platform::TextSelection sel;
  std::optional<PRange> marked;
  Bounds bounds;
  Point asked;
  Bounds BoundsForRange(PRange) override { return bounds; }
  std::pair<int, bool> IndexForPoint(Point p) override {
    asked = p;
    return {7, true};
  }
  std::optional<PRange> MarkedRange() override { return marked; }
  void ReplaceText(const PRange*, std::string_view t) override {
    calls.push_back("replace " + std::string(t));
  }
  platform::TextSelection Selection() override { return sel; }
  void SetMarkedText(const PRange*, std::string_view t, PRange) override {
    calls.push_back("mark " + std::string(t));
  }
  std::pair<std::string, PRange> TextForRange(PRange r) override {
    calls.push_back("text " + std::to_string(r.Start) + "," + std::to_string(r.End));
    return {"t", r};
  }
  void UnmarkText() override {
    calls.push_back("unmark");
    marked.reset();
  }
};

// The defaults let the adapter resolve element 1, and a test changes one field to break one
// condition. Ids other than 1 have no element, and the two counters record the adapter's requests.
struct FakeRuntime : AdapterRuntime {
  bool closed = false, focusedWindow = true, inBuild = false;
  uint64_t focused = 1;
  std::optional<AdapterElement> el;
  int frames = 0, updates = 0;
  bool textInputClosed() override { return closed; }
  bool windowFocused() override { return focusedWindow; }
  uint64_t focusedElement() override { return focused; }
  std::optional<AdapterElement> element(uint64_t id) override { return id == 1 ? el : std::nullopt; }
  bool building() override { return inBuild; }
  void requestFrame() override { frames++; }
  void updateTextInput() override { updates++; }
};

// The element holds pointers to this rig's own client and adapter, and the adapter points to rt.
// Copying or moving a rig would leave those pointers aimed at the old one.
struct AdapterRig {
  ScriptedClient client;
  FakeRuntime rt;
  TextInputAdapter adapter{&rt, 1};
  AdapterRig() {
    AdapterElement e;
    e.client = &client;
    e.adapter = &adapter;
    e.x = 10;
    e.y = 20;
    rt.el = e;
  }
};

TEST(TextInputAdapterTest, RangesAreOrderedAndRaised) {
  AdapterRig a;
  a.client.sel = {{7, 3}, true};
  EXPECT_EQ(a.adapter.Selection().Range, (PRange{3, 7}));
  EXPECT_TRUE(a.adapter.Selection().Reversed);
  a.client.sel = {{-2, 4}, false};
  EXPECT_EQ(a.adapter.Selection().Range, (PRange{0, 4}));
  a.adapter.TextForRange({9, 2});
  EXPECT_EQ(a.client.calls.back(), "text 2,9");
  // Ordering gives {-1, 5}, then the negative end is raised to 0.
  a.client.marked = PRange{5, -1};
  EXPECT_EQ(*a.adapter.MarkedRange(), (PRange{0, 5}));
}

TEST(TextInputAdapterTest, EditsAskForAFrameAndUpdateThePlatform) {
  AdapterRig a;
  a.adapter.ReplaceText(nullptr, "x");
  EXPECT_EQ(a.rt.frames, 1);
  EXPECT_EQ(a.rt.updates, 1);
  a.rt.inBuild = true;
  a.adapter.SetMarkedText(nullptr, "y", {});
  // During a build the edit asks for no further frame, but the platform is still told to update,
  // so updates goes on to 2.
  EXPECT_EQ(a.rt.frames, 1);
  EXPECT_EQ(a.rt.updates, 2);
  EXPECT_EQ(a.client.calls, (std::vector<std::string>{"replace x", "mark y"}));
}

TEST(TextInputAdapterTest, UnresolvedClientsAnswerZeros) {
  struct Case {
    const char* name;
    void (*spoil)(AdapterRig&);
  };
  // Each entry breaks a single condition for reaching the client, so a failure printed with its
  // name points to the check concerned.
  Case cases[] = {
      {"unfocused element", [](AdapterRig& a) { a.rt.focused = 2; }},
      {"window not focused", [](AdapterRig& a) { a.rt.focusedWindow = false; }},
      {"disabled", [](AdapterRig& a) { a.rt.el->disabled = true; }},
      {"replaced adapter", [](AdapterRig& a) { a.rt.el->adapter = nullptr; }},
      {"element gone", [](AdapterRig& a) { a.rt.el.reset(); }},
      {"closing", [](AdapterRig& a) { a.rt.closed = true; }},
  };
  for (const Case& k : cases) {
    AdapterRig a;
    // The preset answers are non-zero on purpose: the zeros expected below cannot have come from
    // the client.
    a.client.sel = {{1, 2}, true};
    a.client.marked = PRange{1, 2};
    a.client.bounds.rect = {1, 1, 4, 8};
    k.spoil(a);
    a.adapter.ReplaceText(nullptr, "x");
    a.adapter.SetMarkedText(nullptr, "x", {});
    a.adapter.UnmarkText();
    EXPECT_TRUE(a.client.calls.empty()) << k.name;
    EXPECT_EQ(a.rt.frames, 0) << k.name;
    EXPECT_EQ(a.adapter.TextForRange({0, 5}), (std::pair<std::string, PRange>{}));
    EXPECT_EQ(a.adapter.Selection().Range, (PRange{})) << k.name;
    EXPECT_FALSE(a.adapter.Selection().Reversed) << k.name;
    EXPECT_FALSE(a.adapter.MarkedRange().has_value()) << k.name;
    EXPECT_EQ(a.adapter.BoundsForRange({0, 1}).Rect, platform::RectF{}) << k.name;
    EXPECT_FALSE(a.adapter.BoundsForRange({0, 1}).OK) << k.name;
    EXPECT_EQ(a.adapter.IndexForPoint(12, 22), (std::pair<int, bool>{0, false})) << k.name;
  }
}

TEST(TextInputAdapterTest, BoundsAndPointsMapThroughPositionAndTransform) {
  AdapterRig a;
  a.client.bounds.rect = {1, 1, 4, 8};
  a.client.bounds.visible = true;
  a.client.bounds.covered = {2, 3};
  platform::TextInputClient::Bounds b = a.adapter.BoundsForRange({2, 3});
  // The element's position (10, 20) is added to the client's local (1, 1); the size is unchanged.
  // Points go the other way, so (15, 25) reaches the client as (5, 5).
  EXPECT_EQ(b.Rect, (platform::RectF{11, 21, 4, 8}));
  EXPECT_EQ(b.Covered, (PRange{2, 3}));
  EXPECT_TRUE(b.OK);
  EXPECT_EQ(a.adapter.IndexForPoint(15, 25), (std::pair<int, bool>{7, true}));
  EXPECT_EQ(a.client.asked, (Point{5, 5}));

  a.rt.el->world = scene::Scaling(2, 2);
  // The transform applies after the position: (1 + 10) * 2 = 22 and (1 + 20) * 2 = 42, with the
  // size doubled too.
  EXPECT_EQ(a.adapter.BoundsForRange({2, 3}).Rect, (platform::RectF{22, 42, 8, 16}));
  a.adapter.IndexForPoint(30, 50);
  // The way back undoes the scale first and then the position: 30 / 2 - 10 = 5 and 50 / 2 - 20 =
  // 5.
  EXPECT_EQ(a.client.asked, (Point{5, 5}));

  // A scale of zero cannot be inverted, so no local point exists and the client's preset {7, true}
  // must not come through.
  a.rt.el->world = scene::Scaling(0, 0);
  EXPECT_EQ(a.adapter.IndexForPoint(30, 50), (std::pair<int, bool>{0, false}));
}

TEST(TextInputAdapterTest, ReleaseCommitsARunningComposition) {
  AdapterRig a;
  a.adapter.release();
  // With nothing marked, release has no composition to commit and leaves the client alone.
  EXPECT_TRUE(a.client.calls.empty());
  a.client.marked = PRange{0, 2};
  a.adapter.release();
  EXPECT_EQ(a.client.calls, (std::vector<std::string>{"unmark"}));
  // Once the element holds another adapter, the old one reaches nothing.
  a.client.marked = PRange{0, 2};
  a.rt.el->adapter = nullptr;
  a.adapter.release();
  // The marked range was set again above, since unmarking clears it. A count still at 1 thus shows
  // that the adapter was refused, not that there was nothing to commit.
  EXPECT_EQ(a.client.calls.size(), 1u);
}

TEST(TextInputAdapterTest, TheEngineClientThroughTheAdapter) {
  EditorRig r("ab");
  ScriptedText st;
  st.single(r);
  WidgetTextInput w(r.ed.get());
  FakeRuntime rt;
  TextInputAdapter adapter(&rt, 1);
  AdapterElement e;
  e.client = &w;
  e.adapter = &adapter;
  rt.el = e;
  adapter.SetMarkedText(nullptr, "cd", {2, 2});
  adapter.ReplaceText(nullptr, "cd");
  EXPECT_EQ(r->String(), "abcd");
  EXPECT_EQ(r->undo.size(), 1u);
  // The adapter serves element 1. With the focus on 9 its next edit is dropped before the engine's
  // client sees it.
  rt.focused = 9;
  adapter.ReplaceText(nullptr, "zz");
  EXPECT_EQ(r->String(), "abcd");
}

}  // namespace
}  // namespace navo::ui
