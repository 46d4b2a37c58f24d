// Saving the per-folder layout into state.json on real files with an injected clock: the record's
// bytes, the 250 ms debounce, the refusal over an unparsable state file and the kept state.
#include <gtest/gtest.h>

#include <functional>

#include "base/crypto.h"
#include "base/json.h"
#include "columns_fixture.h"
#include "oskel/settings/records.h"

namespace pelko {
namespace {

using testing::ColumnsWindow;
using namespace std::chrono_literals;

// The folder's record in state.json as compact JSON, or empty when there is none.
std::string savedRecord(ColumnsWindow& w) {
  auto text = base::ReadFile(w.statePath());
  if (!text) return "";
  auto json = base::ParseJson(*text);
  if (!json) return "";
  const auto& sessions = (*json)["sessions"];
  if (!sessions.contains(w.project.Path())) return "";
  return sessions[w.project.Path()].dump();
}

// Puts on the disk what the debounced saves handed to the state writer, and runs their posted
// outcomes on this thread, the window's UI thread.
void written(ColumnsWindow& w) {
  ASSERT_NE(w.app.prefs().settings(), nullptr);
  (void)w.app.prefs().settings()->FlushState();
  w.main.Drain();
  w.app.drainPosts();
}

void settle(ColumnsWindow& w) {
  w.clock.Advance(kLayoutDelay);
  w.cols().tickLayouts();
  written(w);
}

// Opens a.txt and lets its save go through: `saved` is the folder's record then, one column of
// one tab.
void saveOneTab(ColumnsWindow& w, oskel::settings::Session& saved) {
  oskel::settings::Settings* s = w.app.prefs().settings();
  w.open("a.txt");
  settle(w);
  ASSERT_TRUE(s->Sessions.contains(w.project.Path()));
  saved = s->Sessions.at(w.project.Path());
  ASSERT_EQ(saved.Columns.size(), 1u);
  ASSERT_EQ(saved.Columns[0].Tabs.size(), 1u);
}

// The state's text made by encoding the whole document at once, keeping non-UTF-8 bytes.
std::string wholeDocument(const oskel::settings::State& state) {
  base::Json j = oskel::settings::ToJson(state);
  base::KeepBytes(j, "pelkoBytes");
  return base::DumpJson(j);
}

// The state file's encoder reuses the text of each folder record that did not change; its bytes
// are those of the whole document encoded at once, before and after a record changes, with
// characters that are escaped, and with non-UTF-8 folder names and paths.
TEST(LayoutEncode, FolderRecordTextsAreReusedAndGiveTheWholeDocumentsBytes) {
  namespace settings = oskel::settings;
  settings::State state;
  state.Recent = {"/home/u/a"};
  state.ProjectOrder = {"/home/u/a", "/home/u/b"};
  auto record = [](const std::string& file, float weight) {
    settings::Session rec;
    settings::Column col{.Weight = weight};
    col.Tabs.push_back({.File = file, .Sel = {3, 9}});
    col.Tabs.push_back({.File = "b <&> \u00fc \u2028.txt", .Preview = true});
    rec.Columns.push_back(col);
    rec.Columns.push_back(settings::Column{.Weight = 2.5f, .Locked = true});
    rec.Expanded = {"src", "src/x"};
    return rec;
  };
  state.Sessions["/home/u/a"] = record("a.txt", 1);
  state.Sessions["/home/u/b \"quoted\""] = record("c.txt", 0.75f);
  state.Sessions["/home/u/empty"] = settings::Session{};
  struct Step {
    const char* name;
    std::function<void(settings::State&)> change;
  };
  const Step steps[] = {
      {"first", [](settings::State&) {}},
      {"again unchanged", [](settings::State&) {}},
      {"one record changed",
       [](settings::State& s) { s.Sessions["/home/u/a"].Columns[0].Tabs[0].File = "z.txt"; }},
      {"a record added", [&](settings::State& s) { s.Sessions["/home/u/0"] = record("n.txt", 3); }},
      {"a record removed", [](settings::State& s) { s.Sessions.erase("/home/u/empty"); }},
      {"a non-UTF-8 path",
       [](settings::State& s) { s.Sessions["/home/u/a"].Columns[0].Tabs[0].File = "bad\xff.txt"; }},
      {"a non-UTF-8 folder", [&](settings::State& s) { s.Sessions["/home/u/\xfe"] = record("d.txt", 1); }},
      {"back to UTF-8",
       [](settings::State& s) {
         s.Sessions.erase("/home/u/\xfe");
         s.Sessions["/home/u/a"].Columns[0].Tabs[0].File = "ok.txt";
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(state);
    std::string text = settings::EncodeState(state);
    EXPECT_EQ(text, wholeDocument(state));
    settings::State back;
    ASSERT_TRUE(settings::DecodeState(text, back));
    EXPECT_EQ(back.Sessions, state.Sessions);
  }
}

TEST(LayoutSave, TheRecordKeepsKeyOrderOmissionsAndSortedExpandedFolders) {
  ColumnsWindow w;
  auto a = w.open("a.txt", "one\ntwo\n");
  auto b = w.open("b.txt");
  w.cols().splitFileRight();
  w.cols().newUntitled(*w.ws);  // never saved into the record; it is the right column's front tab
  w.ws->expanded = {w.project.Join("z"), w.project.Join("a"), w.project.Join("B"), "/elsewhere"};
  w.fc().columns[1]->locked = true;
  w.fc().columns[1]->tabs[0]->Select(1, 3);
  w.cols().scheduleFileLayout(*w.ws);
  settle(w);
  EXPECT_EQ(savedRecord(w),
            R"({"columns":[{"tabs":[{"file":"a.txt"},{"file":"b.txt"}],"active":1,"weight":0.5},)"
            R"({"tabs":[{"file":"b.txt","sel":[1,3]}],"active":-1,"weight":0.5,"locked":true}],)"
            R"("column":1,"fileColumn":1,"expanded":["B","a","z"]})");
  EXPECT_FALSE(w.ws->layout->dirty);
  EXPECT_EQ(w.app.failures(), 0u);
}

TEST(LayoutSave, AFolderWithoutColumnsSavesItsDocumentsAsOneColumn) {
  ColumnsWindow w;
  auto a = w.open("a.txt");
  auto b = w.open("b.txt");
  w.fc().columns.clear();
  w.ws->active = a;
  w.ws->images.push_back(std::make_shared<ImageTab>(ImageTab{.path = w.project.Join("i.png")}));
  w.cols().persistFileLayout(*w.ws);
  EXPECT_EQ(
      savedRecord(w),
      R"({"columns":[{"tabs":[{"file":"a.txt"},{"file":"b.txt"},{"file":"i.png"}],"active":0,"weight":1}]})");
}

TEST(LayoutSave, ABurstOfChangesGivesOneWriteAfterTheLastChange) {
  ColumnsWindow w;
  auto a = w.open("a.txt", "one\ntwo\nthree\n");
  settle(w);
  std::string first = savedRecord(w);
  ASSERT_NE(first, "");
  // Selection changes reach the layout through the view-change listener.
  for (int i = 1; i <= 3; ++i) {
    a->Select(i, i);
    a->ReportViewChange();
    w.clock.Advance(200ms);
    w.cols().tickLayouts();
    // Nothing was handed to the writer either: its flush writes nothing.
    written(w);
    EXPECT_EQ(savedRecord(w), first) << "written before the burst ended, step " << i;
  }
  w.clock.Advance(60ms);
  w.cols().tickLayouts();
  written(w);
  EXPECT_NE(savedRecord(w), first);
  EXPECT_NE(savedRecord(w).find(R"("sel":[3,3])"), std::string::npos) << savedRecord(w);
  EXPECT_FALSE(w.ws->layout->dirty);
}

TEST(LayoutSave, AnUnparsableStateFileIsNeverOverwritten) {
  ColumnsWindow w;
  std::string broken = "{\"sessions\": ";
  w.state.Write("state.json", broken);
  uint64_t failures = w.app.failures();
  w.open("a.txt");
  w.clock.Advance(kLayoutDelay);
  w.cols().tickLayouts();
  // The save handed its write to the writer thread; the failure comes back through the window's
  // queue, which only this thread runs.
  ASSERT_TRUE(w.ws->layout->dirty);
  ASSERT_TRUE(w.app.prefs().settings()->Sessions.contains(w.project.Path()));
  EXPECT_EQ(w.app.failures(), failures);
  written(w);
  EXPECT_EQ(base::ReadFile(w.statePath()).value(), broken);
  EXPECT_EQ(w.app.failures(), failures + 1);
  const std::string& status = w.app.status();
  EXPECT_TRUE(status.starts_with("File layout: cannot save ")) << status;
  EXPECT_NE(status.find(": existing file cannot be loaded; repair it first (original preserved): "),
            std::string::npos)
      << status;
  EXPECT_TRUE(w.ws->layout->dirty);
  // The previous sessions map is back in memory.
  EXPECT_FALSE(w.app.prefs().settings()->Sessions.contains(w.project.Path()));
}

TEST(LayoutSave, AFailedSaveGivesBackTheFolderRecordAndLeavesTheOthers) {
  ColumnsWindow w;
  oskel::settings::Settings* s = w.app.prefs().settings();
  oskel::settings::Session other;
  other.Expanded = {"src"};
  s->Sessions["/home/u/other"] = other;
  oskel::settings::Session saved;
  ASSERT_NO_FATAL_FAILURE(saveOneTab(w, saved));
  std::string broken = "{\"sessions\": ";
  w.state.Write("state.json", broken);
  w.open("b.txt");
  settle(w);
  EXPECT_EQ(base::ReadFile(w.statePath()).value(), broken);
  EXPECT_TRUE(w.ws->layout->dirty);
  // The folder's record is the one last written (one tab, not two); the other folder's is as it was.
  EXPECT_EQ(s->Sessions.at(w.project.Path()), saved);
  EXPECT_EQ(s->Sessions.at("/home/u/other"), other);
}

// Two debounced saves handed to the writer before it answers: when the write fails, the record
// before the first of them is back, the one state.json still holds.
TEST(LayoutSave, HandedSavesThatFailPutBackTheRecordBeforeTheFirst) {
  ColumnsWindow w;
  oskel::settings::Settings* s = w.app.prefs().settings();
  oskel::settings::Session saved;
  ASSERT_NO_FATAL_FAILURE(saveOneTab(w, saved));
  w.state.Write("state.json", "{\"sessions\": ");
  uint64_t failures = w.app.failures();
  for (const char* name : {"b.txt", "c.txt"}) {
    w.open(name);
    w.clock.Advance(kLayoutDelay);
    w.cols().tickLayouts();
  }
  // Each save put its record in at once.
  ASSERT_EQ(s->Sessions.at(w.project.Path()).Columns[0].Tabs.size(), 3u);
  written(w);
  EXPECT_GT(w.app.failures(), failures);
  EXPECT_TRUE(w.app.status().starts_with("File layout: cannot save ")) << w.app.status();
  EXPECT_TRUE(w.ws->layout->dirty);
  EXPECT_EQ(s->Sessions.at(w.project.Path()), saved);
  // Repaired, the next save writes the arrangement of its moment and leaves the layout clean.
  w.state.Write("state.json", "{}");
  w.cols().scheduleFileLayout(*w.ws);
  settle(w);
  EXPECT_FALSE(w.ws->layout->dirty);
  EXPECT_EQ(s->Sessions.at(w.project.Path()).Columns[0].Tabs.size(), 3u);
  EXPECT_NE(savedRecord(w).find("c.txt"), std::string::npos) << savedRecord(w);
}

TEST(LayoutSave, AKeptLayoutIsLeftAloneUntilADocumentIsShown) {
  ColumnsWindow w;
  auto a = w.open("a.txt", "one\ntwo\n");
  auto b = w.open("b.txt");
  settle(w);
  std::string sum = base::Sha256Hex(base::ReadFile(w.statePath()).value());
  w.ws->layout->failed = true;
  // Scrolling, resizing and moving between columns and closing save nothing while the layout is kept.
  a->Select(2, 2);
  a->ReportViewChange();
  w.cols().splitFileRight();
  w.cols().resizeColumns(*w.ws, 0, 300, 300, 40);
  w.cols().focusFileColumn(1);
  w.cols().closeMixedTab(*w.ws, w.fc().columns[0], ColumnTab::of(w.fc().columns[0]->tabs[0]));
  settle(w);
  EXPECT_EQ(base::Sha256Hex(base::ReadFile(w.statePath()).value()), sum);
  // Showing a document ends the kept state; the next save replaces the record.
  w.cols().showDocument(*w.ws, b);
  EXPECT_FALSE(w.ws->layout->failed);
  settle(w);
  EXPECT_NE(base::Sha256Hex(base::ReadFile(w.statePath()).value()), sum);
}

}  // namespace
}  // namespace pelko
