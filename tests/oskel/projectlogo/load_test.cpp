/*
 * Runs Load on small project trees written to temporary folders and compares a short description
 * of the logo it found. The cases fix the order of the sources: well-known file names, framework
 * configuration, icons declared in pages, then native icon sets. Pictures in competing places have
 * different sizes, so the size in the result tells which file won.
 */
#include "oskel/projectlogo/projectlogo.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixtures.h"
#include "navo/ui/paint/svg.h"
#include "support/temp_dir.h"

namespace oskel::projectlogo {
namespace {

using testing::DIB;
using testing::ICNS;
using testing::ICO;
using testing::Describe;
using testing::PNG;

constexpr const char* kSVG = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="16"><rect width="24" height="16" fill="#f00"/></svg>)";

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  const char* want;
};

// Each case gets a fresh folder, so files of one case cannot satisfy another. The order of the
// file list is only the order of writing and says nothing of precedence.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    support::TempDir dir;
    for (const auto& [rel, content] : c.files) dir.Write(rel, content);
    EXPECT_EQ(Describe(Load(dir.Path())), c.want) << c.name;
  }
}

// A candidate that cannot be decoded, or is a folder, is passed over and the search goes on.
// Pictures of 256 pixels come back as 96x96, smaller ones keep their size. With 16 and 256 pixel
// pictures in one icon file the larger is used, or the result would be 16x16.
TEST(Load, CandidateFilesInTableOrder) {
  run({
      {"icon before svg", {{"favicon.ico", ICO({PNG(48, 48)})}, {"logo.svg", kSVG}}, "bitmap 48x48"},
      {"broken icon: the svg next", {{"favicon.ico", "not an icon"}, {"logo.svg", kSVG}}, "svg 24x16"},
      {"svg first in the table", {{"favicon.svg", kSVG}, {"favicon.ico", ICO({PNG(48, 48)})}}, "svg 24x16"},
      {"large picture scaled", {{"public/logo.png", PNG(256, 256)}}, "bitmap 96x96"},
      {"icon with a bitmap", {{"app/icon.ico", ICO({DIB(32, 32)})}}, "bitmap 32x32"},
      {"icon of 256 px scaled", {{"favicon.ico", ICO({PNG(16, 16), PNG(256, 256, 0x102030ff)})}}, "bitmap 96x96"},
      {"a folder named like a logo", {{"logo.png/readme", "x"}, {"static/logo.png", PNG(10, 20)}}, "bitmap 10x20"},
      {"nothing", {{"README.md", "# x"}}, "none"},
      {"text named like a picture", {{"icon.png", "hello"}}, "none"},
  });
}

// The default resources/icon.png counts only when a configuration file exists. A climbing icon is
// treated as if none were given, so the default is used; a drive path ends in "none" although the
// default file is there.
TEST(Load, FrameworkConfiguration) {
  run({
      {"rooted icon below the project", {{"navo.json", R"({"icon": "/brand/app.png"})"}, {"brand/app.png", PNG(20, 20)}},
       "bitmap 20x20"},
      {"no icon member: the default", {{"navo.json", R"({"name": "x"})"}, {"resources/icon.png", PNG(30, 30)}},
       "bitmap 30x30"},
      {"default alone is not tried", {{"resources/icon.png", PNG(30, 30)}}, "none"},
      {"climbing icon falls back to the default",
       {{"navo.json", R"({"icon": "../../etc/x.png"})"}, {"resources/icon.png", PNG(30, 30)}}, "bitmap 30x30"},
      {"drive icon is refused", {{"navo.json", R"({"icon": "C:/Windows/x.png"})"}, {"resources/icon.png", PNG(8, 8)}},
       "none"},
      {"config script", {{"navo.config.ts", "export default { icon: 'art/i.png' }"}, {"art/i.png", PNG(12, 12)}},
       "bitmap 12x12"},
      {"json before script",
       {{"navo.json", R"({"icon": "a.png"})"}, {"a.png", PNG(5, 5)}, {"navo.config.ts", "{ icon: 'b.png' }"},
        {"b.png", PNG(6, 6)}},
       "bitmap 5x5"},
  });
}

