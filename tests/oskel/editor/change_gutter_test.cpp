// Change marks of real git repositories: which hunk a line is in, stepping, reverting hunks in the
// buffer (also additions and deletions at the end of the file), stale actions, markers and the peek.
#include "oskel/editor/change_gutter.h"

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/wait.h"

namespace oskel::editor {
namespace change_gutter_test {

// A document's buffer in a real repository with its marks.
class Fixture {
 public:
  Fixture(const std::string& head, const std::string& buffer) {
    repo_.Init();
    repo_.Write("f.txt", head);
    repo_.CommitAll("head");
    buf_ = navo::ui::NewTextBuffer(buffer);
  }
  // Refreshes the marks until they belong to the buffer's version.
  void refresh() {
    auto snap = buf_->Snapshot();
    gitmarks::Snapshot s{snap.Version(), [snap] { return snap.String(); }};
    ASSERT_TRUE(support::WaitFor([&] {
      q_.Drain();
      marks_.Refresh(repo_.Join("f.txt"), s, q_.post());
      return !marks_.Loading() && !marks_.Running() && !marks_.Waiting() && marks_.Version() == s.version;
    }));
  }
  ChangeSet changes() { return CurrentChanges(marks_, buf_->Version()); }
  navo::ui::TextSnapshot snap() { return buf_->Snapshot(); }
  navo::ui::TextBuffer& buffer() { return *buf_; }
  gitmarks::Marks& marks() { return marks_; }
  // Applies a batch as the document does: highest start first.
  void apply(const EditBatch& b) {
    auto edits = b.edits;
    std::sort(edits.begin(), edits.end(),
              [](const TextEdit& x, const TextEdit& y) { return x.start > y.start; });
    for (const auto& e : edits) buf_->Replace(e.start, e.end, e.text);
  }

