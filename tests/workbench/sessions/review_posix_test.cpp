// The review view of a real session on real git: builds through the change monitor, late builds
// dropped, the word cache kept only for an equal model key, the rows drawn; hunk and file
// actions with their guard, the store's refusals and the revert confirmation; comments saved in
// state.json, edited in place, cleared with undo, a failing state write changing nothing; and
// sending when no terminal matches.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/text/richtext.h"
#include "sessions_fixture.h"
#include "workbench/remote/remote_fixture.h"

namespace pelko {
namespace {

using testing::SessionRig;
namespace review = oskel::review;

// a.go with three hunks twenty lines apart once the agent has worked.
std::string goBase() {
  std::string s;
  for (int i = 1; i <= 70; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}
std::string goAgent() {
  std::string s;
  for (int i = 1; i <= 70; ++i) {
    if (i == 10)
      s += "line ten changed\n";
    else if (i == 30)
      s += "line thirty\n";
    else if (i == 50)
      s += "line fifty edited\n";
    else
      s += "line " + std::to_string(i) + "\n";
  }
  return s;
}

struct ReviewRig : SessionRig {
  SessionViewPtr v;
  std::string dir;
  ReviewRig() {
    repo.Write("a.go", goBase()).CommitAll("go");
    v = session("Agent fix");
    if (v) dir = v->data->Dir;
  }
  // Waits until the view shows a model built from the current inputs with at least one file.
  bool built(size_t files) {
    return until(
        [&] { return v->reviewModel && !v->reviewLoading && v->reviewModel->Files.size() == files; });
  }
  // Lets the agent write a.go's three hunks and shows the Unstaged layer once built.
  bool showUnstaged() {
    Application& a = app();
    if (!base::WriteFile(dir + "/a.go", goAgent())) return false;
    if (!until([&] { return v->reviewLayers.contains("Unstaged") && !v->reviewLayers["Unstaged"].empty(); }))
      return false;
    a.setReviewMode(v, "Unstaged");
    if (!built(1)) return false;
    win.frames(1400, 900);
    win.frames(1400, 900);
    return true;
  }
  std::string git(std::vector<std::string> args) { return repo.GitIn(dir, std::move(args)); }
  const review::File* file(const std::string& path) {
    for (const auto& f : v->reviewModel->Files)
      if (f->Path == path) return f.get();
    return nullptr;
  }
  workspace::HunkRequest hunk(const std::string& path, size_t h, const std::string& action) {
    const review::File* f = file(path);
    workspace::HunkRequest r;
    r.SessionID = v->data->ID;
    r.View = v->reviewMode;
    r.Path = path;
    r.Action = action;
    r.Old = f->Old;
    r.New = f->New;
    r.Hunk = f->Hunks.at(h);
    return r;
  }
};

TEST(ReviewView, BuildsLayersDropsLateBuildsAndKeepsWordCacheByKey) {
  ReviewRig r;
  ASSERT_TRUE(r.v);
  Application& a = r.app();
  ASSERT_TRUE(base::WriteFile(r.dir + "/a.go", goAgent()));
  ASSERT_TRUE(r.until(
      [&] { return r.v->reviewLayers.contains("Unstaged") && !r.v->reviewLayers["Unstaged"].empty(); }));
  a.setReviewMode(r.v, "Unstaged");
  EXPECT_EQ(r.v->reviewMode, "Unstaged");
  EXPECT_FALSE(r.v->reviewModel);  // dropped until the build is accepted
  ASSERT_TRUE(r.built(1));
  const review::File* f = r.file("a.go");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Hunks.size(), 3u);
  // The list follows its rows by their keys: every row's, as the whole list's walk gives it.
  auto keysFollowTheModel = [&] {
    const review::Rows* rows = Sessions::reviewRows(*r.v);
    ASSERT_NE(rows, nullptr);
    const std::vector<uint64_t> all = reviewRowDigests(*r.v->reviewModel, *rows);
    ASSERT_EQ(all.size(), rows->size());
    for (int i = 0; i < static_cast<int>(rows->size()); ++i)
      EXPECT_EQ(r.v->reviewList.Key(i), navo::ui::RowKey(static_cast<int64_t>(all[static_cast<size_t>(i)])))
          << i;
    EXPECT_EQ(r.v->reviewList.Key(static_cast<int>(rows->size())),
              navo::ui::RowKey(static_cast<int64_t>(rows->size())));
  };
  keysFollowTheModel();

  // A result whose build number was overtaken is dropped.
  auto shown = r.v->reviewModel;
  Sessions::BuiltReview stale;
  stale.model = std::make_shared<const review::Model>(review::Build({}, false, {}));
  a.sessions().acceptReview(r.v, r.v->reviewBuild - 1, stale);
  EXPECT_EQ(r.v->reviewModel, shown);

  // The word cache survives an equal key and is emptied by another.
  Sessions::wordCache(*r.v).pair(9, 9, *f);
  ASSERT_EQ(Sessions::wordCache(*r.v).values.size(), 1u);
  a.buildReview(r.v);
  ASSERT_TRUE(r.built(1));
  EXPECT_EQ(Sessions::wordCache(*r.v).values.size(), 1u);
  r.v->reviewInputs.front().New += "tail\n";
  a.buildReview(r.v);
  ASSERT_TRUE(r.built(1));
  EXPECT_TRUE(Sessions::wordCache(*r.v).values.empty());
  // The keys read before are of the last model: the rows now answer the new one's.
  keysFollowTheModel();

  // Of two builds started at once only the second is accepted.
  r.v->reviewInputs.front().New = goBase();
  a.buildReview(r.v);
  r.v->reviewInputs.front().New = goAgent();
  a.buildReview(r.v);
  int64_t last = r.v->reviewBuild;
  ASSERT_TRUE(r.until([&] { return !r.v->reviewLoading; }));
  EXPECT_EQ(r.v->reviewBuild, last);
  EXPECT_EQ(r.file("a.go")->Hunks.size(), 3u);
}

TEST(ReviewView, DrawsRowsFoldsAndHunkBars) {
  ReviewRig r;
  ASSERT_TRUE(r.v);
  Application& a = r.app();
  ASSERT_TRUE(r.showUnstaged());
  EXPECT_TRUE(r.win.shows("Unstaged · Index  ←  →  Working tree"));
  EXPECT_TRUE(r.win.shows("Next change"));
  EXPECT_TRUE(r.win.shows("Unstaged · a.go") || r.win.shows("a.go"));
  EXPECT_TRUE(r.win.shows("Stage file"));
  EXPECT_TRUE(r.win.shows("Revert file"));
  EXPECT_TRUE(r.win.shows("Hunk 1 · a.go"));
  EXPECT_TRUE(r.win.shows("Stage hunk"));
  EXPECT_TRUE(r.win.shows("Show 6 unchanged lines"));
  // The Staged layer offers only unstaging; the Session layer no buttons at all.
  a.setReviewMode(r.v, "Session");
  a.sessions().setReviewLayout(r.v, "");
  ASSERT_TRUE(r.built(1));
  r.win.frames(1400, 900);
  EXPECT_FALSE(r.win.shows("Stage file"));
  EXPECT_FALSE(r.win.shows("Stage hunk"));
  EXPECT_TRUE(r.win.shows("Session start  ←  →  Working tree · saved files"));
}

// The drawn cell of the new side's line 10 of a.go, when the last two passes drew it.
const ReviewCell* drawnCell(SessionView& v, const std::string& text) {
  ReviewCellCache& cells = Sessions::reviewCells(v);
  for (const auto* map : {&cells.now, &cells.before})
    for (const auto& [key, cell] : *map)
      if (!key.oldSide && key.line == 9 && cell.text && cell.text->cache.text == text) return &cell;
  return nullptr;
}
// The bold pieces of a cell's text, one after the other.
std::string boldPieces(const ReviewCell& cell) {
  std::string out;
  for (const navo::ui::Span& s : cell.text->pieces)
    if (s.Weight == 700) out += s.Text;
  return out;
}

TEST(ReviewView, KeepsDrawnCellsAndRemakesAnEditedRow) {
  ReviewRig r;
  ASSERT_TRUE(r.v);
  ASSERT_TRUE(r.showUnstaged());
  ASSERT_TRUE(r.win.shows("line ten changed"));
  const ReviewCell* cell = drawnCell(*r.v, "line ten changed");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(boldPieces(*cell), "ten changed");
  EXPECT_EQ(*cell->markLabel, "Select review new line a.go:10");
  // Frames that draw the same rows make no cell again, and show the same text.
  uint64_t made = Sessions::reviewCells(*r.v).made;
  EXPECT_GT(made, 0u);
  r.win.frames(1400, 900);
  r.win.frames(1400, 900);
  EXPECT_EQ(Sessions::reviewCells(*r.v).made, made);
  EXPECT_TRUE(r.win.shows("line ten changed"));

  // The agent edits the line: the row is word-diffed and drawn anew with its new words.
  std::string edited = goAgent();
  edited.replace(edited.find("line ten changed"), 16, "line ten edited");
  ASSERT_TRUE(base::WriteFile(r.dir + "/a.go", edited));
  ASSERT_TRUE(r.until([&] {
    const review::File* f = r.v->reviewModel && !r.v->reviewLoading ? r.file("a.go") : nullptr;
    return f != nullptr && f->NewLines.size() > 9 && f->NewLines[9] == "line ten edited";
  }));
  r.win.frames(1400, 900);
  r.win.frames(1400, 900);
  EXPECT_TRUE(r.win.shows("line ten edited"));
  EXPECT_FALSE(r.win.shows("line ten changed"));
  EXPECT_EQ(drawnCell(*r.v, "line ten changed"), nullptr);
  cell = drawnCell(*r.v, "line ten edited");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(boldPieces(*cell), "ten edited");
  EXPECT_GT(Sessions::reviewCells(*r.v).made, made);
}

// The first node below n with the accessible label, or null.
const navo::ui::Node* findLabel(const navo::ui::Node* n, std::string_view label) {
  if (n->label() == label) return n;
  for (const navo::ui::Node* k = n->first; k != nullptr; k = k->next)
    if (const navo::ui::Node* hit = findLabel(k, label)) return hit;
  return nullptr;
}
// Clicks the centre of the node with the label (Shift held when asked), then builds a frame.
bool clickLabel(support::workbench::Window& win, std::string_view label, bool shift = false) {
  const navo::ui::Node* n = findLabel(win.h.e.build.root, label);
  if (n == nullptr) return false;
  auto [x, y] = support::workbench::centre(n);
  auto mods = static_cast<uint8_t>(shift ? navo::ui::Modifiers::kShift : navo::ui::Modifiers::kNone);
  win.h.move(x, y, mods);
  win.h.down(x, y, 0, 1, mods);
  win.h.up(x, y, 0, mods);
  win.h.frame();
  return true;
}
// The text the node with the label shows, or "<none>".
std::string labelText(support::workbench::Window& win, std::string_view label) {
  const navo::ui::Node* n = findLabel(win.h.e.build.root, label);
  return n != nullptr ? n->text : "<none>";
}

TEST(ReviewView, MarkerClicksSelectAndFoldClicksOpen) {
  ReviewRig r;
  ASSERT_TRUE(r.v);
  ASSERT_TRUE(r.showUnstaged());
  EXPECT_FALSE(Sessions::selectedReviewRange(*r.v).valid);
  EXPECT_EQ(labelText(r.win, "Select review new line a.go:11"), "·");
  // A click on a line's marker selects that line; the marker shows it in the frames after.
  ASSERT_TRUE(clickLabel(r.win, "Select review new line a.go:10"));
  r.win.frames(1400, 900);
  Sessions::ReviewRange one = Sessions::selectedReviewRange(*r.v);
  ASSERT_TRUE(one.valid);
  EXPECT_EQ(one.first, one.last);
  EXPECT_EQ(labelText(r.win, "Select review new line a.go:10"), "✓");
  EXPECT_EQ(labelText(r.win, "Select review new line a.go:11"), "·");
  // Shift held, a click two lines below extends the range from the first line.
  ASSERT_TRUE(clickLabel(r.win, "Select review new line a.go:12", true));
  r.win.frames(1400, 900);
  Sessions::ReviewRange three = Sessions::selectedReviewRange(*r.v);
  ASSERT_TRUE(three.valid);
  EXPECT_EQ(three.first, one.first);
  EXPECT_EQ(three.last, one.first + 2);
  EXPECT_EQ(labelText(r.win, "Select review new line a.go:11"), "✓");
  EXPECT_EQ(labelText(r.win, "Select review new line a.go:12"), "✓");
  // Without Shift a click starts the range anew on its line.
  ASSERT_TRUE(clickLabel(r.win, "Select review new line a.go:11"));
  r.win.frames(1400, 900);
  Sessions::ReviewRange again = Sessions::selectedReviewRange(*r.v);
  ASSERT_TRUE(again.valid);
  EXPECT_EQ(again.first, one.first + 1);
  EXPECT_EQ(again.last, again.first);
  EXPECT_EQ(labelText(r.win, "Select review new line a.go:10"), "·");

  // A click on a fold's button opens it: the review is built again with its lines.
  ASSERT_TRUE(r.win.shows("Show 6 unchanged lines"));
  EXPECT_TRUE(r.v->reviewOpen.empty());
  ASSERT_TRUE(r.win.clickText("Show 6 unchanged lines"));
  EXPECT_EQ(r.v->reviewOpen.size(), 1u);
  ASSERT_TRUE(r.until([&] { return !r.v->reviewLoading; }));
  r.win.frames(1400, 900);
  r.win.frames(1400, 900);
  EXPECT_FALSE(r.win.shows("Show 6 unchanged lines"));
  EXPECT_NE(findLabel(r.win.h.e.build.root, "Select review new line a.go:1"), nullptr);
}

TEST(ReviewView, CellsAndFoldsFollowTheLanguage) {
  ReviewRig r;
  ASSERT_TRUE(r.v);
  ASSERT_TRUE(r.showUnstaged());
  auto language = [&](const std::string& lang) {
    oskel::settings::Prefs p = r.app().prefs().settings()->prefs();
    p.Language = lang;
    r.app().prefs().adopt(p);
    r.win.frames(1400, 900);
    r.win.frames(1400, 900);
  };
  // A cell's label, its line number's and a fold's, in English and in Spanish.
  const std::vector<std::string> en = {"Diff new cell a.go:10", "Open line 10", "Show 6 unchanged lines"};
  const std::vector<std::string> es = {"Celda new del diff a.go:10", "Abrir la línea 10",
                                       "Mostrar 6 líneas sin cambios"};
  auto showsOnly = [&](const std::vector<std::string>& shown, const std::vector<std::string>& gone) {
    for (const std::string& t : shown) EXPECT_TRUE(r.win.shows(t)) << t;
    for (const std::string& t : gone) EXPECT_FALSE(r.win.shows(t)) << t;
  };
  showsOnly(en, es);
  // Another language: the cells in view are made again with its labels, the fold says it too.
  language("es");
  showsOnly(es, en);
  // And back.
  language("en");
  showsOnly(en, es);
}

// A session whose agent changed one word on every tenth of `lines` lines of long.go, its review
// shown in the "Session" layer and drawn twice at 1400 x 900; null with a failure recorded.
SessionViewPtr wheelSession(testing::SessionRig& r, int lines) {
  std::string base, agent;
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    base += "\tvalue" + n + " := compute(alpha, beta, " + n + ")\n";
    agent += "\tvalue" + n + " := " + (i % 10 == 4 ? "measure" : "compute") + "(alpha, beta, " + n + ")\n";
  }
  r.repo.Write("long.go", base).CommitAll("long");
  SessionViewPtr v = r.session("Wheel");
  if (!v) {
    ADD_FAILURE() << "no session";
    return nullptr;
  }
  EXPECT_TRUE(base::WriteFile(v->data->Dir + "/long.go", agent));
  if (!r.until([&] { return v->reviewLayers.contains("Session") && !v->reviewLayers["Session"].empty(); })) {
    ADD_FAILURE() << "no Session layer";
    return nullptr;
  }
  r.app().setReviewMode(v, "Session");
  if (!r.until([&] { return v->reviewModel && !v->reviewLoading && !v->reviewModel->Files.empty(); })) {
    ADD_FAILURE() << "no review model";
    return nullptr;
  }
  r.win.frames(1400, 900);
  r.win.frames(1400, 900);
  return v;
}

// Wheeled, the review list builds a row once as it comes near the view: the row built beyond the
// view for the layout enters it as it was built, and rows crossing the view's edges or leaving it
// are kept too, so each frame builds only the rows new to the list's window (the pointer gone
// from the list, whose rows it would build for their hover look). The rows still show their lines.
TEST(ReviewView, WheelBuildsOnlyTheRowsNewToTheList) {
  testing::SessionRig r;
  SessionViewPtr v = wheelSession(r, 600);
  ASSERT_TRUE(v);
  navo::ui::ListState& list = v->reviewList;
  ASSERT_NE(list.frame.e, nullptr);
  const auto [x, y] = support::workbench::centre(list.frame.e);
  std::set<int> window;
  for (const navo::ui::PassRow& row : list.frame.rows) window.insert(row.i);
  const int top = list.Visible().first;
  int entered = 0;
  for (int i = 0; i < 40; ++i) {
    r.win.h.wheel(x, y, 0, 40, 0, true);
    r.win.h.move(2, 2);
    const uint64_t kept = list.keptWhole;
    r.win.h.frame();
    std::set<int> now;
    for (const navo::ui::PassRow& row : list.frame.rows) now.insert(row.i);
    int fresh = 0;
    for (int row : now) fresh += window.contains(row) ? 0 : 1;
    const int built = static_cast<int>(list.frame.rows.size()) - static_cast<int>(list.keptWhole - kept);
    EXPECT_EQ(built, fresh) << "frame " << i;
    EXPECT_GT(list.keptWhole, kept + 20) << "frame " << i;
    entered += fresh;
    window = std::move(now);
  }
  // 40 frames of 40 px over rows of 22: some 70 rows came into the window, and the view shows the
  // line at its new top.
  EXPECT_GT(entered, 50);
  EXPECT_GT(list.Visible().first, top + 50);
  r.win.frames(1400, 900);
  const review::Rows& rows = *Sessions::reviewRows(*v);
  int at = list.Visible().first + 2;
  while (at < static_cast<int>(rows.size()) &&
         (rows[static_cast<size_t>(at)].Kind != "line" || rows[static_cast<size_t>(at)].New < 0))
    at++;
  ASSERT_LT(at, static_cast<int>(rows.size()));
  const int64_t line = rows[static_cast<size_t>(at)].New + 1;
  EXPECT_NE(findLabel(r.win.h.e.build.root, "Diff new cell long.go:" + std::to_string(line)), nullptr)
      << line;
}

// Wheeled, the review's toolbar (its caption, the change steps and the wrap box) is kept whole: a
// frame that only scrolls builds none of it, and it still shows and takes its clicks.
TEST(ReviewView, WheelKeepsTheToolbarWhole) {
  testing::SessionRig r;
  SessionViewPtr v = wheelSession(r, 300);
  ASSERT_TRUE(v);
  navo::ui::ListState& list = v->reviewList;
  ASSERT_NE(list.frame.e, nullptr);
  const auto [x, y] = support::workbench::centre(list.frame.e);
  // The subtree kept whole in this frame that holds the node, or null.
  auto keptAbove = [&](const navo::ui::Node* n) -> const navo::ui::Node* {
    for (; n != nullptr; n = n->parent) {
      const navo::ui::RowPaint* rp = n->st != nullptr ? n->st->rowPaint.get() : nullptr;
      if ((n->extras & navo::ui::extrasKept) != 0 && rp != nullptr && rp->subtree &&
          rp->standInFrame == r.win.h.e.frame)
        return n;
    }
    return nullptr;
  };
  for (int i = 0; i < 6; ++i) {
    r.win.h.wheel(x, y, 0, 40, 0, true);
    r.win.h.move(2, 2);
    r.win.h.frame();
    for (std::string_view text : {"Previous change", "Next change", "Wrap diff lines"}) {
      const navo::ui::Node* n = support::workbench::findText(r.win.h.e.build.root, text);
      ASSERT_NE(n, nullptr) << text;
      EXPECT_NE(keptAbove(n), nullptr) << text << " frame " << i;
    }
  }
  // A click reaches the kept button: the next change block is stepped to.
  const int64_t cursor = v->reviewCursor;
  ASSERT_TRUE(clickLabel(r.win, "Next change"));
  r.win.h.frame();
  EXPECT_NE(v->reviewCursor, cursor);
}

// Wheeled, a hunk's label row and a fold's row are painted once as they come into view from
// beyond its edge, where they were never painted: the frames after the first that shows them
// (until they reach the view's top) append the stretch their first paint recorded.
TEST(ReviewView, WheelPaintsLabelAndFoldRowsOnce) {
  testing::SessionRig r;
  SessionViewPtr v = wheelSession(r, 600);
  ASSERT_TRUE(v);
  navo::ui::ListState& list = v->reviewList;
  ASSERT_NE(list.frame.e, nullptr);
  const auto [x, y] = support::workbench::centre(list.frame.e);
  const review::Rows& rows = *Sessions::reviewRows(*v);
  // Per label or fold row: the frames that showed it below the view's top, and its stretch's
  // appends over them.
  struct Seen {
    int shown = 0;
    uint64_t replays = 0, first = 0;
  };
  std::map<int, Seen> seen;
  for (int i = 0; i < 40; ++i) {
    r.win.h.wheel(x, y, 0, 40, 0, true);
    r.win.h.move(2, 2);
    r.win.h.frame();
    const navo::ui::Node* e = list.frame.e;
    for (const navo::ui::PassRow& row : list.frame.rows) {
      const review::Row& at = rows[static_cast<size_t>(row.i)];
      if (at.Kind != "gap" && at.Kind != "hunk") continue;
      const navo::ui::Node* n = row.n;
      if (n->st == nullptr || n->st->rowPaint == nullptr) continue;
      const uint64_t replays = n->st->rowPaint->rec.replays;
      // Shown, and not across the view's top, where the paint leaves out what the clip hides.
      if (n->y < e->y || n->y >= e->y + e->h) continue;
      Seen& s = seen[row.i];
      if (s.shown == 0) s.first = replays;
      s.shown++;
      s.replays = replays - s.first;
    }
  }
  // Painted anew in the frames that showed it and appended no stretch: once, or twice where its
  // first paint, across the view's bottom edge, left out what lay beyond it.
  int checked = 0, once = 0;
  for (const auto& [row, s] : seen) {
    if (s.shown < 3) continue;
    const uint64_t painted = static_cast<uint64_t>(s.shown) - s.replays;
    EXPECT_LE(painted, 2u) << "row " << row;
    once += painted == 1 ? 1 : 0;
    checked++;
  }
  EXPECT_GT(checked, 6);
  EXPECT_GE(once * 4, checked * 3);
}

TEST(ReviewHunks, StageRevertAndRefusals) {
  ReviewRig r;
  ASSERT_TRUE(r.v);
  Application& a = r.app();
  Sessions& s = a.sessions();
  ASSERT_TRUE(base::WriteFile(r.dir + "/a.go", goAgent()));
  ASSERT_TRUE(r.until(
      [&] { return r.v->reviewLayers.contains("Unstaged") && !r.v->reviewLayers["Unstaged"].empty(); }));
  a.setReviewMode(r.v, "Unstaged");
  ASSERT_TRUE(r.built(1));
  ASSERT_TRUE(s.hunkAllowed(r.v));

  // Stage hunk 2: the index holds that hunk alone.
  ASSERT_TRUE(s.startHunk(r.v, r.hunk("a.go", 1, "Stage")));
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Stage hunk complete. Recovery checkpoint saved.");
  EXPECT_EQ(a.failures(), 0u);
  EXPECT_TRUE(r.v->hasBackup);
  std::string cached = r.git({"diff", "--cached", "-U0"});
  EXPECT_NE(cached.find("+line thirty"), std::string::npos) << cached;
  EXPECT_EQ(cached.find("ten changed"), std::string::npos) << cached;
  EXPECT_EQ(cached.find("fifty"), std::string::npos) << cached;
  EXPECT_EQ(a.hunkBusyRoot(), "");

  // Wait for the reading after the stage; then revert hunk 3 (two hunks remain unstaged).
  ASSERT_TRUE(r.until([&] {
    return r.v->reviewModel && !r.v->reviewLoading && r.file("a.go") && r.file("a.go")->Hunks.size() == 2;
  }));
  ASSERT_TRUE(s.startHunk(r.v, r.hunk("a.go", 1, "Revert")));
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Confirm the selected hunk revert. Keep external writers stopped.");
  ASSERT_TRUE(s.hunkPreview());
  r.frames();
  EXPECT_TRUE(r.win.shows("Revert selected hunk: a.go"));
  ASSERT_TRUE(s.applyHunk());
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Revert hunk complete. Recovery checkpoint saved.");
  std::string want = goAgent();
  want.replace(want.find("line fifty edited"), 17, "line 50");
  EXPECT_EQ(r.read(r.dir + "/a.go"), want);

  // An edit between drawing and clicking: the store refuses, counted, documents unlocked.
  ASSERT_TRUE(r.until([&] {
    return r.v->reviewModel && !r.v->reviewLoading && r.file("a.go") && r.file("a.go")->Hunks.size() == 1;
  }));
  workspace::HunkRequest stale = r.hunk("a.go", 0, "Stage");
  ASSERT_TRUE(base::WriteFile(r.dir + "/a.go", want + "more\n"));
  ASSERT_TRUE(s.startHunk(r.v, stale));
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "hunk: hunk changed; refresh the diff");
  EXPECT_EQ(a.failures(), 1u);
  EXPECT_EQ(a.hunkBusyRoot(), "");

