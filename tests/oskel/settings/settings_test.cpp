#include "oskel/settings/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace oskel::settings {
namespace {

using namespace std::chrono_literals;

using support::WaitFor;

// A folder key in the platform's form: the store keeps folders cleaned by the platform's rules.
std::string P(std::string_view slashed) { return base::filepath::FromSlash(slashed); }

std::string Read(const std::string& path) {
  auto t = base::ReadFile(path);
  return t ? *t : "<missing: " + t.error().Message() + ">";
}

// The names in a folder, to check that no temporary file is left behind.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  auto entries = base::ReadDir(dir);
  if (entries)
    for (const auto& e : *entries) out.push_back(e.name);
  return out;
}

class SettingsTest : public ::testing::Test {
 protected:
  support::TempDir dir_;
  std::string settings_ = dir_.Join("settings.json");
  std::string state_ = dir_.Join("state.json");
  std::string keys_ = dir_.Join("keybindings.json");
};

TEST_F(SettingsTest, LoadWithoutFilesWritesNothing) {
  auto s = Load(settings_);
  EXPECT_EQ(s->prefs(), Default());
  EXPECT_EQ(s->state(), State{});
  EXPECT_EQ(s->Path(), settings_);
  EXPECT_EQ(s->StatePath(), state_);
  EXPECT_TRUE(Names(dir_.Path()).empty());
}

TEST_F(SettingsTest, LoadMigratesTheOldestFormat) {
  dir_.Write("settings.json", R"({"fontSize": 15, "diffSplit": true, "folder": "/p/a",
      "openFiles": ["a.txt", "b.txt"], "activeFile": "b.txt", "sidebarOpen": false, "terminalOpen": true})");
  auto s = Load(settings_);
  EXPECT_EQ(s->FontSize, 15);
  EXPECT_EQ(s->DiffLayout, "split");
  ASSERT_EQ(s->Windows.size(), 1u);
  const Window& w = s->Windows[0];
  EXPECT_EQ(w.Id, 0);
  EXPECT_EQ(w.Folder, "/p/a");
  EXPECT_TRUE(w.TerminalOpen);
  ASSERT_EQ(w.Columns.size(), 1u);
  EXPECT_EQ(w.Columns[0].Weight, 1);
  EXPECT_EQ(w.Columns[0].Active, 1);
  ASSERT_EQ(w.Columns[0].Tabs.size(), 2u);
  EXPECT_EQ(w.Columns[0].Tabs[1].File, "b.txt");
  EXPECT_EQ(w.SidebarWidth, 248);
  EXPECT_EQ(w.PanelHeight, 260);
  EXPECT_TRUE(w.SidebarClosed);
  // Both files are written at once, in the current format without the legacy keys.
  auto [prefs_text, state_text] = s->Encode();
  EXPECT_EQ(Read(settings_), prefs_text);
  EXPECT_EQ(Read(state_), state_text);
  EXPECT_EQ(Read(settings_).find("openFiles"), std::string::npos);
  EXPECT_NE(Read(state_).find("\"b.txt\""), std::string::npos);
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"settings.json", "state.json"}));
}

TEST_F(SettingsTest, LoadWithStateFileDoesNotMigrate) {
  dir_.Write("settings.json", R"({"diffSplit": true, "folder": "/p/a", "openFiles": ["a"]})");
  dir_.Write("state.json",
             R"({"sidebarWidth": 300, "sessions": {"/p/b": {}, "/p/c": {"sidebarWidth": 900}}})");
  auto s = Load(settings_);
  EXPECT_EQ(s->DiffLayout, "split");
  EXPECT_TRUE(s->Windows.empty());
  EXPECT_EQ(s->Sessions.at("/p/b").SidebarWidth, 300);  // the older layout fills empty layouts
  EXPECT_EQ(s->Sessions.at("/p/b").PanelHeight, 260);
  EXPECT_EQ(s->Sessions.at("/p/c").SidebarWidth, 600);
  EXPECT_EQ(Read(state_).find("\"recent\""), std::string::npos);  // nothing written
}

