// Review notes on real sessions and real files: notes follow the agent's edits in the session's
// review (cards move, lost lines go under the file header, folded notes under their gap), a pass
// too large for the UI thread runs on a task, stepping by place through a folder's notes from the
// editor's caret, a reveal that opens a fold, and the editor's review hints following typing.
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/strings.h"
#include "oskel/editor/document.h"
#include "sessions_fixture.h"
#include "workbench/files/files.h"
#include "workbench/sessions/review_follow.h"
#include "../files/files_fixture.h"

namespace pelko {
namespace {

using testing::SessionRig;
namespace review = oskel::review;
namespace reviewnote = oskel::reviewnote;

std::string numbered(int n, int from = 1) {
  std::string s;
  for (int i = from; i < from + n; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

reviewnote::Note working(const std::string& path, int64_t from, int64_t count, const std::string& text,
                         const std::string& id) {
  reviewnote::Note n;
  n.ID = id;
  n.Path = path;
  n.Layer = "Working";
  n.From = from;
  n.To = from + count;
  for (int64_t i = from; i < from + count; ++i) n.Lines.push_back("line " + std::to_string(i + 1));
  n.Snippet = n.Lines;
  n.Text = text;
  return n;
}

struct NotesRig : SessionRig {
  SessionViewPtr v;
  std::string dir;
  NotesRig() {
    repo.Write("a.go", numbered(60)).CommitAll("go");
    v = session("Notes");
    if (v) dir = v->data->Dir;
  }
  Sessions& s() { return app().sessions(); }
  ReviewState& state() { return s().reviewSpace(dir); }
  // Waits until the view's model has the file and its anchors are ready, drawing frames.
  bool anchored(const std::string& needle) {
    return until([&] {
      win.frames(1400, 900);
      if (!v->reviewModel || v->reviewLoading || !s().reviewAnchorsReady(*v)) return false;
      for (const auto& f : v->reviewModel->Files)
        if (f->New.find(needle) != std::string::npos) return true;
      return false;
    });
  }
  void keep(std::vector<reviewnote::Note> notes) {
    std::vector<ReviewNotePtr> list;
    for (auto& n : notes) list.push_back(std::make_shared<reviewnote::Note>(std::move(n)));
    ASSERT_TRUE(s().keepReview(dir, std::move(list)));
  }
};

TEST(ReviewAnchors, NotesFollowTheAgentAndLostLinesGoUnderTheHeader) {
  NotesRig r;
  ASSERT_TRUE(r.v);
  // The agent changes line 14; the note covers lines 12-14 of the new text.
  std::string agent = numbered(60);
  agent.replace(agent.find("line 14\n"), 8, "line 14 changed\n");
  ASSERT_TRUE(base::WriteFile(r.dir + "/a.go", agent));
  reviewnote::Note n = working("a.go", 11, 3, "tighten this", "n1");
  n.Lines[2] = "line 14 changed";
  r.keep({n});
  ASSERT_TRUE(r.anchored("line 14 changed"));
  r.win.frames(1400, 900);
  EXPECT_TRUE(r.win.shows("tighten this"));
  EXPECT_TRUE(r.win.shows("Lines 12–14"));
  EXPECT_GE(r.s().anchorPasses().inlined, 1u);

  // Three lines inserted on top: the note moves to 15-17 and its card follows.
  ASSERT_TRUE(base::WriteFile(r.dir + "/a.go", "x\ny\nz\n" + agent));
  ASSERT_TRUE(r.anchored("x\ny\nz\n"));
  ASSERT_EQ(r.state().notes.size(), 1u);
  EXPECT_EQ(r.state().notes[0]->From, 14);
  EXPECT_EQ(r.state().notes[0]->To, 17);
  EXPECT_FALSE(r.state().notes[0]->Outdated);
  r.win.frames(1400, 900);
  EXPECT_TRUE(r.win.shows("Lines 15–17"));

  // The lines deleted: outdated, the place kept, the card under the file header with its snippet.
  std::string gone = "x\ny\nz\n" + numbered(10) + numbered(46, 15);
  gone.replace(gone.find("line 20\n"), 8, "line twenty\n");
  ASSERT_TRUE(base::WriteFile(r.dir + "/a.go", gone));
  ASSERT_TRUE(r.anchored("line twenty"));
  EXPECT_TRUE(r.state().notes[0]->Outdated);
  EXPECT_EQ(r.state().notes[0]->From, 14);
  r.win.frames(1400, 900);
  EXPECT_TRUE(r.win.shows("Lines 15–17 · outdated"));
  EXPECT_TRUE(r.win.shows("tighten this"));
}

TEST(ReviewAnchors, LargeListsRunOnATaskAndStaleResultsAreDropped) {
  NotesRig r;
  ASSERT_TRUE(r.v);
  std::string agent = numbered(60);
  agent.replace(agent.find("line 30\n"), 8, "line thirty\n");
  ASSERT_TRUE(base::WriteFile(r.dir + "/a.go", agent));
  std::vector<reviewnote::Note> notes;
  for (int i = 0; i < 257; ++i) notes.push_back(working("a.go", i % 20, 1, "n", "id" + std::to_string(i)));
  r.keep(std::move(notes));
  ASSERT_TRUE(r.anchored("line thirty"));
  EXPECT_GE(r.s().anchorPasses().background, 1u);
  EXPECT_EQ(r.s().anchorPasses().inlined, 0u);
  // Every note found where it was: no change installed, gen unchanged by the pass.
  for (const ReviewNotePtr& n : r.state().notes) EXPECT_FALSE(n->Outdated) << n->ID;
  // A pass result whose gen moved changes nothing.
  int64_t gen = r.state().gen;
  std::vector<reviewnote::Note> moved;
  for (const ReviewNotePtr& n : r.state().notes) {
    moved.push_back(n->Clone());
    moved.back().From += 5;
  }
  r.s().applyReviewAnchors(r.v, r.v->reviewModel, gen - 1, moved, true);
  EXPECT_EQ(r.state().gen, gen);
  EXPECT_EQ(r.state().notes[0]->From, 0);
}

TEST(ReviewAnchors, FoldedNoteShowsUnderItsGapAndARevealOpensIt) {
  NotesRig r;
  ASSERT_TRUE(r.v);
  std::string agent = numbered(60);
  agent.replace(agent.find("line 2\n"), 7, "line two\n");
  agent.replace(agent.find("line 58\n"), 8, "line fifty-eight\n");
  ASSERT_TRUE(base::WriteFile(r.dir + "/a.go", agent));
  r.keep({working("a.go", 29, 1, "folded away", "f1")});
  ASSERT_TRUE(r.anchored("line fifty-eight"));
  r.win.frames(1400, 900);
  EXPECT_TRUE(r.win.shows("folded away"));
  // The note sits in the gap, so no line row carries it yet.
  const auto* rows = Sessions::reviewRows(*r.v);
  ASSERT_NE(rows, nullptr);
  bool lineRow = false;
  for (const auto& row : *rows) lineRow = lineRow || (row.Kind == "line" && row.New == 29);
  EXPECT_FALSE(lineRow);
  // A reveal opens the fold, rebuilds and puts the cursor on the note's row, focused.
  r.v->reviewRevealID = "f1";
  ASSERT_TRUE(r.until([&] {
    r.win.frames(1400, 900);
    return r.v->reviewRevealID.empty() && !r.v->reviewLoading;
  }));
  rows = Sessions::reviewRows(*r.v);
  ASSERT_TRUE(r.v->reviewCursor >= 0 && static_cast<size_t>(r.v->reviewCursor) < rows->size());
  EXPECT_EQ((*rows)[static_cast<size_t>(r.v->reviewCursor)].New, 29);
  EXPECT_EQ((*rows)[static_cast<size_t>(r.v->reviewCursor)].Kind, "line");
  // The note of a Staged layer is not admitted in the Session layer: the reveal gives up.
  reviewnote::Note staged = working("a.go", 1, 1, "staged", "s1");
  staged.Layer = "Staged";
  staged.Staged = true;
  staged.Lines = {"line two"};
  r.keep({staged});
  r.v->reviewRevealID = "s1";
  ASSERT_TRUE(r.until([&] {
    r.win.frames(1400, 900);
    return r.v->reviewRevealID.empty();
  }));
  EXPECT_EQ(r.app().status(), "Review lines are outside the current diff; original comment kept");
  EXPECT_EQ(r.s().reviewRoot(), r.dir);
}

// A folder of real files with notes and an open editor.
struct FolderNotes : testing::FilesWindow {
  std::string root;
  FolderNotes() { root = ws().root; }
  Sessions& s() { return app.sessions(); }
  void keep(std::vector<reviewnote::Note> notes) {
    std::vector<ReviewNotePtr> list;
    for (auto& n : notes) list.push_back(std::make_shared<reviewnote::Note>(std::move(n)));
    ASSERT_TRUE(s().keepReview(root, std::move(list)));
  }
};

TEST(ReviewSteps, NextAndPreviousByPlaceFromTheCaretAndWrap) {
  FolderNotes w;
  w.project.Write("b.go", numbered(5));
  DocumentPtr a = w.open("a.go", numbered(20));
  ASSERT_TRUE(a);
  w.keep({working("b.go", 0, 1, "b1", "b1"), working("a.go", 9, 1, "a10", "a10"),
          working("a.go", 2, 1, "a3", "a3")});
  // Caret on line 5 of a.go.
  std::string text = a->Text();
  size_t at = 0;
  for (int i = 0; i < 4; ++i) at = text.find('\n', at) + 1;
  a->Select(static_cast<int64_t>(at), static_cast<int64_t>(at));
  a->RunQueued();
  struct Step {
    int dir;
    std::string id;
  };
  const Step steps[] = {{+1, "a10"}, {+1, "b1"}, {+1, "a3"}, {-1, "b1"}, {-1, "a10"}};
  for (const Step& k : steps) {
    ASSERT_TRUE(w.app.stepReviewComment(k.dir));
    EXPECT_EQ(w.s().reviewSpace(w.root).cursorID, k.id);
    ASSERT_TRUE(w.idle());
    // The jump opened the note's file with the caret on its first line.
    DocumentPtr d = w.docOf(w.project.Path() + "/" + (k.id[0] == 'a' ? "a.go" : "b.go"));
    ASSERT_TRUE(d) << k.id;
    d->RunQueued();  // head-less, the caret the jump asked for becomes the selection here
    int64_t want = k.id == "a10" ? 9 : k.id == "a3" ? 2 : 0;
    EXPECT_EQ(d->Snapshot().LineAt(d->Selection().first), want) << k.id;
  }
  // No notes: a status, nothing else.
  w.keep({});
  ASSERT_TRUE(w.app.stepReviewComment(+1));
  EXPECT_EQ(w.app.status(), "No review comments");
}

// The editor's selection is counted in runes: a line of multi-byte text before it (two- and
// three-byte letters, a four-byte emoji) must not move the commented lines (the ends are byte
// offsets only inside the line search).
TEST(ReviewDraft, EditorSelectionOverMultiByteTextTakesTheSelectedLines) {
  FolderNotes w;
  const std::vector<std::string> lines = {"héllo wörld ✓", "é😀 x", "zweite Zeile ✓✓", "drei ✓", "vier"};
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  DocumentPtr d = w.open("u.go", text);
  ASSERT_TRUE(d);
  // Rune offsets of each line's start: 0, 14, 19, 35, 42.
  std::vector<int64_t> start = {0};
  for (const std::string& l : lines)
    start.push_back(start.back() + static_cast<int64_t>(base::RuneCount(l)) + 1);
  ASSERT_EQ(start[1], 14);
  ASSERT_EQ(start[2], 19);
  struct Case {
    int64_t anchor, caret;
    int64_t from, to;
  };
  const Case cases[] = {
      {start[2], start[3], 2, 3},          // line 3 with its break: the next line's start is left out
      {start[1] + 3, start[1] + 4, 1, 2},  // "x" after the emoji
      {start[1] + 2, start[1] + 2, 1, 2},  // a caret just after the emoji
      {start[3] + 3, start[3] + 3, 3, 4},  // a caret inside "drei ✓"
      {start[4] + 2, start[4] + 2, 4, 5},  // a caret on the last line, after the emoji line
      {start[0] + 5, start[4], 0, 4},      // four lines, ending at the fifth's start
      {start[3] + 6, start[1] + 1, 1, 4},  // backwards, from the end of "drei ✓" into the emoji line
      {start[1] - 1, start[2] - 1, 0, 2},  // from the end of line 1 to the end of the emoji line
      {0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.anchor) + "-" + std::to_string(c.caret));
    d->Select(c.anchor, c.caret);
    d->RunQueued();
    ASSERT_EQ(d->Selection(), std::make_pair(std::min(c.anchor, c.caret), std::max(c.anchor, c.caret)));
    w.s().reviewSpace(w.root).draft.reset();
    w.s().addReviewComment();
    ReviewState& st = w.s().reviewSpace(w.root);
    ASSERT_TRUE(st.draft);
    EXPECT_EQ(st.draft->Path, "u.go");
    EXPECT_EQ(st.draft->Layer, "Working");
    EXPECT_EQ(st.draft->From, c.from);
    EXPECT_EQ(st.draft->To, c.to);
    std::vector<std::string> want(lines.begin() + c.from, lines.begin() + c.to);
    EXPECT_EQ(st.draft->Lines, want);
    EXPECT_EQ(st.draft->Snippet, want);
    EXPECT_EQ(w.s().reviewRoot(), w.root);
  }
}

TEST(ReviewHints, MarkersFollowTypingAndSkipDiffOnlyNotes) {
  FolderNotes w;
  DocumentPtr d = w.open("a.go", numbered(20));
  ASSERT_TRUE(d);
  reviewnote::Note note = working("a.go", 5, 2, std::string(1000, 'c'), "w1");
  reviewnote::Note staged = working("a.go", 1, 1, "staged", "st");
  staged.Staged = true;
  staged.Layer = "Staged";
  reviewnote::Note old = working("a.go", 3, 1, "old", "old");
  old.OldSide = true;
  reviewnote::Note commit = working("a.go", 4, 1, "commit", "cm");
  commit.Commit = std::string(40, 'a');
  w.keep({note, staged, old, commit});
  Sessions& s = w.s();
  auto hintsSettle = [&] {
    return w.settle([&] {
      s.editorReviewHints(w.ws(), d);
      return !d->hooks().reviewHints.empty() ||
             s.reviewSpace(w.root).documents[d->Path()]->version == d->Version();
    });
  };
  // The first look starts a search: no marker until it has run.
  s.editorReviewHints(w.ws(), d);
  EXPECT_TRUE(d->hooks().reviewHints.empty());
  ASSERT_TRUE(hintsSettle());
  ASSERT_EQ(d->hooks().reviewHints.size(), 1u);
  EXPECT_EQ(d->hooks().reviewHints[0].ID, "w1");
  EXPECT_EQ(d->hooks().reviewHints[0].From, 5);
  EXPECT_EQ(d->hooks().reviewHints[0].Text, std::string(300, 'c') + "…");
  // Nothing changed: a frame does not search again.
  uint64_t searches = s.hintSearches();
  s.editorReviewHints(w.ws(), d);
  s.editorReviewHints(w.ws(), d);
  EXPECT_EQ(s.hintSearches(), searches);
  // Two typed lines above: the marker moves down two lines, none shown meanwhile.
  d->Select(0, 0);
  d->RunQueued();
  ASSERT_TRUE(d->InsertText("new one\nnew two\n"));
  s.editorReviewHints(w.ws(), d);
  EXPECT_TRUE(d->hooks().reviewHints.empty());
  ASSERT_TRUE(w.settle([&] {
    s.editorReviewHints(w.ws(), d);
    return !d->hooks().reviewHints.empty();
  }));
  EXPECT_EQ(d->hooks().reviewHints[0].From, 7);
  ReviewState& st = s.reviewSpace(w.root);
  EXPECT_EQ(st.notes[0]->From, 7);
  EXPECT_EQ(st.notes[0]->To, 9);
  // The lines deleted: no marker, the note outdated.
  d->SetText("nothing left\n");
  ASSERT_TRUE(w.settle([&] {
    s.editorReviewHints(w.ws(), d);
    return st.notes[0]->Outdated;
  }));
  s.editorReviewHints(w.ws(), d);
  EXPECT_TRUE(d->hooks().reviewHints.empty());
  // The marker's callback opens the note's draft.
  ASSERT_TRUE(d->hooks().onReviewHint);
  d->hooks().onReviewHint("w1");
  ASSERT_TRUE(st.draft);
  EXPECT_EQ(st.draft->ID, "w1");
}

}  // namespace
}  // namespace pelko