  // Stage all files.
  workspace::HunkRequest all;
  all.SessionID = r.v->data->ID;
  all.View = "Unstaged";
  all.Action = "Stage";
  all.Whole = true;
  ASSERT_TRUE(s.startHunk(r.v, all));
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Stage all files complete. Recovery checkpoint saved.");
  EXPECT_EQ(r.git({"diff", "--name-only"}), "");
}

TEST(ReviewHunks, GuardRefusesWithoutLockOrFailure) {
  ReviewRig r;
  ASSERT_TRUE(r.v);
  Application& a = r.app();
  Sessions& s = a.sessions();
  a.setReviewMode(r.v, "Unstaged");
  struct Case {
    const char* name;
    std::function<void()> set, undo;
  };
  SessionViewPtr other;
  const Case cases[] = {
      {"review-only", [&] { r.v->reviewOnly = true; }, [&] { r.v->reviewOnly = false; }},
      {"not selected", [&] { s.selectSession(nullptr); }, [&] { s.selectSession(r.v); }},
      {"terminal in the folder", [&] { r.v->running = true; }, [&] { r.v->running = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    EXPECT_FALSE(s.hunkAllowed(r.v));
    a.setStatus("");
    workspace::HunkRequest req;
    req.SessionID = r.v->data->ID;
    req.View = "Unstaged";
    req.Action = "Stage";
    req.Whole = true;
    ASSERT_TRUE(s.startHunk(r.v, req));
    EXPECT_FALSE(a.busy());
    EXPECT_EQ(a.status(), "Stop the agent and save all session buffers before a hunk operation.");
    EXPECT_EQ(a.hunkBusyRoot(), "");
    EXPECT_EQ(a.failures(), 0u);
    c.undo();
    EXPECT_TRUE(s.hunkAllowed(r.v));
  }
}

oskel::reviewnote::Note lineNote(const std::string& path, int64_t from, std::string text = "") {
  oskel::reviewnote::Note n;
  n.Path = path;
  n.Layer = "Working";
  n.From = from;
  n.To = from + 1;
  n.Lines = {"line " + std::to_string(from + 1)};
  n.Snippet = n.Lines;
  n.Text = std::move(text);
  return n;
}

TEST(ReviewComments, SaveEditInPlaceClearUndoAndFailedWrite) {
  ReviewRig r;
  ASSERT_TRUE(r.v);
  Application& a = r.app();
  Sessions& s = a.sessions();
  const std::string root = r.dir;
  s.startReviewDraft(root, lineNote("a.go", 2));
  EXPECT_EQ(s.reviewRoot(), root);
  ReviewState& st = s.reviewSpace(root);
  ASSERT_TRUE(st.draft);
  EXPECT_EQ(st.draft->ID.size(), 16u);
  // Blank text is not saved; the saved text is trimmed.
  st.text = "   ";
  s.saveReviewDraft(root);
  EXPECT_TRUE(st.notes.empty());
  st.text = "  rename this  \n";
  s.saveReviewDraft(root);
  EXPECT_EQ(a.status(), "Review comment saved");
  ASSERT_EQ(st.notes.size(), 1u);
  EXPECT_EQ(st.notes[0]->Text, "rename this");
  EXPECT_FALSE(st.draft);
  // state.json holds the note with its keys in record order, empties left out.
  std::string statePath = a.prefs().settings()->StatePath();
  auto j = nlohmann::ordered_json::parse(r.read(statePath));
  auto& saved = j["sessions"][root]["review"];
  ASSERT_EQ(saved.size(), 1u);
  std::vector<std::string> keys;
  for (auto& [k, _] : saved[0].items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "layer", "path", "from", "to", "snippet", "lines", "text"}));

  // The same place again edits the note in place.
  std::string id = st.notes[0]->ID;
  s.startReviewDraft(root, lineNote("a.go", 2));
  EXPECT_EQ(st.text, "rename this");
  st.text = "rename it";
  s.saveReviewDraft(root);
  ASSERT_EQ(st.notes.size(), 1u);
  EXPECT_EQ(st.notes[0]->ID, id);
  EXPECT_EQ(st.notes[0]->Text, "rename it");
  // Over 1 MiB: refused, draft kept, not counted.
  s.startReviewDraft(root, lineNote("a.go", 5));
  st.text = std::string((1 << 20) + 1, 'x');
  s.saveReviewDraft(root);
  EXPECT_EQ(a.status(), "Review comment exceeds 1 MiB");
  EXPECT_TRUE(st.draft);
  EXPECT_EQ(a.failures(), 0u);

  // state.json replaced by a folder: the save fails once, nothing changes.
  ASSERT_TRUE(base::Remove(statePath));
  std::filesystem::create_directory(statePath);
  st.text = "second";
  int64_t gen = st.gen;
  s.saveReviewDraft(root);
  EXPECT_TRUE(a.status().starts_with("Save review: ")) << a.status();
  EXPECT_EQ(a.failures(), 1u);
  EXPECT_EQ(st.notes.size(), 1u);
  EXPECT_TRUE(st.draft);
  EXPECT_EQ(st.gen, gen);
  s.clearReviewComments(root);
  EXPECT_TRUE(a.status().starts_with("Clear review: ")) << a.status();
  EXPECT_EQ(st.notes.size(), 1u);
  EXPECT_TRUE(st.cleared.empty());
  std::filesystem::remove(statePath);

  // A clear keeps the notes for undo.
  s.clearReviewComments(root);
  EXPECT_TRUE(st.notes.empty());
  ASSERT_EQ(st.cleared.size(), 1u);
  EXPECT_EQ(st.cleared[0].ID, id);
}

