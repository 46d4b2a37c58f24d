// Catalogs over real folders and in-memory trees: file names, the source file, fallback across
// languages, the file format (metadata, nulls, repeats, invalid UTF-8), candidates, the caches
// and their bounds, registration, library catalogs and "navo." precedence, and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "navo/i18n/catalog.h"
#include "support/temp_dir.h"

namespace navo::i18n {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

std::shared_ptr<Catalog> mustCatalog(Files files, std::string_view source = "en") {
  auto c = NewCatalog(MemoryTree(std::move(files)), source);
  EXPECT_TRUE(c) << c.error().Message();
  return c ? *c : nullptr;
}

std::shared_ptr<Catalog> mustLibrary(Files files, std::string_view ns) {
  auto made = libraryCatalogHook()(MemoryTree(std::move(files)), "en", ns);
  EXPECT_TRUE(made) << made.error().Message();
  if (!made) return nullptr;
  EXPECT_FALSE(made->As<int>());
  return made->As<Catalog>();
}

TEST(Catalog, FileNamesAreCanonicalTags) {
  support::TempDir dir;
  dir.Write("en.json", R"({"a": "A"})");
  dir.Write("zh-Hant.json", R"({"a": "甲"})");
  dir.Write("pt-PT.json", R"({"a": "Á"})");
  dir.Write("notes.txt", "not a catalog");
  dir.Write("sub/de.json", R"({"a": "Ä"})");
  auto c = NewCatalog(DirTree(dir.Path()), "en");
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ((*c)->Languages(), (std::vector<std::string>{"en", "pt-PT", "zh-Hant"}));
  EXPECT_EQ((*c)->Source(), "en");
  EXPECT_EQ((*c)->Namespace(), "");

  struct Case {
    Files files;
    std::string source;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{{"en.json", "{}"}, {"zh-hant.json", "{}"}},
       "en",
       "i18n: zh-hant.json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}, {"en_US.json", "{}"}},
       "en",
       "i18n: en_US.json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}, {"iw.json", "{}"}},
       "en",
       "i18n: iw.json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}, {".json", "{}"}},
       "en",
       "i18n: .json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}, {"en-XA.json", "{}"}},
       "en",
       "i18n: en-XA.json: the pseudo locales come from the source language and have no files"},
      {{{"en.json", "{}"}}, "POSIX", "i18n: the source language \"POSIX\" is not a language"},
      {{{"en.json", "{}"}}, "en-XA", "i18n: the source language \"en-XA\" is not a language"},
      {{{"en.json", "{}"}}, "", "i18n: the source language \"\" is not a language"},
      {{{"en.json", "{}"}},
       "en_US",
       "i18n: the catalog has no en-US.json, the messages of its source language"},
  };
  for (const Case& c : cases) {
    auto r = NewCatalog(MemoryTree(c.files), c.source);
    ASSERT_FALSE(r) << c.err;
    EXPECT_EQ(r.error().Message(), c.err);
  }
  auto us = NewCatalog(MemoryTree({{"en-US.json", "{}"}}), "en_US");
  ASSERT_TRUE(us);
  EXPECT_EQ((*us)->Source(), "en-US");
}

TEST(Catalog, FallbackAcrossLanguages) {
  auto c = mustCatalog({
      {"en.json", R"({"hello": "Hello", "bad": "Bad", "num": "Num", "only": "Only English"})"},
      {"es.json", R"({"hello": "Hola", "bad": "{oops", "num": 5})"},
  });
  EXPECT_EQ(c->Format("es", "hello"), "Hola");
  EXPECT_EQ(c->Format("es-MX", "hello"), "Hola");
  EXPECT_EQ(c->Format("es", "bad"), "Bad");  // a syntax error is absent
  EXPECT_EQ(c->Format("es", "num"), "Num");  // so is a number
  EXPECT_EQ(c->Format("de", "hello"), "Hello");
  EXPECT_EQ(c->Format("de", "missing"), "missing");
  EXPECT_EQ(c->Format("", "only"), "Only English");
  EXPECT_EQ(c->Format("en-XA", "hello"), "[Ĥéļļö one]");
  auto found = c->Message("es-419", "hello");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->tag, "es");
  EXPECT_EQ(found->message->String(), "Hola");
  EXPECT_FALSE(c->Message("es", "missing"));
}

