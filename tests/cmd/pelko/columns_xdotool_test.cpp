// The real program under the test display, driven with xdotool: Quick Open opens three files,
// Ctrl+\ splits, a tab is dragged to another column's right zone and a resize handle is dragged,
// "Close Others" is picked from a tab's menu; a restart brings back the columns, their weights and
// the carets. Every position comes from the program's probe; every wait polls the probe.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "program.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace {

using pelko::testing::Centre;
using pelko::testing::Program;
using pelko::testing::Xdo;

// The shown folder's entry of the probe's "columns", or null.
base::Json Folder(const base::Json& probe) {
  if (!probe.contains("columns")) return nullptr;
  for (const auto& f : probe["columns"])
    if (f.value("current", false)) return f;
  return nullptr;
}

size_t ColumnCount(const base::Json& folder) { return folder.is_null() ? 0 : folder["columns"].size(); }

// Whether a column's strip shows a tab of that label.
bool HasTab(const base::Json& column, const std::string& label) {
  for (const auto& t : column["tabs"])
    if (t == label) return true;
  return false;
}

bool AnyColumnHas(const base::Json& folder, const std::string& label) {
  if (folder.is_null()) return false;
  for (const auto& c : folder["columns"])
    if (HasTab(c, label)) return true;
  return false;
}

// The program on a state folder with the repository as its project.
class ColumnsProgram : public Program {
 public:
  ColumnsProgram(const std::string& state, const std::string& probe, const std::string& repo)
      : Program({.probe = probe, .args = {"-state", state, "-repo", repo}, .env = {}}) {}
  // Ends the program as a session manager would; whether it ended cleanly.
  bool stopCleanly() { return stop() == 0; }
  // Waits for the probe to answer pred; the last probe read.
  base::Json until(const std::function<bool(const base::Json&)>& pred,
                   std::chrono::milliseconds limit = pelko::testing::kProgramLimit) {
    return probeUntil(pred, limit);
  }
  // A press at one window point, moves in steps to another, and the release. The pointer moves
  // a little first so the toolkit starts its drag; the drag is seen in the probe before the move.
  void drag(int x0, int y0, int x1, int y1, bool tabDrag) {
    std::string w = window();
    Xdo({"mousemove", "--window", w, std::to_string(x0), std::to_string(y0)});
    Xdo({"mousedown", "1"});
    for (int i = 1; i <= 4; ++i)
      Xdo({"mousemove", "--window", w, std::to_string(x0 + i * 3), std::to_string(y0)});
    if (tabDrag)
      until([](const base::Json& j) { return Folder(j).value("dragging", false); }, std::chrono::seconds(5));
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
      int x = x0 + 12 + (x1 - x0 - 12) * i / steps;
      int y = y0 + (y1 - y0) * i / steps;
      Xdo({"mousemove", "--window", w, std::to_string(x), std::to_string(y)});
    }
    Xdo({"mousemove", "--window", w, std::to_string(x1), std::to_string(y1)});
    Xdo({"mouseup", "1"});
  }
};

