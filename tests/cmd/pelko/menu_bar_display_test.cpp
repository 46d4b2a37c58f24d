// The real program's menu bar under the test display: a click on "File" opens its menu in a toolkit
// popup whose rows the probe lists; picking "Auto Save" from it turns the checked preference on in
// settings.json, and picking a folder of "Open Recent" opens that folder as the window's project.
// The bar's accelerators from the keyboard: Ctrl+L selects an editor line through the bar, but
// not while a text input has the focus, and Ctrl+C in a shell reaches the program as 0x03.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <sstream>

#include "base/file.h"
#include "base/json.h"
#include "base/process.h"
#include "program.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "xdo.h"

namespace {

using namespace std::chrono_literals;
using pelko::testing::Xdo;

base::Json ReadJson(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return nullptr;
  base::Json doc = base::Json::parse(*bytes, nullptr, false);
  return doc.is_discarded() ? base::Json(nullptr) : doc;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The visible windows of the process.
std::vector<std::string> Windows(const std::string& pid) {
  std::string ids;
  Xdo({"search", "--all", "--onlyvisible", "--pid", pid}, &ids);
  return Lines(ids);
}

// The shown rows of the newest popup by the probe (a row's label, a tab and its accelerator; an
// empty text for a separator); empty while no popup is open.
std::vector<std::string> PopupRows(const base::Json& probe) {
  std::vector<std::string> out;
  if (!probe.is_object() || !probe.contains("popups") || probe["popups"].empty()) return out;
  for (const auto& row : probe["popups"].back()) out.push_back(row.get<std::string>());
  return out;
}

// A row's label without its accelerator.
std::string LabelOf(const std::string& row) { return row.substr(0, row.find('\t')); }

// How many presses of Down reach the row with the label from a popup without a highlight: the
// rows that are not separators up to and including it (every row of these menus is enabled up
// to there); 0 when the label is missing.
int DownsTo(const std::vector<std::string>& rows, const std::string& label) {
  int n = 0;
  for (const std::string& r : rows) {
    if (r.empty()) continue;
    ++n;
    if (LabelOf(r) == label) return n;
  }
  return 0;
}

class PelkoMenuBar : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = support::RealPath(dir_.Path());
    state_ = root_ + "/state";
    probe_ = root_ + "/probe.json";
    recent_ = root_ + "/recent-folder";
    ASSERT_TRUE(base::MakeDirAll(state_));
    ASSERT_TRUE(base::MakeDirAll(recent_));
    base::Json st = {{"recent", {recent_}}};
    ASSERT_TRUE(base::WriteFile(state_ + "/state.json", st.dump()));
    ASSERT_TRUE(base::WriteFile(state_ + "/settings.json", R"({"autoSave": false})"));
    base::Command cmd;
    cmd.argv = {PELKO_EXE, "-state", state_};
    cmd.env = base::Environ();
    base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probe_);
    base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
    auto child = base::Start(cmd);
    ASSERT_TRUE(child.has_value()) << child.error().Message();
    child_ = std::move(*child);
    pid_ = std::to_string(child_->Pid());
    // The bar is laid out once its boxes are in the probe.
    support::WaitFor([&] { return FileBox().has_value(); }, 20s);
    ASSERT_TRUE(FileBox().has_value()) << ReadJson(probe_).dump();
    support::WaitFor(
        [&] {
          std::string ids;
          Xdo({"search", "--all", "--onlyvisible", "--pid", pid_, "--name", "^Pelko Code$"}, &ids);
          main_ = ids.substr(0, ids.find('\n'));
          return !main_.empty();
        },
        20s);
    ASSERT_FALSE(main_.empty()) << "the window did not show";
  }

  void TearDown() override {
    if (!child_) return;
    ASSERT_EQ(::kill(child_->Pid(), SIGTERM), 0);
    auto done = child_->Wait();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->exit_code, 0);
  }

  // The box of the bar's "File" label, by the probe: x, y, width, height.
  std::optional<std::array<double, 4>> FileBox() {
    base::Json p = ReadJson(probe_);
    if (!p.is_object() || !p.contains("menuBar") || !p.contains("menuBarBoxes")) return std::nullopt;
    const auto& labels = p["menuBar"];
    const auto& boxes = p["menuBarBoxes"];
    for (size_t i = 0; i < labels.size() && i < boxes.size(); ++i) {
      if (labels[i] != "File") continue;
      std::array<double, 4> b{boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3]};
      if (b[2] > 0 && b[3] > 0) return b;
    }
    return std::nullopt;
  }

  // Clicks "File" in the bar until its popup shows (the first clicks may reach a window the back end is
  // still setting up); the popup's window and its rows.
  std::pair<std::string, std::vector<std::string>> OpenFile() {
    std::vector<std::string> rows;
    std::vector<std::string> before = Windows(pid_);
    std::string popup;
    for (int attempt = 0; attempt < 5 && rows.empty(); ++attempt) {
      auto b = FileBox();
      if (!b) break;
      Xdo({"mousemove", "--window", main_, std::to_string(static_cast<int>((*b)[0] + (*b)[2] / 2)),
           std::to_string(static_cast<int>((*b)[1] + (*b)[3] / 2))});
      Xdo({"click", "1"});
      support::WaitFor([&] { return !(rows = PopupRows(ReadJson(probe_))).empty(); }, 3s);
    }
    support::WaitFor(
        [&] {
          for (const std::string& w : Windows(pid_))
            if (std::find(before.begin(), before.end(), w) == before.end()) popup = w;
          return !popup.empty();
        },
        5s);
    return {popup, rows};
  }

  // Types the keys into the popup window.
  void Keys(const std::string& popup, const std::vector<std::string>& keys) {
    Xdo({"windowfocus", "--sync", popup});
    std::vector<std::string> args = {"key", "--delay", "40"};
    args.insert(args.end(), keys.begin(), keys.end());
    Xdo(args);
  }

  support::TempDir dir_{"menu-bar-*"};
  std::string root_, state_, probe_, recent_, pid_, main_;
  std::unique_ptr<base::Child> child_;
};