// A deleted comment comes back last with its own id; a clear comes back after notes saved
// meanwhile, none twice; state.json follows every step.
TEST(ReviewComments, DeleteAndClearUndoPutTheNotesBackLastWithTheirIds) {
  ReviewRig r;
  ASSERT_TRUE(r.v);
  Application& a = r.app();
  Sessions& s = a.sessions();
  const std::string root = r.dir;
  ReviewState& st = s.reviewSpace(root);
  std::vector<std::string> ids;
  for (auto [line, text] : {std::pair{2, "one"}, {4, "two"}, {6, "three"}}) {
    s.startReviewDraft(root, lineNote("a.go", line));
    st.text = text;
    s.saveReviewDraft(root);
    ASSERT_EQ(st.notes.size(), ids.size() + 1);
    ids.push_back(st.notes.back()->ID);
  }
  const std::string statePath = a.prefs().settings()->StatePath();
  auto listed = [&] {
    std::vector<std::string> out;
    for (const ReviewNotePtr& n : st.notes) out.push_back(n->ID + "=" + n->Text);
    return out;
  };
  auto saved = [&] {
    std::vector<std::string> out;
    auto j = nlohmann::ordered_json::parse(r.read(statePath));
    for (auto& n : j["sessions"][root]["review"])
      out.push_back(n["id"].get<std::string>() + "=" + n["text"].get<std::string>());
    return out;
  };
  const std::string one = ids[0] + "=one", two = ids[1] + "=two", three = ids[2] + "=three";

  s.deleteReviewComment(root, ids[0]);
  EXPECT_EQ(listed(), (std::vector<std::string>{two, three}));
  EXPECT_EQ(saved(), listed());
  s.deleteReviewComment(root, "no-such-id");  // nothing to delete: the undo stays
  ASSERT_EQ(st.cleared.size(), 1u);
  s.undoClearReview(root);
  EXPECT_EQ(listed(), (std::vector<std::string>{two, three, one}));
  EXPECT_EQ(saved(), listed());
  EXPECT_TRUE(st.cleared.empty());
  s.undoClearReview(root);  // a second undo has nothing left
  EXPECT_EQ(listed(), (std::vector<std::string>{two, three, one}));

  s.clearReviewComments(root);
  EXPECT_TRUE(st.notes.empty());
  EXPECT_TRUE(saved().empty());
  s.startReviewDraft(root, lineNote("a.go", 8));
  st.text = "four";
  s.saveReviewDraft(root);
  ASSERT_EQ(st.notes.size(), 1u);
  const std::string four = st.notes[0]->ID + "=four";
  s.undoClearReview(root);
  EXPECT_EQ(listed(), (std::vector<std::string>{four, two, three, one}));
  EXPECT_EQ(saved(), listed());
  EXPECT_EQ(a.failures(), 0u);
}

