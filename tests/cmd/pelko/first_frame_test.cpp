// The real program under the test display: its first frame read back from the X server matches
// the content's own capture and shows the chrome in the theme's colours; narrowed with xdotool
// down to its minimum width, its status bar hides items in order, as its probe file reports.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <thread>

#include "base/allocator.h"
#include "base/file.h"
#include "base/json.h"
#include "base/process.h"
#include "oskel/theme/theme.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  std::array<uint8_t, 3> At(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

std::optional<Image> ReadPNG(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return std::nullopt;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes->data(), bytes->size())) return std::nullopt;
  img.format = PNG_FORMAT_RGBA;
  Image out;
  out.w = static_cast<int>(img.width);
  out.h = static_cast<int>(img.height);
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
  return out;
}

// The program's chrome as its probe file describes it.
std::optional<base::Json> ReadProbe(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return std::nullopt;
  base::Json doc = base::Json::parse(*bytes, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

std::array<uint8_t, 3> RGB(const navo::ui::Color& c) { return {c.R, c.G, c.B}; }

// The size of a new window of the program (its native frames open at 1280 x 820).
constexpr int kWidth = 1280, kHeight = 820;

// Runs the program on `state` until it has written its first frame to `prefix`.screen.png and
// .capture.png (it ends then), at scale 1, with the probe file when one is named.
base::Result<base::ProcessResult> RunToFirstFrame(const std::string& state, const std::string& prefix,
                                                  const std::string& probe = "") {
  base::Command cmd;
  cmd.argv = {PELKO_EXE, "-state", state};
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "PELKO_FIRST_FRAME_REPORT", prefix);
  if (!probe.empty()) base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probe);
  base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
  cmd.timeout = std::chrono::seconds(60);
  return base::Run(cmd);
}

TEST(PelkoFirstFrame, ShowsTheChromeAroundTheWelcomePage) {
  support::TempDir dir("first-frame-*");
  std::string prefix = dir.Join("frame");
  auto r = RunToFirstFrame(dir.Join("state"), prefix, dir.Join("probe.json"));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_TRUE(r->Success()) << r->err;
  auto screen = ReadPNG(prefix + ".screen.png");
  auto capture = ReadPNG(prefix + ".capture.png");
  ASSERT_TRUE(screen && capture) << r->err;
  ASSERT_EQ(screen->w, kWidth);
  ASSERT_EQ(screen->h, kHeight);
  ASSERT_EQ(capture->w, kWidth);
  ASSERT_EQ(capture->h, kHeight);
  // The whole frame: what the display shows is what the content rendered (opaque everywhere).
  int differing = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) differing += screen->At(x, y) != capture->At(x, y);
  }
  EXPECT_EQ(differing, 0);

  // What the chrome showed: the wide header, the status line and the platform item.
  auto probe = ReadProbe(dir.Join("probe.json"));
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ((*probe)["width"], static_cast<double>(kWidth));
  EXPECT_EQ((*probe)["compactHeader"], false);
  EXPECT_EQ((*probe)["status"], "Ready · changes stay isolated in session worktrees");
  EXPECT_EQ((*probe)["visible"]["platform"], true);

  // The colours of the default theme, light or dark as the system asks: the body in the editor
  // colour, the header (38 px) and the status bar (24 px) in the chrome colour, with drawn
  // things (texts, buttons) in both.
  const auto& light = oskel::theme::For("", false);
  const auto& dark = oskel::theme::For("", true);
  auto body = screen->At(kWidth / 2, 130);
  ASSERT_TRUE(body == RGB(light.Editor) || body == RGB(dark.Editor));
  const auto& pal = body == RGB(light.Editor) ? light : dark;
  ASSERT_NE(RGB(pal.Chrome), RGB(pal.Editor));
  const int W = kWidth, H = kHeight;
  for (auto [x, y] : {std::pair{1, 1}, {W - 2, 1}, {1, 36}, {1, H - 23}, {W - 2, H - 2}, {W / 2, H - 2}}) {
    EXPECT_EQ(screen->At(x, y), RGB(pal.Chrome)) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{1, 64}, {W - 2, H - 26}, {100, 300}}) {
    EXPECT_EQ(screen->At(x, y), RGB(pal.Editor)) << x << "," << y;
  }
  auto drawnIn = [&](int y0, int y1, std::array<uint8_t, 3> bg) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = 0; x < W; ++x) n += screen->At(x, y) != bg;
    }
    return n;
  };
  EXPECT_GT(drawnIn(0, 62, RGB(pal.Chrome)), 2000);     // the menu bar, buttons, the command center
  EXPECT_GT(drawnIn(H - 24, H, RGB(pal.Chrome)), 300);  // the status line and "LOCAL · linux"
  // The welcome page sits in the middle of the body, its title about 80 px above the middle.
  EXPECT_GT(drawnIn(H / 2 - 130, H / 2 - 50, RGB(pal.Editor)), 2000);  // the welcome page's title
}