TEST(Catalog, FileFormat) {
  support::TempDir dir;
  dir.Write("en.json", std::string(R"({"@@locale": "en", "@notice": "x", "null": null, "twice": "first", )"
                                   R"("twice": "second", "bad": "caf)") +
                           "\xE9" + R"(", "list": ["a"]})");
  dir.Write("fr.json", "not json");
  dir.Write("de.json", "[\"an array\"]");
  auto c = NewCatalog(DirTree(dir.Path()), "en");
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ((*c)->Format("en", "@@locale"), "@@locale");
  EXPECT_EQ((*c)->Format("en", "null"), "");
  EXPECT_EQ((*c)->Format("en", "twice"), "second");
  EXPECT_EQ((*c)->Format("en", "bad"), "caf\uFFFD");
  EXPECT_EQ((*c)->Format("en", "list"), "list");
  EXPECT_EQ((*c)->Format("fr", "twice"), "second");  // an undecodable file falls back
  EXPECT_EQ((*c)->Format("de", "twice"), "second");
}

TEST(Catalog, Candidates) {
  Files files;
  for (const char* t : {"en", "es", "ja", "zh-Hans", "zh-Hant"})
    files.push_back({std::string(t) + ".json", "{}"});
  auto c = mustCatalog(files);
  using V = std::vector<std::string>;
  EXPECT_EQ(c->candidates("zh-TW"), (V{"zh-TW", "zh", "zh-Hant", "en"}));
  EXPECT_EQ(c->candidates("pt-BR"), (V{"pt-BR", "pt", "en"}));
  EXPECT_EQ(c->candidates("en-XA"), (V{"en"}));
  EXPECT_EQ(c->candidates(""), (V{"en"}));
  EXPECT_EQ(c->candidates("C"), (V{"en"}));
  EXPECT_EQ(c->candidates("es-MX-u-nu-latn"), (V{"es-MX", "es-419", "es", "en"}));
}

TEST(Catalog, AddLanguages) {
  auto c = mustCatalog({{"en.json", R"({"k": "English"})"}});
  EXPECT_EQ(c->Format("fr", "k"), "English");
  ASSERT_TRUE(c->Add(MemoryTree({{"fr.json", R"({"k": "Français"})"}, {"de.json", R"({"k": "Deutsch"})"}})));
  EXPECT_EQ(c->Languages(), (std::vector<std::string>{"en", "de", "fr"}));
  EXPECT_EQ(c->Format("fr", "k"), "Français");  // the cached English text was dropped
  auto again = c->Add(MemoryTree({{"fr.json", "{}"}, {"it.json", "{}"}}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "i18n: the catalog has fr already");
  EXPECT_EQ(c->Languages(), (std::vector<std::string>{"en", "de", "fr"}));
  auto badName = c->Add(MemoryTree({{"EN.json", "{}"}}));
  ASSERT_FALSE(badName);
}

TEST(Catalog, CacheBounds) {
  auto c = mustCatalog({{"en.json", R"({"k": "K"})"}});
  for (int i = 0; i < 65; ++i) c->candidates("en-x-l" + std::to_string(i));
  EXPECT_EQ(c->candidateCacheSize(), 65u);
  c->candidates("en-x-l65");  // the 66th locale string empties the cache before it is stored
  EXPECT_EQ(c->candidateCacheSize(), 1u);

  for (int i = 0; i < 4096; ++i) c->Format("en", "key" + std::to_string(i));
  EXPECT_EQ(c->textCacheSize(), 4096u);
  EXPECT_EQ(c->Format("en", "key4096"), "key4096");
  EXPECT_EQ(c->textCacheSize(), 1u);
  // Formatting with arguments bypasses the cache.
  c->Format("en", "k", {{"x", 1}});
  EXPECT_EQ(c->textCacheSize(), 1u);
}

TEST(Catalog, LibraryNamespaces) {
  for (const char* ns : {"", "a.b", "a@b", "a b"}) {
    auto made = libraryCatalogHook()(MemoryTree({{"en.json", "{}"}}), "en", ns);
    ASSERT_FALSE(made) << ns;
    EXPECT_EQ(made.error().Message(), std::string("i18n: \"") + ns + "\" is not a namespace");
  }
  auto lib = mustLibrary({{"en.json", "{}"}}, "lib");
  EXPECT_EQ(lib->Namespace(), "lib");
}

// Registration is process-wide; this one test owns every registration of the program.
TEST(Catalog, RegisterAndLibraryPrecedence) {
  auto lib = mustLibrary({{"en.json", R"({"undo": "Undo", "redo": "Redo", "cut": "Cut"})"},
                          {"ja.json", R"({"cut": "切り取り[lib]"})"}},
                         "navo");
  EXPECT_EQ(lib->Format("es", "undo"), "Undo");
  uint64_t v0 = registryVersion();

  auto app = mustCatalog({{"en.json", R"({"navo.redo": "Redo it"})"},
                          {"es.json", R"({"navo.undo": "Deshacer"})"},
                          {"ja.json", "{}"}});
  Register(app);
  EXPECT_EQ(registryVersion(), v0 + 1);
  Register(app);  // a repeat changes nothing
  EXPECT_EQ(registryVersion(), v0 + 1);
  EXPECT_EQ(Languages(), (std::vector<std::string>{"en", "es", "ja"}));

  EXPECT_EQ(lib->Format("es", "undo"), "Deshacer");      // the application's text for the language
  EXPECT_EQ(lib->Format("es", "redo"), "Redo it");       // English of the application before the library's
  EXPECT_EQ(lib->Format("en", "undo"), "Undo");          // the library's own English
  EXPECT_EQ(lib->Format("ja", "cut"), "切り取り[lib]");  // an earlier language wins, whoever holds it
  EXPECT_EQ(lib->Format("es-MX", "undo"), "Deshacer");
  auto found = lib->Message("es", "undo");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->tag, "es");

  // A new language of a registered catalog is declared and recomputes cached texts.
  EXPECT_EQ(lib->Format("fr", "undo"), "Undo");
  ASSERT_TRUE(app->Add(MemoryTree({{"fr.json", R"({"navo.undo": "Annuler"})"}})));
  EXPECT_EQ(Languages(), (std::vector<std::string>{"en", "es", "ja", "fr"}));
  EXPECT_EQ(lib->Format("fr", "undo"), "Annuler");
  EXPECT_EQ(lib->Format("fr-CA", "undo"), "Annuler");
}