 private:
  support::GitRepo repo_;
  support::PostQueue q_;
  gitmarks::Marks marks_;
  std::shared_ptr<navo::ui::TextBuffer> buf_;
};

TEST(ChangeGutter, RevertPutsHeadBack) {
  struct Case {
    std::string name, head, buffer;
    Hunk hunk;
    TextEdit edit;  // the replacement expected
  } cases[] = {
      {"changed line", "a\nb\nc\n", "a\nB\nc\n", {1, 1, 1, 1}, {2, 3, "b"}},
      {"changed lines", "a\nb\nc\nd\n", "a\nX\nY\nZ\nd\n", {1, 2, 1, 3}, {2, 7, "b\nc"}},
      {"added in the middle", "a\nc\n", "a\nb\nc\n", {1, 0, 1, 1}, {2, 4, ""}},
      // An addition at the very end of a file without a final line break: the line break before
      // the added lines goes with them.
      {"added at the end", "a\nb", "a\nb\nc\nd", {2, 0, 2, 2}, {3, 7, ""}},
      {"added at the end with break", "a\n", "a\nb\nc\n", {1, 0, 1, 2}, {2, 6, ""}},
      {"deleted in the middle", "1\n2\n3\n", "1\n3\n", {1, 1, 1, 0}, {2, 2, "2\n"}},
      // A deletion past the end: a line break and the HEAD lines are appended.
      {"deleted at the end", "a\nb\nc", "a", {1, 2, 1, 0}, {1, 1, "\nb\nc"}},
      {"deleted at the start", "x\ny\nz\n", "z\n", {0, 2, 0, 0}, {0, 0, "x\ny\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.head, c.buffer);
    f.refresh();
    auto ch = f.changes();
    ASSERT_EQ(ch.hunks, std::vector<Hunk>{c.hunk});
    ChangeGutter gutter;
    gutter.peekChange = c.hunk.B;
    auto batch = gutter.revert(ch, f.snap(), c.hunk, false);
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->edits.size(), 1u);
    EXPECT_EQ(batch->edits[0], c.edit);
    EXPECT_EQ(batch->sel, (Sel{c.edit.start, c.edit.start}));
    EXPECT_FALSE(gutter.peekChange);
    f.apply(*batch);
    EXPECT_EQ(f.buffer().String(), c.head);
    // The reverted buffer has no changes left.
    f.refresh();
    EXPECT_TRUE(f.changes().hunks.empty());
  }
}

TEST(ChangeGutter, RevertRefusals) {
  Fixture f("a\nb\nc\n", "a\nB\nc\n");
  f.refresh();
  auto ch = f.changes();
  ASSERT_EQ(ch.hunks.size(), 1u);
  const Hunk h = ch.hunks[0];
  ChangeGutter gutter;
  gutter.peekChange = h.B;
  // Read-only documents are not reverted; the peek stays.
  EXPECT_FALSE(gutter.revert(ch, f.snap(), h, true));
  EXPECT_EQ(gutter.peekChange, h.B);
  // A hunk that is not one of the current ones.
  EXPECT_FALSE(RevertEdit(f.snap(), ch, Hunk{1, 1, 1, 2}, false));
  // HEAD lines that do not reach the hunk.
  auto shortHead = ch;
  shortHead.head.resize(1);
  EXPECT_FALSE(RevertEdit(f.snap(), shortHead, h, false));
  // A hunk from before the last edit: the marks belong to an older version, nothing changes.
  f.buffer().Replace(0, 0, "new\n");
  auto stale = f.changes();
  EXPECT_TRUE(stale.hunks.empty());
  EXPECT_EQ(stale.version, f.buffer().Version());
  EXPECT_FALSE(gutter.revert(stale, f.snap(), h, false));
  // The marks of the old version are refused against the new text, whose line 1 is now "a".
  EXPECT_FALSE(RevertEdit(f.snap(), ch, h, false));
  EXPECT_EQ(f.buffer().String(), "new\na\nB\nc\n");
}

TEST(ChangeGutter, StaleClicksAreRefused) {
  Fixture f("a\nb\nc\nd\n", "a\nB\nc\nD\n");
  f.refresh();
  const uint64_t built = f.buffer().Version();
  auto stamp = ChangesStamp::Take(f.marks(), built);
  EXPECT_TRUE(stamp.current(f.marks(), f.buffer().Version()));
  // The buffer changed, the marks not yet recomputed: a marker click does nothing.
  f.buffer().Replace(0, 0, "x");
  EXPECT_FALSE(stamp.current(f.marks(), f.buffer().Version()));
  EXPECT_TRUE(f.changes().hunks.empty());
  ChangeGutter gutter;
  EXPECT_FALSE(gutter.peekLine(f.changes(), 1, f.snap().LineCount()));
  EXPECT_FALSE(gutter.peekChange);
  // Recomputed marks have another revision: the old stamp stays stale even for the old version.
  f.refresh();
  EXPECT_FALSE(stamp.current(f.marks(), built));
  auto fresh = ChangesStamp::Take(f.marks(), f.buffer().Version());
  EXPECT_TRUE(fresh.current(f.marks(), f.buffer().Version()));
  // HEAD moved: the marks drop everything and their revision moves on.
  f.marks().HeadMoved();
  EXPECT_FALSE(fresh.current(f.marks(), f.buffer().Version()));
  EXPECT_TRUE(f.changes().hunks.empty());
}

TEST(ChangeGutter, CoveringAndCaretChange) {
  // A pure deletion anchored past the end covers the last line.
  Fixture f("a\nb\nc", "a");
  f.refresh();
  auto ch = f.changes();
  ASSERT_EQ(ch.hunks, (std::vector<Hunk>{{1, 2, 1, 0}}));
  ChangeGutter gutter;
  EXPECT_EQ(gutter.caretChange(ch, f.snap(), 1), (Hunk{1, 2, 1, 0}));
  struct Case {
    Hunk h;
    int64_t line, n;
    bool want;
  } cases[] = {
      {{0, 1, 2, 3}, 1, 10, false}, {{0, 1, 2, 3}, 2, 10, true},  {{0, 1, 2, 3}, 4, 10, true},
      {{0, 1, 2, 3}, 5, 10, false}, {{0, 2, 4, 0}, 4, 10, true},  {{0, 2, 4, 0}, 3, 10, false},
      {{0, 2, 4, 0}, 5, 10, false}, {{0, 2, 10, 0}, 9, 10, true}, {{0, 2, 10, 0}, 8, 10, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Covers(c.h, c.line, c.n), c.want) << c.h.B << "+" << c.h.BLen << " @" << c.line;
  }
}

TEST(ChangeGutter, SteppingWrapsAround) {
  // Three hunks: line 1 changed, lines 4-5 added, a deletion before line 8.
  Fixture f("0\n1\n2\n3\n4\n5\nx\n6\n", "0\nONE\n2\n3\nn1\nn2\n4\n5\n6\n");
  f.refresh();
  auto ch = f.changes();
  ASSERT_EQ(ch.hunks, (std::vector<Hunk>{{1, 1, 1, 1}, {4, 0, 4, 2}, {6, 1, 8, 0}}));
  auto s = f.snap();
  auto at = [&](int64_t line) { return s.LineRange(line).first; };
  struct Case {
    int64_t from;
    int dir;
    int64_t toLine;
  } cases[] = {
      {0, 1, 1},  {1, 1, 4},  {4, 1, 8},  {8, 1, 1},  {9, 1, 1},  // below the last hunk: the first
      {9, -1, 8}, {8, -1, 4}, {6, -1, 4}, {5, -1, 1}, {2, -1, 1},
      {1, -1, 8}, {0, -1, 8},  // above the first: the last
  };
  for (const auto& c : cases) {
    ChangeGutter gutter;
    auto caret = gutter.step(ch, s, at(c.from), c.dir);
    ASSERT_TRUE(caret) << c.from;
    EXPECT_EQ(*caret, at(c.toLine)) << c.from << " dir " << c.dir;
  }
  // An open peek moves along; a closed one stays closed.
  ChangeGutter gutter;
  ASSERT_TRUE(gutter.peekCaret(ch, s, at(1)));
  EXPECT_EQ(gutter.peekChange, 1);
  gutter.step(ch, s, at(1), 1);
  EXPECT_EQ(gutter.peekChange, 4);
  gutter.close();
  gutter.step(ch, s, at(4), 1);
  EXPECT_FALSE(gutter.peekChange);
  // No hunks: no step.
  EXPECT_FALSE(gutter.step(ChangeSet{}, s, 0, 1));
}

TEST(ChangeGutter, PeekTogglesAndFollowsTheMarks) {
  Fixture f("a\nb\nc\nd\n", "a\nB\nc\nd\ne\n");
  f.refresh();
  auto ch = f.changes();
  ASSERT_EQ(ch.hunks.size(), 2u);
  auto s = f.snap();
  ChangeGutter gutter;
  EXPECT_FALSE(gutter.peekCaret(ch, s, 0));  // line 0 has no change
  EXPECT_TRUE(gutter.peekCaret(ch, s, s.LineRange(1).first + 1));
  EXPECT_EQ(gutter.peekChange, 1);
  EXPECT_EQ(gutter.peeked(ch), ch.hunks[0]);
  EXPECT_TRUE(gutter.peekCaret(ch, s, s.LineRange(1).first));
  EXPECT_FALSE(gutter.peekChange);
  // Opening on another hunk moves the peek there.
  EXPECT_TRUE(gutter.peekLine(ch, 1, s.LineCount()));
  EXPECT_TRUE(gutter.peekLine(ch, 4, s.LineCount()));
  EXPECT_EQ(gutter.peekChange, 4);
  // The hunk is gone from the marks: the peek closes.
  EXPECT_FALSE(gutter.peeked(ChangeSet{}));
  EXPECT_FALSE(gutter.peekChange);
}

TEST(ChangeGutter, PeekTextCapsTheHeadLines) {
  std::string head, buffer = "top\nnew\n";
  for (int i = 0; i < 20; ++i) head += "old " + std::to_string(i) + "\n";
  Fixture f("top\n" + head + "tail " + std::string(500, 'z') + "\n", buffer + "tail\n");
  f.refresh();
  auto ch = f.changes();
  ASSERT_EQ(ch.hunks.size(), 1u);
  const Hunk h = ch.hunks[0];
  EXPECT_EQ(h.ALen, 21);
  auto t = PeekContent(ch, h);
  EXPECT_EQ(t.header, "Change 1 of 1 since HEAD");
  EXPECT_EQ(t.index, 1);
  ASSERT_EQ(t.lines.size(), 12u);
  EXPECT_EQ(t.lines[0], "old 0");
  EXPECT_EQ(t.lines[11], "old 11");
  EXPECT_EQ(t.more, "\xE2\x80\xA6 9 more lines");
  // 20 removed lines: 12 shown and a note of 8 more.
  ChangeSet twenty{std::vector<std::string>(25, "x"), {{0, 20, 0, 0}, {22, 1, 2, 1}}, 1};
  auto t20 = PeekContent(twenty, twenty.hunks[0]);
  EXPECT_EQ(t20.lines.size(), 12u);
  EXPECT_EQ(t20.more, "\xE2\x80\xA6 8 more lines");
  EXPECT_EQ(PeekContent(twenty, twenty.hunks[1]).header, "Change 2 of 2 since HEAD");
  // Long lines are cut after 400 characters; additions have no HEAD lines.
  ChangeSet longLine{{std::string(450, 'y')}, {{0, 1, 0, 1}, {1, 0, 1, 1}}, 1};
  auto tl = PeekContent(longLine, longLine.hunks[0]);
  ASSERT_EQ(tl.lines.size(), 1u);
  EXPECT_EQ(tl.lines[0], std::string(400, 'y') + "\xE2\x80\xA6");
  EXPECT_TRUE(tl.more.empty());
  EXPECT_TRUE(PeekContent(longLine, longLine.hunks[1]).lines.empty());
  EXPECT_EQ(MarkerLabel(4), "Git change line 5");
}

TEST(ChangeGutter, MarkersBelowTheStickyRows) {
  Geometry g{nullptr, 20, 100};
  std::vector<Hunk> hunks{{0, 1, 2, 3}, {5, 2, 10, 0}, {20, 0, 40, 1}, {50, 3, 100, 0}};
  // Offset 100 (line 5 at the top), 3 sticky rows, a viewport of 300 px, lines 4 to 20 drawn.
  auto marks = ChangeMarkers(hunks, g, 4, 20, 3, 100, 300, 60);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].key, "git-mark:10");
  EXPECT_EQ(marks[0].line, 10);
  EXPECT_FLOAT_EQ(marks[0].top, 200 + 8 - 100);
  EXPECT_FLOAT_EQ(marks[0].bottom, 220 + 8 - 100);
  EXPECT_FLOAT_EQ(marks[0].x, 51);
  EXPECT_FLOAT_EQ(marks[0].width, 11);
  // A hunk hidden under the sticky rows starts below them.
  auto under = ChangeMarkers({{0, 1, 5, 4}}, g, 0, 20, 3, 100, 300, 60);
  ASSERT_EQ(under.size(), 1u);
  EXPECT_FLOAT_EQ(under[0].top, 60);
  EXPECT_FLOAT_EQ(under[0].bottom, 180 + 8 - 100);
  // Entirely under the rows: no marker.
  EXPECT_TRUE(ChangeMarkers({{0, 1, 4, 1}}, g, 0, 20, 3, 100, 300, 60).empty());
  // Cut at the viewport's bottom.
  auto bottom = ChangeMarkers({{0, 1, 15, 30}}, g, 0, 99, 0, 100, 300, 60);
  ASSERT_EQ(bottom.size(), 1u);
  EXPECT_FLOAT_EQ(bottom[0].top, 300 + 8 - 100);
  EXPECT_FLOAT_EQ(bottom[0].bottom, 300);
  // A deletion past the end marks the last line.
  auto end = ChangeMarkers({{50, 3, 100, 0}}, g, 80, 99, 0, 1800, 300, 60);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].line, 99);
  EXPECT_EQ(end[0].key, "git-mark:100");
  EXPECT_FLOAT_EQ(end[0].top, 1980 + 8 - 1800);
  EXPECT_FLOAT_EQ(end[0].bottom, 2000 + 8 - 1800);
}