TEST_F(PelkoMenuBar, FileShowsTheTableRowsAndAutoSaveTogglesItsPreference) {
  auto [popup, rows] = OpenFile();
  ASSERT_FALSE(rows.empty()) << "no popup showed";
  ASSERT_FALSE(popup.empty()) << "the popup has no window";
  // The File menu as the command table makes it: titles and their default accelerators.
  std::vector<std::string> labels;
  for (const std::string& r : rows)
    if (!r.empty()) labels.push_back(LabelOf(r));
  for (const char* want : {"New File", "Open Folder…", "Open Folder in New Window…", "Open Recent",
                           "Remote SSH", "Save", "Auto Save", "Close Folder"}) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), want), labels.end()) << want;
  }
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Open Folder…\tCmdOrCtrl+O"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Save\tCmdOrCtrl+S"), rows.end());

  // The settings start with auto save off; the pick turns it on.
  auto autoSaveOn = [&] {
    base::Json s = ReadJson(state_ + "/settings.json");
    return s.is_object() && s.contains("autoSave") && s["autoSave"] == true;
  };
  ASSERT_FALSE(autoSaveOn());
  int downs = DownsTo(rows, "Auto Save");
  ASSERT_GT(downs, 0);
  std::vector<std::string> keys(static_cast<size_t>(downs), "Down");
  keys.push_back("Return");
  // Keys that reach a popup still taking the focus are lost: the menu is closed and opened again.
  for (int attempt = 0; attempt < 3 && !autoSaveOn(); ++attempt) {
    if (attempt > 0) {
      Keys(popup, {"Escape"});
      support::WaitFor([&] { return PopupRows(ReadJson(probe_)).empty(); }, 5s);
      popup = OpenFile().first;
      ASSERT_FALSE(popup.empty());
    }
    Keys(popup, keys);
    support::WaitFor(autoSaveOn, 5s);
  }
  EXPECT_TRUE(autoSaveOn()) << ReadJson(state_ + "/settings.json").dump();
  // The pick closed the popup.
  support::WaitFor([&] { return PopupRows(ReadJson(probe_)).empty(); }, 5s);
  EXPECT_TRUE(PopupRows(ReadJson(probe_)).empty());
}