TEST_F(SettingsTest, LoadOfUnparsableSettingsKeepsDefaultsAndRawState) {
  dir_.Write("settings.json", "{ not json");
  dir_.Write("state.json", R"({"recent": ["/x"], "sessions": {"/x": {"sidebarWidth": 0}}})");
  auto s = Load(settings_);
  EXPECT_EQ(s->prefs(), Default());
  EXPECT_EQ(s->Recent, std::vector<std::string>{"/x"});
  EXPECT_EQ(s->Sessions.at("/x").SidebarWidth, 0);  // not normalised
  EXPECT_EQ(Read(settings_), "{ not json");
}

TEST_F(SettingsTest, NewAndSetPrefsCountWrapChanges) {
  Prefs p = Default();
  p.WordWrap = true;
  p.FontSize = 3;
  auto s = New(settings_, p);
  EXPECT_EQ(s->FontSize, 9);
  EXPECT_EQ(s->WrapGen, 1);
  Prefs q = s->prefs();
  q.FontSize = 50;  // installed as given
  Prefs previous = s->SetPrefs(q);
  EXPECT_EQ(previous.FontSize, 9);
  EXPECT_EQ(s->FontSize, 50);
  EXPECT_EQ(s->WrapGen, 1);
  q.WordWrap = false;
  s->SetPrefs(q);
  EXPECT_EQ(s->WrapGen, 2);
  EXPECT_TRUE(Names(dir_.Path()).empty());
}

TEST_F(SettingsTest, PersistPrefsNormalisesSavesAndInstalls) {
  auto s = Load(settings_);
  Prefs p = Default();
  p.FontSize = 50;
  p.WordWrap = true;
  ASSERT_TRUE(s->PersistPrefs(p).has_value());
  EXPECT_EQ(s->FontSize, 28);
  EXPECT_EQ(s->WrapGen, 1);
  Prefs back = Default();
  ASSERT_TRUE(DecodePrefs(Read(settings_), back).has_value());
  EXPECT_EQ(back.FontSize, 28);
  EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsTest, GuardedWritesNeverReplaceUnparsableFiles) {
  dir_.Write("settings.json", "{");
  dir_.Write("state.json", "[1, 2");
  auto s = New(settings_, Default());
  Prefs p = Default();
  p.FontSize = 20;
  auto st = s->PersistPrefs(p);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Message().starts_with(
      "cannot save " + settings_ +
      ": existing file cannot be loaded; repair it first (original preserved): json: "))
      << st.error().Message();
  EXPECT_EQ(s->FontSize, 13);  // the preferences in force stay
  EXPECT_EQ(Read(settings_), "{");

  EXPECT_FALSE(s->ReadState().has_value());
  auto st2 = s->PersistState();
  ASSERT_FALSE(st2.has_value());
  EXPECT_TRUE(
      st2.error().Message().starts_with("cannot save " + state_ + ": existing file cannot be loaded"));
  EXPECT_EQ(Read(state_), "[1, 2");

  // The debounced writer leaves them alone too, and says so.
  auto st3 = s->Flush();
  EXPECT_FALSE(st3.has_value());
  EXPECT_EQ(Read(settings_), "{");
  EXPECT_EQ(Read(state_), "[1, 2");
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"settings.json", "state.json"}));
}

// The check before a write passes the file this object last wrote without decoding it again;
// whatever another writer put there since, even in place and of the same length, is decoded.
TEST_F(SettingsTest, AFileChangedSinceTheLastWriteIsCheckedAgain) {
  auto s = New(settings_, Default());
  s->Recent = {"/p/a"};
  ASSERT_TRUE(s->PersistState().has_value());
  const std::string ours = Read(state_);
  s->Recent = {"/p/b"};
  ASSERT_TRUE(s->PersistState().has_value());
  const std::string second = Read(state_);
  EXPECT_NE(second, ours);

  // Rewritten in place with as many bytes that do not decode: refused, left as it is.
  std::string broken(second.size(), '[');
  ASSERT_TRUE(base::WriteFile(state_, broken));
  s->Recent = {"/p/c"};
  auto st = s->PersistState();
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Message().starts_with("cannot save " + state_ + ": existing file cannot be loaded"))
      << st.error().Message();
  EXPECT_EQ(Read(state_), broken);
  EXPECT_FALSE(s->Flush().has_value());  // the debounced writer leaves it alone too
  EXPECT_EQ(Read(state_), broken);

  // Another writer's valid file is replaced, as before; then the next write passes again.
  dir_.Write("state.json", R"({"recent": ["/q"]})");
  ASSERT_TRUE(s->PersistState().has_value());
  EXPECT_NE(Read(state_).find("/p/c"), std::string::npos);
  s->Recent = {"/p/d"};
  ASSERT_TRUE(s->PersistState().has_value());
  EXPECT_NE(Read(state_).find("/p/d"), std::string::npos);
}