// Saved frames of one host come back as tabs of one frame; the frames made for them on the way
// are merged and closed. The first-frame report follows the frame that stays, so it is written
// and the program ends, showing the three project tabs.
TEST(PelkoFirstFrame, TheReportFollowsTheFrameSavedFramesRestoreInto) {
  support::TempDir dir("first-frame-saved-*");
  base::Json records = base::Json::array();
  for (int f = 1; f <= 3; ++f) {
    std::string root = dir.Join("project-" + std::to_string(f));
    ASSERT_TRUE(base::MakeDirAll(root, 0700));
    records.push_back(
        {{"id", f}, {"hostId", 1}, {"projects", base::Json::array({root})}, {"activeProject", root}});
  }
  ASSERT_TRUE(base::MakeDirAll(dir.Join("state"), 0700));
  ASSERT_TRUE(
      base::WriteFileAtomic(dir.Join("state/state.json"), base::Json{{"pelkoNativeFrames", records}}.dump()));
  std::string prefix = dir.Join("frame");
  auto r = RunToFirstFrame(dir.Join("state"), prefix, dir.Join("probe.json"));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_TRUE(r->Success()) << r->err;
  auto screen = ReadPNG(prefix + ".screen.png");
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(screen->w, kWidth);
  EXPECT_EQ(screen->h, kHeight);
  auto probe = ReadProbe(dir.Join("probe.json"));
  ASSERT_TRUE(probe.has_value());
  ASSERT_EQ((*probe)["frames"].size(), 1u);
  EXPECT_EQ((*probe)["frames"][0]["tabs"].size(), 3u);
}

// Under the matrix theme the welcome page has the falling glyphs behind it: the body below the
// page's texts, plain editor colour under the other themes, shows glyphs in many columns.
TEST(PelkoFirstFrame, TheMatrixWelcomePageHasGlyphRain) {
  support::TempDir dir("rain-*");
  ASSERT_TRUE(base::MakeDirAll(dir.Join("state"), 0700));
  ASSERT_TRUE(base::WriteFileAtomic(dir.Join("state/settings.json"), "{\"theme\": \"matrix\"}"));
  std::string prefix = dir.Join("frame");
  auto r = RunToFirstFrame(dir.Join("state"), prefix);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_TRUE(r->Success()) << r->err;
  auto screen = ReadPNG(prefix + ".screen.png");
  ASSERT_TRUE(screen.has_value());
  auto editor = RGB(oskel::theme::For("matrix", true).Editor);
  // Columns 16 px apart: count those with a drawn pixel between the buttons and the status bar.
  int columns = 0;
  for (int col = 0; col < 50; ++col) {
    bool drawn = false;
    for (int y = 440; y < 570 && !drawn; ++y) {
      for (int x = col * 16; x < col * 16 + 16 && !drawn; ++x) drawn = screen->At(x, y) != editor;
    }
    columns += drawn;
  }
  EXPECT_GT(columns, 10);
}

// Waits for the probe to answer pred; the last probe read.
base::Json WaitProbe(const std::string& path, const std::function<bool(const base::Json&)>& pred) {
  base::Json last;
  support::WaitFor(
      [&] {
        auto p = ReadProbe(path);
        if (p) last = *p;
        return p && pred(*p);
      },
      std::chrono::seconds(20));
  return last;
}

