// The real program opens its window and draws its first frame: read back from the X server it
// matches the content's own capture and the colours of the placeholder view worked out by hand.
#include <png.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "base/file.h"
#include "base/process.h"
#include "support/temp_dir.h"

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

TEST(PelkoFirstFrame, ScreenMatchesCaptureAndHandComputedColours) {
  support::TempDir dir("first-frame-*");
  std::string prefix = dir.Join("frame");
  base::Command cmd;
  cmd.argv = {PELKO_EXE};
  cmd.env = base::Environ();
  base::EnvSet(*cmd.env, "PELKO_FIRST_FRAME_REPORT", prefix);
  base::EnvSet(*cmd.env, "NAVO_SCALE", "1");
  cmd.timeout = std::chrono::seconds(60);
  auto r = base::Run(cmd);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_TRUE(r->Success()) << r->err;
  auto screen = ReadPNG(prefix + ".screen.png");
  auto capture = ReadPNG(prefix + ".capture.png");
  ASSERT_TRUE(screen && capture) << r->err;
  ASSERT_EQ(screen->w, 800);
  ASSERT_EQ(screen->h, 600);
  ASSERT_EQ(capture->w, 800);
  ASSERT_EQ(capture->h, 600);
  // The whole frame: what the display shows is what the content rendered (opaque everywhere).
  int differing = 0;
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) differing += screen->At(x, y) != capture->At(x, y);
  }
  EXPECT_EQ(differing, 0);
  // The placeholder: #1E1E1E with a 160 x 160 square of #3C78D8 in the middle (320..479, 220..379).
  const std::array<uint8_t, 3> bg{0x1E, 0x1E, 0x1E}, mark{0x3C, 0x78, 0xD8};
  for (auto [x, y] : {std::pair{0, 0}, {799, 599}, {319, 300}, {480, 300}, {400, 219}, {400, 380}}) {
    EXPECT_EQ(screen->At(x, y), bg) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{320, 220}, {479, 379}, {400, 300}}) {
    EXPECT_EQ(screen->At(x, y), mark) << x << "," << y;
  }
}

}  // namespace

namespace {

// SIGTERM and SIGINT are quit requests: the program runs its quit sequence and exits normally
// instead of dying by the signal.
TEST(PelkoSignals, TerminationSignalsQuitCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    base::Command cmd;
    cmd.argv = {PELKO_EXE};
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
