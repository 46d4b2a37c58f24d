// The keybindings file in a temporary config folder: loading, the watch following outside edits
// (bad files rejected with the last map kept), and the panel's draft with its safe Apply.
#include <gtest/gtest.h>

#include "base/file.h"
#include "workbench/keys/keys_window.h"
#include "support/wait.h"
#include "support/workbench/window.h"
#include "workbench/keys/keys.h"

namespace pelko::testing {
namespace {

// Drives the keybindings code through a KeysWindow, which has its own temporary folder, and checks
// the results in the installed map, the panel state, the failure count and the status line.
// Loading and draft checks are asserted right after the call. Watch and save results come from
// other threads through the window's queue, so those tests call settle before asserting. The panel
// tests open the panel, replace the draft through ensureKeys, save, and then compare the file on
// disk with the draft or the outside text.
std::string readFile(const std::string& path) {
  auto text = base::ReadFile(path);
  return text ? *text : std::string("<missing>");
}

// Runs posted work until pred holds (the watch and the save job answer from their own threads).
template <typename F>
bool settle(KeysWindow& w, F pred) {
  // The queue is drained before each check, on the test's own thread, so pred sees the effects of
  // work posted so far. The result must be asserted, since false means the condition was not met.
  return support::WaitFor([&] {
    w.queue->run();
    return pred();
  });
}

// One valid binding. Its command "a.one" serves as the mark by which later checks recognise that
// this map is still installed.
const char* kGood = R"([{"key": "ctrl+j", "command": "a.one"}])";

TEST(KeybindingsFile, LoadsAtFirstUse) {
  KeysWindow w(kGood);
  const auto& map = w.app.keys().mapping();
  ASSERT_EQ(map.Bindings.size(), 1u);
  EXPECT_EQ(map.Bindings[0].Command, "a.one");
}

TEST(KeybindingsFile, MissingFileGivesAnEmptyMap) {
  KeysWindow w;
  EXPECT_TRUE(w.app.keys().mapping().Bindings.empty());
  EXPECT_EQ(w.app.failures(), 0u);
}

TEST(KeybindingsFile, BadEntryAtStartIsReportedAndMapStaysEmpty) {
  // The first entry is valid and only the second has an unknown key, so the empty map shows that a
  // file is taken whole or not at all.
  KeysWindow w(R"([{"key": "ctrl+j", "command": "a.one"}, {"key": "ctrl+nokey", "command": "b"}])");
  EXPECT_TRUE(w.app.keys().mapping().Bindings.empty());
  EXPECT_EQ(w.app.failures(), 1u);
  EXPECT_TRUE(w.app.status().starts_with("Keybindings: ")) << w.app.status();
  EXPECT_NE(w.app.status().find("nokey"), std::string::npos) << w.app.status();
}

TEST(KeybindingsFile, WatchFollowsOutsideEditsAndKeepsTheLastValidMap) {
  KeysWindow w(kGood);
  Keys& k = w.app.keys();
  k.startKeybindingsWatch();
  ASSERT_EQ(k.mapping().Bindings.size(), 1u);

  // One bad entry among good ones rejects the whole file; the previous map stays.
  w.config.Write("keybindings.json",
                 R"([{"key": "ctrl+k", "command": "x"}, {"key": "ctrl+j", "command": "y", "when": "a &&"}])");
  ASSERT_TRUE(settle(w, [&] { return w.app.failures() == 1; }));
  EXPECT_TRUE(w.app.status().starts_with("Keybindings: ")) << w.app.status();
  // The panel state holds the same message as the status line, without the "Keybindings: " prefix.
  EXPECT_EQ(k.state()->error, w.app.status().substr(std::string("Keybindings: ").size()));
  ASSERT_EQ(k.mapping().Bindings.size(), 1u);
  EXPECT_EQ(k.mapping().Bindings[0].Command, "a.one");

  // Invalid JSON: same.
  w.config.Write("keybindings.json", "[{");
  // The failure count is cumulative: the bad "when" made it 1, this broken JSON makes it 2, and it
  // must still be 2 after the valid edits below.
  ASSERT_TRUE(settle(w, [&] { return w.app.failures() == 2; }));
  EXPECT_EQ(k.mapping().Bindings[0].Command, "a.one");

  // A valid edit is taken.
  w.config.Write("keybindings.json",
                 R"([{"key": "ctrl+k", "command": "b.two"}, {"key": "f2", "command": "c"}])");
  // The kept map has one binding and the new file two, so the size alone tells that the edit has
  // arrived.
  ASSERT_TRUE(settle(w, [&] { return k.mapping().Bindings.size() == 2; }));
  EXPECT_EQ(k.mapping().Bindings[0].Command, "b.two");
  EXPECT_TRUE(k.state()->error.empty());

  // Comments only: an empty map without an error.
  w.config.Write("keybindings.json", "// nothing yet\n/* still nothing */\n");
  ASSERT_TRUE(settle(w, [&] { return k.mapping().Bindings.empty(); }));
  EXPECT_EQ(w.app.failures(), 2u);

  // Deleted: an empty map.
  w.config.Write("keybindings.json", kGood);
  // The map is already empty from the comments-only file, so a binding is put back first.
  // Otherwise the wait after the removal would succeed at once and prove nothing.
  ASSERT_TRUE(settle(w, [&] { return k.mapping().Bindings.size() == 1; }));
  ASSERT_TRUE(base::Remove(w.keybindingsPath()));
  ASSERT_TRUE(settle(w, [&] { return k.mapping().Bindings.empty(); }));
  k.stopKeybindingsWatch();
}

TEST(KeybindingsFile, NewFileTextIsTheFiveLines) {
  EXPECT_EQ(kNewKeybindingsText,
            "// Keyboard shortcuts, in VS Code's format: \"key\" is a key or a chord as\n"
            "// \"ctrl+. s\", \"command\" is a command of Pelko Code's or of VS Code's, and\n"
            "// \"when\" when it applies, as \"editorTextFocus\" or \"terminalFocus\".\n"
            "[\n"
            "]\n");
  // The text offered for a new file must itself parse, comments included, so that applying it
  // unchanged is not rejected as invalid.
  EXPECT_TRUE(oskel::keymap::Parse(kNewKeybindingsText).has_value());
}

TEST(KeybindingsPanel, OpenLoadsTheDraftOrTheNewFileText) {
  KeysWindow missing;
  missing.app.keys().openKeybindings();
  EXPECT_TRUE(missing.app.keys().panelOpen());
  EXPECT_EQ(missing.app.keys().state()->draft, kNewKeybindingsText);
  EXPECT_FALSE(missing.app.keys().state()->existed);

  KeysWindow present(kGood);
  present.app.keys().openKeybindings();
  EXPECT_EQ(present.app.keys().state()->draft, kGood);
  EXPECT_TRUE(present.app.keys().state()->existed);
}

TEST(KeybindingsPanel, WithoutSettingsDirectory) {
  // The temporary folder still exists, but without settings the constructor does not call
  // setStoreRoot, so the app has no folder to read from.
  KeysWindow w(std::nullopt, /*withSettings=*/false);
  w.app.keys().openKeybindings();
  EXPECT_EQ(w.app.keys().state()->error, "No settings directory is available");
}

TEST(KeybindingsPanel, ApplyCreatesAMissingFileAndInstallsTheMap) {
  KeysWindow w;
  Keys& k = w.app.keys();
  k.openKeybindings();
  // The reference is kept across the save, so the checks below read the state as the finished job
  // left it.
  KeyboardState& st = k.ensureKeys();
  st.draft = R"([{"key": "ctrl+k ctrl+s", "command": "file.save"}])";
  k.saveKeybindings();
  // The job's end is delivered through the queue that settle runs; without draining it the window
  // would stay busy.
  ASSERT_TRUE(settle(w, [&] { return !w.app.busy(); }));
  EXPECT_EQ(readFile(w.keybindingsPath()), st.draft);
  EXPECT_EQ(w.app.status(), "Keybindings saved");
  ASSERT_EQ(k.mapping().Bindings.size(), 1u);
  // "ctrl+k ctrl+s" is one binding made of two key strokes, hence one entry in Bindings with two
  // in Keys.
  EXPECT_EQ(k.mapping().Bindings[0].Keys.size(), 2u);
  EXPECT_TRUE(st.existed);
  EXPECT_EQ(st.base, st.draft);
}

TEST(KeybindingsPanel, ApplyRefusesAfterAnOutsideEdit) {
  struct Case {
    const char* name;
    std::optional<std::string> before;   // the file when the draft is loaded
    std::optional<std::string> outside;  // the file after the outside edit (none: deleted)
  };
  // In the "deleted" case, for example, the draft starts as kGood, the file is removed, Apply is
  // refused, readFile gives "<missing>", and the reload puts kNewKeybindingsText in the draft.
  const Case cases[] = {
      {"edited", std::string(kGood), std::string(R"([{"key": "f2", "command": "outside"}])")},
      {"created", std::nullopt, std::string("[]")},
      {"deleted", std::string(kGood), std::nullopt},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    KeysWindow w(tc.before);
    Keys& k = w.app.keys();
    k.openKeybindings();
    if (tc.outside) {
      w.config.Write("keybindings.json", *tc.outside);
    } else {
      ASSERT_TRUE(base::Remove(w.keybindingsPath()));
    }
    // The draft is valid in itself, so the refusal can come only from the change on disk.
    k.ensureKeys().draft = R"([{"key": "f4", "command": "mine"}])";
    uint64_t failures = w.app.failures();
    k.saveKeybindings();
    ASSERT_TRUE(settle(w, [&] { return !w.app.busy(); }));
    EXPECT_EQ(k.state()->error, "keybindings changed on disk; Reload keybindings before applying");
    // The fallback must match the marker readFile returns for an absent file. It shows that a
    // refused Apply does not bring a deleted file back.
    EXPECT_EQ(readFile(w.keybindingsPath()), tc.outside.value_or("<missing>"));
    EXPECT_EQ(w.app.failures(), failures);  // the panel's line only
    // Reload takes the outside version.
    k.reloadKeybindingsDraft();
    EXPECT_EQ(k.state()->draft, tc.outside.value_or(std::string(kNewKeybindingsText)));
  }
}

TEST(KeybindingsPanel, InvalidDraftIsNotWritten) {
  KeysWindow w(kGood);
  Keys& k = w.app.keys();
  k.openKeybindings();
  // The "when" has an unclosed parenthesis, while the key and command are fine.
  k.ensureKeys().draft = R"([{"key": "ctrl+j", "command": "a", "when": "(x"}])";
  k.saveKeybindings();
  // Checked without settle: an invalid draft is refused within the call, before a save job starts.
  EXPECT_FALSE(w.app.busy());
  EXPECT_FALSE(k.state()->error.empty());
  EXPECT_EQ(readFile(w.keybindingsPath()), kGood);
  EXPECT_EQ(k.mapping().Bindings[0].Command, "a.one");
}

TEST(KeybindingsPanel, ViewShowsItsTextsAndCloses) {
  KeysWindow w(kGood);
  w.frame();
  w.app.keys().openKeybindings();
  w.frames(2);
  // Searches the tree as it stands at each call, so the same helper can show that the texts are
  // gone after closing.
  auto shows = [&](std::string_view text) {
    return support::workbench::findText(w.h.e.build.root, text) != nullptr;
  };
  for (const char* text : {"Keyboard Shortcuts", "Open Keyboard Shortcuts (JSON)", "Apply keybindings",
                           "Reload keybindings", "Close keybindings",
                           "JSONC · key/chord, command, args, when · Ctrl on Windows/Linux, Cmd on macOS"}) {
    EXPECT_TRUE(shows(text)) << text;
  }
  EXPECT_TRUE(shows(w.keybindingsPath()));
  EXPECT_TRUE(
      shows("Example: { \"key\": \"ctrl+k s\", \"command\": \"file.save\", \"when\": \"editorTextFocus\" }"));
  const navo::ui::Node* close = support::workbench::findText(w.h.e.build.root, "Close keybindings");
  ASSERT_NE(close, nullptr);
  // The centre is taken before further frames rebuild the tree the node belongs to.
  auto [x, y] = support::workbench::centre(close);
  w.h.click(x, y);
  w.frames(2);
  EXPECT_FALSE(w.app.keys().panelOpen());
  EXPECT_FALSE(shows("Apply keybindings"));
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

TEST(KeybindingsPanel, TextsInEveryCatalogLanguage) {
  const char* english[] = {"Keyboard Shortcuts",     "Apply keybindings",
                           "Close keybindings",      "Macro %d · Cancel",
                           "Command macro complete", "Keybinding command unavailable: %s",
                           "Keybindings saved",      "No settings directory is available"};
  for (std::string_view lang : {"es", "ja", "zh-Hans", "zh-Hant"}) {
    KeysWindow w;
    oskel::settings::Prefs p;
    p.Language = std::string(lang);
    w.app.prefs().adopt(p);
    for (const char* text : english) {
      std::string shown = w.app.tr(text);
      // Compares the text, not pointers, so a lookup that hands back the English string fails.
      EXPECT_NE(shown, text) << lang << ": " << text;
      EXPECT_FALSE(shown.empty());
    }
  }
  // The loop above checks the lookup alone; this window checks that the drawn panel uses the
  // chosen language too.
  KeysWindow ja;
  oskel::settings::Prefs p;
  p.Language = "ja";
  ja.app.prefs().adopt(p);
  ja.frame();
  ja.app.keys().openKeybindings();
  ja.frames(2);
  EXPECT_NE(support::workbench::findText(ja.h.e.build.root, "キーボード ショートカット"), nullptr);
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

// A window closed while its watch has a change pending: the watch stops before the window's
// queue goes away, so nothing is posted into a destroyed window.
TEST(KeybindingsFile, ClosingTheWindowStopsTheWatch) {
  for (int i = 0; i < 5; ++i) {
    auto w = std::make_unique<KeysWindow>(kGood);
    w->app.keys().startKeybindingsWatch();
    w->config.Write("keybindings.json", R"([{"key": "f2", "command": "b"}])");
    // The queue is not run between the write and the destruction, so the change may still be on
    // its way. Repeating this gives the watch thread several chances to meet the closing window.
    w.reset();
  }
  // Two windows keep two keyboard states.
  KeysWindow a(kGood), b;
  EXPECT_EQ(a.app.keys().mapping().Bindings.size(), 1u);
  EXPECT_TRUE(b.app.keys().mapping().Bindings.empty());
  // Different addresses show that the maps are separate objects, not one shared map with changing
  // contents.
  EXPECT_NE(&a.app.keys().mapping(), &b.app.keys().mapping());
}

}  // namespace
}  // namespace pelko::testing