TEST(PelkoColumns, SplitDragResizeCloseOthersAndARestartBringsTheLayoutBack) {
  support::GitRepo repo;
  repo.Init()
      .Write("alpha.txt", "alpha one\nalpha two\n")
      .Write("bravo.txt", "bravo one\nbravo two\nbravo three\n")
      .Write("charlie.txt", "charlie\n")
      .CommitAll("first");
  std::string root = support::RealPath(repo.Dir());
  support::TempDir dir("columns-*");
  std::string state = dir.Join("state");
  std::string probe = dir.Join("probe.json");
  base::Json saved;  // the shown folder's columns before the restart
  {
    ColumnsProgram p(state, probe, root);
    ASSERT_TRUE(p.started()) << p.error();
    ASSERT_FALSE(p.window().empty()) << "the window did not show";
    p.until([](const base::Json& j) { return !Folder(j).is_null(); });

    // Quick Open, the name and Enter, for each file; keys sent while the window is being set up
    // or before the folder's listing exists can be lost, so a try is repeated until the tab shows.
    for (std::string name : {"alpha.txt", "bravo.txt", "charlie.txt"}) {
      auto shown = [&](const base::Json& j) { return AnyColumnHas(Folder(j), name); };
      for (int attempt = 0; attempt < 6 && !shown(p.until(shown, std::chrono::milliseconds(1))); ++attempt) {
        p.focus();
        std::string w = p.window();
        Xdo({"key", "--window", w, "Escape"});
        Xdo({"key", "--window", w, "ctrl+p"});
        Xdo({"type", "--delay", "30", name});
        p.until(shown, std::chrono::milliseconds(800));  // the listing may still be on its way
        Xdo({"key", "--window", w, "Return"});
        p.until(shown, std::chrono::seconds(3));
      }
      ASSERT_TRUE(shown(p.until(shown, std::chrono::seconds(1)))) << name << " did not open";
    }
    // The caret of charlie.txt (in front) goes to its end.
    p.focus();
    Xdo({"key", "--window", p.window(), "ctrl+End"});
    base::Json j = p.until([](const base::Json& j) {
      auto f = Folder(j);
      return ColumnCount(f) == 1 && f["columns"][0].contains("caret") && f["columns"][0]["caret"][1] == 8;
    });
    ASSERT_EQ(ColumnCount(Folder(j)), 1u) << j.dump();
    EXPECT_EQ(Folder(j)["columns"][0]["caret"], base::Json::array({8, 8})) << j.dump();

    // Ctrl+\ splits the current column: the front document gets a view in a new column.
    for (int attempt = 0; attempt < 3 && ColumnCount(Folder(j)) < 2; ++attempt) {
      p.focus();
      Xdo({"key", "--window", p.window(), "ctrl+backslash"});
      j = p.until([](const base::Json& j) { return ColumnCount(Folder(j)) == 2; }, std::chrono::seconds(5));
    }
    ASSERT_EQ(ColumnCount(Folder(j)), 2u) << j.dump();
    j = p.until([](const base::Json& j) {
      auto f = Folder(j);
      return ColumnCount(f) == 2 && f["columns"][1]["box"][2] > 0 && f["columns"][0]["tabBoxes"].size() == 3;
    });
    base::Json f = Folder(j);
    ASSERT_EQ(f["columns"][0]["tabs"], base::Json::array({"alpha.txt", "bravo.txt", "charlie.txt"}))
        << j.dump();
    ASSERT_EQ(f["columns"][1]["tabs"], base::Json::array({"charlie.txt"})) << j.dump();

    // alpha.txt dragged from the first column to the right zone of the second: a third column.
    {
      auto [tx, ty] = Centre(f["columns"][0]["tabBoxes"][0]);
      const base::Json& box = f["columns"][1]["box"];
      int x1 = box[0].get<int>() + box[2].get<int>() - 30;
      int y1 = box[1].get<int>() + box[3].get<int>() / 2;
      for (int attempt = 0; attempt < 3 && ColumnCount(Folder(j)) < 3; ++attempt) {
        p.drag(tx, ty, x1, y1, true);
        j = p.until([](const base::Json& j) { return ColumnCount(Folder(j)) == 3; }, std::chrono::seconds(5));
      }
    }
    f = Folder(j);
    ASSERT_EQ(ColumnCount(f), 3u) << j.dump();
    EXPECT_EQ(f["columns"][0]["tabs"], base::Json::array({"bravo.txt", "charlie.txt"})) << j.dump();
    EXPECT_EQ(f["columns"][1]["tabs"], base::Json::array({"charlie.txt"})) << j.dump();
    EXPECT_EQ(f["columns"][2]["tabs"], base::Json::array({"alpha.txt"})) << j.dump();

    // The first resize handle dragged 120 pixels right: the first column widens, the sum stays.
    j = p.until([](const base::Json& j) {
      auto f = Folder(j);
      return ColumnCount(f) == 3 && f["columns"][0]["handle"][2] > 0;
    });
    f = Folder(j);
    double w0 = f["columns"][0]["weight"], w1 = f["columns"][1]["weight"];
    {
      auto [hx, hy] = Centre(f["columns"][0]["handle"]);
      p.drag(hx, hy, hx + 120, hy, false);
    }
    j = p.until(
        [&](const base::Json& j) { return Folder(j)["columns"][0]["weight"].get<double>() > w0 + 0.1; },
        std::chrono::seconds(5));
    f = Folder(j);
    EXPECT_GT(f["columns"][0]["weight"].get<double>(), w0 + 0.1) << j.dump();
    EXPECT_NEAR(f["columns"][0]["weight"].get<double>() + f["columns"][1]["weight"].get<double>(), w0 + w1,
                1e-3);

    // "Close Others" from the menu of bravo.txt in the first column leaves [bravo.txt].
    j = p.until([](const base::Json& j) { return Folder(j)["columns"][0]["tabBoxes"].size() == 2; });
    f = Folder(j);
    auto [bx, by] = Centre(f["columns"][0]["tabBoxes"][0]);
    // The menu rows are 26 pixels under a 5-pixel top; "Keep Open" comes first for a preview tab.
    int row = f["columns"][0]["preview"] == "bravo.txt" ? 2 : 1;
    for (int attempt = 0; attempt < 3 && Folder(j)["columns"][0]["tabs"].size() != 1; ++attempt) {
      size_t before = p.windows().size();
      std::vector<std::string> now;
      Xdo({"mousemove", "--window", p.window(), std::to_string(bx), std::to_string(by)});
      Xdo({"click", "3"});
      support::WaitFor([&] { return (now = p.windows()).size() > before; }, std::chrono::seconds(3));
      if (now.size() <= before) continue;
      std::string popup;
      for (const std::string& w : now)
        if (w != p.window()) popup = w;
      // The popup window can be mapped before its rows are laid out and drawn: a click then
      // misses them. The probe lists the popup's rows once it has them, settled once drawn.
      p.until([](const base::Json& j) {
        return j.value("settled", false) && j.contains("popups") && !j["popups"].empty();
      });
      Xdo({"mousemove", "--window", popup, "40", std::to_string(5 + 26 * row + 13)});
      Xdo({"click", "1"});
      j = p.until([](const base::Json& j) { return Folder(j)["columns"][0]["tabs"].size() == 1; },
                  std::chrono::seconds(5));
    }
    f = Folder(j);
    EXPECT_EQ(f["columns"][0]["tabs"], base::Json::array({"bravo.txt"})) << j.dump();
    // The layout is written 250 ms after the last change.
    j = p.until([](const base::Json& j) { return Folder(j)["layout"].value("dirty", true) == false; });
    saved = Folder(j);
    EXPECT_FALSE(saved["layout"].value("dirty", true)) << j.dump();
    EXPECT_TRUE(p.stopCleanly());
  }
  ASSERT_EQ(ColumnCount(saved), 3u);
  // The restart restores the columns with their tabs, weights and carets.
  ColumnsProgram again(state, probe, root);
  ASSERT_TRUE(again.started()) << again.error();
  ASSERT_FALSE(again.window().empty()) << "the window did not show after the restart";
  auto same = [&](const base::Json& j) {
    auto f = Folder(j);
    if (ColumnCount(f) != 3) return false;
    for (size_t i = 0; i < 3; ++i) {
      if (f["columns"][i]["tabs"] != saved["columns"][i]["tabs"]) return false;
      if (std::abs(f["columns"][i]["weight"].get<double>() - saved["columns"][i]["weight"].get<double>()) >
          1e-3)
        return false;
      if (f["columns"][i].value("caret", base::Json()) != saved["columns"][i].value("caret", base::Json()))
        return false;
    }
    return true;
  };
  base::Json j = again.until(same);
  EXPECT_TRUE(same(j)) << "saved: " << saved.dump() << "\nrestored: " << j.dump();
  EXPECT_EQ(Folder(j)["columns"][1]["caret"], base::Json::array({8, 8})) << j.dump();
  EXPECT_TRUE(again.stopCleanly());
}

}  // namespace
