// The view's key handling, breadcrumbs, scope jumps and the change gutter through the Document handle, on
// real files and real git repositories.
#include <gtest/gtest.h>

#include "key_events.h"
#include "opened_doc.h"
#include "oskel/editor/document.h"
#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/wait.h"

namespace oskel::editor {
namespace {

using doctest::Opened;
using navo::ui::InputEvent;
using navo::ui::InputKind;
using navo::ui::Key;
using M = navo::ui::Modifiers;

using testing::keyDown;

TEST(DocKeys, KeysQueueLineOperationsRunOnTheNextBuild) {
  struct Case {
    const char* name;
    const char* file;
    InputEvent ev;
    std::string before, after;
    size_t steps;  // undo steps the key adds
  } cases[] = {
      {"Tab inserts up to the next stop", "a.py", keyDown(Key::kTab), "x|\n", "x   |\n", 1},
      {"Shift+Tab outdents", "a.py", keyDown(Key::kTab, M::kShift), "    |y\n", "|y\n", 1},
      {"Enter keeps the indentation", "a.py", keyDown(Key::kEnter), "    y|\n", "    y\n    |\n", 1},
      {"Enter opens a block", "a.c", keyDown(Key::kEnter), "f() {|}\n", "f() {\n    |\n}\n", 1},
      {"Ctrl+/ comments", "a.py", keyDown(Key::kSlash, M::kCtrl), "|x = 1\n", "# |x = 1\n", 1},
      {"Alt+Down moves", "a.txt", keyDown(Key::kDown, M::kAlt), "o|ne\ntwo\n", "two\no|ne\n", 1},
      {"Alt+Up moves", "a.txt", keyDown(Key::kUp, M::kAlt), "one\nt|wo\n", "t|wo\none\n", 1},
      {"Alt+Shift+Down copies", "a.txt", keyDown(Key::kDown, M::kAlt | M::kShift), "o|ne\n", "one\no|ne\n",
       1},
      {"Alt+Shift+Up copies", "a.txt", keyDown(Key::kUp, M::kAlt | M::kShift), "o|ne\n", "o|ne\none\n", 1},
      {"Home goes to the first non-blank", "a.txt", keyDown(Key::kHome), "  ab|c\n", "  |abc\n", 0},
      {"Home again goes to the line start", "a.txt", keyDown(Key::kHome), "  |abc\n", "|  abc\n", 0},
      {"Shift+Home extends", "a.txt", keyDown(Key::kHome, M::kShift), "  ab|c\n", "  |ab^c\n", 0},
  };
  for (const auto& c : cases) {
    const auto before = testing::parseMarked(c.before);
    Opened o(c.file, before.text);
    ASSERT_TRUE(o.doc);
    o.select(c.before);
    const size_t steps = o.steps();
    EXPECT_TRUE(o.doc->HandleInput(c.ev)) << c.name;
    // Queued, not yet run.
    EXPECT_EQ(o.doc->Text(), before.text) << c.name;
    EXPECT_EQ(o.doc->view().cmds.size(), 1u) << c.name;
    o.doc->RunQueued();
    EXPECT_TRUE(o.doc->view().cmds.empty()) << c.name;
    EXPECT_EQ(testing::renderMarked(o.doc->Text(), o.doc->view().sel), c.after) << c.name;
    EXPECT_EQ(o.steps(), steps + c.steps) << c.name;
    if (c.steps > 0) {
      // Ctrl+Z undoes the key's edit in one step.
      EXPECT_TRUE(o.doc->HandleInput(keyDown(Key::kZ, M::kCtrl))) << c.name;
      o.doc->RunQueued();
      EXPECT_EQ(testing::renderMarked(o.doc->Text(), o.doc->view().sel), c.before) << c.name;
      // Ctrl+Y and Ctrl+Shift+Z redo.
      EXPECT_TRUE(o.doc->HandleInput(keyDown(Key::kY, M::kCtrl))) << c.name;
      o.doc->RunQueued();
      EXPECT_EQ(testing::renderMarked(o.doc->Text(), o.doc->view().sel), c.after) << c.name;
      EXPECT_TRUE(o.doc->key(keyDown(Key::kZ, M::kCtrl)));
      EXPECT_TRUE(o.doc->key(keyDown(Key::kZ, M::kCtrl | M::kShift)));
      o.doc->RunQueued();
      EXPECT_EQ(o.doc->Text(), testing::parseMarked(c.after).text) << c.name;
    }
  }
}

TEST(DocKeys, WhatTheHookConsumes) {
  Opened o("a.txt", "one\ntwo\n");
  ASSERT_TRUE(o.doc);
  // Not the editor's keys: left to the text area.
  EXPECT_FALSE(o.doc->HandleInput(keyDown(Key::kUp, M::kCtrl | M::kAlt)));
  InputEvent up = keyDown(Key::kTab);
  up.Kind = InputKind::kKeyUp;
  EXPECT_FALSE(o.doc->HandleInput(up));
  EXPECT_TRUE(o.doc->view().cmds.empty());
  // The caller's route is asked first and may take any key.
  std::vector<Key> routed;
  o.doc->SetKeyRouting(
      [&](Document&, const InputEvent& ev) {
        routed.push_back(ev.Key);
        return ev.Key == Key::kTab;
      },
      nullptr);
  EXPECT_TRUE(o.doc->HandleInput(keyDown(Key::kTab)));
  EXPECT_TRUE(o.doc->view().cmds.empty());
  EXPECT_TRUE(o.doc->HandleInput(keyDown(Key::kEnter)));
  EXPECT_EQ(o.doc->view().cmds.size(), 1u);
  EXPECT_EQ(routed, (std::vector<Key>{Key::kTab, Key::kEnter}));
  o.doc->view().cmds.clear();
  // While the caller blocks keys, typed text is refused; the next build takes the focus asked for.
  bool blocked = true;
  o.doc->SetKeyRouting(nullptr, [&] { return blocked; });
  InputEvent typed;
  typed.Kind = InputKind::kText;
  typed.Text = "q";
  EXPECT_TRUE(o.doc->HandleInput(typed));
  blocked = false;
  EXPECT_FALSE(o.doc->HandleInput(typed));
  o.doc->Focus();
  EXPECT_FALSE(o.doc->Focused());
  o.doc->RunQueued();
  EXPECT_TRUE(o.doc->Focused());
  EXPECT_FALSE(o.doc->view().focusNext);
  // A read-only document swallows typing and edit commands except copy and select-all.
  o.doc->SetReadOnly(true);
  EXPECT_TRUE(o.doc->HandleInput(keyDown(Key::kEnter)));
  InputEvent text;
  text.Kind = InputKind::kText;
  text.Text = "x";
  EXPECT_TRUE(o.doc->HandleInput(text));
  struct {
    const char* cmd;
    bool consumed;
  } cmds[] = {{"copy", false}, {"selectAll", false}, {"paste", true}, {"cut", true}};
  for (const auto& c : cmds) {
    InputEvent ev;
    ev.Kind = InputKind::kEditCommand;
    ev.Text = c.cmd;
    EXPECT_EQ(o.doc->HandleInput(ev), c.consumed) << c.cmd;
  }
  EXPECT_TRUE(o.doc->view().cmds.empty());
  o.doc->RunQueued();
  EXPECT_EQ(o.doc->Text(), "one\ntwo\n");
}

TEST(DocKeys, InputInAnotherViewTakesTheTypingRole) {
  Opened o("a.txt", "abc\n");
  ASSERT_TRUE(o.doc);
  DocumentPtr other = o.doc->Fork();
  EXPECT_EQ(o.doc->core().typist, &o.doc->view());
  InputEvent press;
  press.Kind = InputKind::kPointerDown;
  press.Y = 100;
  o.doc->view().revealFrame = 7;
  other->view().revealFrame = 7;
  EXPECT_FALSE(other->HandleInput(press));
  EXPECT_EQ(o.doc->core().typist, &other->view());
  EXPECT_EQ(other->view().revealFrame, 0u);
  EXPECT_EQ(o.doc->view().revealFrame, 7u);
}

TEST(DocScopes, BreadcrumbsAndJumps) {
  const std::string text =
      "int main() {\n"
      "  if (x) {\n"
      "    y();\n"
      "  } else {\n"
      "    z();\n"
      "  }\n"
      "}\n";
  Opened o("a.c", text);
  ASSERT_TRUE(o.doc);
  o.select("int main() {\n  if (x) {\n    y();\n  } else {\n    z|();\n  }\n}\n");
  std::vector<ScopeCrumb> crumbs = o.doc->ScopeBreadcrumbs();
  ASSERT_EQ(crumbs.size(), 2u);
  EXPECT_EQ(crumbs[0].Label, "int main()");
  EXPECT_EQ(crumbs[0].line, 0);
  EXPECT_EQ(crumbs[1].Label, "} else");
  EXPECT_EQ(crumbs[1].line, 3);
  // A jump is queued, focuses the view and runs on the next build: the caret at the line's first
  // non-blank, the line just below the sticky rows it will have (one scope: one row of 20 pixels).
  o.doc->view().scrollY = 500;
  EXPECT_TRUE(o.doc->JumpToScope(crumbs[1]));
  EXPECT_TRUE(o.doc->view().focusNext);
  EXPECT_EQ(o.doc->view().sel.caret, 49);
  o.doc->RunQueued();
  EXPECT_EQ(o.doc->view().sel, (Sel{35, 35}));
  EXPECT_FLOAT_EQ(o.doc->view().scrollY, 3 * 20.0f - 1 * 20.0f);
  // Another document's crumb, and a crumb from before an edit, are refused.
  Opened other("b.c", text);
  o.select("int main() {\n  if (x) {\n    y();\n  } else {\n    z|();\n  }\n}\n");
  EXPECT_FALSE(other.doc->JumpToScope(crumbs[0]));
  o.doc->InsertText(" ");
  EXPECT_FALSE(o.doc->JumpToScope(crumbs[0]));
  EXPECT_TRUE(o.doc->view().cmds.empty());
  // A fork shares the document, so its crumbs are valid in the other view.
  DocumentPtr fork = o.doc->Fork();
  std::vector<ScopeCrumb> now = fork->ScopeBreadcrumbs();
  ASSERT_FALSE(now.empty());
  EXPECT_TRUE(o.doc->JumpToScope(now[0]));
  // Prose has no scopes.
  Opened md("a.md", "# Title\n  indented\n");
  md.select("# Title\n  inde|nted\n");
  EXPECT_TRUE(md.doc->ScopeBreadcrumbs().empty());
}

TEST(DocScopes, PressOnAStickyRowJumpsToItsLine) {
  Opened o("a.c", "int main() {\n  a();\n  b();\n}\n");
  ASSERT_TRUE(o.doc);
  o.doc->view().sticky = {0};
  InputEvent press;
  press.Kind = InputKind::kPointerDown;
  press.Button = 0;
  press.Y = 5;
  EXPECT_TRUE(o.doc->HandleInput(press));
  o.doc->RunQueued();
  EXPECT_EQ(o.doc->view().sel, (Sel{0, 0}));
  // Below the rows the press is the text area's.
  press.Y = 25;
  EXPECT_FALSE(o.doc->HandleInput(press));
  EXPECT_TRUE(o.doc->view().cmds.empty());
}

// Refreshes the document's marks until they belong to its current text.
bool marksCurrent(Document& d, support::PostQueue& q) {
  return support::WaitFor([&] {
    q.Drain();
    d.RefreshChanges(q.post());
    return d.Changes().version == d.Version() && !d.Changes().hunks.empty();
  });
}

TEST(DocChanges, StepPeekAndRevertAgainstHead) {
  support::GitRepo repo;
  repo.Init();
  repo.Write("a.txt", "one\ntwo\nthree\nfour\nfive\nsix\n");
  repo.CommitAll("first");
  repo.Write("a.txt", "one\nTWO\nthree\nfour\nfive\nsix\nseven\n");
  const std::string root = support::RealPath(repo.Dir());
  auto r = Open(root, root + "/a.txt", nullptr);
  ASSERT_TRUE(r);
  Document& d = **r;
  support::PostQueue q;
  ASSERT_TRUE(marksCurrent(d, q));
  EXPECT_EQ(support::RealPath(d.ChangeRepository()), root);
  const std::vector<Hunk> hunks = d.Changes().hunks;
  ASSERT_EQ(hunks.size(), 2u);
  EXPECT_EQ(hunks[0], (Hunk{1, 1, 1, 1}));
  EXPECT_EQ(hunks[1], (Hunk{6, 0, 6, 1}));
  // Stepping wraps around and focuses the view.
  d.view().focusNext = false;
  EXPECT_TRUE(d.StepChange(1));
  EXPECT_EQ(d.view().pending, (Sel{4, 4}));
  EXPECT_TRUE(d.view().focusNext);
  d.RunQueued();
  EXPECT_EQ(d.CaretChange(), hunks[0]);
  EXPECT_TRUE(d.StepChange(1));
  d.RunQueued();
  EXPECT_EQ(d.CaretChange(), hunks[1]);
  EXPECT_TRUE(d.StepChange(1));
  d.RunQueued();
  EXPECT_EQ(d.view().sel, (Sel{4, 4}));
  // The peek toggles, follows a step, and Escape closes it.
  EXPECT_TRUE(d.PeekChange());
  EXPECT_EQ(d.PeekedChange(), 1);
  EXPECT_TRUE(d.StepChange(-1));
  EXPECT_EQ(d.PeekedChange(), 6);
  d.RunQueued();
  EXPECT_TRUE(d.PeekChange());
  EXPECT_FALSE(d.PeekedChange());
  EXPECT_TRUE(d.peekLine(1));
  EXPECT_TRUE(d.HandleInput(keyDown(Key::kEscape)));
  EXPECT_FALSE(d.PeekedChange());
  // Reverting the changed line puts HEAD's line back as one undo step, caret at its start.
  const size_t steps = d.core().hist.undo.size();
  EXPECT_TRUE(d.RevertChange(hunks[0]));
  EXPECT_EQ(d.Text(), "one\ntwo\nthree\nfour\nfive\nsix\nseven\n");
  EXPECT_EQ(d.view().sel, (Sel{4, 4}));
  EXPECT_EQ(d.core().hist.undo.size(), steps + 1);
  // The marks now belong to an older text: nothing is current and a stale hunk is refused.
  EXPECT_TRUE(d.Changes().hunks.empty());
  EXPECT_FALSE(d.RevertChange(hunks[1]));
  EXPECT_FALSE(d.StepChange(1));
  // After a refresh the addition at the end is reverted with the line break before it.
  ASSERT_TRUE(marksCurrent(d, q));
  ASSERT_EQ(d.Changes().hunks.size(), 1u);
  d.SetReadOnly(true);
  EXPECT_FALSE(d.RevertChange(d.Changes().hunks[0]));
  d.SetReadOnly(false);
  EXPECT_TRUE(d.RevertChange(d.Changes().hunks[0]));
  EXPECT_EQ(d.Text(), "one\ntwo\nthree\nfour\nfive\nsix\n");
  EXPECT_TRUE(d.Undo());
  EXPECT_EQ(d.Text(), "one\ntwo\nthree\nfour\nfive\nsix\nseven\n");
  d.Close();
}

}  // namespace
}  // namespace oskel::editor
