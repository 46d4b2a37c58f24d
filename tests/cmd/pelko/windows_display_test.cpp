// The real program with two saved windows under the test display: both come back, each with its
// project; one closed as a window manager closes it (WM_DELETE_WINDOW) records its project as
// closed and drops its window record while the other stays; closing the last one keeps its project
// open in the state and ends the program with status 0. Saved frames come back as tabs or
// windows, and a project's rail button dragged with the pointer moves its tab. Each frame gets its
// own geometry back after a restart, and a frame saved off every screen comes back on one.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <sstream>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/process.h"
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

// The frames of the group as the probe lists them: frame id → its tabs' projects.
std::map<int64_t, std::vector<std::string>> Frames(const base::Json& probe) {
  std::map<int64_t, std::vector<std::string>> out;
  if (!probe.is_object() || !probe.contains("frames")) return out;
  for (const auto& f : probe["frames"]) {
    std::vector<std::string>& projects = out[f["id"].get<int64_t>()];
    for (const auto& t : f["tabs"])
      for (const auto& p : t["projects"]) projects.push_back(p.get<std::string>());
  }
  return out;
}

// The visible windows of the process titled like the program's frames.
std::vector<std::string> FrameWindows(const std::string& pid) {
  std::string ids;
  Xdo({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Pelko Code$"}, &ids);
  std::vector<std::string> out;
  std::istringstream in(ids);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Asks the X window to close through the window-manager protocol; empty on success, else what
// went wrong.
std::string WmDeleteOnce(const std::string& window) {
  base::Command cmd;
  cmd.argv = {"/usr/bin/python3", PELKO_WM_DELETE, window};
  cmd.env = base::Environ();
  cmd.timeout = 10s;
  auto r = base::Run(cmd);
  if (!r) return r.error().Message();
  return r->Success() ? "" : "wm_delete.py: " + r->err + r->out;
}

// Closes the first of the process's frame windows; the back end may still replace an X window it
// made first, so a window that went away is looked up again.
std::string WmDelete(const std::string& pid) {
  std::string err = "no window";
  for (int attempt = 0; attempt < 5 && !err.empty(); ++attempt) {
    std::vector<std::string> wins = FrameWindows(pid);
    if (!wins.empty()) err = WmDeleteOnce(wins.front());
  }
  return err;
}

TEST(PelkoWindows, TwoSavedWindowsComeBackAndCloseOneAtATime) {
  support::TempDir dir("windows-*");
  std::string root = support::RealPath(dir.Path());
  std::string state = root + "/state", probe = root + "/probe.json";
  std::string a = root + "/alpha", b = root + "/beta";
  ASSERT_TRUE(base::MakeDirAll(a));
  ASSERT_TRUE(base::MakeDirAll(b));
  ASSERT_TRUE(base::MakeDirAll(state));
  // Two windows of their own ("projectTabs" off), one project each.
  ASSERT_TRUE(base::WriteFile(state + "/settings.json", R"({"projectTabs": false})"));
  base::Json saved = {{"pelkoNativeFrames",
                       {{{"id", 1}, {"hostId", 1}, {"projects", {a}}, {"activeProject", a}},
                        {{"id", 2}, {"hostId", 2}, {"projects", {b}}, {"activeProject", b}}}}};
  ASSERT_TRUE(base::WriteFile(state + "/state.json", saved.dump()));

  base::Command cmd;
  cmd.argv = {PELKO_EXE, "-state", state};
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probe);
  base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
  auto child = base::Start(cmd);
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  std::string pid = std::to_string((*child)->Pid());
  struct Killer {
    base::Child* c;
    ~Killer() {
      if (c != nullptr) (void)c->Kill();
    }
  } killer{child->get()};

  const std::map<int64_t, std::vector<std::string>> both = {{1, {a}}, {2, {b}}};
  support::WaitFor([&] { return Frames(ReadJson(probe)) == both; }, 20s);
  ASSERT_EQ(Frames(ReadJson(probe)), both);
  std::vector<std::string> wins;
  support::WaitFor([&] { return (wins = FrameWindows(pid)).size() == 2; }, 20s);
  ASSERT_EQ(wins.size(), 2u) << "two windows should show";

  // Closing one of the windows: its project is recorded closed, its record leaves the list and
  // the other frame stays with its project. The state file names the frame that stays.
  auto keptID = [&]() -> int64_t {
    base::Json st = ReadJson(state + "/state.json");
    if (!st.is_object() || !st.contains("pelkoNativeFrames") || st["pelkoNativeFrames"].size() != 1) return 0;
    return st["pelkoNativeFrames"][0]["id"].get<int64_t>();
  };
  // A request that reached an X window the back end was still replacing at start-up is sent again
  // until the program has closed a frame.
  bool closed = false;
  for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
    ASSERT_EQ(WmDelete(pid), "");
    closed = support::WaitFor([&] { return keptID() != 0; }, 3s);
  }
  ASSERT_TRUE(closed) << ReadJson(state + "/state.json").dump();
  const int64_t kept = keptID();
  ASSERT_TRUE(kept == 1 || kept == 2) << ReadJson(state + "/state.json").dump();
  const std::string keptProject = kept == 1 ? a : b, closedProject = kept == 1 ? b : a;
  auto recorded = [&] {
    base::Json st = ReadJson(state + "/state.json");
    if (!st.is_object() || !st.contains("pelkoClosedProjects") || !st.contains("pelkoNativeFrames"))
      return false;
    return st["pelkoClosedProjects"] == base::Json{closedProject} && st["pelkoNativeFrames"].size() == 1 &&
           st["pelkoNativeFrames"][0]["id"] == kept;
  };
  support::WaitFor(recorded, 10s);
  EXPECT_TRUE(recorded()) << ReadJson(state + "/state.json").dump();
  support::WaitFor([&] { return FrameWindows(pid).size() == 1; }, 10s);
  wins = FrameWindows(pid);
  ASSERT_EQ(wins.size(), 1u);

  // Closing the last window ends the program; its project stays open in the state.
  ASSERT_EQ(WmDelete(pid), "");
  auto done = (*child)->Wait();
  killer.c = nullptr;
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0);
  base::Json st = ReadJson(state + "/state.json");
  EXPECT_EQ(st["pelkoClosedProjects"], base::Json{closedProject});
  ASSERT_EQ(st["pelkoNativeFrames"].size(), 1u) << st.dump();
  EXPECT_EQ(st["pelkoNativeFrames"][0]["projects"], base::Json{keptProject});
}