TEST_F(PelkoMenuBar, ARecentFolderPickedFromTheBarOpens) {
  EXPECT_EQ(ReadJson(probe_)["project"], "");
  auto [popup, rows] = OpenFile();
  ASSERT_FALSE(rows.empty()) << "no popup showed";
  ASSERT_FALSE(popup.empty()) << "the popup has no window";
  int downs = DownsTo(rows, "Open Recent");
  ASSERT_GT(downs, 0);
  // Down to "Open Recent", Right opens its menu with its first row (the recent folder)
  // highlighted, Return picks it.
  std::vector<std::string> keys(static_cast<size_t>(downs), "Down");
  keys.push_back("Right");
  Keys(popup, keys);
  std::vector<std::string> sub;
  support::WaitFor(
      [&] {
        base::Json p = ReadJson(probe_);
        if (!p.is_object() || p["popups"].size() < 2) return false;
        sub = PopupRows(p);
        return true;
      },
      5s);
  ASSERT_FALSE(sub.empty()) << ReadJson(probe_).dump();
  EXPECT_EQ(sub.front(), recent_);
  // The sub-menu's popup has the focus now.
  std::string subWindow;
  std::vector<std::string> wins = Windows(pid_);
  for (const std::string& w : wins)
    if (w != main_ && w != popup) subWindow = w;
  ASSERT_FALSE(subWindow.empty());
  Keys(subWindow, {"Return"});
  auto opened = [&] { return ReadJson(probe_)["project"] == recent_; };
  support::WaitFor(opened, 15s);
  EXPECT_TRUE(opened()) << ReadJson(probe_).dump();
}

// ---- the bar's accelerators from the keyboard ----

// The shown folder's front column's selection [anchor, caret] from the probe, or null.
base::Json FrontCaret(const base::Json& probe) {
  if (!probe.is_object() || !probe.contains("columns")) return nullptr;
  for (const auto& f : probe["columns"]) {
    if (!f.value("current", false)) continue;
    for (const auto& c : f["columns"])
      if (c.contains("caret") && c.value("active", "") == "alpha.txt") return c["caret"];
  }
  return nullptr;
}

// The program on a repository holding alpha.txt, opened with Quick Open; the shell is /bin/sh.
class BarKeysProgram : public pelko::testing::Program {
 public:
  BarKeysProgram(const std::string& state, const std::string& probe, const std::string& repo)
      : Program({.probe = probe, .args = {"-state", state, "-repo", repo}, .env = {{"SHELL", "/bin/sh"}}}) {}

  // Quick Open, the name and Enter until alpha.txt is the front tab with its caret at the start
  // (keys sent while the window is still being set up can be lost).
  bool openAlpha() {
    auto shown = [](const base::Json& j) { return FrontCaret(j) == base::Json::array({0, 0}); };
    for (int attempt = 0; attempt < 6; ++attempt) {
      focus();
      std::string w = window();
      Xdo({"key", "--window", w, "Escape"});
      Xdo({"key", "--window", w, "ctrl+p"});
      Xdo({"type", "--delay", "30", "alpha.txt"});
      probeUntil(shown, std::chrono::milliseconds(800));  // the listing may still be on its way
      Xdo({"key", "--window", w, "Return"});
      if (shown(probeUntil(shown, std::chrono::seconds(3)))) return true;
    }
    return false;
  }
};

TEST(PelkoBarKeys, CtrlLSelectsAnEditorLineThroughTheBarButNotFromATextInput) {
  support::GitRepo repo;
  repo.Init().Write("alpha.txt", "alpha one\nalpha two\nalpha three\n").CommitAll("first");
  support::TempDir dir("bar-keys-*");
  BarKeysProgram p(dir.Join("state"), dir.Join("probe.json"), support::RealPath(repo.Dir()));
  ASSERT_TRUE(p.started()) << p.error();
  ASSERT_FALSE(p.window().empty()) << "the window did not show";
  ASSERT_TRUE(p.openAlpha()) << p.doc().dump();

  // In the editor: "Select Line" selects the first line with its line feed.
  const base::Json firstLine = base::Json::array({0, 10});
  ASSERT_TRUE(p.keys({"ctrl+l"}));
  base::Json d = p.probeUntil([&](const base::Json& j) { return FrontCaret(j) == firstLine; });
  ASSERT_EQ(FrontCaret(d), firstLine) << d.dump();

  // In Quick Open's input the stroke is the input's: the editor's selection stays. Escape,
  // typed after it, closes Quick Open, so once it is closed the stroke has been handled.
  ASSERT_TRUE(p.keys({"ctrl+p"}));
  d = p.probeUntil([](const base::Json& j) { return j.value("quickOpen", false); });
  ASSERT_TRUE(d.value("quickOpen", false)) << d.dump();
  ASSERT_TRUE(p.keys({"ctrl+l", "Escape"}));
  d = p.probeUntil([](const base::Json& j) { return !j.value("quickOpen", true); });
  ASSERT_FALSE(d.value("quickOpen", true)) << d.dump();
  EXPECT_EQ(FrontCaret(d), firstLine) << d.dump();

  // Back in the editor the bar's accelerator works again: the next line joins the selection.
  ASSERT_TRUE(p.keys({"ctrl+l"}));
  const base::Json twoLines = base::Json::array({0, 20});
  d = p.probeUntil([&](const base::Json& j) { return FrontCaret(j) == twoLines; });
  EXPECT_EQ(FrontCaret(d), twoLines) << d.dump();
  EXPECT_EQ(p.stop(), 0);
}