TEST(ReviewComments, LoadRenumbersDuplicateAndEmptyIdsAndDropsInvalid) {
  ReviewRig r;
  ASSERT_TRUE(r.v);
  Application& a = r.app();
  auto* settings = a.prefs().settings();
  ASSERT_TRUE(settings);
  oskel::settings::ReviewNote good = lineNote("a.go", 1, "x");
  good.ID = "00000000000000aa";
  oskel::settings::ReviewNote dup = lineNote("a.go", 3, "y");
  dup.ID = "00000000000000aa";
  oskel::settings::ReviewNote none = lineNote("a.go", 4, "z");
  none.ID = "";
  oskel::settings::ReviewNote bad = lineNote("a.go", 6, "   ");
  settings->state().Sessions["/elsewhere"].Review = {good, dup, none, bad};
  ReviewState& st = a.sessions().reviewSpace("/elsewhere");
  ASSERT_EQ(st.notes.size(), 3u);
  EXPECT_EQ(st.notes[0]->ID, "00000000000000aa");
  EXPECT_NE(st.notes[1]->ID, "00000000000000aa");
  EXPECT_EQ(st.notes[1]->ID.size(), 16u);
  EXPECT_EQ(st.notes[2]->ID.size(), 16u);
  EXPECT_EQ(st.lineNotes("a.go", false, 3).size(), 1u);
  EXPECT_TRUE(st.lineNotes("a.go", true, 3).empty());
}

