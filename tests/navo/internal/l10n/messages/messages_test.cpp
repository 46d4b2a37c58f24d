// The framework's own catalog: the embedded file, the generated accessors, and how an
// application's "navo." texts take precedence.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/file.h"
#include "base/json.h"
#include "navo/i18n/catalog.h"
#include "navo/internal/l10n/messages/framework.h"
#include "navo/internal/l10n/messages/messages.h"

namespace navo::l10n {
namespace {

TEST(FrameworkMessages, EmbeddedFileIsTheSourceFile) {
  const char* src = std::getenv("PELKO_SOURCE_DIR");
  ASSERT_NE(src, nullptr) << "run through ctest, which sets PELKO_SOURCE_DIR";
  auto text = base::ReadFile(std::string(src) + "/src/navo/internal/l10n/messages/en.json");
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text, kEmbeddedEnJson) << "rerun tools/l10n/gen_messages.py";
  auto doc = base::ParseJson(kEmbeddedEnJson);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->size(), 185u);
  EXPECT_EQ(kMessageCount, 185);
  // Every text parses and is served by the catalog as itself when it has no arguments.
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    auto m = i18n::ParseMessage(it->get<std::string>());
    EXPECT_TRUE(m) << it.key();
    if (m && m->Args().empty()) {
      EXPECT_EQ(FrameworkCatalog()->Format("en", it.key()), it->get<std::string>());
    }
  }
}

TEST(FrameworkMessages, CatalogShape) {
  const auto& c = FrameworkCatalog();
  EXPECT_EQ(c->Namespace(), "navo");
  EXPECT_EQ(c->Source(), "en");
  EXPECT_EQ(c->Languages(), (std::vector<std::string>{"en"}));
  EXPECT_EQ(&FrameworkCatalog(), &c);
}

TEST(FrameworkMessages, Accessors) {
  Messages en("en");
  EXPECT_EQ(en.Undo(), "Undo");
  EXPECT_EQ(en.MenuOpen(), "Open…");
  EXPECT_EQ(en.DontSave(), "Don’t Save");
  EXPECT_EQ(en.Ok(), "OK");
  EXPECT_EQ(en.DayPeriod(), "AM/PM");
  EXPECT_EQ(en.Matches(3, 10), "3 of 10");
  EXPECT_EQ(en.MatchesMore(3, 1000), "3 of 1,000+");
  EXPECT_EQ(en.MenuAbout("X"), "About X");
  EXPECT_EQ(en.RemoveToken("x"), "Remove x");
  EXPECT_EQ(en.UnmodifiedLines(1), "1 unmodified line");
  EXPECT_EQ(en.UnmodifiedLines(12), "12 unmodified lines");
  EXPECT_EQ(en.Line(12345), "Line 12345");
  EXPECT_EQ(en.UntitledNumbered(1234), "Untitled 1234");
  EXPECT_EQ(en.CurrentLine(1200, 3400, 5), "Current line 1200 of 3400, column 5");
  EXPECT_EQ(en.ColorValue(0.5, 0.25), "50% saturation, 25% brightness");
  EXPECT_EQ(en.KeepNewDocument("a.txt"), "Do you want to keep this new document “a.txt”?");
  EXPECT_EQ(en.DocumentFailed("moved", "a.txt"), "The document “a.txt” could not be moved.");
  EXPECT_EQ(en.DocumentFailed("x", "a.txt"), "The document “a.txt” could not be saved.");
  EXPECT_EQ(en.ColorName("teal"), "Teal");
  EXPECT_EQ(en.ColorName("mauve"), "mauve");
  EXPECT_EQ(Messages("de").Undo(), "Undo");
  EXPECT_EQ(Messages("").Undo(), "Undo");
  EXPECT_EQ(Messages("en-XA").Undo(), "[Ûñðö one]");
}

// Runs last in this program: it registers an application catalog for the rest of the process.
TEST(FrameworkMessages, ZApplicationTextsComeFirst) {
  auto app = i18n::NewCatalog(i18n::MemoryTree({{"en.json", R"({"navo.ok": "Okay"})"},
                                                {"es.json", R"({"navo.undo": "Deshacer", "navo.matches": "{current} de {total}"})"},
                                                {"ja.json", R"({"navo.undo": "元に戻す"})"},
                                                {"zh-Hant.json", R"({"navo.undo": "復原"})"}}),
                              "en");
  ASSERT_TRUE(app) << app.error().Message();
  i18n::Register(*app);
  EXPECT_EQ(Messages("es").Undo(), "Deshacer");
  EXPECT_EQ(Messages("es").Matches(3, 10), "3 de 10");
  EXPECT_EQ(Messages("ja").Undo(), "元に戻す");
  EXPECT_EQ(Messages("zh-TW").Undo(), "復原");
  EXPECT_EQ(Messages("es").Cut(), "Cut");   // a key the application lacks: the framework's file
  EXPECT_EQ(Messages("en").Ok(), "Okay");
  EXPECT_EQ(Messages("en-XA").Ok(), "[Öķåý one]");
}

}  // namespace
}  // namespace navo::l10n
