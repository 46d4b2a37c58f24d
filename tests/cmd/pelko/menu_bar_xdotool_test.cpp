// The real program's menu bar under the test display: "File" pops up the command table's rows,
// a recent folder picked from "Open Recent" opens, Ctrl+L selects an editor line through the bar
// but not while a text input has the keys, and Ctrl+C reaches a shell in the terminal panel.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "xdo.h"

namespace {

using pelko::testing::Xdo;
using namespace std::chrono_literals;

// The program's probe, or null while it is missing or does not parse.
base::Json Probe(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return nullptr;
  base::Json doc = base::Json::parse(*bytes, nullptr, false);
  return doc.is_discarded() ? base::Json(nullptr) : doc;
}

// One run of the program with a state folder of its own.
struct Program {
  support::TempDir dir{"menu-bar-*"};
  std::string state = dir.Join("state");
  std::string probe = dir.Join("probe.json");
  std::unique_ptr<base::Child> child;
  std::string pid;

  // Starts the program with the arguments once state.json holds the text (empty: none).
  bool start(std::vector<std::string> args, const std::string& stateJSON = "") {
    if (!stateJSON.empty()) {
      if (!base::MakeDirAll(state)) return false;
      if (!base::WriteFile(base::filepath::Join(state, "state.json"), stateJSON)) return false;
    }
    base::Command cmd;
    cmd.argv = {PELKO_EXE, "-state", state};
    cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
    cmd.env = base::Environ();
    base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probe);
    base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
    auto started = base::Start(cmd);
    if (!started) return false;
    child = std::move(*started);
    pid = std::to_string(child->Pid());
    support::WaitFor([&] { return !Probe(probe).is_null(); }, 20s);
    return !window().empty();
  }
  // The program's main window as the display has it now.
  std::string window() {
    std::string ids;
    support::WaitFor(
        [&] {
          return Xdo({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Pelko Code$"}, &ids) &&
                 !ids.empty();
        },
        20s);
    return ids.substr(0, ids.find('\n'));
  }
  // The visible windows of the process.
  std::vector<std::string> windows() {
    std::string ids;
    Xdo({"search", "--all", "--onlyvisible", "--pid", pid}, &ids);
    std::vector<std::string> out;
    std::istringstream in(ids);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(line);
    return out;
  }
  void focus() {
    std::string w = window();
    Xdo({"windowactivate", "--sync", w});
    Xdo({"windowfocus", "--sync", w});
  }
  void key(const std::string& keys) { Xdo({"key", "--window", window(), keys}); }
  // Clicks the main window at the point.
  void click(int x, int y) {
    Xdo({"mousemove", "--window", window(), std::to_string(x), std::to_string(y)});
    Xdo({"click", "1"});
  }
  // Opens the bar's first menu ("File", at the bar's left end) and returns its popup window.
  std::string openFile() {
    size_t before = windows().size();
    std::vector<std::string> now;
    for (int attempt = 0; attempt < 5 && now.size() <= before; ++attempt) {
      click(20, 12);
      support::WaitFor([&] { return (now = windows()).size() > before; }, 3s);
    }
    std::string main = window();
    for (const std::string& w : now)
      if (w != main) return w;
    return {};
  }
  ~Program() {
    if (!child) return;
    ::kill(child->Pid(), SIGTERM);
    (void)child->Wait();
  }
};

// The popup rows of the File menu: the command table's rows in the bar's order.
const std::vector<std::string> kFileRows = {"New File",
                                            "Open Files…",
                                            "Open Folder…",
                                            "Open Folder in New Window…",
                                            "Open Recent",
                                            "Remote SSH",
                                            "",
                                            "Save",
                                            "Save As…",
                                            "Save All",
                                            "Auto Save",
                                            "Open Settings",
                                            "Open Keyboard Shortcuts",
                                            "",
                                            "Close Tab",
                                            "Reopen Closed Tab",
                                            "Close Folder",
                                            "Close Project",
                                            "",
                                            "Install 'pelko' Command",
                                            "Uninstall 'pelko' Command"};

TEST(PelkoMenuBar, FileShowsTheTablesRowsAndARecentFolderOpens) {
  Program p;
  std::string recent = p.dir.Join("recent-folder");
  ASSERT_TRUE(base::MakeDirAll(recent));
  base::Json state = {{"recent", {recent}}};
  ASSERT_TRUE(p.start({}, state.dump())) << "the window did not show";
  base::Json probe = Probe(p.probe);
  ASSERT_TRUE(probe.contains("menuBar"));
  EXPECT_EQ(probe["menuBar"], (base::Json{"File", "Edit", "Selection", "View", "Go", "Git", "Window"}));
  p.focus();
  std::string popup = p.openFile();
  ASSERT_FALSE(popup.empty()) << "no popup showed";
  // The popup's rows as the probe reads them from the toolkit.
  support::WaitFor(
      [&] {
        base::Json now = Probe(p.probe);
        return !now.is_null() && now["popups"].size() == 1;
      },
      5s);
  // Each row: the label and, after it, the accelerator text; the label comes first.
  base::Json rows = Probe(p.probe)["popups"];
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), kFileRows.size());
  for (size_t i = 0; i < kFileRows.size(); ++i)
    EXPECT_TRUE(rows[0][i].get<std::string>().starts_with(kFileRows[i])) << rows[0][i];
  // "Open Recent" is the fifth row (26 pixels each, 5 above the first): its sub-menu shows beside.
  size_t before = p.windows().size();
  Xdo({"mousemove", "--window", popup, "40", std::to_string(5 + 4 * 26 + 13)});
  Xdo({"click", "1"});
  std::vector<std::string> now;
  support::WaitFor([&] { return (now = p.windows()).size() > before; }, 5s);
  ASSERT_GT(now.size(), before) << "no sub-menu showed";
  std::string sub;
  for (const std::string& w : now)
    if (w != popup && w != p.window()) sub = w;
  Xdo({"mousemove", "--window", sub, "40", "18"});
  Xdo({"click", "1"});
  support::WaitFor([&] { return Probe(p.probe)["project"] == recent; }, 10s);
  EXPECT_EQ(Probe(p.probe)["project"], recent);
}