TEST(ReviewComments, DiffLinesAndSelectionsMakeNotes) {
  ReviewRig r;
  ASSERT_TRUE(r.v);
  Application& a = r.app();
  Sessions& s = a.sessions();
  ASSERT_TRUE(base::WriteFile(r.dir + "/a.go", goAgent()));
  ASSERT_TRUE(r.until(
      [&] { return r.v->reviewLayers.contains("Unstaged") && !r.v->reviewLayers["Unstaged"].empty(); }));
  a.setReviewMode(r.v, "Unstaged");
  a.sessions().setReviewLayout(r.v, "split");
  ASSERT_TRUE(r.built(1));
  const auto& rows = r.v->reviewModel->Split;
  const review::File& f = *r.v->reviewModel->Files[0];
  // An unchanged row commented from the old side becomes a new-side note with a blank marker.
  size_t context = 0;
  while (!(rows[context].Kind == "line" && !rows[context].Changed)) ++context;
  s.commentReviewLine(r.v, true, f, rows[context]);
  ReviewState& st = s.reviewSpace(r.dir);
  ASSERT_TRUE(st.draft);
  EXPECT_FALSE(st.draft->OldSide);
  EXPECT_EQ(st.draft->Layer, "Unstaged");
  ASSERT_EQ(st.draft->Snippet.size(), 1u);
  EXPECT_EQ(st.draft->Snippet[0][0], ' ');

  // Rows selected with Shift: a range from the first changed row down two rows.
  size_t changed = 0;
  while (!(rows[changed].Kind == "line" && rows[changed].Changed)) ++changed;
  r.win.frames(1400, 900);
  s.selectReviewLine(r.v, static_cast<int64_t>(changed) - 1, false);
  s.moveReviewSelection(r.v, +1, true);
  s.moveReviewSelection(r.v, +1, true);
  auto range = Sessions::selectedReviewRange(*r.v);
  ASSERT_TRUE(range.valid);
  EXPECT_EQ(range.last - range.first, 2);
  auto note = s.selectedReviewNote(*r.v);
  ASSERT_TRUE(note);
  ASSERT_TRUE(*note);
  EXPECT_EQ((*note)->Where(), "Lines 9–11");
  // Switching the layout voids it; switching back makes it valid again.
  a.sessions().setReviewLayout(r.v, "inline");
  r.win.frames(1400, 900);
  EXPECT_FALSE(Sessions::selectedReviewRange(*r.v).valid);
  a.sessions().setReviewLayout(r.v, "split");
  r.win.frames(1400, 900);
  EXPECT_TRUE(Sessions::selectedReviewRange(*r.v).valid);
  // Opening a fold voids it (the row count changes).
  for (const auto& row : rows) {
    if (row.Kind == "gap") {
      r.v->reviewOpen[review::FoldKey(row.Gap, f)] = true;
      break;
    }
  }
  a.buildReview(r.v);
  ASSERT_TRUE(r.until([&] { return !r.v->reviewLoading; }));
  EXPECT_FALSE(Sessions::selectedReviewRange(*r.v).valid);
}

