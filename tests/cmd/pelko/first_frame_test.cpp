// The real program under the test display: its first frame read back from the X server matches
// the content's own capture and shows the chrome in the theme's colours; narrowed with xdotool,
// its header turns compact and its status bar hides items, as its probe file reports.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <thread>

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

TEST(PelkoFirstFrame, ShowsTheChromeAroundTheWelcomePage) {
  support::TempDir dir("first-frame-*");
  std::string prefix = dir.Join("frame");
  base::Command cmd;
  cmd.argv = {PELKO_EXE, "-state", dir.Join("state")};
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "PELKO_FIRST_FRAME_REPORT", prefix);
  base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", dir.Join("probe.json"));
  base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
  cmd.timeout = std::chrono::seconds(60);
  auto r = base::Run(cmd);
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

// Under the matrix theme the welcome page has the falling glyphs behind it: the body below the
// page's texts, plain editor colour under the other themes, shows glyphs in many columns.
TEST(PelkoFirstFrame, TheMatrixWelcomePageHasGlyphRain) {
  support::TempDir dir("rain-*");
  ASSERT_TRUE(base::MakeDirAll(dir.Join("state"), 0700));
  ASSERT_TRUE(base::WriteFileAtomic(dir.Join("state/settings.json"), "{\"theme\": \"matrix\"}"));
  std::string prefix = dir.Join("frame");
  base::Command cmd;
  cmd.argv = {PELKO_EXE, "-state", dir.Join("state")};
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "PELKO_FIRST_FRAME_REPORT", prefix);
  base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
  cmd.timeout = std::chrono::seconds(60);
  auto r = base::Run(cmd);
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

// Narrowing the window: below 600 px the header turns compact; a bar too narrow for the status
// line's reserve and the platform item hides the platform; widening shows everything again.
TEST(PelkoWindow, NarrowingTurnsTheHeaderCompactAndHidesStatusItems) {
  support::TempDir dir("narrow-*");
  std::string probePath = dir.Join("probe.json");
  base::Command cmd;
  cmd.argv = {PELKO_EXE, "-state", dir.Join("state")};
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "PELKO_TEST_PROBE", probePath);
  base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
  auto child = base::Start(cmd);
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  std::string pid = std::to_string((*child)->Pid());
  // The first frame is drawn before the probe is written.
  base::Json p = WaitProbe(probePath, [](const base::Json& j) { return j["width"] == kWidth; });
  EXPECT_EQ(p["width"], kWidth);
  EXPECT_EQ(p["compactHeader"], false);
  EXPECT_EQ(p["visible"]["platform"], true);
  // The program's window as the display has it now (the back end may have replaced the X window
  // it made first while it set up its renderer).
  auto window = [&] {
    std::string ids;
    support::WaitFor(
        [&] {
          return Xdo({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Pelko Code$"}, &ids) &&
                 !ids.empty();
        },
        std::chrono::seconds(20));
    return ids.substr(0, ids.find('\n'));
  };
  if (window().empty()) {
    (*child)->Kill();
    FAIL() << "the window did not show";
  }

  struct Step {
    int width;
    bool compact, platform;
  };
  // "LOCAL · linux" at 11 px is about 70 px wide: with the reserve of W/4 it fits down to about
  // 130 px.
  const Step steps[] = {{560, true, true}, {300, true, true}, {100, true, false}, {kWidth, false, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.width);
    // The size is asked again while the window does not take it: the back end may still apply
    // its own first placement, or replace the X window, right after the first frame.
    auto reached = [&](const base::Json& j) {
      return j["width"] == static_cast<double>(s.width) && j["compactHeader"] == s.compact &&
             j["visible"]["platform"] == s.platform;
    };
    for (int attempt = 0; attempt < 10 && !reached(p); ++attempt) {
      Xdo({"windowsize", window(), std::to_string(s.width), std::to_string(kHeight)});
      support::WaitFor(
          [&] {
            auto now = ReadProbe(probePath);
            if (now) p = *now;
            return now && reached(*now);
          },
          std::chrono::seconds(2));
    }
    EXPECT_EQ(p["width"], static_cast<double>(s.width));
    EXPECT_EQ(p["compactHeader"], s.compact);
    EXPECT_EQ(p["visible"]["platform"], s.platform);
    EXPECT_EQ(p["status"], "Ready · changes stay isolated in session worktrees");
  }
  ASSERT_EQ(::kill((*child)->Pid(), SIGTERM), 0);
  auto done = (*child)->Wait();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0);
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
