// Input routing of the editor view through the toolkit's text area: the built-in keys, keys that
// pass to the text area, a read-only document, Escape with an open change peek, Vim, and clicks
// on the sticky rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "view_window.h"

namespace oskel::editor::viewtest {
namespace {

using ui::Key;
using M = ui::Modifiers;

struct Fixture {
  support::TempDir dir;
  DocumentPtr d;
  explicit Fixture(const std::string& text, const std::string& name = "t.txt") {
    const std::string root = support::RealPath(dir.Path());
    auto r = Open(root, support::RealPath(dir.Write(name, text)), nullptr);
    EXPECT_TRUE(r);
    if (r) d = *r;
    d->Configure(monoPrefs(), theme::For("", true));
  }
};

TEST(ViewInput, BuiltInKeysEditThroughTheWindow) {
  Fixture f("alpha\nbeta\n");
  ViewWindow w(f.d);
  w.frames(2);
  w.focus();
  ASSERT_TRUE(f.d->Focused());
  // Tab indents at the caret (line start): one step of the document's indentation.
  w.key(Key::kTab);
  w.frame();
  const std::string indented = f.d->Text();
  EXPECT_NE(indented, "alpha\nbeta\n");
  EXPECT_EQ(indented.substr(indented.find_first_not_of(" \t")), "alpha\nbeta\n");
  // Alt+Down moves the caret's line below the next one.
  w.key(Key::kDown, M::kAlt);
  w.frame();
  EXPECT_EQ(f.d->Text(), "beta\n" + indented.substr(0, indented.find('\n') + 1));
  // Ctrl+Z undoes the move, then the indentation.
  w.key(Key::kZ, M::kCtrl);
  w.frame();
  EXPECT_EQ(f.d->Text(), indented);
  w.key(Key::kZ, M::kCtrl);
  w.frame();
  EXPECT_EQ(f.d->Text(), "alpha\nbeta\n");
  // Keys outside the table reach the text area's own editing: Shift+Enter breaks the line.
  w.key(Key::kEnter, M::kShift);
  EXPECT_EQ(f.d->Text(), "\nalpha\nbeta\n");
}

TEST(ViewInput, KeysOutsideTheTableAreNotTheViews) {
  Fixture f("abc\n");
  struct Case {
    Key key;
    M mods;
    bool consumed;
  } cases[] = {
      {Key::kTab, M::kNone, true},
      {Key::kTab, M::kShift, true},
      {Key::kEnter, M::kNone, true},
      {Key::kEnter, M::kShift, false},
      {Key::kTab, M::kCtrl, false},
      {Key::kHome, M::kAlt, false},
      {Key::kHome, M::kNone, true},
      {Key::kY, M::kCtrl, true},
      {Key::kY, M::kCtrl | M::kShift, false},
      {Key::kZ, M::kCtrl | M::kShift, true},
      {Key::kSlash, M::kCtrl, true},
      {Key::kUp, M::kAlt | M::kShift, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.key));
    ui::InputEvent ev;
    ev.Kind = ui::InputKind::kKeyDown;
    ev.Key = k.key;
    ev.Mods = k.mods;
    f.d->view().cmds.clear();
    EXPECT_EQ(f.d->HandleInput(ev), k.consumed);
    EXPECT_EQ(f.d->view().cmds.size(), k.consumed ? 1u : 0u);
  }
}

TEST(ViewInput, ReadOnlyDropsTypingButCopiesAndSelects) {
  Fixture f("keep me\n");
  f.d->SetReadOnly(true);
  ViewWindow w(f.d);
  w.frames(2);
  w.focus();
  w.type("x");
  w.key(Key::kTab);
  w.key(Key::kBackspace);
  w.command("paste");
  w.command("cut");
  EXPECT_EQ(f.d->Text(), "keep me\n");
  w.command("selectAll");
  w.frame();
  EXPECT_EQ(f.d->view().sel, (Sel{0, 8}));
  // The same table head-less: key, text and composition are consumed, edit commands other than
  // copy and select-all too, the rest passes.
  struct Case {
    ui::InputKind kind;
    const char* text;
    bool consumed;
  } cases[] = {
      {ui::InputKind::kKeyDown, "", true},
      {ui::InputKind::kText, "a", true},
      {ui::InputKind::kComposition, "a", true},
      {ui::InputKind::kEditCommand, "copy", false},
      {ui::InputKind::kEditCommand, "selectAll", false},
      {ui::InputKind::kEditCommand, "paste", true},
      {ui::InputKind::kKeyUp, "", false},
      {ui::InputKind::kScroll, "", false},
  };
  for (const Case& k : cases) {
    ui::InputEvent ev;
    ev.Kind = k.kind;
    ev.Key = Key::kA;
    ev.Text = k.text;
    EXPECT_EQ(f.d->HandleInput(ev), k.consumed) << static_cast<int>(k.kind) << " " << k.text;
  }
}

TEST(ViewInput, VimDeletesALineAndUndoes) {
  Fixture f("one\ntwo\nthree\n");
  f.d->SetVim(true);
  ViewWindow w(f.d);
  w.frames(2);
  w.focus();
  w.key(Key::kJ);
  w.key(Key::kD);
  w.key(Key::kD);
  w.frame();
  EXPECT_EQ(f.d->Text(), "one\nthree\n");
  w.key(Key::kU);
  w.frame();
  EXPECT_EQ(f.d->Text(), "one\ntwo\nthree\n");
  // SetVim twice changes nothing the second time; off in INSERT ends INSERT first.
  w.key(Key::kI);
  EXPECT_EQ(f.d->VimLabel(), "-- INSERT --");
  f.d->SetVim(false);
  EXPECT_EQ(f.d->VimLabel(), "");
  EXPECT_EQ(f.d->view().vimEngine.vim.mode, VimMode::Normal);
}

TEST(ViewInput, EscapeClosesThePeekAndReachesVim) {
  Fixture f("abc\n");
  f.d->SetVim(true);
  ViewWindow w(f.d);
  w.frames(2);
  w.focus();
  w.key(Key::kI);
  ASSERT_EQ(f.d->VimLabel(), "-- INSERT --");
  // The routing itself (a frame would close a peek whose hunk does not exist).
  ui::InputEvent esc;
  esc.Kind = ui::InputKind::kKeyDown;
  esc.Key = Key::kEscape;
  f.d->view().gutter.peekChange = 0;
  EXPECT_TRUE(f.d->HandleInput(esc));
  EXPECT_FALSE(f.d->PeekedChange());
  w.frame();
  EXPECT_EQ(f.d->VimLabel(), "-- NORMAL --");
  // With modifiers it is not the peek's Escape.
  f.d->view().gutter.peekChange = 0;
  esc.Mods = M::kShift;
  f.d->HandleInput(esc);
  EXPECT_EQ(f.d->PeekedChange(), 0);
  // A key route that takes Escape first leaves the peek open.
  esc.Mods = M::kNone;
  f.d->SetKeyRouting([](Document&, const ui::InputEvent& ev) { return ev.Key == Key::kEscape; }, nullptr);
  EXPECT_TRUE(f.d->HandleInput(esc));
  EXPECT_EQ(f.d->PeekedChange(), 0);
}

TEST(ViewInput, StickyRowClicksJumpAlsoReadOnly) {
  std::string c = "int main(void) {\n  if (x) {\n";
  for (int i = 0; i < 200; ++i) c += "    call(" + std::to_string(i) + ");\n";
  c += "  }\n}\n";
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly);
    Fixture f(c, "s.c");
    f.d->SetReadOnly(readOnly);
    ViewWindow w(f.d, 800, 400);
    w.frames(2);
    f.d->view().scrollY = 400;
    f.d->view().vscroll.Y = 400;
    w.frames(2);
    ASSERT_EQ(f.d->view().sticky.size(), 2u);
    // A press on the second sticky row ("  if (x) {") jumps to its first non-blank.
    const ui::Node* area = w.area();
    w.h.click(area->x + 200, area->y + 20 + 10);
    w.frames(2);
    EXPECT_EQ(f.d->view().sel, (Sel{19, 19}));
    EXPECT_EQ(f.d->Text(), c);
  }
}

TEST(ViewInput, InputAfterTheHandleIsGoneReachesNothing) {
  Fixture f("keep\n");
  std::weak_ptr<Document> weak = f.d;
  auto buffer = f.d->Buffer();
  ViewWindow w(f.d);
  w.frames(2);
  w.focus();
  f.d.reset();
  w.doc.reset();
  ASSERT_TRUE(weak.expired());
  // The text area of the last frame still holds the focus and its handlers.
  navo::platform::SurfaceEvent ev;
  ev.Kind = navo::platform::SurfaceEventKind::KeyDown;
  ev.Key = static_cast<navo::platform::Key>(Key::kTab);
  EXPECT_TRUE(w.h.send(ev));  // taken and dropped: no command queued on a view that is gone
  EXPECT_EQ(buffer->Snapshot().String(), "keep\n");
}

}  // namespace
}  // namespace oskel::editor::viewtest