// Starts the program on the state folder with the probe; killed when the test ends.
struct Program {
  std::unique_ptr<base::Child> child;
  std::string pid;
  Program(const std::string& state, const std::string& probe) {
    base::Command cmd;
    cmd.argv = {PELKO_EXE, "-state", state};
    cmd.env = base::Environ();
    base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probe);
    base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
    auto c = base::Start(cmd);
    if (!c) return;
    child = std::move(*c);
    pid = std::to_string(child->Pid());
  }
  ~Program() {
    if (child) (void)child->Kill();
  }
};

// Saved frames of several projects each: frame f (from 1) holds projects "f-0", "f-1", ...
base::Json SavedFrames(const std::string& root, int frames, int projects, std::vector<std::string>& all) {
  base::Json records = base::Json::array();
  for (int f = 1; f <= frames; ++f) {
    base::Json list = base::Json::array();
    for (int p = 0; p < projects; ++p) {
      std::string dir = root + "/projects/" + std::to_string(f) + "-" + std::to_string(p);
      EXPECT_TRUE(base::MakeDirAll(dir));
      list.push_back(dir);
      all.push_back(dir);
    }
    records.push_back({{"id", f}, {"hostId", f}, {"projects", list}, {"activeProject", list[0]}});
  }
  return {{"pelkoNativeFrames", records}};
}

// The projects of the probe's tabs, each tab holding exactly one, in frame then tab order; empty
// when a tab holds another number.
std::vector<std::string> TabProjects(const base::Json& probe) {
  std::vector<std::string> out;
  if (!probe.is_object() || !probe.contains("frames")) return out;
  for (const auto& f : probe["frames"]) {
    for (const auto& t : f["tabs"]) {
      if (t["projects"].size() != 1) return {};
      out.push_back(t["projects"][0].get<std::string>());
    }
  }
  return out;
}

// TabProjects in byte order.
std::vector<std::string> SortedTabProjects(const base::Json& probe) {
  std::vector<std::string> out = TabProjects(probe);
  std::sort(out.begin(), out.end());
  return out;
}