bool Xdo(std::vector<std::string> args, std::string* out = nullptr) {
  base::Command cmd;
  cmd.argv = {"xdotool"};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.timeout = std::chrono::seconds(10);
  auto r = base::Run(cmd);
  if (out && r) *out = r->out;
  if (r && !r->Success() && args[0] != "search")
    std::fprintf(stderr, "xdotool %s: %s\n", args[0].c_str(), r->err.c_str());
  return r && r->Success();
}

// The status bar's optional items in the order they hide as the bar narrows.
const char* const kHideOrder[] = {"encoding", "folder", "bytes",    "terminal",    "lines",
                                  "eol",      "indent", "language", "branchLabel", "platform"};

// How many of the shown items are hidden, when the hidden ones are the first of kHideOrder among
// those the bar has (present); -1 when the bar hid an item while showing one that hides before it.
int HiddenPrefix(const base::Json& visible, const std::vector<std::string>& present) {
  int hidden = 0;
  bool shownSeen = false;
  for (const std::string& name : present) {
    if (visible[name] == true) {
      shownSeen = true;
    } else {
      if (shownSeen) return -1;
      ++hidden;
    }
  }
  return hidden;
}

// The real size of an X window by xdotool: width and height, or {0, 0}.
std::pair<int, int> WindowSize(const std::string& window) {
  std::string out;
  if (!Xdo({"getwindowgeometry", "--shell", window}, &out)) return {0, 0};
  int w = 0, h = 0;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.starts_with("WIDTH=")) w = std::atoi(line.c_str() + 6);
    if (line.starts_with("HEIGHT=")) h = std::atoi(line.c_str() + 7);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {w, h};
}

// The least width a window of the program takes.
constexpr int kMinWidth = 640;