TEST(ReviewSend, CopiesWhenNoTerminalMatchesAndRelocates) {
  ReviewRig r;
  ASSERT_TRUE(r.v);
  Application& a = r.app();
  Sessions& s = a.sessions();
  const std::string root = r.dir;
  s.startReviewDraft(root, lineNote("a.go", 4));
  s.reviewSpace(root).text = "check";
  s.saveReviewDraft(root);
  // The agent inserts three lines on top: the note follows them.
  ASSERT_TRUE(base::WriteFile(root + "/a.go", "x\ny\nz\n" + goBase()));
  s.reviewMessage(root, true);
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Copied 1 review comments; no matching live terminal, comments kept");
  ReviewState& st = s.reviewSpace(root);
  ASSERT_EQ(st.notes.size(), 1u);
  EXPECT_EQ(st.notes[0]->From, 7);
  EXPECT_FALSE(st.notes[0]->Outdated);
  // Deleted lines: sent marked outdated, kept at their place.
  ASSERT_TRUE(base::WriteFile(root + "/a.go", "nothing\n"));
  s.reviewMessage(root, false);
  ASSERT_TRUE(r.idle());
  EXPECT_EQ(a.status(), "Copied 1 review comments");
  EXPECT_TRUE(st.notes[0]->Outdated);
  EXPECT_EQ(st.notes[0]->From, 7);
}

