// The real program under the test display: a right click on an editor tab shows the tab's menu
// in a popup window of its own, and clicking its first row ("Close") closes the tab.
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

// The visible windows of the process, as the display lists them.
std::vector<std::string> Windows(const std::string& pid) {
  std::string ids;
  Xdo({"search", "--all", "--onlyvisible", "--pid", pid}, &ids);
  std::vector<std::string> out;
  std::istringstream in(ids);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// How many tabs the editor columns of all folders show by the program's probe, or -1 while it is
// missing or does not parse.
int Tabs(const std::string& probe) {
  auto bytes = base::ReadFile(probe);
  if (!bytes) return -1;
  base::Json doc = base::Json::parse(*bytes, nullptr, false);
  if (doc.is_discarded() || !doc.contains("columns")) return -1;
  int n = 0;
  for (const auto& folder : doc["columns"])
    for (const auto& column : folder["columns"]) n += static_cast<int>(column["tabs"].size());
  return n;
}

TEST(PelkoMenus, ARightClickOnATabShowsItsMenuAndClosePicksFromIt) {
  support::TempDir dir("menus-*");
  std::string state = dir.Join("state");
  std::string probe = dir.Join("probe.json");
  std::string file = dir.Join("hello.txt");
  ASSERT_TRUE(base::WriteFile(file, "hello\n"));
  base::Command cmd;
  cmd.argv = {PELKO_EXE, "-state", state, file};
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probe);
  base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
  auto child = base::Start(cmd);
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  std::string pid = std::to_string((*child)->Pid());
  support::WaitFor([&] { return Tabs(probe) == 1; }, std::chrono::seconds(20));
  ASSERT_EQ(Tabs(probe), 1);
  std::string main;
  support::WaitFor(
      [&] {
        std::string ids;
        Xdo({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Pelko Code$"}, &ids);
        main = ids.substr(0, ids.find('\n'));
        return !main.empty();
      },
      std::chrono::seconds(20));
  ASSERT_FALSE(main.empty()) << "the window did not show";
  size_t before = Windows(pid).size();
  // The first tab sits at the left of the strip under the 24-pixel menu bar and the 48-pixel
  // header, right of the explorer sidebar (248 pixels by default). The press may be lost while the window is
  // still being set up, so it is repeated until a popup shows.
  std::vector<std::string> now;
  for (int attempt = 0; attempt < 5 && now.size() <= before; ++attempt) {
    Xdo({"mousemove", "--window", main, "288", "80"});
    Xdo({"click", "3"});
    support::WaitFor([&] { return (now = Windows(pid)).size() > before; }, std::chrono::seconds(3));
  }
  ASSERT_GT(now.size(), before) << "no popup window showed";
  std::string popup;
  for (const std::string& w : now)
    if (w != main) popup = w;
  // The first row of the menu is "Close": click inside it.
  Xdo({"mousemove", "--window", popup, "40", "16"});
  Xdo({"click", "1"});
  support::WaitFor([&] { return Tabs(probe) == 0; }, std::chrono::seconds(10));
  EXPECT_EQ(Tabs(probe), 0);
  ASSERT_EQ(::kill((*child)->Pid(), SIGTERM), 0);
  auto done = (*child)->Wait();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0);
}

}  // namespace
