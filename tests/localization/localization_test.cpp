#include "localization/localization.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/json.h"
#include "navo/i18n/message.h"
#include "navo/internal/l10n/messages/messages.h"

namespace localization {
namespace {

using navo::i18n::Value;

TEST(Choices, TagsAndOwnNames) {
  std::vector<Choice> want = {{"en", "English"},
                              {"ja", "日本語"},
                              {"zh-Hans", "简体中文"},
                              {"zh-Hant", "繁體中文"},
                              {"es", "Español"}};
  EXPECT_EQ(Choices(), want);
  EXPECT_EQ(SupportedTags(), (std::vector<std::string>{"en", "ja", "zh-Hans", "zh-Hant", "es"}));
}

TEST(NormalizeChoice, Cases) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {" system ", "system"},
      {"", ""},
      {"   ", ""},
      {" ja ", "ja"},
      {"ja-JP", "ja"},
      {"zh-TW", "zh-Hant"},
      {"zh-CN", "zh-Hans"},
      {"zh_HK", "zh-Hant"},
      {"es-419", "es"},
      {"en-GB", "en"},
      {"de", ""},
      {"tlh", ""},
      {"not a tag!", ""},
      {"System", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeChoice(c.in), c.want) << "'" << c.in << "'";
}

base::Json catalogFile(const std::string& tag) {
  auto data = Catalogs()->ReadFile(tag + ".json");
  EXPECT_TRUE(data.has_value()) << tag;
  return base::Json::parse(data.value_or("{}"));
}

TEST(Catalogs, FiveFilesWithTheSameKeys) {
  auto names = Catalogs()->Glob("*.json");
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names,
            (std::vector<std::string>{"en.json", "es.json", "ja.json", "zh-Hans.json", "zh-Hant.json"}));
  std::set<std::string> enKeys;
  base::Json en = catalogFile("en");
  for (auto& [k, _] : en.items()) enKeys.insert(k);
  for (const std::string& tag : SupportedTags()) {
    SCOPED_TRACE(tag);
    base::Json doc = catalogFile(tag);
    std::set<std::string> keys;
    for (auto& [k, _] : doc.items()) keys.insert(k);
    EXPECT_EQ(keys, enKeys);
    EXPECT_EQ(doc["@@locale"], tag);
    EXPECT_TRUE(doc.contains("@@notice"));
    for (auto& [k, v] : doc.items()) EXPECT_TRUE(v.is_string()) << k;
  }
}

TEST(Catalogs, FrameworkKeysMatchTheFrameworkCatalog) {
  base::Json framework = base::Json::parse(navo::l10n::kEmbeddedEnJson);
  base::Json en = catalogFile("en");
  int navoKeys = 0;
  for (auto& [k, v] : en.items()) {
    if (!k.starts_with("navo.")) continue;
    ++navoKeys;
    std::string key = k.substr(5);
    ASSERT_TRUE(framework.contains(key)) << k;
    EXPECT_EQ(v, framework[key]) << k;
  }
  EXPECT_EQ(navoKeys, navo::l10n::kMessageCount);
  EXPECT_EQ(navoKeys, 185);
}

// Every translated message parses, names the same arguments as the English one, and formats
// with those arguments to a text that shows no message syntax.
TEST(Catalogs, TranslationsParseAndKeepTheirArguments) {
  base::Json en = catalogFile("en");
  for (const std::string& tag : SupportedTags()) {
    base::Json doc = catalogFile(tag);
    for (auto& [k, v] : doc.items()) {
      if (k.starts_with("@")) continue;
      SCOPED_TRACE(tag + " " + k);
      auto msg = navo::i18n::ParseMessage(v.get<std::string>());
      ASSERT_TRUE(msg.has_value());
      auto source = navo::i18n::ParseMessage(en[k].get<std::string>());
      ASSERT_TRUE(source.has_value());
      std::set<std::string> want, got;
      for (const auto& a : source->Args()) want.insert(a.Name);
      for (const auto& a : msg->Args()) got.insert(a.Name);
      EXPECT_EQ(got, want);
      if (tag != "en") {
        EXPECT_NE(v.get<std::string>(), "") << "empty translation";
      }
    }
  }
}

