// The Vim emulation through the Document handle on real files: keys through the view's input hook, the
// queued commands run on the view's next pass, edits and undo through the document's history.
#include <gtest/gtest.h>

#include "key_events.h"
#include "opened_doc.h"
#include "oskel/editor/document.h"
#include "vim_fixture.h"

namespace oskel::editor {
namespace {

using doctest::Opened;
using navo::ui::InputEvent;
using navo::ui::InputKind;

// A document with Vim on, driven the way the view is: each key press goes through the input hook; a key
// nobody took types its character into the text area while in INSERT mode; then the view's next pass.
struct VimDoc {
  Opened o;
  std::string clip;

  VimDoc(const std::string& file, const std::string& marked) : o(file, testing::parseMarked(marked).text) {
    o.doc->core().observe();
    o.select(marked);
    o.doc->SetVimClipboard({[this] { return clip; }, [this](const std::string& t) { clip = t; }});
    o.doc->SetViewportHeight(30 * 20);
    o.doc->SetVim(true);
    o.doc->RunQueued();
  }
  Document& doc() { return *o.doc; }

  void type(const std::string& text) {
    EditorView& v = doc().view();
    const int64_t lo = v.sel.lo(), hi = v.sel.hi();
    int64_t from = lo;
    if (text == "\b") {
      if (lo == hi && lo == 0) return;
      from = lo == hi ? lo - 1 : lo;
      doc().Buffer()->Replace(from, hi, "");
    } else {
      doc().Buffer()->Replace(lo, hi, text);
    }
    const int64_t after = text == "\b" ? from : lo + static_cast<int64_t>(base::RuneCount(text));
    // The next pass observes the change with the selection from before it, then adopts the caret.
    doc().core().observe();
    v.sel = Sel{after, after};
    v.pending.reset();
  }
  void press(const VimKeyEvent& e, char typed) {
    const bool took = doc().HandleInput(testing::keyDown(e.key, e.mods));
    if (!took && doc().VimLabel() == "-- INSERT --") {
      if (e.key == navo::ui::Key::kBackspace) {
        type("\b");
      } else if (typed != 0 && e.mods != navo::ui::Modifiers::kCtrl) {
        InputEvent text;
        text.Kind = InputKind::kText;
        text.Text = std::string(1, typed);
        if (!doc().HandleInput(text)) type(text.Text);
      }
    }
    doc().RunQueued();
  }
  void keys(std::string_view ks) {
    for (size_t i = 0; i < ks.size(); ++i) {
      if (ks[i] == '<') {
        const size_t close = ks.find('>', i + 1);
        if (close != std::string_view::npos && close > i + 1) {
          press(vimtest::namedKey(ks.substr(i + 1, close - i - 1)), 0);
          i = close;
          continue;
        }
      }
      press(vimtest::charKey(ks[i]), ks[i]);
    }
  }
  size_t steps() { return doc().core().hist.undo.size(); }
};

TEST(DocVim, CommandsEditTheDocumentAsOneUndoStepEach) {
  struct Case {
    const char* name;
    const char* file;
    std::string before, keys, after;
  } cases[] = {
      {"dd", "a.txt", "one\n|two\nthree\n", "dd", "one\nthree\n"},
      {"x", "a.txt", "|abc\n", "x", "bc\n"},
      {"ciw", "a.txt", "foo |bar baz\n", "ciwqux<Esc>", "foo qux baz\n"},
      {"insert typing", "a.txt", "|end\n", "ihello there <Esc>", "hello there end\n"},
      {"indent through the line operations", "a.txt", "a\n|b\n", ">>", "a\n    b\n"},
      {"outdent", "a.txt", "a\n    |b\n", "<<", "a\nb\n"},
      {"comment with the language's prefix", "a.py", "|x = 1\n", "gcc", "# x = 1\n"},
      {"open a line below keeps the indentation", "a.txt", "  |ab\ncd\n", "oline<Esc>", "  ab\n  line\ncd\n"},
      {"open a line above", "a.txt", "ab\n  |cd\n", "Oline<Esc>", "ab\n  line\n  cd\n"},
      {"yank and paste a line", "a.txt", "|one\ntwo\n", "yyp", "one\none\ntwo\n"},
      {"change to the line end", "a.txt", "ab|cd\n", "CXY<Esc>", "abXY\n"},
      {"visual delete", "a.txt", "|abcdef\n", "vlld", "def\n"},
  };
  for (const auto& c : cases) {
    VimDoc v(c.file, c.before);
    const std::string before = v.doc().Text();
    const size_t steps = v.steps();
    v.keys(c.keys);
    EXPECT_EQ(v.doc().Text(), c.after) << c.name;
    EXPECT_EQ(v.doc().VimLabel(), "-- NORMAL --") << c.name;
    EXPECT_EQ(v.steps(), steps + 1) << c.name;
    v.keys("u");
    EXPECT_EQ(v.doc().Text(), before) << c.name;
    EXPECT_FALSE(v.doc().Dirty()) << c.name;
    v.keys("<C-r>");
    EXPECT_EQ(v.doc().Text(), c.after) << c.name;
  }
}

TEST(DocVim, ChangeWordRepeatedThenUndoneInOneStep) {
  VimDoc v("a.txt", "foo |bar baz\n");
  v.keys("ciwqux<Esc>");
  EXPECT_EQ(v.doc().Text(), "foo qux baz\n");
  EXPECT_EQ(v.doc().view().sel.caret, 6);
  v.keys("w.");
  EXPECT_EQ(v.doc().Text(), "foo qux qux\n");
  EXPECT_EQ(v.steps(), 2u);
  v.keys("u");
  EXPECT_EQ(v.doc().Text(), "foo qux baz\n");
  v.keys("u");
  EXPECT_EQ(v.doc().Text(), "foo bar baz\n");
  v.keys("uu");
  EXPECT_EQ(v.doc().Text(), "foo bar baz\n");
}

TEST(DocVim, SwitchLabelAndControlKeys) {
  VimDoc v("a.txt", "ab|c\n");
  EXPECT_TRUE(v.doc().VimEnabled());
  EXPECT_TRUE(v.doc().VimOwnsControlKeys());
  // Turning Vim on settled the caret on a character; "d" waits for its motion.
  v.keys("d");
  EXPECT_EQ(v.doc().VimLabel(), "-- NORMAL --  d");
  v.keys("<Esc>i");
  EXPECT_EQ(v.doc().VimLabel(), "-- INSERT --");
  EXPECT_FALSE(v.doc().VimOwnsControlKeys());
  v.keys("xy");
  // Off while inserting ends INSERT mode as Escape would: the typing is one step and the group closes.
  v.doc().SetVim(false);
  v.doc().RunQueued();
  EXPECT_EQ(v.doc().VimLabel(), "");
  EXPECT_FALSE(v.doc().VimOwnsControlKeys());
  EXPECT_EQ(v.doc().core().hist.group, kGroupNone);
  EXPECT_EQ(v.doc().Text(), "abxyc\n");
  // Keys are the editor's own again: Tab queues an indent instead of a Vim key.
  EXPECT_TRUE(v.doc().HandleInput(InputEvent{InputKind::kKeyDown, navo::ui::Key::kTab}));
  EXPECT_TRUE(v.doc().Undo());
  EXPECT_EQ(v.doc().Text(), "abc\n");
  // Outside INSERT mode typed text never reaches the buffer.
  v.doc().SetVim(true);
  v.doc().view().cmds.clear();
  InputEvent text;
  text.Kind = InputKind::kText;
  text.Text = "z";
  EXPECT_TRUE(v.doc().HandleInput(text));
  const struct {
    const char* cmd;
    bool consumed;
  } cmds[] = {{"paste", true}, {"cut", true}, {"copy", false}, {"selectAll", false}};
  for (const auto& c : cmds) {
    InputEvent ev;
    ev.Kind = InputKind::kEditCommand;
    ev.Text = c.cmd;
    EXPECT_EQ(v.doc().HandleInput(ev), c.consumed) << c.cmd;
  }
  // A fork shows the same document with Vim on.
  DocumentPtr fork = v.doc().Fork();
  EXPECT_TRUE(fork->VimEnabled());
  EXPECT_EQ(fork->VimLabel(), "-- NORMAL --");
}

TEST(DocVim, StatusUsesTheVisualCursor) {
  VimDoc v("a.txt", "|abcdef\nxy\n");
  v.keys("vll");
  EXPECT_EQ(v.doc().VimLabel(), "-- VISUAL --");
  const DocumentStatus st = v.doc().StatusDetails();
  // The Vim cursor (on "c"), not the end of the shown selection (after "c").
  EXPECT_EQ(st.Position, "Ln 1, Col 3 (3 selected)");
  v.keys("<Esc>j");
  // Escape keeps the cursor in column 3, which line 2 does not reach: its last character.
  EXPECT_EQ(v.doc().StatusDetails().Position, "Ln 2, Col 2");
}

TEST(DocVim, ReloadFromDiskResetsVimState) {
  VimDoc v("a.txt", "|one\ntwo\n");
  Document& d = v.doc();
  DocumentPtr other = d.Fork();
  other->SetViewportHeight(120);
  v.keys("v");
  other->HandleInput(InputEvent{InputKind::kKeyDown, navo::ui::Key::kD});
  EXPECT_EQ(other->VimLabel(), "-- NORMAL --  d");
  ASSERT_TRUE(d.ObserveDisk("one\ntwo\nthree\n", std::nullopt, false));
  EXPECT_EQ(d.Text(), "one\ntwo\nthree\n");
  EXPECT_EQ(d.VimLabel(), "-- NORMAL --");
  EXPECT_EQ(other->VimLabel(), "-- NORMAL --");
  EXPECT_FLOAT_EQ(other->view().vimEngine.vim.viewH, 120);
  EXPECT_EQ(d.core().hist.group, kGroupNone);
}

TEST(DocVim, ReadOnlyRefusesEditsButMovesTheCursor) {
  VimDoc v("a.txt", "|one\ntwo\n");
  v.doc().SetReadOnly(true);
  // The read-only document swallows key presses before Vim sees them.
  v.keys("jdd");
  EXPECT_EQ(v.doc().Text(), "one\ntwo\n");
  v.doc().SetReadOnly(false);
  v.keys("j");
  v.doc().SetReadOnly(true);
  // A command already queued runs on a read-only document: the text stays, the cursor still moves.
  InputEvent ev{InputKind::kKeyDown, navo::ui::Key::kX};
  v.doc().SetReadOnly(false);
  EXPECT_TRUE(v.doc().HandleInput(ev));
  v.doc().SetReadOnly(true);
  v.doc().RunQueued();
  EXPECT_EQ(v.doc().Text(), "one\ntwo\n");
  EXPECT_EQ(v.doc().view().sel.caret, 4);
}

TEST(DocVim, PasteAndScrollThroughTheView) {
  VimDoc v("a.txt", "|a\n");
  v.clip = "from elsewhere\n";
  v.keys("p");
  EXPECT_EQ(v.doc().Text(), "a\nfrom elsewhere\n");
  std::string many;
  for (int i = 0; i < 100; ++i) many += "line\n";
  VimDoc s("b.txt", "|" + many);
  s.keys("<C-d>");
  // Half of a 600-pixel viewport of 20-pixel rows.
  EXPECT_FLOAT_EQ(s.doc().view().scrollY, 15 * 20);
  EXPECT_EQ(s.doc().StatusDetails().Position, "Ln 16, Col 1");
}

}  // namespace
}  // namespace oskel::editor