// Narrows the program's window (a git repository's file open, so that the status bar carries its
// many items; with rail, a second project tab shows the project rail beside the content) through
// the widths the window's minimum allows; the number of hidden status items at each width.
std::vector<int> NarrowSteps(bool rail, const std::vector<int>& widths) {
  std::vector<int> hiddenAt;
  support::TempDir dir("narrow-*");
  std::string root = support::RealPath(dir.Path());
  std::string probePath = root + "/probe.json", state = root + "/state";
  std::string repo = root + "/shop-frontend-application-service", other = root + "/other";
  EXPECT_TRUE(base::MakeDirAll(repo));
  EXPECT_TRUE(base::MakeDirAll(other));
  EXPECT_TRUE(base::MakeDirAll(state));
  EXPECT_TRUE(base::WriteFile(repo + "/main.go", "package main\n\nfunc main() {\n\tprintln(1)\n}\n"));
  for (std::vector<std::string> git :
       {std::vector<std::string>{"init", "-q", "-b", "main"},
        {"add", "main.go"},
        {"-c", "user.name=t", "-c", "user.email=t@e", "commit", "-qm", "one"}}) {
    base::Command c;
    c.argv = {"git", "-C", repo};
    c.argv.insert(c.argv.end(), git.begin(), git.end());
    auto r = base::Run(c);
    EXPECT_TRUE(r && r->Success()) << (r ? r->err : r.error().Message());
  }
  // One frame: the repository's tab, and with the rail a second tab hosted by the same frame.
  base::Json frames = base::Json::array();
  frames.push_back({{"id", 1}, {"hostId", 1}, {"projects", {repo}}, {"activeProject", repo}});
  if (rail) frames.push_back({{"id", 2}, {"hostId", 1}, {"projects", {other}}, {"activeProject", other}});
  EXPECT_TRUE(base::WriteFile(state + "/state.json", base::Json{{"pelkoNativeFrames", frames}}.dump()));
  EXPECT_TRUE(base::WriteFile(state + "/settings.json", R"({"projectTabs": true})"));

  base::Command cmd;
  cmd.argv = {PELKO_EXE, "-state", state, repo + "/main.go"};
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probePath);
  base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
  auto child = base::Start(cmd);
  if (!child) {
    ADD_FAILURE() << child.error().Message();
    return hiddenAt;
  }
  struct Killer {
    base::Child* c;
    ~Killer() {
      if (c != nullptr) (void)c->Kill();
    }
  } killer{child->get()};
  std::string pid = std::to_string((*child)->Pid());
  // Every item shows at the first width once the file and its folder are in the bar. (The branch is
  // read only once the source-control panel asks for it: no branch item here.)
  std::vector<std::string> present = {"encoding", "folder", "lines", "eol", "language", "platform"};
  auto allShown = [&](const base::Json& j) {
    if (!j.contains("visible") || !j["width"].is_number() || j["width"].get<double>() <= kWidth - 60)
      return false;
    for (const std::string& name : present)
      if (j["visible"][name] != true) return false;
    return j["project"] == repo;
  };
  base::Json p = WaitProbe(probePath, allShown);
  EXPECT_TRUE(allShown(p)) << p.dump();
  if (p.contains("visible") && p["visible"]["indent"] == true) present.insert(present.begin() + 4, "indent");
  EXPECT_EQ(p["compactHeader"], false);
  if (rail) {
    EXPECT_EQ(p["frame"]["tabs"].size(), 2u) << p.dump();
  }
  std::string window;
  support::WaitFor(
      [&] {
        std::string ids;
        Xdo({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Pelko Code$"}, &ids);
        window = ids.substr(0, ids.find('\n'));
        return !window.empty();
      },
      std::chrono::seconds(20));
  if (window.empty()) {
    ADD_FAILURE() << "the window did not show";
    return hiddenAt;
  }

  for (int width : widths) {
    SCOPED_TRACE(width);
    // The width the window may take: a request below the minimum ends at the minimum.
    const int taken = std::max(width, kMinWidth);
    // The bar's fit follows the window one frame late: wait for the probe to settle on the width.
    auto reached = [&](const base::Json& j) {
      return j.contains("width") && j["width"].get<double>() <= taken &&
             j["width"].get<double>() > taken - 60 && WindowSize(window).first == taken;
    };
    // The size is asked again while the window does not take it: the back end may still apply
    // its own first placement, or replace the X window, right after the first frame.
    for (int attempt = 0; attempt < 10 && !reached(p); ++attempt) {
      Xdo({"windowsize", window, std::to_string(width), std::to_string(kHeight)});
      support::WaitFor(
          [&] {
            auto now = ReadProbe(probePath);
            if (now) p = *now;
            return now && reached(*now);
          },
          std::chrono::seconds(2));
    }
    EXPECT_EQ(WindowSize(window).first, taken);
    EXPECT_TRUE(reached(p)) << p.dump();
    // Settled: one more frame gives the same fit.
    support::WaitFor(
        [&] {
          auto a = ReadProbe(probePath);
          if (!a) return false;
          bool same = (*a)["visible"] == p["visible"] && (*a)["width"] == p["width"];
          p = *a;
          return same;
        },
        std::chrono::seconds(2));
    // On Linux the title bar has no insets: at the minimum width the header is still wide.
    EXPECT_EQ(p["compactHeader"], taken < 600);
    int hidden = HiddenPrefix(p["visible"], present);
    std::fprintf(stderr, "width %d: bar %s, %s\n", width, p["width"].dump().c_str(),
                 p["visible"].dump().c_str());
    EXPECT_GE(hidden, 0) << "items hid out of order: " << p["visible"].dump();
    hiddenAt.push_back(hidden);
    // The status line ("Opened" and the file) holds its reserve beside the items.
    EXPECT_TRUE(p["status"].is_string() && !p["status"].get<std::string>().empty());
  }
  EXPECT_EQ(::kill((*child)->Pid(), SIGTERM), 0);
  auto done = (*child)->Wait();
  killer.c = nullptr;
  EXPECT_TRUE(done.has_value());
  if (done) {
    EXPECT_EQ(done->exit_code, 0);
  }
  return hiddenAt;
}

// Narrowing the window down to its 640 px minimum: the status bar hides its optional items one
// after another in their fixed order, a narrower window never showing an item a wider one hid; a
// width below the minimum is refused (the X window stays 640 px wide); widening shows everything
// again. With the project rail beside the content the bar is 48 px narrower and hides more. The
// header stays wide: the title bar has no insets on Linux and 640 is not below 600.
TEST(PelkoWindow, NarrowingToTheMinimumHidesStatusItemsInOrder) {
  const std::vector<int> widths = {kWidth, 900, 760, 700, kMinWidth, 560, kWidth};
  std::vector<int> without;
  for (bool rail : {false, true}) {
    SCOPED_TRACE(rail ? "with the rail" : "without the rail");
    std::vector<int> hidden = NarrowSteps(rail, widths);
    ASSERT_EQ(hidden.size(), widths.size());
    EXPECT_EQ(hidden.front(), 0);
    EXPECT_EQ(hidden.back(), 0);
    // Narrower never shows more; below the minimum is the minimum.
    for (size_t i = 1; i + 2 < widths.size(); ++i) EXPECT_GE(hidden[i], hidden[i - 1]) << widths[i];
    EXPECT_EQ(hidden[5], hidden[4]);
    // At the minimum some items are hidden.
    EXPECT_GE(hidden[4], rail ? 2 : 1);
    // The rail takes its width from the bar: never fewer items hidden than without it.
    if (rail && without.size() == hidden.size()) {
      for (size_t i = 0; i < widths.size(); ++i) EXPECT_GE(hidden[i], without[i]) << widths[i];
    }
    without = hidden;
    std::fprintf(stderr, "%s: hidden items by width:", rail ? "rail" : "no rail");
    for (size_t i = 0; i < widths.size(); ++i) std::fprintf(stderr, " %d→%d", widths[i], hidden[i]);
    std::fprintf(stderr, "\n");
  }
}

std::string HexOf(const navo::ui::Color& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.R, c.G, c.B);
  return buf;
}