TEST(FrameworkTexts, ServedFromTheUICatalogs) {
  (void)SupportedTags();  // the package has started
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {navo::l10n::Messages("ja").Undo(), "取り消す"},
      {navo::l10n::Messages("zh-Hans").Paste(), "粘贴"},
      {navo::l10n::Messages("zh-Hant").Paste(), "貼上"},
      {navo::l10n::Messages("zh-TW").SelectAll(), "全選"},
      {navo::l10n::Messages("es").MenuQuitApp(Value("Pelko")), "Salir de Pelko"},
      {navo::l10n::Messages("es").UnmodifiedLines(Value(int64_t{1})), "1 línea sin cambios"},
      {navo::l10n::Messages("es").UnmodifiedLines(Value(int64_t{3})), "3 líneas sin cambios"},
      {navo::l10n::Messages("ja").UnmodifiedLines(Value(int64_t{3})), "変更のない 3 行"},
      {navo::l10n::Messages("ja").KeepNewDocument(Value("a.txt")), "この新規書類「a.txt」を残しますか?"},
      {navo::l10n::Messages("es").ColorName(Value("teal")), "Verde azulado"},
      {navo::l10n::Messages("es").ColorName(Value("mauve")), "mauve"},
      {navo::l10n::Messages("en").Undo(), "Undo"},
      {navo::l10n::Messages("de").Undo(), "Undo"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Read while the test program starts, before main: nothing has translated a text yet.
const bool kTablesBuiltBeforeMain = TablesBuilt();

// Starting the package registers the catalogs but decodes none of their files; the first text
// translated builds the tables, and English texts need none.
TEST(Label, TablesBuiltOnTheFirstTranslation) {
  EXPECT_FALSE(kTablesBuiltBeforeMain);
  EXPECT_EQ(Label("en", "Open Folder"), "Open Folder");
  EXPECT_EQ(Command("", "no.such.command", "Some Title"), "Some Title");
  EXPECT_EQ(navo::l10n::Messages("ja").Undo(), "取り消す");
  EXPECT_EQ(Label("ja", "Open Folder"), "フォルダーを開く");
  EXPECT_TRUE(TablesBuilt());
}

TEST(Label, BuiltInTables) {
  EXPECT_EQ(Label("", "Open Folder"), "Open Folder");
  EXPECT_EQ(Label("en", "Open Folder"), "Open Folder");
  EXPECT_EQ(Label("ja", "A text without a key"), "A text without a key");
  EXPECT_EQ(Label("de", "Open Folder"), "Open Folder");
  EXPECT_EQ(Command("zh-Hans", "no.such.command", "Some Title"), "Some Title");
  EXPECT_EQ(Command("de", "no.such.command", "Some Title"), "Some Title");
}

// Catalog files made by the test, to show how texts with quoting and missing keys are resolved.
struct Fixture {
  std::shared_ptr<const navo::i18n::FileTree> tree;
  std::shared_ptr<navo::i18n::Catalog> catalog;
  Tables tables;
};

Fixture fixture() {
  Fixture f;
  f.tree = navo::i18n::MemoryTree({
      {"en.json", R"({"@@locale": "en",
        "text.Save": "Save now",
        "text.Example: {\"key\": \"ctrl+s\"}": "Example: '{'\"key\": \"ctrl+s\"'}'",
        "text.It's here": "It''s here",
        "text.Only English": "Only English",
        "text.Broken": "Broken",
        "command.file.save": "Save File",
        "command.file.open": "Open File"})"},
      {"es.json", R"({"@@locale": "es",
        "text.Save": "Guardar",
        "text.Example: {\"key\": \"ctrl+s\"}": "Ejemplo: '{'\"clave\": \"ctrl+s\"'}'",
        "text.It's here": "Está ''aquí''",
        "text.Broken": "Roto {",
        "text.Only Spanish": "Solo",
        "command.file.save": "Guardar archivo"})"},
      {"ja.json", R"({"@@locale": "ja", "text.Save": "保存"})"},
      {"fr.json",
       R"({"@@locale": "fr", "text.Save": "Enregistrer", "command.file.open": "Ouvrir le fichier"})"},
  });
  f.catalog = *navo::i18n::NewCatalog(f.tree, "en");
  auto t = BuildTables(*f.tree, *f.catalog, {"ja", "es"});
  EXPECT_TRUE(t.has_value());
  f.tables = std::move(*t);
  return f;
}