TEST(PelkoMenuBar, CtrlLSelectsAnEditorLineThroughTheBarButNotFromATextInput) {
  for (bool fromInput : {false, true}) {
    Program p;
    std::string file = p.dir.Join("lines.txt");
    std::string text;
    for (int i = 10; i < 50; ++i) text += "line" + std::to_string(i) + "\n";
    ASSERT_TRUE(base::WriteFile(file, text));
    ASSERT_TRUE(p.start({file})) << "the window did not show";
    p.focus();
    // A click into the editor's text puts the caret on a line and the keys in the editor.
    p.click(500, 200);
    if (fromInput) {
      // Quick Open's text input has the keys: Ctrl+L is left to it, then Escape gives the editor
      // the keys back.
      p.key("ctrl+p");
      support::WaitFor([&] { return Probe(p.probe)["quickOpen"] == true; }, 5s);
      ASSERT_EQ(Probe(p.probe)["quickOpen"], true) << "Quick Open did not open";
      p.key("ctrl+l");
      p.key("Escape");
    } else {
      p.key("ctrl+l");
    }
    Xdo({"type", "--window", p.window(), "Z"});
    p.key("ctrl+s");
    support::WaitFor([&] { return base::ReadFile(file).value_or(text) != text; }, 10s);
    std::string saved = base::ReadFile(file).value_or("");
    EXPECT_NE(saved.find('Z'), std::string::npos)
        << "the typing did not reach the editor (input: " << fromInput << ")";
    // The caret stood at the end of a line: through the bar that whole line was selected and
    // replaced; from the text input nothing was selected and every line is still there.
    int present = 0;
    for (int i = 10; i < 50; ++i) present += saved.find("line" + std::to_string(i)) != std::string::npos;
    EXPECT_EQ(present, fromInput ? 40 : 39) << "input: " << fromInput << "\n" << saved;
  }
}

TEST(PelkoMenuBar, CtrlCReachesAShellInsteadOfTheBar) {
  Program p;
  std::string folder = p.dir.Join("project");
  ASSERT_TRUE(base::MakeDirAll(folder));
  std::string ready = p.dir.Join("ready"), started = p.dir.Join("started"), out = p.dir.Join("od.txt");
  ASSERT_TRUE(p.start({"-repo", folder})) << "the window did not show";
  // "New Terminal" opens a shell in the panel with the keys; a lost try is repeated until the
  // shell has run its first command.
  for (int attempt = 0; attempt < 5 && !base::Exists(ready); ++attempt) {
    p.focus();
    p.key("ctrl+shift+grave");
    Xdo({"type", "--window", p.window(), "--delay", "20", "touch '" + ready + "'\n"});
    support::WaitFor([&] { return base::Exists(ready); }, 3s);
  }
  ASSERT_TRUE(base::Exists(ready)) << "no shell took the typing";
  // In raw mode the shell's terminal hands Ctrl+C to the program reading it as the byte 0x03.
  Xdo({"type", "--window", p.window(), "--delay", "20",
       "stty raw -echo; touch '" + started + "'; head -c 1 | od -An -tx1 > '" + out + "'; stty sane\n"});
  support::WaitFor([&] { return base::Exists(started); }, 10s);
  ASSERT_TRUE(base::Exists(started));
  p.key("ctrl+c");
  support::WaitFor([&] { return base::ReadFile(out).value_or("").find("03") != std::string::npos; }, 10s);
  EXPECT_EQ(base::ReadFile(out).value_or(""), " 03\n");
}

}  // namespace