// Saved frames of several projects come back split one project a window: with the default
// project tabs as the tabs of one window, with them off as windows of their own, every one shown
// (those beyond the front one are made after its first frame).
TEST(PelkoWindows, SavedFramesOfSeveralProjectsComeBackAsTabsOfOneWindow) {
  support::TempDir dir("windows-tabs-*");
  std::string root = support::RealPath(dir.Path());
  std::string state = root + "/state", probe = root + "/probe.json";
  ASSERT_TRUE(base::MakeDirAll(state));
  std::vector<std::string> all;
  ASSERT_TRUE(base::WriteFile(state + "/state.json", SavedFrames(root, 4, 3, all).dump()));
  Program p(state, probe);
  ASSERT_TRUE(p.child != nullptr);
  auto oneFrameOfAll = [&] {
    base::Json j = ReadJson(probe);
    return j.is_object() && j.contains("frames") && j["frames"].size() == 1 && SortedTabProjects(j) == all;
  };
  support::WaitFor(oneFrameOfAll, 20s);
  ASSERT_TRUE(oneFrameOfAll()) << ReadJson(probe).dump();
  // The tab shown is the first saved frame's active project, and one window shows.
  base::Json j = ReadJson(probe);
  base::Json shown;
  for (const auto& t : j["frames"][0]["tabs"])
    if (t["active"] == true) shown = t["projects"];
  EXPECT_EQ(shown, base::Json{all.front()}) << j["frames"][0].dump();
  std::vector<std::string> wins;
  support::WaitFor([&] { return (wins = FrameWindows(p.pid)).size() == 1; }, 20s);
  EXPECT_EQ(wins.size(), 1u);
}

TEST(PelkoWindows, SavedFramesOfSeveralProjectsComeBackAsWindowsWithoutTabs) {
  support::TempDir dir("windows-split-*");
  std::string root = support::RealPath(dir.Path());
  std::string state = root + "/state", probe = root + "/probe.json";
  ASSERT_TRUE(base::MakeDirAll(state));
  ASSERT_TRUE(base::WriteFile(state + "/settings.json", R"({"projectTabs": false})"));
  std::vector<std::string> all;
  ASSERT_TRUE(base::WriteFile(state + "/state.json", SavedFrames(root, 3, 2, all).dump()));
  Program p(state, probe);
  ASSERT_TRUE(p.child != nullptr);
  auto framePerProject = [&] {
    base::Json j = ReadJson(probe);
    return j.is_object() && j.contains("frames") && j["frames"].size() == all.size() &&
           SortedTabProjects(j) == all;
  };
  support::WaitFor(framePerProject, 20s);
  ASSERT_TRUE(framePerProject()) << ReadJson(probe).dump();
  std::vector<std::string> wins;
  support::WaitFor([&] { return (wins = FrameWindows(p.pid)).size() == all.size(); }, 20s);
  EXPECT_EQ(wins.size(), all.size()) << "every project's window should show";
}

// The ids of the first frame's tabs in tab order, from the probe.
std::vector<int64_t> TabIds(const base::Json& probe) {
  std::vector<int64_t> out;
  if (!probe.is_object() || !probe.contains("frames") || probe["frames"].empty()) return out;
  for (const auto& t : probe["frames"][0]["tabs"]) out.push_back(t["id"].get<int64_t>());
  return out;
}

