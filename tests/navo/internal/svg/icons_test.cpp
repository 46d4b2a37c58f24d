// Every Lucide symbol of the pinned release, wrapped in the program's icon root, parses and draws
// at 16, 24 and 32 pixels; the workbench's own icon bodies do too.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "cmd/pelko/lucide_icons.h"
#include "draw.h"

namespace navo::svg {
namespace {

using testing::IconRoot;
using testing::SpriteSymbols;

int Covered(const testing::Pixels& p) {
  int n = 0;
  for (size_t i = 3; i < p.pix.size(); i += 4) n += p.pix[i] != 0;
  return n;
}

TEST(Icons, EverySpriteSymbolDraws) {
  auto symbols = SpriteSymbols();
  ASSERT_GT(symbols.size(), 1000u);
  std::map<std::string, std::string> byID(symbols.begin(), symbols.end());
  for (const auto& [id, body] : symbols) {
    // Alias symbols show another symbol through a use; that symbol comes along in defs.
    std::string full(body);
    if (size_t u = full.find("<use href=\"#"); u != std::string::npos) {
      std::string target = full.substr(u + 12, full.find('"', u + 12) - u - 12);
      ASSERT_TRUE(byID.count(target)) << id << " uses " << target;
      full += "<defs><symbol id=\"" + target + "\" viewBox=\"0 0 24 24\">" + byID[target] + "</symbol></defs>";
    }
    auto doc = Parse(IconRoot(full));
    ASSERT_TRUE(doc.has_value()) << id << ": " << doc.error().Message();
    EXPECT_TRUE(doc->UsesCurrentColor()) << id;
    for (int px : {16, 24, 32}) {
      testing::Pixels p = testing::NewPixels(px, px);
      doc->Draw(p.Whole(), {0, 0, 0, 255}, false);
      EXPECT_GT(Covered(p), 0) << id << " at " << px;
    }
  }
  // The whole sprite parses as one document too.
  std::ifstream f(std::string(PELKO_TEST_SOURCE_DIR) + "/tests/data/svg/lucide_sprite.svg");
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_TRUE(Parse(ss.str()).has_value());
}

TEST(Icons, WorkbenchBodies) {
  EXPECT_EQ(std::size(pelko::kLucideIcons), 26u);
  for (const auto& icon : pelko::kLucideIcons) {
    auto doc = Parse(IconRoot(icon.body));
    ASSERT_TRUE(doc.has_value()) << icon.name;
    EXPECT_EQ(doc->Size(), std::make_pair(24.0, 24.0));
    testing::Pixels p = testing::NewPixels(24, 24);
    doc->Draw(p.Whole(), {0, 0, 0, 255}, false);
    EXPECT_GT(Covered(p), 24) << icon.name;
  }
}

}  // namespace
}  // namespace navo::svg
