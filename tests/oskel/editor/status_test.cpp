// The status details of an editor and the two format changes: line endings and indentation.
#include <gtest/gtest.h>

#include "doc_helpers.h"
#include "oskel/editor/document.h"
#include "support/temp_dir.h"

namespace oskel::editor {
namespace {

// Builds in-memory documents marked as saved and opens small files from a temporary directory,
// then compares the status text and fields with expected values. The format tests change line
// endings or indentation through the document, then read back the text, selection, dirty state and
// undo history. Several of them run in sequence on one document, so later expectations depend on
// the edits and locks before them.
DocumentPtr untitledWith(std::string_view text) {
  DocumentPtr d = NewUntitled("/r", "t", nullptr);
  d->SetText(text);
  // Version and snapshot are both recorded as the saved state after SetText, so the Dirty checks
  // below start from false.
  d->core().saved = d->Version();
  d->core().savedSnap = d->Snapshot();
  return d;
}

TEST(Status, PositionSelectionAndCounts) {
  const std::string text = "first\nsecond\n\tab rest\né日\n";
  struct Case {
    Sel sel;
    std::string position, status;
    int64_t selected;
  } cases[] = {
      {{0, 0}, "Ln 1, Col 1", "Ln 1, Col 1  ·  Spaces: 4  ·  LF", 0},
      {{16, 16}, "Ln 3, Col 7", "Ln 3, Col 4  ·  Spaces: 4  ·  LF", 0},  // a tab and two characters
      {{11, 16}, "Ln 3, Col 7 (5 selected)", "Ln 3, Col 4  ·  Spaces: 4  ·  LF", 5},
      {{16, 11}, "Ln 2, Col 6 (5 selected)", "Ln 2, Col 6  ·  Spaces: 4  ·  LF", 5},
      {{24, 24}, "Ln 4, Col 3", "Ln 4, Col 3  ·  Spaces: 4  ·  LF", 0},  // characters, not bytes
      {{999, 999}, "Ln 5, Col 1", "Ln 5, Col 1  ·  Spaces: 4  ·  LF", 0},
  };
  DocumentPtr d = untitledWith(text);
  for (const auto& c : cases) {
    d->view().sel = c.sel;
    DocumentStatus st = d->StatusDetails();
    EXPECT_EQ(st.Position, c.position);
    EXPECT_EQ(st.Selected, c.selected) << c.position;
    EXPECT_EQ(st.Lines, 5);
    EXPECT_EQ(st.Indentation, "Spaces: 4");
    EXPECT_EQ(st.LineEndings, "LF");
    EXPECT_EQ(st.Language, "Plain Text");
    EXPECT_EQ(d->Status(), c.status);
  }
  EXPECT_EQ(untitledWith("")->StatusDetails().Lines, 1);
}

TEST(Status, LanguageAndIndentationOfOpenedFiles) {
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  struct Case {
    std::string name, text, indentation;
  } cases[] = {
      {"main.go", "", "Tabs"},
      {"Makefile", "", "Tabs"},
      {"notes.txt", "", "Spaces: 4"},
      {"app.tsx", "", "Spaces: 2"},
      {"x.py", "def f():\n   return 1\n", "Spaces: 3"},
  };
  // Empty files get their indentation from the file name; in x.py the three-space indent in the
  // text decides.
  for (const auto& c : cases) {
    dir.Write(c.name, c.text);
    auto r = Open(root, root + "/" + c.name, nullptr);
    ASSERT_TRUE(r) << c.name;
    DocumentStatus st = (*r)->StatusDetails();
    EXPECT_EQ(st.Indentation, c.indentation) << c.name;
    EXPECT_EQ(st.Language, highlight::DisplayName(highlight::LexerFor(root + "/" + c.name))) << c.name;
  }
  dir.Write("crlf.txt", "a\r\n");
  auto r = Open(root, root + "/crlf.txt", nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->StatusDetails().LineEndings, "CRLF");
  EXPECT_EQ((*r)->StatusDetails().Language, "Plain Text");
}

TEST(Status, FormatChangesAreRefusedWhenLockedClosedOrInvalid) {
  DocumentPtr d = untitledWith("    a\n");
  struct Case {
    int64_t size;
    bool ok;
  } sizes[] = {{2, true}, {4, true}, {8, true}, {3, false}, {0, false}, {16, false}};
  for (const auto& c : sizes) {
    // Reset for each case, because an accepted size stays on the document; a refused one must
    // leave 4.
    d->core().indent = IndentStyle{false, 4};
    EXPECT_EQ(d->SetIndentation(false, c.size, false), c.ok) << c.size;
    EXPECT_EQ(d->core().indent, (IndentStyle{false, c.ok ? c.size : 4})) << c.size;
  }
  EXPECT_EQ(d->Text(), "    a\n");
  EXPECT_TRUE(d->FormatEditable());
  d->SetReadOnly(true);
  EXPECT_FALSE(d->FormatEditable());
  EXPECT_FALSE(d->SetLineEndings(true));
  EXPECT_FALSE(d->SetIndentation(true, 4, true));
  EXPECT_FALSE(d->UsesCRLF());
  EXPECT_FALSE(d->Dirty());
  d->SetReadOnly(false);
  DocumentPtr f = d->Fork();
  // Closing the fork's view locks only the fork: d still accepts changes below.
  f->CloseView();
  EXPECT_FALSE(f->FormatEditable());
  EXPECT_FALSE(f->SetLineEndings(true));
  EXPECT_FALSE(f->SetIndentation(true, 4, false));
  EXPECT_TRUE(d->SetLineEndings(true));
  EXPECT_TRUE(d->Dirty());
  EXPECT_TRUE(d->SetLineEndings(false));
  // Returning to LF matches the saved state again, so dirty is not a one-way flag.
  EXPECT_FALSE(d->Dirty());
}

TEST(Status, ReindentRewritesLeadingBlanksAsOneStep) {
  DocumentPtr d = untitledWith("top\n        eight\n      six\n\t  tab\n  two\nx    inner\n");
  d->core().indent = IndentStyle{false, 4};
  d->SelectKeepFocus(5, 7);
  // Counted after selecting, so the difference measures the reindent alone.
  const size_t steps = d->core().hist.undo.size();
  EXPECT_TRUE(d->SetIndentation(true, 4, true));
  // With four columns a level, 8 spaces become two tabs and 6 become a tab plus two spaces. Two
  // spaces are less than a level and stay, as do blanks after text.
  EXPECT_EQ(d->Text(), "top\n\t\teight\n\t  six\n\t  tab\n  two\nx    inner\n");
  EXPECT_EQ(d->core().indent, (IndentStyle{true, 4}));
  EXPECT_EQ(d->StatusDetails().Indentation, "Tabs");
  EXPECT_EQ(d->core().hist.undo.size(), steps + 1);
  // Both ends stood inside the eight spaces of line 1: they stay inside its new indentation ("\t\t")
  // rather than keeping bare offsets that would now point into the word.
  EXPECT_EQ(d->view().sel, (Sel{5, 6}));
  EXPECT_TRUE(d->view().focusNext);
  // From tabs (4 columns a level) to two spaces a level: whole levels become two spaces each.
  EXPECT_TRUE(d->SetIndentation(false, 2, true));
  // The remainder is kept: "\t  six" is one level plus two spaces, giving 2 + 2 = 4.
  EXPECT_EQ(d->Text(), "top\n    eight\n    six\n    tab\n  two\nx    inner\n");
  // One undo for each of the two reindents.
  EXPECT_TRUE(d->Undo());
  EXPECT_TRUE(d->Undo());
  EXPECT_EQ(d->Text(), "top\n        eight\n      six\n\t  tab\n  two\nx    inner\n");
}

}  // namespace
}  // namespace oskel::editor