// Settings: a fresh state folder shows the workbench's dark default theme; an outside edit of
// settings.json to the "matrix" theme reaches the running window, which repaints in its colours.
TEST(PelkoSettings, AnOutsideEditOfTheThemeRepaintsTheWindow) {
  support::TempDir dir("settings-*");
  std::string probePath = dir.Join("probe.json");
  std::string state = dir.Join("state");
  base::Command cmd;
  cmd.argv = {PELKO_EXE, "-state", state};
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probePath);
  auto child = base::Start(cmd);
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  std::string dark = HexOf(oskel::theme::For("", true).Editor);
  std::string matrix = HexOf(oskel::theme::For("matrix", true).Editor);
  ASSERT_NE(dark, matrix);
  base::Json p = WaitProbe(probePath, [&](const base::Json& j) { return j["editorColor"] == dark; });
  EXPECT_EQ(p["editorColor"], dark);
  EXPECT_FALSE(base::Exists(state + "/settings.json"));  // nothing is written before a save
  auto edited = std::chrono::steady_clock::now();
  ASSERT_TRUE(base::WriteFileAtomic(state + "/settings.json", "{\"theme\": \"matrix\"}"));
  p = WaitProbe(probePath, [&](const base::Json& j) { return j["editorColor"] == matrix; });
  EXPECT_EQ(p["editorColor"], matrix);
  std::fprintf(stderr, "the matrix colours showed %lld ms after the edit\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - edited)
                                          .count()));
  ASSERT_EQ(::kill((*child)->Pid(), SIGTERM), 0);
  auto done = (*child)->Wait();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0);
}