TEST(ChangeGutter, PeekPlacement) {
  Geometry g{nullptr, 20, 100};
  struct Case {
    const char* name;
    Hunk h;
    float offset;
    std::optional<PeekPlace> want;
  } cases[] = {
      // Below the hunk's last line: the top of line 12.
      {"below", {3, 2, 10, 2}, 0, PeekPlace{56, 248 + 1, 400 - 60 - 16, 592, 300}},
      // Near the bottom: raised so that 12 HEAD lines fit (600 - 100 - 12 * 20).
      {"raised", {3, 20, 20, 2}, 0, PeekPlace{56, 260 + 1, 324, 592, 300}},
      // Scrolled far: never above the top.
      {"top", {3, 1, 10, 1}, 2000, PeekPlace{56, 1, 324, 592, 300}},
      {"outside", {3, 1, 90, 1}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlacePeek(c.h, g, 0, 30, c.offset, 400, 600, 60), c.want) << c.name;
  }
  // A small viewport: the least width and heights.
  auto small = PlacePeek({0, 1, 0, 1}, g, 0, 5, 0, 100, 40, 60);
  ASSERT_TRUE(small);
  EXPECT_FLOAT_EQ(small->width, 120);
  EXPECT_FLOAT_EQ(small->maxHeight, 80);
  EXPECT_FLOAT_EQ(small->listHeight, 24);
  EXPECT_FLOAT_EQ(small->y, 1);
}

}  // namespace change_gutter_test
}  // namespace oskel::editor
