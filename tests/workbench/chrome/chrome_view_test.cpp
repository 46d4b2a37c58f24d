// The chrome built head-less: the header's two forms, the command center's title, the status bar
// narrowing, and every shown text translated in each catalog language.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "base/json.h"
#include "base/strings.h"
#include "localization/localization.h"
#include "support/workbench/window.h"
#include "workbench/app/application.h"
#include "workbench/chrome/status_fit.h"

namespace pelko {
namespace {

using support::workbench::Window;

// The platform item of a local window in English: "LOCAL · linux" here, "LOCAL · windows" there.
std::string localPlatform() { return statusPlatform("LOCAL", ""); }

// The texts a window shows at a width.
std::vector<std::string> shownAt(Window& w, float width) {
  w.frames(width);
  return w.texts();
}

bool has(const std::vector<std::string>& texts, std::string_view t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

TEST(HeaderCompact, WidthBetweenTheInsets) {
  const std::tuple<float, float, float, bool> cases[] = {
      {900, 0, 140, false}, {700, 0, 140, true},    {600, 0, 0, false},
      {599, 0, 0, true},    {800, 100, 100, false}, {799, 100, 100, true},
  };
  for (auto [w, l, r, want] : cases) EXPECT_EQ(headerCompact(w, l, r), want) << w << " " << l << " " << r;
}

TEST(CommandCenterTitle, Precedence) {
  EXPECT_EQ(commandCenterTitle("main.go", true, "proj", true), "● main.go");
  EXPECT_EQ(commandCenterTitle("main.go", false, "proj", true), "main.go");
  EXPECT_EQ(commandCenterTitle("", false, "proj", true), "proj");
  EXPECT_EQ(commandCenterTitle("", false, "", true), "Loose files");
  EXPECT_EQ(commandCenterTitle("", false, "", false), "PELKO Code");
}

TEST(RootView, WideWindowShowsTheChromeAndTheWelcomePage) {
  Window w;
  auto texts = shownAt(w, 800);
  const std::string platform = localPlatform();  // outlives the list of views below
  for (std::string_view t : std::initializer_list<std::string_view>{
           "Workspace header", "PELKO", "Application menu", "Sessions", "Quick open", "PELKO Code",
           "Next attention", "Settings", "Your attention, in the right place.", "New File", "Open Files…",
           "Create demo", "Status bar", std::string_view(kStartupStatus), platform}) {
    EXPECT_TRUE(has(texts, t)) << t;
  }
  EXPECT_FALSE(has(texts, "☰"));
  EXPECT_FALSE(w.app.chrome().lastFrame().compactHeader);
  EXPECT_TRUE(w.app.chrome().lastFrame().fit.platform);
  EXPECT_FLOAT_EQ(w.app.chrome().lastFrame().width, 800);
}

TEST(RootView, BelowSixHundredTheHeaderIsCompact) {
  Window w;
  auto texts = shownAt(w, 560);
  EXPECT_TRUE(w.app.chrome().lastFrame().compactHeader);
  EXPECT_TRUE(has(texts, "☰"));
  EXPECT_FALSE(has(texts, "PELKO"));
  EXPECT_FALSE(has(texts, "Sessions"));
  EXPECT_FALSE(has(texts, "Settings"));
  EXPECT_TRUE(has(texts, "Next attention"));
  EXPECT_TRUE(has(texts, "PELKO Code"));
}

TEST(RootView, ANarrowBarHidesThePlatformAndKeepsTheStatusLine) {
  Window w;
  // The fixed measurer of the harness: 8 px a character. "LOCAL · linux" costs 13 * 8 + 14 = 118;
  // with the status line's reserve of W/4 and 12 px of padding it fits from W = 174 on ("LOCAL ·
  // windows", 15 characters, from W = 195 on).
  const std::string platform = localPlatform();
  const float fitsFrom = std::ceil((float(base::RuneCount(platform)) * 8 + 14 + 12) * 4 / 3);
  auto wide = shownAt(w, fitsFrom + 6);
  EXPECT_TRUE(w.app.chrome().lastFrame().fit.platform);
  EXPECT_TRUE(has(wide, platform));
  auto narrow = shownAt(w, fitsFrom - 4);
  EXPECT_FALSE(w.app.chrome().lastFrame().fit.platform);
  EXPECT_FALSE(has(narrow, platform));
  EXPECT_TRUE(has(narrow, std::string(kStartupStatus)));
  // An empty status line reserves nothing.
  w.app.setStatus("");
  shownAt(w, fitsFrom - 4);
  EXPECT_TRUE(w.app.chrome().lastFrame().fit.platform);
}

// Texts that are shown as they are in every language.
const std::set<std::string> kUntranslated = {"PELKO", "☰"};

// Every text and label the views show in English has a catalog entry in each language, and is
// shown translated: the same tree in another language has no English text left (besides the
// platform item, whose word "LOCAL" is translated on its own).
TEST(Texts, EveryShownTextHasATranslationInEachLanguage) {
  std::vector<std::string> english;
  for (float width : {800.0f, 560.0f}) {
    Window w;
    for (auto& t : shownAt(w, width)) english.push_back(t);
  }
  std::set<std::string> keys(english.begin(), english.end());
  keys.erase(localPlatform());
  keys.insert("LOCAL");
  for (std::string_view tag : kCatalogLanguages) {
    SCOPED_TRACE(std::string(tag));
    auto data = localization::Catalogs()->ReadFile(std::string(tag) + ".json");
    ASSERT_TRUE(data.has_value());
    base::Json doc = base::Json::parse(*data);
    for (const std::string& k : keys) {
      if (kUntranslated.contains(k)) continue;
      ASSERT_TRUE(doc.contains("text." + k)) << k;
      EXPECT_FALSE(doc["text." + k].get<std::string>().empty()) << k;
    }
    if (tag == "en") continue;
    for (float width : {800.0f, 560.0f}) {
      Window w{std::string(tag)};
      auto shown = shownAt(w, width);
      EXPECT_TRUE(has(shown, localization::Label(tag, "Next attention")));
      EXPECT_NE(localization::Label(tag, "Next attention"), "Next attention");
      for (const std::string& t : shown) {
        if (kUntranslated.contains(t) || t == "PELKO Code") continue;
        EXPECT_FALSE(keys.contains(t) && localization::Label(tag, t) != t) << "untranslated: " << t;
      }
      EXPECT_EQ(w.app.chrome().lastFrame().statusText, localization::Label(tag, std::string(kStartupStatus)));
    }
  }
}

}  // namespace
}  // namespace pelko