// A relative href is looked up from its page's folder, so docs/index.html finds docs/d.png. In the
// first 64 KiB case the tag starts 10 bytes before the limit, so only "<link rel=" falls inside it
// and nothing is declared. In the second, the tag at 60000 lies wholly inside, and the rest of the
// long page does no harm.
TEST(Load, DeclaredIcons) {
  run({
      {"public page, rooted href", {{"public/index.html", R"(<link rel="shortcut icon" href="/img/brand.png?v=1">)"},
                                     {"img/brand.png", PNG(14, 14)}}, "bitmap 14x14"},
      {"public first for rooted href",
       {{"public/index.html", R"(<link rel="icon" href="/img/b.png">)"}, {"public/img/b.png", PNG(9, 9)},
        {"img/b.png", PNG(10, 10)}},
       "bitmap 9x9"},
      {"layout metadata", {{"src/app/layout.tsx", R"(export const metadata = { icons: { icon: "brand.png", apple: "/a.png" } })"},
                           {"src/app/brand.png", PNG(11, 11)}}, "bitmap 11x11"},
      {"declared file missing: next page",
       {{"index.html", R"(<link rel="icon" href="gone.png">)"}, {"docs/index.html", R"(<link rel="icon" href="d.png">)"},
        {"docs/d.png", PNG(13, 13)}},
       "bitmap 13x13"},
      {"local page searched in its first 64 KiB",
       {{"index.html", std::string(65536 - 10, ' ') + R"(<link rel="icon" href="x.png">)"}, {"x.png", PNG(7, 7)}},
       "none"},
      {"local page: a tag inside the first 64 KiB",
       {{"index.html", std::string(60000, ' ') + R"(<link rel="icon" href="x.png">)" + std::string(70000, ' ')},
        {"x.png", PNG(7, 7)}},
       "bitmap 7x7"},
  });
}

// The catalog lists a128.png, but no case writes it. The a1024.png file really holds 20x21 pixels,
// which shows that it was chosen over the a32.png that also exists.
TEST(Load, NativeIcons) {
  std::string contents = R"({"images": [
    {"filename": "a32.png", "size": "32x32", "scale": "1x"},
    {"filename": "a128.png", "size": "128x128", "scale": "1x"},
    {"filename": "a1024.png", "size": "1024x1024", "scale": "1x"}]})";
  run({
      {"icns in Resources", {{"Resources/App.icns", ICNS({{"ic07", PNG(128, 128)}})}}, "bitmap 96x96"},
      {"icns at the top, any case", {{"App.ICNS", ICNS({{"ic04", PNG(16, 16)}})}}, "bitmap 16x16"},
      {"asset catalog one level down",
       {{"ios/Assets.xcassets/AppIcon.appiconset/Contents.json", contents},
        {"ios/Assets.xcassets/AppIcon.appiconset/a32.png", PNG(32, 32)},
        {"ios/Assets.xcassets/AppIcon.appiconset/a1024.png", PNG(20, 21)}},
       "bitmap 20x21"},  // 128 is missing, 1024 is next
      {"AppIcon set first",
       {{"Top.xcassets/Alpha.appiconset/Contents.json", R"({"images":[{"filename":"x.png","size":"64x64"}]})"},
        {"Top.xcassets/Alpha.appiconset/x.png", PNG(3, 3)},
        {"Top.xcassets/AppIcon.appiconset/Contents.json", R"({"images":[{"filename":"y.png","size":"64x64"}]})"},
        {"Top.xcassets/AppIcon.appiconset/y.png", PNG(4, 4)}},
       "bitmap 4x4"},
      {"skipped folders",
       {{"node_modules/pkg.xcassets/AppIcon.appiconset/Contents.json", contents},
        {"node_modules/pkg.xcassets/AppIcon.appiconset/a32.png", PNG(32, 32)},
        {".hidden/H.xcassets/AppIcon.appiconset/Contents.json", contents},
        {".hidden/H.xcassets/AppIcon.appiconset/a32.png", PNG(32, 32)}},
       "none"},
  });
}

TEST(Load, OnlyTheFirstThirtyTwoSubfoldersAreSearched) {
  // The catalog sits in "zz", which sorts after the "dNN" folders: with 32 eligible folders it is
  // the last one searched, with 33 it is one too far.
  for (int eligible : {32, 33}) {
    support::TempDir dir;
    for (int i = 0; i < eligible - 1; ++i) dir.Write(fmt::format("d{:02}/readme", i), "x");
    dir.Write("zz/I.xcassets/AppIcon.appiconset/Contents.json", R"({"images":[{"filename":"i.png","size":"32x32"}]})");
    dir.Write("zz/I.xcassets/AppIcon.appiconset/i.png", PNG(2, 2));
    // This name sorts before "zz", so if it were counted, the case of 32 would fail as well.
    dir.Write("node_modules/readme", "skipped names do not count");
    EXPECT_EQ(Describe(Load(dir.Path())), eligible == 32 ? "bitmap 2x2" : "none") << eligible;
  }
}

}  // namespace
}  // namespace oskel::projectlogo