// Dragging a project's button on the rail with the pointer moves its tab before the one dropped
// on, and the new order is what the frame records keep.
TEST(PelkoWindows, ARailDragMovesAProjectTabBeforeAnother) {
  support::TempDir dir("windows-rail-*");
  std::string root = support::RealPath(dir.Path());
  std::string state = root + "/state", probe = root + "/probe.json";
  ASSERT_TRUE(base::MakeDirAll(state));
  std::vector<std::string> all;
  ASSERT_TRUE(base::WriteFile(state + "/state.json", SavedFrames(root, 1, 3, all).dump()));
  Program p(state, probe);
  ASSERT_TRUE(p.child != nullptr);
  // One frame of three tabs, its rail laid out: a button per tab.
  auto railShown = [&](const base::Json& j) {
    if (!j.is_object() || !j.contains("frames") || j["frames"].size() != 1) return false;
    const base::Json& rail = j["frames"][0]["rail"];
    if (rail.size() != 3 || TabIds(j).size() != 3) return false;
    for (const auto& b : rail)
      if (b["box"][2].get<double>() <= 0) return false;
    return true;
  };
  support::WaitFor([&] { return railShown(ReadJson(probe)); }, 20s);
  base::Json j = ReadJson(probe);
  ASSERT_TRUE(railShown(j)) << j.dump();
  const std::vector<int64_t> before = TabIds(j);
  auto boxOf = [&](int64_t tab) {
    for (const auto& b : j["frames"][0]["rail"])
      if (b["tab"] == tab) return b["box"];
    return base::Json();
  };
  base::Json from = boxOf(before[2]), to = boxOf(before[0]);
  ASSERT_FALSE(from.is_null() || to.is_null()) << j.dump();
  std::vector<std::string> wins;
  support::WaitFor([&] { return (wins = FrameWindows(p.pid)).size() == 1; }, 20s);
  ASSERT_EQ(wins.size(), 1u);
  const std::string w = wins.front();
  auto centre = [](const base::Json& b, int axis) {
    return std::to_string(static_cast<int>(b[axis].get<double>() + b[axis + 2].get<double>() / 2));
  };
  const int x0 = std::stoi(centre(from, 0)), y0 = std::stoi(centre(from, 1));
  const int y1 = std::stoi(centre(to, 1));
  Xdo({"windowactivate", "--sync", w});
  Xdo({"mousemove", "--window", w, std::to_string(x0), std::to_string(y0)});
  Xdo({"mousedown", "1"});
  // A few small moves start the drag, then steps up to the target button.
  for (int i = 1; i <= 4; ++i)
    Xdo({"mousemove", "--window", w, std::to_string(x0), std::to_string(y0 - i * 2)});
  for (int i = 1; i <= 8; ++i)
    Xdo({"mousemove", "--window", w, std::to_string(x0), std::to_string(y0 - 8 + (y1 - y0 + 8) * i / 8)});
  Xdo({"mouseup", "1"});
  const std::vector<int64_t> want = {before[2], before[0], before[1]};
  support::WaitFor([&] { return TabIds(ReadJson(probe)) == want; }, 20s);
  EXPECT_EQ(TabIds(ReadJson(probe)), want) << ReadJson(probe).dump();
  // The project order kept in the state follows the tabs.
  base::Json after;
  support::WaitFor([&] { return TabIds(after = ReadJson(probe)) == want; }, 20s);
  std::vector<std::string> projects;
  for (const auto& t : after["frames"][0]["tabs"]) projects.push_back(t["project"].get<std::string>());
  auto saved = [&] {
    base::Json st = ReadJson(state + "/state.json");
    std::vector<std::string> order;
    if (st.is_object() && st.contains("pelkoProjectOrder"))
      for (const auto& f : st["pelkoProjectOrder"]) order.push_back(f.get<std::string>());
    return order;
  };
  support::WaitFor([&] { return saved() == projects; }, 20s);
  EXPECT_EQ(saved(), projects) << after["frames"].dump();
}

// The outer bounds of each frame's window and its X window as the probe lists them: frame id →
// {x, y, width, height, window}; frames without a window yet are left out.
std::map<int64_t, std::array<int64_t, 5>> FrameGeometry(const base::Json& probe) {
  std::map<int64_t, std::array<int64_t, 5>> out;
  if (!probe.is_object() || !probe.contains("frames")) return out;
  for (const auto& f : probe["frames"]) {
    if (!f.contains("bounds") || !f["bounds"].is_array() || f["window"].get<int64_t>() == 0) continue;
    const base::Json& b = f["bounds"];
    out[f["id"].get<int64_t>()] = {b[0].get<int64_t>(), b[1].get<int64_t>(), b[2].get<int64_t>(),
                                   b[3].get<int64_t>(), f["window"].get<int64_t>()};
  }
  return out;
}

// The geometry part (x, y, width, height) of FrameGeometry.
std::map<int64_t, std::array<int64_t, 4>> FramePlaces(const base::Json& probe) {
  std::map<int64_t, std::array<int64_t, 4>> out;
  for (const auto& [id, g] : FrameGeometry(probe)) out[id] = {g[0], g[1], g[2], g[3]};
  return out;
}

// Starts the program with no probe left from an earlier run.
std::unique_ptr<Program> FreshProgram(const std::string& state, const std::string& probe) {
  (void)base::Remove(probe);
  return std::make_unique<Program>(state, probe);
}

// Asks the program to quit as the session would (SIGTERM) and waits for it; its exit status.
int QuitProgram(std::unique_ptr<base::Child>& child) {
  if (::kill(child->Pid(), SIGTERM) != 0) return -1;
  auto done = child->Wait();
  child.reset();
  return done.has_value() ? done->exit_code : -1;
}

