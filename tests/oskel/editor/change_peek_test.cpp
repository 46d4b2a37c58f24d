// The change peek in temporary git repositories: its header, the HEAD lines it shows (at most 12,
// each cut at 400 characters), its buttons and what a click does, also after the text moved on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/git_repo.h"
#include "support/post_queue.h"
#include "support/wait.h"
#include "view_window.h"

namespace oskel::editor::viewtest {
namespace {

// Both ends are included and each line ends in a newline, so lines(1, 3, "h") is "h1\nh2\nh3\n";
// from > to gives an empty string.
std::string lines(int from, int to, std::string_view prefix) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::string(prefix) + std::to_string(i) + "\n";
  return s;
}

// A repository whose file "f.txt" holds `head` at HEAD and `work` in the work tree, opened in a
// view with its marks current.
struct PeekRepo {
  support::GitRepo repo;
  // Receives what RefreshChanges posts; nothing posted runs until current() drains it. It is
  // declared before d, so it is destroyed after that pointer.
  support::PostQueue q;
  DocumentPtr d;
  std::string head;

  // HEAD's text must be committed before the work text overwrites the file, otherwise the two
  // would not differ. Open then reads the work text.
  PeekRepo(const std::string& headText, const std::string& work) : head(headText) {
    repo.Init();
    repo.Write("f.txt", headText);
    repo.CommitAll("first");
    repo.Write("f.txt", work);
    const std::string root = support::RealPath(repo.Dir());
    auto r = Open(root, root + "/f.txt", nullptr);
    EXPECT_TRUE(r);
    // An ASSERT macro cannot be used in a constructor, so a failed open leaves d null and each
    // test asserts on r.d before using it.
    if (!r) return;
    d = *r;
    d->Configure(monoPrefs(), theme::For("", true));
    EXPECT_TRUE(current());
  }
  // Polls until the marks belong to the present text: each pass runs the posted results, asks for
  // a refresh and then looks. It also waits for at least one hunk, so a repository with equal head
  // and work texts would only time out here.
  bool current() {
    return support::WaitFor([&] {
      q.Drain();
      d->RefreshChanges(q.post());
      return d->Changes().version == d->Version() && !d->Changes().hunks.empty();
    });
  }
};

// Compares whole strings: "h1" is not found through "h16", and a line that was cut does not count
// as the full line.
bool contains(const std::vector<std::string>& all, std::string_view s) {
  return std::find(all.begin(), all.end(), s) != all.end();
}

const ui::Node* button(ViewWindow& w, std::string_view label) {
  // A button's label is its text child.
  const ui::Node* t = w.texted(label);
  return t != nullptr ? t->parent : nullptr;
}

TEST(ChangePeek, HeaderNamesThePlaceAmongTheHunks) {
  const std::string head = lines(1, 20, "h");
  std::string work = head;
  work.replace(work.find("h2\n"), 3, "two\n");
  work.replace(work.find("h8\n"), 3, "eight\n");
  work.replace(work.find("h15\n"), 4, "fifteen\n");
  PeekRepo r(head, work);
  ASSERT_NE(r.d, nullptr);
  ASSERT_EQ(r.d->Changes().hunks.size(), 3u);
  ViewWindow w(r.d);
  w.frames(2);
  EXPECT_EQ(w.labelled("Change"), nullptr);
  // Line numbers are zero-based: 7 is "eight", the second of the three hunks.
  ASSERT_TRUE(r.d->peekLine(7));
  w.frames(1);
  const ui::Node* panel = w.labelled("Change");
  ASSERT_NE(panel, nullptr);
  const auto all = w.texts();
  EXPECT_TRUE(contains(all, "Change 2 of 3 since HEAD"));
  EXPECT_TRUE(contains(all, "h8"));
  EXPECT_FALSE(contains(all, "h2"));
  for (const char* b : {"Revert Change (buffer)", "Previous Change", "Next Change", "Close Change"}) {
    EXPECT_TRUE(contains(all, b)) << b;
  }
  // The panel sits at the gutter less 4, below its hunk.
  const float G = w.area()->pad[3];
  EXPECT_FLOAT_EQ(panel->x, G - 4);
  EXPECT_GT(panel->y, 8 + 8 * 20 - 1);
  // Next steps from the caret (still on line 0) to the first hunk, and the peek moves along.
  w.click(button(w, "Next Change"));
  w.frame();
  EXPECT_TRUE(contains(w.texts(), "Change 1 of 3 since HEAD"));
  // The button is looked up again before each click, because the frame in between may have rebuilt
  // the panel.
  w.click(button(w, "Next Change"));
  w.frame();
  EXPECT_TRUE(contains(w.texts(), "Change 2 of 3 since HEAD"));
  w.click(button(w, "Previous Change"));
  w.frame();
  EXPECT_TRUE(contains(w.texts(), "Change 1 of 3 since HEAD"));
  // Nothing lies before hunk 1, so Previous goes round to the last one, hunk 3.
  w.click(button(w, "Previous Change"));
  w.frame();
  EXPECT_TRUE(contains(w.texts(), "Change 3 of 3 since HEAD"));  // wrapping
  w.click(button(w, "Close Change"));
  w.frame();
  EXPECT_EQ(w.labelled("Change"), nullptr);
  // Closing must clear the document's own peek state as well as the drawn panel.
  EXPECT_FALSE(r.d->PeekedChange());
}

TEST(ChangePeek, HeadLinesCapAndCut) {
  const std::string longLine(401, 'x');
  std::string e401;
  // Each "é" takes two bytes, so 401 of them are 802 bytes and the cut after 400 characters falls
  // at byte 800. A limit counted in bytes would keep only 200 characters.
  for (int i = 0; i < 401; ++i) e401 += "é";
  struct Case {
    const char* name;
    std::string head, work;
    int64_t peek;
    std::vector<std::string> shown, absent;
  } cases[] = {
      {"twelve",
       lines(1, 30, "h"),
       lines(1, 4, "h") + "new\n" + lines(17, 30, "h"),
       4,
       {"h5", "h16"},
       {"… 1 more lines", "h17"}},
      {"thirteen",
       lines(1, 30, "h"),
       lines(1, 4, "h") + "new\n" + lines(18, 30, "h"),
       4,
       {"h5", "h16", "… 1 more lines"},
       {"h17"}},
      {"long", "a\n" + longLine + "\nc\n", "a\nB\nc\n", 1, {std::string(400, 'x') + "…"}, {longLine}},
      {"wide characters", "a\n" + e401 + "\nc\n", "a\nB\nc\n", 1, {e401.substr(0, 800) + "…"}, {e401}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PeekRepo r(k.head, k.work);
    ASSERT_NE(r.d, nullptr);
    ViewWindow w(r.d, 800, 800);
    w.frames(2);
    ASSERT_TRUE(r.d->peekLine(k.peek));
    w.frames(1);
    const auto all = w.texts();
    for (const std::string& s : k.shown) EXPECT_TRUE(contains(all, s)) << s.substr(0, 20);
    for (const std::string& s : k.absent) EXPECT_FALSE(contains(all, s)) << s.substr(0, 20);
  }
}

TEST(ChangePeek, APureInsertionShowsOnlyTheHeader) {
  // The inserted line has no counterpart in HEAD, so the hunk has no old lines to show.
  PeekRepo r("a\nb\n", "a\nnew\nb\n");
  ASSERT_NE(r.d, nullptr);
  ViewWindow w(r.d);
  w.frames(2);
  ASSERT_TRUE(r.d->peekLine(1));
  w.frames(1);
  const ui::Node* panel = w.labelled("Change");
  ASSERT_NE(panel, nullptr);
  // One child: the header row; no box of old lines.
  int children = 0;
  for (const ui::Node* k = panel->first; k != nullptr; k = k->next) ++children;
  EXPECT_EQ(children, 1);
  EXPECT_TRUE(contains(w.texts(), "Change 1 of 1 since HEAD"));
}

// Without an action there is no button at all; with an action that the predicate refuses, the
// button is there but disabled and a click on it must not reach the action.
TEST(ChangePeek, StageButtonFollowsTheActionAndItsPredicate) {
  struct Case {
    const char* name;
    bool action;
    bool allowed;
  } cases[] = {{"no action", false, false}, {"refused", true, false}, {"allowed", true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PeekRepo r("a\nb\nc\n", "a\nB\nc\n");
    ASSERT_NE(r.d, nullptr);
    std::vector<Hunk> staged;
    if (k.action) {
      r.d->SetStageChangeAction([&](Document&, const Hunk& h) { staged.push_back(h); },
                                [&](Document&) { return k.allowed; });
    }
    ViewWindow w(r.d);
    w.frames(2);
    ASSERT_TRUE(r.d->peekLine(1));
    w.frames(1);
    const ui::Node* stage = button(w, "Stage Change");
    if (!k.action) {
      EXPECT_EQ(stage, nullptr);
      continue;
    }
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->disabled(), !k.allowed);
    w.click(stage);
    EXPECT_EQ(staged.size(), k.allowed ? 1u : 0u);
    if (k.allowed) {
      EXPECT_EQ(staged[0], (Hunk{1, 1, 1, 1}));
    }
  }
}

TEST(ChangePeek, RevertIsOneUndoStepGivingHeadsBytes) {
  const std::string head = "one\ntwo\nthree\nfour\n";
  PeekRepo r(head, "one\nTWO\n2b\nthree\nfour\n");
  ASSERT_NE(r.d, nullptr);
  ViewWindow w(r.d);
  w.frames(2);
  ASSERT_TRUE(r.d->peekLine(1));
  w.frames(1);
  // Counted before the click: turning "TWO" and "2b" back into "two" must add exactly one undo
  // entry, so that the single Undo below restores both lines.
  const size_t steps = r.d->core().hist.undo.size();
  w.click(button(w, "Revert Change (buffer)"));
  w.frame();
  EXPECT_EQ(r.d->Text(), head);
  EXPECT_EQ(r.d->core().hist.undo.size(), steps + 1);
  EXPECT_FALSE(r.d->PeekedChange());
  ASSERT_TRUE(r.d->Undo());
  EXPECT_EQ(r.d->Text(), "one\nTWO\n2b\nthree\nfour\n");
}

TEST(ChangePeek, ClicksAfterAnEditDoNothing) {
  PeekRepo r("a\nb\nc\nd\n", "a\nB\nc\nd\n");
  ASSERT_NE(r.d, nullptr);
  std::vector<Hunk> staged;
  // No predicate is given here, and the button is still expected to exist.
  r.d->SetStageChangeAction([&](Document&, const Hunk& h) { staged.push_back(h); }, nullptr);
  ViewWindow w(r.d);
  w.frames(2);
  ASSERT_TRUE(r.d->peekLine(1));
  w.frames(1);
  const ui::Node* revert = button(w, "Revert Change (buffer)");
  const ui::Node* stage = button(w, "Stage Change");
  ASSERT_NE(revert, nullptr);
  ASSERT_NE(stage, nullptr);
  // The centres are kept as plain numbers, so the clicks below need no node pointers after the
  // edit.
  const float rx = revert->x + revert->w / 2, ry = revert->y + revert->h / 2;
  const float sx = stage->x + stage->w / 2, sy = stage->y + stage->h / 2;
  // The text changes after the panel was built and before the clicks arrive.
  ASSERT_TRUE(r.d->InsertText("z"));
  // Taken after the insertion, so the comparison at the end shows that neither click altered the
  // edited text.
  const std::string edited = r.d->Text();
  // No frame runs between the edit and these clicks, so they land on a panel built for the older
  // text, whose hunk may no longer fit the document.
  w.h.click(rx, ry);
  w.h.click(sx, sy);
  w.frame();
  EXPECT_EQ(r.d->Text(), edited);
  EXPECT_TRUE(staged.empty());
}

}  // namespace
}  // namespace oskel::editor::viewtest