// The start sets the allocator's arena limit before its threads take arenas, as the probe of the
// first frame reads it back; a limit the user's environment sets stands instead.
TEST(PelkoAllocator, TheStartLimitsTheArenasUnlessTheUserSetsALimit) {
  if (!base::kGlibcAllocator) GTEST_SKIP() << "no glibc allocator";
  auto probeOf = [](const std::string& arenaMax) -> base::Json {
    support::TempDir dir("allocator-*");
    base::Command cmd;
    cmd.argv = {PELKO_EXE, "-state", dir.Join("state")};
    cmd.env = base::Environ();
    base::EnvUnset(*cmd.env, "MALLOC_ARENA_MAX");
    base::EnvUnset(*cmd.env, "GLIBC_TUNABLES");
    if (!arenaMax.empty()) base::EnvSet(*cmd.env, "MALLOC_ARENA_MAX", arenaMax);
    base::EnvSet(*cmd.env, "PELKO_FIRST_FRAME_REPORT", dir.Join("frame"));
    base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", dir.Join("probe.json"));
    base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
    cmd.timeout = std::chrono::seconds(60);
    auto r = base::Run(cmd);
    EXPECT_TRUE(r.has_value() && r->Success()) << (r ? r->err : r.error().Message());
    auto probe = ReadProbe(dir.Join("probe.json"));
    EXPECT_TRUE(probe.has_value());
    return probe ? (*probe)["allocator"] : base::Json(nullptr);
  };
  const base::Json own = probeOf("");
  ASSERT_TRUE(own.is_object()) << own.dump();
  EXPECT_EQ(own["arenaMax"], base::kArenaMax);
  EXPECT_EQ(own["userSet"], false);
  EXPECT_GE(own["arenas"].get<int>(), 1);
  EXPECT_LE(own["arenas"].get<int>(), base::kArenaMax);
  const base::Json one = probeOf("1");
  ASSERT_TRUE(one.is_object()) << one.dump();
  EXPECT_EQ(one["arenaMax"], 0);
  EXPECT_EQ(one["userSet"], true);
  EXPECT_EQ(one["arenas"], 1);
  // With glibc's own limit (eight a core) the start's threads take more arenas than the start allows.
  const base::Json many = probeOf("64");
  ASSERT_TRUE(many.is_object()) << many.dump();
  EXPECT_EQ(many["userSet"], true);
  EXPECT_GT(many["arenas"].get<int>(), base::kArenaMax);
}

// A second start with the same state folder hands its launch to the running program and ends
// with status 0; the first keeps running.
TEST(PelkoInstance, ASecondStartHandsOverToTheRunningProgram) {
  support::TempDir dir("instance-*");
  std::string probePath = dir.Join("probe.json");
  base::Command first;
  first.argv = {PELKO_EXE, "-state", dir.Join("state")};
  first.env = base::Environ();
  base::EnvSet(*first.env, "PELKO_TEST_PROBE", probePath);
  auto child = base::Start(first);
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  ASSERT_TRUE(support::WaitFor([&] { return ReadProbe(probePath).has_value(); }, std::chrono::seconds(20)));
  base::Command second;
  second.argv = {PELKO_EXE, "-state", dir.Join("state")};
  second.timeout = std::chrono::seconds(30);
  auto r = base::Run(second);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->Success()) << r->err;
  EXPECT_EQ(::kill((*child)->Pid(), 0), 0);  // still running
  ASSERT_EQ(::kill((*child)->Pid(), SIGTERM), 0);
  auto done = (*child)->Wait();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0);
}

}  // namespace

namespace {

// SIGTERM and SIGINT are quit requests: the program runs its quit sequence and exits normally
// instead of dying by the signal.
TEST(PelkoSignals, TerminationSignalsQuitCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    support::TempDir dir("signals-*");
    base::Command cmd;
    cmd.argv = {PELKO_EXE, "-state", dir.Join("state")};
    auto child = base::Start(cmd);
    ASSERT_TRUE(child.has_value()) << child.error().Message();
    // Wait for the window to be on the display.
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
      base::Command find;
      find.argv = {"xdotool", "search", "--name", "^Pelko Code$"};
      auto r = base::Run(find);
      up = r && r->Success() && !r->out.empty();
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up) {
      // Say why: a program that could not open its window has ended and left its reason.
      (*child)->Kill();
      std::string said;
      while (auto part = (*child)->ReadErr(4096)) {
        if (part->empty()) break;
        said += *part;
      }
      FAIL() << "the window did not show (signal " << sig << "); the program said: " << said;
    }
    ASSERT_EQ(::kill((*child)->Pid(), sig), 0);
    auto done = (*child)->Wait();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->signal, 0) << sig;
    EXPECT_EQ(done->exit_code, 0) << sig;
  }
}

}  // namespace