// Two frames moved and resized to their own places: after a quit and a restart each is found
// back at its place by its id. A place saved off every screen comes back on the screen, its size
// kept, while the other frame keeps its own.
TEST(PelkoWindows, EachFrameComesBackAtItsOwnGeometryAfterARestart) {
  support::TempDir dir("windows-geometry-*");
  std::string root = support::RealPath(dir.Path());
  std::string state = root + "/state", probe = root + "/probe.json";
  std::string a = root + "/alpha", b = root + "/beta";
  ASSERT_TRUE(base::MakeDirAll(a));
  ASSERT_TRUE(base::MakeDirAll(b));
  ASSERT_TRUE(base::MakeDirAll(state));
  ASSERT_TRUE(base::WriteFile(state + "/settings.json", R"({"projectTabs": false})"));
  base::Json saved = {{"pelkoNativeFrames",
                       {{{"id", 1}, {"hostId", 1}, {"projects", {a}}, {"activeProject", a}},
                        {{"id", 2}, {"hostId", 2}, {"projects", {b}}, {"activeProject", b}}}}};
  ASSERT_TRUE(base::WriteFile(state + "/state.json", saved.dump()));
  std::string screen;
  ASSERT_TRUE(Xdo({"getdisplaygeometry"}, &screen));
  int screenW = 0, screenH = 0;
  ASSERT_EQ(std::sscanf(screen.c_str(), "%d %d", &screenW, &screenH), 2) << screen;
  ASSERT_GE(screenW, 1700);
  ASSERT_GE(screenH, 1000);

  // Distinct places, both above the frame minimum of 640 x 420.
  const std::map<int64_t, std::array<int64_t, 4>> want = {{1, {30, 40, 900, 600}}, {2, {700, 320, 960, 660}}};
  {
    auto p = FreshProgram(state, probe);
    ASSERT_TRUE(p->child != nullptr);
    support::WaitFor([&] { return FrameGeometry(ReadJson(probe)).size() == 2; }, 20s);
    auto shown = FrameGeometry(ReadJson(probe));
    ASSERT_EQ(shown.size(), 2u) << ReadJson(probe).dump();
    for (const auto& [id, g] : want) {
      const std::string xid = std::to_string(shown[id][4]);
      EXPECT_TRUE(Xdo({"windowsize", "--sync", xid, std::to_string(g[2]), std::to_string(g[3])}));
      EXPECT_TRUE(Xdo({"windowmove", "--sync", xid, std::to_string(g[0]), std::to_string(g[1])}));
    }
    support::WaitFor([&] { return FramePlaces(ReadJson(probe)) == want; }, 20s);
    ASSERT_EQ(FramePlaces(ReadJson(probe)), want) << ReadJson(probe).dump();
    EXPECT_EQ(QuitProgram(p->child), 0);
  }
  // The quit keeps both frames.
  base::Json st = ReadJson(state + "/state.json");
  ASSERT_EQ(st["pelkoNativeFrames"].size(), 2u) << st.dump();

  // A restart shows each frame at its own place.
  {
    auto p = FreshProgram(state, probe);
    ASSERT_TRUE(p->child != nullptr);
    support::WaitFor([&] { return FramePlaces(ReadJson(probe)) == want; }, 20s);
    EXPECT_EQ(FramePlaces(ReadJson(probe)), want) << ReadJson(probe).dump();
    EXPECT_EQ(QuitProgram(p->child), 0);
  }

  // Frame 2's saved place is moved off every screen in the window-state file.
  const std::string statesPath = state + "/native-ui/window-state.json";
  base::Json states = ReadJson(statesPath);
  ASSERT_TRUE(states.is_object()) << statesPath;
  std::string key2;
  for (auto it = states.begin(); it != states.end(); ++it) {
    const std::string& k = it.key();
    if (k.size() > 2 && k.compare(k.size() - 2, 2, ":2") == 0) key2 = k;
  }
  ASSERT_FALSE(key2.empty()) << states.dump();
  states[key2]["x"] = screenW + 3000;
  states[key2]["y"] = screenH + 2000;
  ASSERT_TRUE(base::WriteFile(statesPath, states.dump()));
  {
    auto p = FreshProgram(state, probe);
    ASSERT_TRUE(p->child != nullptr);
    auto placed = [&](const std::map<int64_t, std::array<int64_t, 4>>& got) {
      if (got.size() != 2 || got.at(1) != want.at(1)) return false;
      const std::array<int64_t, 4>& g = got.at(2);
      return g[2] == want.at(2)[2] && g[3] == want.at(2)[3] && g[0] >= 0 && g[1] >= 0 &&
             g[0] + g[2] <= screenW && g[1] + g[3] <= screenH;
    };
    support::WaitFor([&] { return placed(FramePlaces(ReadJson(probe))); }, 20s);
    EXPECT_TRUE(placed(FramePlaces(ReadJson(probe)))) << ReadJson(probe).dump() << " screen " << screen;
    EXPECT_EQ(QuitProgram(p->child), 0);
  }
}

}  // namespace