TEST(Label, QuotingFallbacksAndOtherLanguages) {
  Fixture f = fixture();
  struct Case {
    const char* tag;
    const char* english;
    const char* want;
  } cases[] = {
      {"en", "Save", "Save"},  // the English text as given, not the English file's wording
      {"", "Save", "Save"},
      {"es", "Save", "Guardar"},
      {"es", "Example: {\"key\": \"ctrl+s\"}", "Ejemplo: {\"clave\": \"ctrl+s\"}"},
      {"es", "It's here", "Está 'aquí'"},
      {"es", "Broken", "Broken"},  // a message that does not parse falls back to English
      {"es", "Only English", "Only English"},
      {"es", "Only Spanish", "Only Spanish"},  // keys only a translation has are not in the tables
      {"ja", "Save", "保存"},
      {"ja", "It's here", "It's here"},
      {"ja", "Not in any file", "Not in any file"},
      {"fr", "Save", "Enregistrer"},  // outside the tables: asked of the catalog
      {"fr", "Only English", "Only English"},
      {"de", "Save", "Save now"},  // the catalog falls back to the English file
      {"de", "Not in any file", "Not in any file"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LabelIn(f.tables, *f.catalog, c.tag, c.english), c.want) << c.tag << " " << c.english;
  EXPECT_FALSE(f.tables.text.at("es").contains("Only Spanish"));
  EXPECT_EQ(f.tables.text.at("es").size(), 5u);
}

TEST(Command, ByIdThenLabel) {
  Fixture f = fixture();
  struct Case {
    const char* tag;
    const char* id;
    const char* title;
    const char* want;
  } cases[] = {
      {"en", "file.save", "Save", "Save"},
      {"es", "file.save", "Save File", "Guardar archivo"},
      {"es", "file.open", "Open File", "Open File"},  // es lacks it: the catalog's English text
      {"es", "no.such", "Save", "Guardar"},           // no command key: Label of the title
      {"ja", "no.such", "Save", "保存"},
      {"fr", "file.open", "Open File", "Ouvrir le fichier"},
      {"fr", "file.save", "Save File", "Save File"},
      {"de", "no.such", "Save", "Save"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CommandIn(f.tables, *f.catalog, c.tag, c.id, c.title), c.want) << c.tag << " " << c.id;
}

TEST(BuildTables, FailsOnAFileThatDoesNotDecode) {
  auto tree = navo::i18n::MemoryTree({{"en.json", R"({"text.A": "A"})"}, {"es.json", "[1, 2"}});
  auto cat = navo::i18n::NewCatalog(tree, "en");
  ASSERT_TRUE(cat.has_value());
  EXPECT_FALSE(BuildTables(*tree, **cat, {"es"}).has_value());
  EXPECT_FALSE(BuildTables(*tree, **cat, {"ja"}).has_value());
}

// ---- apostrophes ----

// Catalogs whose texts hold straight apostrophes: an unrelated key of each language, one with a
// quoted brace, and a plural message.
std::shared_ptr<const navo::i18n::FileTree> apostropheTree() {
  return navo::i18n::MemoryTree({
      {"en.json", R"({"@@locale": "en",
        "text.Cannot open pelko here": "Cannot open 'pelko' here",
        "text.Brace": "A '{' brace",
        "lines": "{n, plural, one {# unmodified line} other {# unmodified lines}}"})"},
      {"es.json", R"({"@@locale": "es",
        "text.Cannot open pelko here": "No se puede abrir 'pelko' aquí",
        "text.Brace": "Una llave '{'",
        "lines": "{n, plural, one {# línea sin cambios} other {# líneas sin cambios}}"})"},
  });
}

