// The editor commands, the view's key commands and the auto-closing pairs through the Document handle, on
// documents opened from real files.
#include <gtest/gtest.h>

#include "doc_helpers.h"
#include "marked_text.h"
#include "opened_doc.h"
#include "oskel/editor/commands.h"
#include "oskel/editor/document.h"

namespace oskel::editor {
namespace {

using doctest::Opened;
using testing::parseMarked;
using testing::renderMarked;

TEST(DocCommands, EditCommandsAreOneUndoStep) {
  struct Case {
    const char* id;
    const char* file;
    std::string before, after;
  } cases[] = {
      {"sel.moveDown", "a.txt", "one\nt|wo\nthree\n", "one\nthree\nt|wo\n"},
      {"sel.moveUp", "a.txt", "one\nt|wo\nthree\n", "t|wo\none\nthree\n"},
      {"sel.copyDown", "a.txt", "one\nt|wo\n", "one\ntwo\nt|wo\n"},
      {"sel.copyUp", "a.txt", "one\nt|wo\n", "one\nt|wo\ntwo\n"},
      {"sel.indent", "a.py", "x = 1\n|y = 2\n", "x = 1\n    |y = 2\n"},
      {"sel.outdent", "a.py", "x = 1\n    |y = 2\n", "x = 1\n|y = 2\n"},
      {"sel.comment", "a.py", "x = 1\n|y = 2\n", "x = 1\n# |y = 2\n"},
      {"sel.comment", "a.c", "int x;\n// |int y;\n", "int x;\n|int y;\n"},
      {"sel.sortAsc", "a.txt", "^c\nb\na|", "^a\nb\nc|"},
      {"sel.sortDesc", "a.txt", "^a\nc\nb|", "^c\nb\na|"},
      {"sel.camelCase", "a.txt", "x some_lo|ng-name y", "x ^someLongName| y"},
      {"sel.lineAbove", "a.txt", "  ab|c\n", "  |\n  abc\n"},
      {"sel.lineBelow", "a.txt", "  ab|c\n", "  abc\n  |\n"},
      {"sel.deleteLine", "a.txt", "one\nt|wo\nthree\n", "one\nt|hree\n"},
  };
  for (const auto& c : cases) {
    const auto before = parseMarked(c.before);
    Opened o(c.file, before.text);
    ASSERT_TRUE(o.doc);
    o.select(c.before);
    const size_t steps = o.steps();
    EXPECT_TRUE(o.doc->RunCommand(c.id)) << c.id;
    EXPECT_EQ(o.marked(), c.after) << c.id << " on " << c.before;
    EXPECT_EQ(o.steps(), steps + 1) << c.id;
    EXPECT_TRUE(o.doc->view().focusNext) << c.id;
    EXPECT_TRUE(o.doc->Dirty()) << c.id;
    // One undo restores the text and the selection before the command; the document is clean again.
    EXPECT_TRUE(o.doc->Undo()) << c.id;
    EXPECT_EQ(o.marked(), c.before) << c.id;
    EXPECT_FALSE(o.doc->Dirty()) << c.id;
  }
}

TEST(DocCommands, SelectionIndentationAndHistoryCommands) {
  Opened o("a.c", "int f() {\n  return 1;\n}\n");
  ASSERT_TRUE(o.doc);
  // Selections change no text and make no step: they become the pending selection.
  o.select("int f() {\n  re|turn 1;\n}\n");
  EXPECT_TRUE(o.doc->RunCommand("sel.line"));
  EXPECT_EQ(o.marked(), "int f() {\n^  return 1;\n|}\n");
  EXPECT_EQ(o.doc->view().pending, (Sel{10, 22}));
  o.select("int f() {\n  return 1;\n}|\n");
  EXPECT_TRUE(o.doc->RunCommand("go.bracket"));
  EXPECT_EQ(o.marked(), "int f() {|\n  return 1;\n}\n");
  EXPECT_TRUE(o.doc->view().focusNext);
  EXPECT_EQ(o.steps(), 0u);
  // Indentation commands adopt a style and leave the text alone.
  const struct {
    const char* id;
    IndentStyle want;
  } styles[] = {{"sel.indent2", {false, 2}},
                {"sel.indent8", {false, 8}},
                {"sel.indentTabs", {true, 8}},
                {"sel.indent4", {false, 4}}};
  for (const auto& s : styles) {
    EXPECT_TRUE(o.doc->RunCommand(s.id)) << s.id;
    EXPECT_EQ(o.doc->core().indent, s.want) << s.id;
  }
  EXPECT_FALSE(o.doc->Dirty());
  // Undo and redo step the history.
  o.select("int f() {\n  return 1;|\n}\n");
  EXPECT_TRUE(o.doc->RunCommand("sel.deleteLine"));
  const std::string edited = o.doc->Text();
  EXPECT_TRUE(o.doc->RunCommand("edit.undo"));
  EXPECT_EQ(o.doc->Text(), "int f() {\n  return 1;\n}\n");
  EXPECT_TRUE(o.doc->RunCommand("edit.redo"));
  EXPECT_EQ(o.doc->Text(), edited);
  // Nothing to redo: still a known command that answers true.
  EXPECT_TRUE(o.doc->RunCommand("edit.redo"));
  EXPECT_EQ(o.doc->Text(), edited);
}

TEST(DocCommands, EveryTableIdIsKnownAndRefusedWhileReadOnly) {
  Opened o("a.go", "package a\n\nfunc f() {}\n");
  ASSERT_TRUE(o.doc);
  o.doc->view().focusNext = false;
  EXPECT_FALSE(o.doc->RunCommand("sel.nothing"));
  EXPECT_FALSE(o.doc->RunCommand("sel.line "));
  EXPECT_FALSE(o.doc->view().focusNext);
  o.doc->SetReadOnly(true);
  for (const CommandInfo& c : commandTable()) {
    EXPECT_FALSE(o.doc->RunCommand(c.id)) << c.id;
    EXPECT_FALSE(o.doc->view().focusNext) << c.id;
  }
  EXPECT_EQ(o.doc->Text(), "package a\n\nfunc f() {}\n");
  EXPECT_EQ(o.doc->core().indent, (IndentStyle{true, 4}));
  o.doc->SetReadOnly(false);
  for (const CommandInfo& c : commandTable()) {
    o.doc->view().focusNext = false;
    EXPECT_TRUE(o.doc->RunCommand(c.id)) << c.id;
    EXPECT_TRUE(o.doc->view().focusNext) << c.id;
  }
  // A closed view runs nothing.
  DocumentPtr fork = o.doc->Fork();
  fork->CloseView();
  EXPECT_FALSE(fork->RunCommand("sel.line"));
}

TEST(DocCommands, ReindentThroughSetIndentationOnAFile) {
  Opened o("a.py", "def f():\n    if x:\n        y()\n");
  ASSERT_TRUE(o.doc);
  EXPECT_EQ(o.doc->core().indent, (IndentStyle{false, 4}));
  EXPECT_TRUE(o.doc->SetIndentation(false, 2, true));
  EXPECT_EQ(o.doc->Text(), "def f():\n  if x:\n    y()\n");
  EXPECT_EQ(o.doc->StatusDetails().Indentation, "Spaces: 2");
  EXPECT_FALSE(o.doc->SetIndentation(false, 3, true));
  EXPECT_EQ(o.doc->Text(), "def f():\n  if x:\n    y()\n");
  EXPECT_TRUE(o.doc->Undo());
  EXPECT_EQ(o.doc->Text(), "def f():\n    if x:\n        y()\n");
  EXPECT_FALSE(o.doc->Dirty());
}

// Typing the way the text area does: the buffer changes, the next frame observes it with the selection the
// view had before, then the text area's new caret is adopted.
void typeKey(Document& d, const std::string& key) {
  EditorView& v = d.view();
  const int64_t lo = v.sel.lo(), hi = v.sel.hi();
  int64_t after = lo;
  if (key == "\b") {
    const int64_t from = lo == hi ? std::max<int64_t>(lo - 1, 0) : lo;
    d.Buffer()->Replace(from, hi, "");
    after = from;
  } else {
    d.Buffer()->Replace(lo, hi, key);
    after = lo + static_cast<int64_t>(base::RuneCount(key));
  }
  const uint64_t version = d.Version();
  d.core().observe();
  // Auto-closing settled the caret itself when it changed the buffer again.
  if (d.Version() == version) v.sel = Sel{after, after};
  v.pending.reset();
}

TEST(DocAutoClose, TypingInACodeFileClosesPairsInOneStep) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> keys;
    std::string after;  // with the caret
    size_t closers;
  } cases[] = {
      {"paren at line end", "a.c", {"("}, "x = f(|)\n", 1},
      {"paren before a letter", "a.c", {"(", "\b", "("}, "x = f(|)\n", 1},
      {"step over the closer", "a.c", {"(", ")"}, "x = f()|\n", 0},
      {"backspace removes the pair", "a.c", {"{", "\b"}, "x = f|\n", 0},
      {"quote after a letter", "a.go", {"\""}, "x = f\"|\n", 0},
      {"quote after a space in Go", "a.go", {" ", "\""}, "x = f \"|\"\n", 1},
      {"no single-quote pair in Go", "a.go", {" ", "'"}, "x = f '|\n", 0},
      {"single-quote pair in C++", "a.cpp", {" ", "'"}, "x = f '|'\n", 1},
      {"a file without a language has no pairs", "notes.zzq", {"("}, "x = f(|\n", 0},
  };
  for (const auto& c : cases) {
    Opened o(c.file, "x = f\n");
    ASSERT_TRUE(o.doc);
    o.doc->core().observe();
    o.doc->SelectKeepFocus(5, 5);
    for (const std::string& k : c.keys) typeKey(*o.doc, k);
    EXPECT_EQ(renderMarked(o.doc->Text(), o.doc->view().sel), c.after) << c.name;
    EXPECT_EQ(o.doc->view().closers.list().size(), c.closers) << c.name;
  }
  // The automatic closer belongs to the typed character's step: one undo removes both.
  Opened o("a.c", "x = f\n");
  o.doc->core().observe();
  o.doc->SelectKeepFocus(5, 5);
  typeKey(*o.doc, "[");
  EXPECT_EQ(o.doc->Text(), "x = f[]\n");
  EXPECT_EQ(o.steps(), 1u);
  EXPECT_TRUE(o.doc->Undo());
  EXPECT_EQ(o.doc->Text(), "x = f\n");
  // An explicit edit drops the view's automatic closers.
  typeKey(*o.doc, "(");
  EXPECT_FALSE(o.doc->view().closers.empty());
  EXPECT_TRUE(o.doc->RunCommand("sel.lineBelow"));
  EXPECT_TRUE(o.doc->view().closers.empty());
}

}  // namespace
}  // namespace oskel::editor
