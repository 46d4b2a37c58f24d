// Every text the find bar, the search panel and the replace prompt pass to tr has an entry in the
// five catalogs, translated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "base/file.h"
#include "base/json.h"
#include "localization/localization.h"
#include "support/source_dir.h"

namespace {

using support::SourceDir;

TEST(SearchCatalog, EveryTextOfTheSearchViewsIsTranslated) {
  std::set<std::string> texts;
  // Matches tr with exactly one literal that has no escapes, and group 1 is its text. A text split
  // over two literals does not match. The raw string needs its own delimiter because the pattern
  // contains a parenthesis followed by a quote.
  const std::regex call(R"re(\btr\("([^"\\]*)"\))re");
  for (const auto& e : std::filesystem::directory_iterator(SourceDir() + "/src/workbench/files")) {
    std::string name = e.path().filename().string();
    if (!name.starts_with("find_bar") && !name.starts_with("search") && !name.starts_with("replace"))
      continue;
    auto text = base::ReadFile(e.path().string());
    ASSERT_TRUE(text.has_value()) << name;
    for (std::sregex_iterator m(text->begin(), text->end(), call), end; m != end; ++m) texts.insert((*m)[1]);
  }
  // Without this floor, a wrong folder or a pattern that matches nothing would leave the set
  // almost empty and the checks below would pass.
  ASSERT_GT(texts.size(), 30u);
  // The one text written over two source lines.
  texts.insert(
      "%s not open will be written now. Editor undo cannot restore those disk writes. Errors may leave a "
      "partial result.");
  for (const char* tag : {"en", "es", "ja", "zh-Hans", "zh-Hant"}) {
    auto bytes = base::ReadFile(SourceDir() + "/src/localization/catalogs/" + tag + ".json");
    ASSERT_TRUE(bytes.has_value()) << tag;
    base::Json doc = base::Json::parse(*bytes);
    for (const std::string& t : texts) EXPECT_TRUE(doc.contains("text." + t)) << tag << ": " << t;
  }
  for (const std::string& t : texts) {
    // These texts may read the same in every language, so they need only their entry. For the
    // others, a label equal to its key counts as untranslated.
    if (t == "Regex" || t.starts_with("Include: ") || t.starts_with("Exclude: ")) continue;
    for (const char* tag : {"ja", "zh-Hans", "zh-Hant"})
      EXPECT_NE(localization::Label(tag, t), t) << tag << ": " << t;
  }
}

}  // namespace