// What the package start does with such catalogs (the tables format the texts with apostrophes
// at once), done the way the package does it: while the program starts, before main.
struct ApostropheStart {
  std::string es1, es3, en1, en2, brace;
  ApostropheStart() {
    auto tree = apostropheTree();
    auto cat = navo::i18n::NewCatalog(tree, "en");
    if (!cat) return;
    auto t = BuildTables(*tree, **cat, {"en", "es"});
    if (!t) return;
    es1 = (*cat)->Format("es", "lines", {{"n", Value(int64_t{1})}});
    es3 = (*cat)->Format("es", "lines", {{"n", Value(int64_t{3})}});
    en1 = (*cat)->Format("en", "lines", {{"n", Value(int64_t{1})}});
    en2 = (*cat)->Format("en", "lines", {{"n", Value(int64_t{2})}});
    brace = LabelIn(*t, **cat, "es", "Brace");
  }
};
const ApostropheStart kApostropheStart;

TEST(Apostrophes, PluralsStayRightInACatalogWithApostrophes) {
  auto tree = apostropheTree();
  auto cat = navo::i18n::NewCatalog(tree, "en");
  ASSERT_TRUE(cat.has_value());
  auto t = BuildTables(*tree, **cat, {"en", "es"});
  ASSERT_TRUE(t.has_value());
  auto lines = [&](const char* tag, int64_t n) { return (*cat)->Format(tag, "lines", {{"n", Value(n)}}); };
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {kApostropheStart.es1, "1 línea sin cambios"},
      {kApostropheStart.es3, "3 líneas sin cambios"},
      {kApostropheStart.en1, "1 unmodified line"},
      {kApostropheStart.en2, "2 unmodified lines"},
      {kApostropheStart.brace, "Una llave {"},
      {lines("es", 1), "1 línea sin cambios"},
      {lines("es", 0), "0 líneas sin cambios"},
      {lines("en", 1), "1 unmodified line"},
      {lines("es-MX", 1), "1 línea sin cambios"},
      {LabelIn(*t, **cat, "es", "Cannot open pelko here"), "No se puede abrir 'pelko' aquí"},
      {navo::l10n::Messages("es").UnmodifiedLines(Value(int64_t{1})), "1 línea sin cambios"},
      {navo::l10n::Messages("en").UnmodifiedLines(Value(int64_t{1})), "1 unmodified line"},
  };
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// ICU's optional-apostrophe rules, message by message: an apostrophe quotes only before a brace
// (or "#" inside a plural case) and a doubled one is one apostrophe. An argument in quotes, as in
// "Cannot open '{path}'", is quoted too: it shows as written, not as the value.
TEST(Apostrophes, OptionalApostropheQuoting) {
  struct Case {
    const char* source;
    const char* want;
  } cases[] = {
      {"Cannot open 'pelko' here", "Cannot open 'pelko' here"},
      {"It's {path}", "It's /tmp/a"},
      {"It''s", "It's"},
      {"Cannot open '{path}'", "Cannot open {path}"},
      {"Cannot open ''{path}''", "Cannot open '/tmp/a'"},
      {"Cannot open '{'{path}'}'", "Cannot open {/tmp/a}"},
      {"'{' and '}' and '{path}", "{ and } and {path}"},  // a quote left open runs to the end
      {"{n, plural, one {# file isn't here} other {# files aren't here}}", "1 file isn't here"},
      {"{n, plural, one {'#' is # and it's one} other {#}}", "# is 1 and it's one"},
      {"{n, plural, one {'{'#'}'} other {#}}", "{1}"},
      {"'pelko' '{n, plural, one {# x} other {# y}}", "'pelko' {n, plural, one {# x} other {# y}}"},
  };
  for (const Case& c : cases) {
    auto msg = navo::i18n::ParseMessage(c.source);
    ASSERT_TRUE(msg.has_value()) << c.source;
    EXPECT_EQ(msg->Format("en", {{"path", Value("/tmp/a")}, {"n", Value(int64_t{1})}}), c.want) << c.source;
  }
}

}  // namespace
}  // namespace localization