TEST_F(SettingsTest, GuardedWriteFailureLeavesNoTemporaryFile) {
  // The folder of the target is a file: nothing can be created.
  std::string blocked = dir_.Write("blocked", "x");
  auto s = New(blocked + "/settings.json", Default());
  EXPECT_FALSE(s->PersistPrefs(Default()).has_value());
  EXPECT_FALSE(s->PersistState().has_value());
  EXPECT_FALSE(s->Flush().has_value());  // the debounced writer reports its failure
  EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"blocked"});
}

TEST_F(SettingsTest, PersistStateAndReadState) {
  auto s = Load(settings_);
  s->Recent = {"/p/a"};
  s->ActiveProject = "";
  ASSERT_TRUE(s->PersistState().has_value());
  EXPECT_EQ(Read(state_), "{\n  \"pelkoActiveProject\": \"\",\n  \"recent\": [\n    \"/p/a\"\n  ]\n}");
  dir_.Write("state.json", R"({"recent": ["/q"], "sessions": {"/q": {}}})");
  ASSERT_TRUE(s->ReadState().has_value());
  EXPECT_EQ(s->Recent, std::vector<std::string>{"/q"});
  EXPECT_FALSE(s->ActiveProject.has_value());
  EXPECT_EQ(s->Sessions.at("/q").SidebarWidth, 0);  // as read
  ASSERT_TRUE(base::Remove(state_));
  ASSERT_TRUE(s->ReadState().has_value());  // a missing file changes nothing
  EXPECT_EQ(s->Recent, std::vector<std::string>{"/q"});
  auto nopath = New("", Default());
  EXPECT_TRUE(nopath->ReadState().has_value());
  EXPECT_TRUE(nopath->PersistState().has_value());
}

// Saving a state the file already holds writes nothing: the file is the same one, not a new file
// renamed over it. A changed state, or a file another writer changed, is written again.
TEST_F(SettingsTest, PersistStateLeavesAFileThatHoldsTheSameText) {
  auto s = Load(settings_);
  s->Recent = {"/p/a"};
  ASSERT_TRUE(s->PersistState().has_value());
  auto first = base::Stat(state_);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(s->PersistState().has_value());
  auto again = base::Stat(state_);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->identity, first->identity);
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"state.json"}));

  s->Recent = {"/p/b"};
  ASSERT_TRUE(s->PersistState().has_value());
  auto changed = base::Stat(state_);
  ASSERT_TRUE(changed.has_value());
  EXPECT_NE(changed->identity, first->identity);
  EXPECT_NE(Read(state_).find("/p/b"), std::string::npos);

  // Another writer's text is replaced by this object's, though it last wrote the same state.
  dir_.Write("state.json", R"({"recent": ["/q"]})");
  ASSERT_TRUE(s->PersistState().has_value());
  EXPECT_NE(Read(state_).find("/p/b"), std::string::npos);
}

TEST_F(SettingsTest, PersistKeybindings) {
  auto s = Load(settings_);
  auto st = s->PersistKeybindings(
      R"([{"key": "ctrl+esc", "command": "x"}, {"key": "ctrl+s", "command": "y", "when": "a b"}])");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "\"ctrl+esc\": unknown key \"esc\"; \"a b\": unexpected \"b\"");
  EXPECT_FALSE(base::Exists(keys_));
  EXPECT_FALSE(s->PersistKeybindings("{").has_value());
  EXPECT_FALSE(base::Exists(keys_));
  std::string text = "// mine\n[{\"key\": \"ctrl+s\", \"command\": \"save\",},]";
  ASSERT_TRUE(s->PersistKeybindings(text).has_value());
  EXPECT_EQ(Read(keys_), text);
  auto nopath = New("", Default());
  auto st2 = nopath->PersistKeybindings("[]");
  ASSERT_FALSE(st2.has_value());
  EXPECT_EQ(st2.error().Message(), "no settings directory");
  EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"keybindings.json"});
}

