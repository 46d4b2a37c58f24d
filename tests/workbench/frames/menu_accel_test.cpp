// The accelerator filter of the menu bar's command items as a table: the user's keymap, a text
// input, Vim outside Insert mode and a terminal each take strokes away; the comparison of
// snapshots; the labels of recent folders.
#include <gtest/gtest.h>

#include "workbench/commands/command_table.h"
#include "workbench/frames/menu_snapshot.h"

namespace pelko {
namespace {

struct AccelCase {
  std::string name;
  std::string keymap;  // keybindings.json text; empty: no keymap
  KeyPlace focus;
  bool vimControl;
  std::string id, accel;
  std::string want;
};

class MenuAccel : public ::testing::TestWithParam<AccelCase> {};

TEST_P(MenuAccel, ShowsOnlyTheStrokesNothingElseTakes) {
  const AccelCase& c = GetParam();
  std::optional<oskel::keymap::Map> map;
  if (!c.keymap.empty()) {
    auto parsed = oskel::keymap::Parse(c.keymap);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().Message();
    ASSERT_TRUE(parsed->Errors.empty());
    map = std::move(*parsed);
  }
  MenuAccelFacts facts;
  facts.keys = map ? &*map : nullptr;
  facts.focus = c.focus;
  facts.vimControl = c.vimControl;
  EXPECT_EQ(nativeMenuAccel(c.id, c.accel, commandNames(c.id), facts), c.want);
}

const std::string kBindCtrlN = R"([{"key": "ctrl+n", "command": "go.quickOpen"}])";
const std::string kChordCtrlN = R"([{"key": "ctrl+n ctrl+m", "command": "view.sidebar"}])";
const std::string kRemoveSave = R"([{"key": "ctrl+s", "command": "-file.save"}])";
const std::string kRemoveSaveAlias = R"([{"key": "f9", "command": "-workbench.action.files.save"}])";
const std::string kOtherBinding = R"([{"key": "ctrl+k", "command": "file.save"}])";

constexpr KeyPlace kEditor = KeyPlace::kEditorText;
constexpr KeyPlace kInput = KeyPlace::kTextInput;
constexpr KeyPlace kTerminal = KeyPlace::kTerminal;
constexpr KeyPlace kWindow = KeyPlace::kWindow;

INSTANTIATE_TEST_SUITE_P(
    Table, MenuAccel,
    ::testing::Values(
        AccelCase{"plain", "", kEditor, false, "file.new", "CmdOrCtrl+N", "CmdOrCtrl+N"},
        AccelCase{"window", "", kWindow, false, "sel.line", "CmdOrCtrl+L", "CmdOrCtrl+L"},
        AccelCase{"noAccel", "", kEditor, false, "file.open", "", ""},
        AccelCase{"unparsable", "", kEditor, false, "file.new", "CmdOrCtrl+Nope", ""},
        // A binding on the same first stroke, whatever its command, takes it.
        AccelCase{"boundStroke", kBindCtrlN, kEditor, false, "file.new", "CmdOrCtrl+N", ""},
        AccelCase{"boundChord", kChordCtrlN, kEditor, false, "file.new", "CmdOrCtrl+N", ""},
        AccelCase{"boundElsewhere", kBindCtrlN, kEditor, false, "file.save", "CmdOrCtrl+S", "CmdOrCtrl+S"},
        // A removal of the command by its id or an alias, whatever its keys.
        AccelCase{"removed", kRemoveSave, kEditor, false, "file.save", "CmdOrCtrl+S", ""},
        AccelCase{"removedAlias", kRemoveSaveAlias, kEditor, false, "file.save", "CmdOrCtrl+S", ""},
        AccelCase{"removalOfOther", kRemoveSave, kEditor, false, "file.new", "CmdOrCtrl+N", "CmdOrCtrl+N"},
        // The user's own binding is never shown; the default stays while its stroke is free.
        AccelCase{"ownBinding", kOtherBinding, kEditor, false, "file.save", "CmdOrCtrl+S", "CmdOrCtrl+S"},
        // A text input takes every accelerator.
        AccelCase{"inputCtrl", "", kInput, false, "sel.line", "CmdOrCtrl+L", ""},
        AccelCase{"inputF3", "", kInput, false, "edit.findNext", "F3", ""},
        AccelCase{"inputAlt", "", kInput, false, "sel.moveUp", "Alt+Up", ""},
        // Vim outside Insert mode takes the strokes with Ctrl.
        AccelCase{"vimCtrl", "", kEditor, true, "sel.line", "CmdOrCtrl+L", ""},
        AccelCase{"vimCtrlShift", "", kEditor, true, "sel.deleteLine", "Shift+CmdOrCtrl+K", ""},
        AccelCase{"vimAlt", "", kEditor, true, "sel.moveUp", "Alt+Up", "Alt+Up"},
        AccelCase{"vimF3", "", kEditor, true, "edit.findNext", "F3", "F3"},
        AccelCase{"vimInsert", "", kEditor, false, "sel.line", "CmdOrCtrl+L", "CmdOrCtrl+L"},
        // A terminal gives up only some strokes.
        AccelCase{"termCtrlN", "", kTerminal, false, "file.new", "CmdOrCtrl+N", ""},
        AccelCase{"termSelLine", "", kTerminal, false, "sel.line", "CmdOrCtrl+L", ""},
        AccelCase{"termAltUp", "", kTerminal, false, "sel.moveUp", "Alt+Up", ""},
        AccelCase{"termQuickOpen", "", kTerminal, false, "go.quickOpen", "CmdOrCtrl+P", "CmdOrCtrl+P"},
        AccelCase{"termZoom", "", kTerminal, false, "view.zoomIn", "CmdOrCtrl+=", "CmdOrCtrl+="},
        AccelCase{"termCtrlShift", "", kTerminal, false, "edit.findInFiles", "Shift+CmdOrCtrl+F",
                  "Shift+CmdOrCtrl+F"},
        AccelCase{"termPaste", "", kTerminal, false, "view.togglePreview", "Shift+CmdOrCtrl+V", ""},
        AccelCase{"termF3", "", kTerminal, false, "edit.findNext", "F3", "F3"},
        AccelCase{"termAltF5", "", kTerminal, false, "git.nextChange", "Alt+F5", "Alt+F5"},
        // The keymap comes first in a terminal too.
        AccelCase{"termBound", R"([{"key": "ctrl+p", "command": "file.new"}])", kTerminal, false,
                  "go.quickOpen", "CmdOrCtrl+P", ""}),
    [](const ::testing::TestParamInfo<AccelCase>& info) { return info.param.name; });

TEST(MenuSnapshot, ComparesEveryFieldButTheMenu) {
  std::vector<std::string> recent = {"/a", "/b"};
  auto keys = std::make_shared<const oskel::keymap::Map>();
  NativeMenuSnapshot base;
  base.root = "/a";
  base.theme = "claude";
  base.keys = keys;
  base.recent = recent;
  NativeMenuSnapshot fresh = base;
  fresh.recent.clear();
  fresh.recentSource = &recent;
  EXPECT_FALSE(sameNativeMenu(nullptr, fresh));
  EXPECT_TRUE(sameNativeMenu(&base, fresh));
  // The menu itself does not count.
  fresh.menu = nullptr;
  EXPECT_TRUE(sameNativeMenu(&base, fresh));

  struct Change {
    std::string name;
    std::function<void(NativeMenuSnapshot&)> edit;
  };
  int owner = 0;
  const Change changes[] = {
      {"owner", [&](NativeMenuSnapshot& s) { s.owner = reinterpret_cast<const Application*>(&owner); }},
      {"root", [](NativeMenuSnapshot& s) { s.root = "/b"; }},
      {"theme", [](NativeMenuSnapshot& s) { s.theme = "matrix"; }},
      {"appearance", [](NativeMenuSnapshot& s) { s.appearance = "dark"; }},
      {"locale", [](NativeMenuSnapshot& s) { s.locale = "ja"; }},
      {"language", [](NativeMenuSnapshot& s) { s.language = "system"; }},
      // An equal map read again is another keymap: a reload rebuilds.
      {"keys", [](NativeMenuSnapshot& s) { s.keys = std::make_shared<const oskel::keymap::Map>(); }},
      {"focus", [](NativeMenuSnapshot& s) { s.focus = KeyPlace::kTerminal; }},
      {"notes", [](NativeMenuSnapshot& s) { s.notes = 1; }},
      {"vimControl", [](NativeMenuSnapshot& s) { s.vimControl = true; }},
      {"sessions", [](NativeMenuSnapshot& s) { s.sessions = true; }},
      {"autoSave", [](NativeMenuSnapshot& s) { s.autoSave = true; }},
      {"sidebarRight", [](NativeMenuSnapshot& s) { s.sidebarRight = true; }},
      {"wordWrap", [](NativeMenuSnapshot& s) { s.wordWrap = true; }},
      {"vim", [](NativeMenuSnapshot& s) { s.vim = true; }},
      {"projectTabs", [](NativeMenuSnapshot& s) { s.projectTabs = true; }},
      {"projectIcons", [](NativeMenuSnapshot& s) { s.projectIcons = true; }},
      {"blame", [](NativeMenuSnapshot& s) { s.blame = true; }},
  };
  for (const Change& c : changes) {
    NativeMenuSnapshot changed = fresh;
    c.edit(changed);
    EXPECT_FALSE(sameNativeMenu(&base, changed)) << c.name;
  }
  // The recent list element by element, in order.
  for (std::vector<std::string> other :
       {std::vector<std::string>{"/b", "/a"}, {"/a"}, {"/a", "/b", "/c"}, {}, {"/a", "/B"}}) {
    fresh.recentSource = &other;
    EXPECT_FALSE(sameNativeMenu(&base, fresh)) << other.size();
  }
}

TEST(MenuSnapshot, RecentLabelsShowHostAndPath) {
  EXPECT_EQ(recentMenuLabel("/home/me/src"), "/home/me/src");
  EXPECT_EQ(recentMenuLabel("/ssh:build/home/me/src"), "build:/home/me/src");
}

}  // namespace
}  // namespace pelko