// A program that refuses the session's request to quit (it asks about an unsaved edit first) does
// not hold the test: the stop ends it past its limit and answers -1.
TEST(PelkoBarKeys, AStopEndsAProgramThatAsksBeforeQuitting) {
  support::GitRepo repo;
  repo.Init().Write("alpha.txt", "alpha\n").CommitAll("first");
  support::TempDir dir("bar-stop-*");
  BarKeysProgram p(dir.Join("state"), dir.Join("probe.json"), support::RealPath(repo.Dir()));
  ASSERT_TRUE(p.started()) << p.error();
  ASSERT_FALSE(p.window().empty()) << "the window did not show";
  ASSERT_TRUE(p.openAlpha()) << p.doc().dump();
  ASSERT_TRUE(p.keys({"x"}));
  const base::Json typed = base::Json::array({1, 1});
  base::Json d = p.probeUntil([&](const base::Json& j) { return FrontCaret(j) == typed; });
  ASSERT_EQ(FrontCaret(d), typed) << d.dump();
  const pid_t pid = std::stoi(p.pid());
  EXPECT_EQ(p.stop(), -1);
  // Ended and collected: no process of that number is left.
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_EQ(errno, ESRCH);
}

TEST(PelkoBarKeys, CtrlCInAShellReachesItsProgram) {
  support::GitRepo repo;
  repo.Init().Write("alpha.txt", "alpha\n").CommitAll("first");
  support::TempDir dir("bar-shell-*");
  const std::string ready = dir.Join("ready"), out = dir.Join("out");
  BarKeysProgram p(dir.Join("state"), dir.Join("probe.json"), support::RealPath(repo.Dir()));
  ASSERT_TRUE(p.started()) << p.error();
  ASSERT_FALSE(p.window().empty()) << "the window did not show";
  ASSERT_TRUE(p.openAlpha()) << p.doc().dump();

  // Ctrl+` opens the folder's shell with the keyboard; in it, a program with the terminal in raw
  // mode (no signal keys) reads one byte and writes it out with od. "ready" says it is reading.
  const std::string line =
      "stty raw -echo; touch '" + ready + "'; head -c 1 | od -An -c > '" + out + "'; stty sane";
  p.focus();
  std::string w = p.window();
  Xdo({"key", "--window", w, "ctrl+grave"});
  // Typed before the shell's prompt shows, the line waits in the terminal until the shell reads it.
  Xdo({"type", "--window", w, "--delay", "20", line});
  Xdo({"key", "--window", w, "Return"});
  bool reading = p.until([&] { return base::Exists(ready); });
  ASSERT_TRUE(reading) << "the shell did not run the command; probe: " << p.doc().dump();

  // Ctrl+C goes to the program as its byte: the bar's Copy never takes it from a shell.
  ASSERT_TRUE(p.keys({"ctrl+c"}));
  std::string got;
  p.until([&] {
    auto text = base::ReadFile(out);
    got = text ? *text : "";
    return got.find("003") != std::string::npos;
  });
  // The probe's documents say whether keys meant for the shell reached the editor instead.
  EXPECT_NE(got.find("003"), std::string::npos) << "od read: [" << got << "]; probe: " << p.doc().dump();
  EXPECT_EQ(p.stop(), 0);
}

}  // namespace