TEST_F(SettingsTest, DebouncedWriterCoalescesBursts) {
  base::FakeClock clock;
  auto s = Load(settings_, clock);
  s->FontSize = 20;
  s->Changed();
  ASSERT_TRUE(WaitFor([&] { return clock.Sleepers() == 1; }));
  clock.Advance(100ms);
  s->FontSize = 21;
  s->Recent = {"/r"};
  s->Changed();
  ASSERT_TRUE(WaitFor([&] { return clock.Sleepers() == 1; }));
  clock.Advance(399ms);
  ASSERT_TRUE(WaitFor([&] { return clock.Sleepers() == 1; }));  // still waiting
  EXPECT_FALSE(base::Exists(settings_));
  clock.Advance(1ms);
  ASSERT_TRUE(WaitFor([&] { return base::Exists(state_); }));
  Prefs back = Default();
  ASSERT_TRUE(DecodePrefs(Read(settings_), back).has_value());
  EXPECT_EQ(back.FontSize, 21);
  EXPECT_NE(Read(state_).find("/r"), std::string::npos);
  // Unchanged texts are not written again.
  ASSERT_TRUE(base::WriteFile(state_, "{}"));
  ASSERT_TRUE(s->Flush().has_value());
  EXPECT_EQ(Read(state_), "{}");
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"settings.json", "state.json"}));
}

TEST_F(SettingsTest, DelayedWriteNeverUndoesAnImmediateOne) {
  base::FakeClock clock;
  auto s = Load(settings_, clock);
  s->FontSize = 20;
  s->Changed();  // encodes font size 20 now, writes it in 400 ms
  ASSERT_TRUE(WaitFor([&] { return clock.Sleepers() == 1; }));
  Prefs p = s->prefs();
  p.FontSize = 22;
  ASSERT_TRUE(s->PersistPrefs(p).has_value());
  std::string saved = Read(settings_);
  clock.Advance(400ms);
  // The delayed write still saves state.json (it differs), but not its older settings text.
  ASSERT_TRUE(WaitFor([&] { return base::Exists(state_); }));
  ASSERT_TRUE(WaitFor([&] { return clock.Sleepers() == 0; }));
  // settings.json is written before state.json, so by now an older text would show.
  EXPECT_EQ(Read(settings_), saved);
  Prefs back = Default();
  ASSERT_TRUE(DecodePrefs(Read(settings_), back).has_value());
  EXPECT_EQ(back.FontSize, 22);
}

TEST_F(SettingsTest, ChangedAndFlushWithoutPathDoNothing) {
  base::FakeClock clock;
  auto s = New("", Default(), clock);
  s->Changed();
  EXPECT_EQ(clock.Sleepers(), 0);
  EXPECT_TRUE(s->Flush().has_value());
}

TEST_F(SettingsTest, RecentFoldersAndWhatPruningKeeps) {
  auto s = Load(settings_);
  ReviewNote note;
  note.Path = "a.txt";
  note.Text = "check";
  Session layout_only;
  layout_only.SidebarWidth = 300;
  Session with_review;
  with_review.Review = {note};
  Session closed;
  closed.Closed = true;
  s->Sessions = {{P("/gone"), layout_only},
                 {P("/noted"), with_review},
                 {P("/closed"), closed},
                 {P("/open"), layout_only},
                 {P("/framed"), layout_only},
                 {std::string("\0pelko:loose-files", 18), layout_only},
                 {std::string("\0pelko:loose-files:3", 20), layout_only}};
  s->ProjectOrder = {P("/open")};
  s->NativeFrames = {NativeFrame{
      .HostId = 0, .Id = 2, .Projects = {P("/framed")}, .ActiveProject = "", .ActiveSession = ""}};
  for (int i = 0; i < 10; ++i) s->AddRecent("/r" + std::to_string(i));
  s->Sessions[P("/r0")] = layout_only;
  s->AddRecent("/r10");  // /r0 leaves the list and its layout goes
  ASSERT_EQ(s->Recent.size(), 10u);
  EXPECT_EQ(s->Recent.front(), P("/r10"));
  EXPECT_EQ(s->Recent.back(), P("/r1"));
  EXPECT_FALSE(s->Sessions.contains(P("/r0")));
  EXPECT_FALSE(s->Sessions.contains(P("/gone")));
  for (const char* kept : {"/noted", "/closed", "/open", "/framed"})
    EXPECT_TRUE(s->Sessions.contains(P(kept))) << kept;
  EXPECT_EQ(s->Sessions.size(), 6u);  // and both loose-files keys

  s->AddRecent("/r5/sub/../");
  EXPECT_EQ(s->Recent.front(), P("/r5"));
  s->AddRecent("/r5");
  EXPECT_EQ(s->Recent.front(), P("/r5"));
  EXPECT_EQ(std::count(s->Recent.begin(), s->Recent.end(), P("/r5")), 1);

  s->Sessions[P("/r5")] = layout_only;
  s->ClearRecent();
  EXPECT_TRUE(s->Recent.empty());
  EXPECT_FALSE(s->Sessions.contains(P("/r5")));
  EXPECT_EQ(s->Sessions.size(), 6u);
}

