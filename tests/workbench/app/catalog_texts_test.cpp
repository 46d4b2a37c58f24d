// The workbench's own texts in the five catalogs: the same "text." keys everywhere, a real
// translation for every text the window code passes to tr, and values kept as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "base/file.h"
#include "base/json.h"
#include "localization/localization.h"
#include "support/source_dir.h"

namespace pelko {
namespace {

using support::SourceDir;

// The keys keep their "text." prefix. A catalog that can't be read fails the test and gives an
// empty set.
std::set<std::string> textKeys(const std::string& tag) {
  auto bytes = base::ReadFile(SourceDir() + "/src/localization/catalogs/" + tag + ".json");
  EXPECT_TRUE(bytes.has_value()) << tag;
  std::set<std::string> keys;
  if (!bytes) return keys;
  base::Json doc = base::Json::parse(*bytes);
  for (const auto& [k, v] : doc.items()) {
    if (k.starts_with("text.")) keys.insert(k);
  }
  return keys;
}

// Every literal English text the window's code passes to tr.
std::set<std::string> trLiterals() {
  std::set<std::string> out;
  // Takes only a call whose sole argument is one literal on the spot: tr("Search") matches,
  // attr("Search") doesn't because of the word boundary, and a text holding a backslash escape is
  // passed over.
  const std::regex call(R"re(\btr\("([^"\\]*)"\))re");
  for (const char* topic : {"app", "chrome", "prefs", "files", "sessions", "remote", "scm"}) {
    // Looks at the files directly in each folder, not in folders below it. A missing folder
    // throws, which fails the test rather than shortening the list.
    for (const auto& e : std::filesystem::directory_iterator(SourceDir() + "/src/workbench/" + topic)) {
      auto text = base::ReadFile(e.path().string());
      if (!text) continue;
      for (std::sregex_iterator m(text->begin(), text->end(), call), end; m != end; ++m) out.insert((*m)[1]);
    }
  }
  return out;
}

TEST(CatalogTexts, EveryCatalogHoldsTheSameTextKeys) {
  ASSERT_FALSE(SourceDir().empty());
  std::set<std::string> en = textKeys("en");
  // Five catalogs without such keys would compare equal, so the English one must first hold a fair
  // number.
  EXPECT_GT(en.size(), 150u);
  for (const char* tag : {"es", "ja", "zh-Hans", "zh-Hant"}) EXPECT_EQ(textKeys(tag), en) << tag;
}

TEST(CatalogTexts, EveryTextTheWindowTranslatesHasATranslation) {
  ASSERT_FALSE(SourceDir().empty());
  std::set<std::string> texts = trLiterals();
  // Guards the loop below, which would check next to nothing if the pattern stopped matching the
  // sources.
  ASSERT_GT(texts.size(), 20u);
  // The texts chosen at run time and handed to tr through a variable.
  for (const char* t :
       {"Unsaved files: save them before quitting, or explicitly discard.",
        "Unsaved files: save them before closing this window, or explicitly discard.", "Discard and quit",
        "Discard and close", "Quick open", "Search", "Commands", "Settings"})
    texts.insert(t);
  std::set<std::string> keys = textKeys("en");
  for (const std::string& t : texts) {
    EXPECT_TRUE(keys.contains("text." + t)) << "no catalog entry: " << t;
    // A label equal to its English text counts as untranslated. Spanish isn't in this list, so
    // only the key comparison above covers it here.
    for (const char* tag : {"ja", "zh-Hans", "zh-Hant"})
      EXPECT_NE(localization::Label(tag, t), t) << tag << ": " << t;
  }
}

// The samples hold what a translation must carry over unchanged, such as quotes, the %d
// placeholder, a shortcut and a font feature list. English gives the text itself.
TEST(CatalogTexts, ValuesAreShownAsWritten) {
  struct Case {
    const char *tag, *english, *want;
  };
  const Case cases[] = {
      {"es", "Install 'pelko' Command", "Instalar el comando 'pelko'"},
      {"ja", "Mark handled (%d)", "対応済みにする (%d)"},
      {"zh-Hant", "Discard and close", "捨棄並關閉"},
      {"es", "Quick Open · Ctrl/⌘ P", "Apertura rápida · Ctrl/⌘ P"},
      {"ja", "Font features (e.g. calt=0,ss01)", "フォントの機能 (例: calt=0,ss01)"},
      {"en", "Discard and quit", "Discard and quit"},
  };
  for (const Case& c : cases) EXPECT_EQ(localization::Label(c.tag, c.english), c.want) << c.english;
}

}  // namespace
}  // namespace pelko