TEST(CatalogDeathTest, RegisterOfALibraryCatalogStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto lib = mustLibrary({{"en.json", "{}"}}, "widgets");
        Register(lib);
      },
      "i18n: Register of the catalog of a library, namespace widgets");
}

TEST(Catalog, LocaleFunc) {
  EXPECT_FALSE(LocaleFunc());
  SetLocaleFunc([] { return std::string("de"); });
  ASSERT_TRUE(LocaleFunc());
  EXPECT_EQ(LocaleFunc()(), "de");
  SetLocaleFunc(nullptr);
  EXPECT_FALSE(LocaleFunc());
}

TEST(Catalog, MatchPattern) {
  EXPECT_TRUE(MatchPattern("*.json", "en.json"));
  EXPECT_TRUE(MatchPattern("*.json", ".json"));
  EXPECT_FALSE(MatchPattern("*.json", "a/en.json"));
  EXPECT_FALSE(MatchPattern("*.json", "en.jsonx"));
  EXPECT_TRUE(MatchPattern("a*b*c", "axxbyyc"));
}

// Formatting from several threads while languages are added and catalogs registered.
TEST(Catalog, FormatDuringAddAndRegister) {
  auto lib = mustLibrary({{"en.json", R"({"t": "Text {n}", "u": "Plain"})"}}, "conc");
  auto app = mustCatalog({{"en.json", R"({"t": "App {n}", "u": "App plain"})"}});
  // Stopped and joined on every way out, also a failed ASSERT's early return.
  std::vector<std::jthread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r](std::stop_token stop) {
      const char* locales[] = {"en", "fr", "de-CH", "en-XA", "zz"};
      int i = 0;
      while (!stop.stop_requested()) {
        const char* loc = locales[(i++ + r) % 5];
        std::string a = app->Format(loc, "u");
        std::string b = lib->Format(loc, "u");
        std::string c = app->Format(loc, "t", {{"n", i}});
        EXPECT_FALSE(a.empty());
        EXPECT_FALSE(b.empty());
        EXPECT_FALSE(c.empty());
      }
    });
  }
  const char* langs[] = {"fr", "de", "it", "nl", "sv", "da", "fi", "pl", "cs", "hu"};
  for (const char* l : langs) {
    ASSERT_TRUE(app->Add(MemoryTree({{std::string(l) + ".json", R"({"u": "X", "t": "Y {n}"})"}})));
    Register(mustCatalog({{std::string(l) + ".json", R"({"conc.u": "Z"})"}}, l));
  }
  readers.clear();
  EXPECT_EQ(app->Format("fr", "u"), "X");
}

}  // namespace
}  // namespace navo::i18n