TEST_F(SettingsTest, RecentExcept) {
  auto s = Load(settings_);
  std::string a = dir_.Join("a");
  std::string b = dir_.Join("b");
  ASSERT_TRUE(base::MakeDir(a));
  ASSERT_TRUE(base::MakeDir(b));
  std::string file = dir_.Write("file.txt", "x");
  s->Recent = {a, "/ssh:host/never/looked/up", dir_.Join("missing"), b, file, "\\ssh:h\\x"};
  EXPECT_EQ(s->RecentExcept(a), (std::vector<std::string>{"/ssh:host/never/looked/up", b, "\\ssh:h\\x"}));
  EXPECT_EQ(s->RecentExcept("")[0], a);
}

TEST_F(SettingsTest, OlderWindowList) {
  base::FakeClock clock;
  auto s = Load(settings_, clock);
  Window w0 = s->NewWindow();
  EXPECT_EQ(w0.Id, 0);
  EXPECT_EQ(static_cast<const Layout&>(w0), DefaultLayout());
  s->Windows[0].SidebarWidth = 333;
  Window w1 = s->NewWindow();
  EXPECT_EQ(w1.Id, 1);
  EXPECT_EQ(w1.SidebarWidth, 333);
  Window w2 = s->NewWindow();
  ASSERT_EQ(s->Windows.size(), 3u);
  EXPECT_EQ(s->Windows[0].Id, 2);

  s->SetRail({w1, w0});
  EXPECT_EQ(s->Rail, (std::vector<int64_t>{1, 0}));
  auto rail = s->InRail();
  EXPECT_EQ(rail[0].Id, 1);
  EXPECT_EQ(rail[1].Id, 0);
  EXPECT_EQ(rail[2].Id, 2);

  s->Focused(w0);
  EXPECT_EQ(s->Windows[0].Id, 0);
  EXPECT_EQ(s->Windows[1].Id, 2);

  s->AddRecent("/p/a");
  Window kept = w1;
  kept.Folder = "/p/a/";
  kept.Expanded = {"src"};
  s->Forget(kept);
  EXPECT_EQ(s->Windows.size(), 2u);
  ASSERT_TRUE(s->Sessions.contains(P("/p/a")));
  EXPECT_EQ(s->Sessions.at(P("/p/a")).Expanded, std::vector<std::string>{"src"});
  auto taken = s->TakeSession("/p/a/.");
  ASSERT_TRUE(taken.has_value());
  EXPECT_FALSE(s->Sessions.contains(P("/p/a")));
  EXPECT_FALSE(s->TakeSession("/p/a").has_value());

  s->Sessions[P("/p/a")] = Session{};
  Window empty = w2;
  empty.Folder = "/p/a";
  s->Stash(empty);  // a session that holds nothing is deleted
  EXPECT_FALSE(s->Sessions.contains(P("/p/a")));
  ASSERT_TRUE(s->Flush().has_value());
  State back;
  ASSERT_TRUE(DecodeState(Read(state_), back).has_value());
  EXPECT_EQ(back.Windows.size(), 2u);
  EXPECT_EQ(back.Rail, (std::vector<int64_t>{1, 0}));
}

}  // namespace
}  // namespace oskel::settings