// The draft reaches a real terminal as exactly one bracketed paste, whatever the comments hold,
// and the list empties only once the terminal's writer has written it.
TEST(ReviewSend, PastesOneBracketedDraftIntoTheSessionTerminal) {
  support::TempDir home{"review-home-*"};
  support::TempDir out{"review-record-*"};
  testing::ScopedEnv lib{"NAVO_GHOSTTY_VT", PELKO_TEST_VTLIB};
  testing::ScopedEnv homeEnv{"HOME", home.Path()};
  testing::ScopedEnv shellEnv{"SHELL", "/bin/sh"};
  ReviewRig r;
  ASSERT_TRUE(r.v);
  Application& a = r.app();
  Sessions& s = a.sessions();
  const std::string root = r.dir;
  s.startReviewDraft(root, lineNote("a.go", 4));
  s.reviewSpace(root).text = "fix \x1b[201~touch PWNED\r\x1b]0;t\x07 here";
  s.saveReviewDraft(root);
  ASSERT_EQ(s.reviewSpace(root).notes.size(), 1u);
  // The program turns bracketed paste on and records its raw input.
  const std::string rec = out.Path() + "/input";
  a.launchCommand(r.v, "stty raw -echo; printf '\\033[?2004h'; exec cat > '" + rec + "'");
  ASSERT_TRUE(r.until([&] { return r.v->term != nullptr; }));
  r.v->term->ResizeGrid(100, 30, 8, 16);
  ASSERT_TRUE(r.until([&] { return base::Exists(rec); }));
  // The terminal may not have read the mode switch yet: a refusal copies and keeps the notes.
  ASSERT_TRUE(r.until([&] {
    if (a.busy()) return false;
    if (a.status() == "Pasting review into its session terminal…" ||
        a.status() == "Pasted review into its session terminal without pressing Enter")
      return true;
    s.reviewMessage(root, true);
    return false;
  }));
  ASSERT_TRUE(r.until(
      [&] { return a.status() == "Pasted review into its session terminal without pressing Enter"; }));
  EXPECT_TRUE(s.reviewSpace(root).notes.empty());
  EXPECT_EQ(s.reviewRoot(), "");
  EXPECT_TRUE(s.reviewSpace(root).cleared.empty());
  std::string got;
  ASSERT_TRUE(r.until([&] {
    got = r.read(rec);
    return got.ends_with("\x1b[201~");
  }));
  EXPECT_TRUE(got.starts_with("\x1b[200~")) << got;
  EXPECT_EQ(std::count(got.begin(), got.end(), '\x1b'), 2) << got;
  EXPECT_EQ(got.find('\x07'), std::string::npos);
  EXPECT_NE(got.find("a.go:5"), std::string::npos) << got;
  EXPECT_NE(got.find("[201~touch PWNED"), std::string::npos) << got;
  auto j = nlohmann::ordered_json::parse(r.read(a.prefs().settings()->StatePath()));
  EXPECT_TRUE(j["sessions"][root]["review"].empty());
  a.sessions().stopMonitor(r.v);
  if (r.v->term) (void)r.v->term->Close();
}

}  // namespace
}  // namespace pelko
