// Package start (the application catalog), the tables built on first use, the language list and
// the lookups.
#include "localization/localization.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/json.h"
#include "base/strings.h"
#include "navo/i18n/tags.h"

namespace localization {

std::vector<std::pair<std::string, std::string>> embeddedCatalogs();  // generated

namespace {

// A catalog file decoded as key to text; metadata members and values that are not strings are
// left out.
base::Result<std::map<std::string, std::string>> decodeFile(const navo::i18n::FileTree& tree,
                                                            const std::string& name) {
  auto data = tree.ReadFile(name);
  if (!data) return std::unexpected(data.error());
  base::Json doc = base::Json::parse(*data, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return std::unexpected(base::Error("decode " + name + ": not a JSON object"));
  std::map<std::string, std::string> out;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (it.key().starts_with("@") || !it.value().is_string()) continue;
    out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

// The text of a key in a language: the file's text when it needs no message formatting, the
// formatted message when it does, the catalog's fallback when the file lacks the key or its
// message does not parse.
std::string valueIn(navo::i18n::Catalog& catalog, const std::map<std::string, std::string>& file,
                    const std::string& tag, const std::string& key) {
  auto it = file.find(key);
  if (it == file.end()) return catalog.Format(tag, key);
  const std::string& text = it->second;
  if (text.find_first_of("{}'") == std::string::npos) return text;
  auto msg = navo::i18n::ParseMessage(text);
  if (!msg) return catalog.Format(tag, key);
  return msg->Format(tag);
}

[[noreturn]] void stop(const std::string& what, const base::Error& err) {
  std::fprintf(stderr, "localization: %s: %s\n", what.c_str(), err.Message().c_str());
  std::abort();
}

// The UI catalogs as the process's application catalog. Making and registering it reads no
// catalog file: the catalog parses a language's file when a text in it is first asked for.
const std::shared_ptr<navo::i18n::Catalog>& uiCatalog() {
  static const std::shared_ptr<navo::i18n::Catalog> c = [] {
    auto cat = navo::i18n::NewCatalog(Catalogs(), "en");
    if (!cat) stop("UI catalogs", cat.error());
    navo::i18n::Register(*cat);
    return *cat;
  }();
  return c;
}

// The catalog is registered when the program starts, before the framework asks for its texts.
[[maybe_unused]] const std::shared_ptr<navo::i18n::Catalog>& kRegistered = uiCatalog();

std::atomic<bool> tablesBuilt{false};

// The tables of the five languages, built on the first Label or Command rather than at start-up:
// building them decodes every catalog file, which a start that translates nothing (--version,
// --help, a start that hands its paths to the running program) should not pay for.
const Tables& uiTables() {
  static const Tables t = [] {
    auto built = BuildTables(*Catalogs(), *uiCatalog(), SupportedTags());
    if (!built) stop("UI catalog tables", built.error());
    tablesBuilt.store(true, std::memory_order_release);
    return std::move(*built);
  }();
  return t;
}

std::string formatOr(navo::i18n::Catalog& catalog, std::string_view tag, const std::string& key,
                     std::string_view fallback) {
  std::string s = catalog.Format(tag, key);
  if (s.empty() || s == key) return std::string(fallback);
  return s;
}

}  // namespace

const std::vector<std::string>& SupportedTags() {
  static const std::vector<std::string> tags = {"en", "ja", "zh-Hans", "zh-Hant", "es"};
  return tags;
}

const std::vector<Choice>& Choices() {
  static const std::vector<Choice> choices = {{"en", "English"},
                                              {"ja", "日本語"},
                                              {"zh-Hans", "简体中文"},
                                              {"zh-Hant", "繁體中文"},
                                              {"es", "Español"}};
  return choices;
}

std::string NormalizeChoice(std::string_view choice) {
  std::string_view trimmed = base::TrimSpace(choice);
  if (trimmed.empty() || trimmed == "system") return std::string(trimmed);
  return navo::i18n::Match({std::string(trimmed)}, SupportedTags());
}

std::shared_ptr<const navo::i18n::FileTree> Catalogs() {
  static const std::shared_ptr<const navo::i18n::FileTree> tree = navo::i18n::MemoryTree(embeddedCatalogs());
  return tree;
}

base::Result<Tables> BuildTables(const navo::i18n::FileTree& tree, navo::i18n::Catalog& catalog,
                                 const std::vector<std::string>& tags) {
  auto en = decodeFile(tree, "en.json");
  if (!en) return std::unexpected(en.error());
  Tables t;
  for (const std::string& tag : tags) {
    auto file = decodeFile(tree, tag + ".json");
    if (!file) return std::unexpected(file.error());
    auto& text = t.text[tag];
    auto& command = t.command[tag];
    for (const auto& [key, _] : *en) {
      if (key.starts_with("text.")) {
        text[key.substr(5)] = valueIn(catalog, *file, tag, key);
      } else if (key.starts_with("command.")) {
        command[key.substr(8)] = valueIn(catalog, *file, tag, key);
      }
    }
  }
  return t;
}

std::string LabelIn(const Tables& t, navo::i18n::Catalog& catalog, std::string_view tag,
                    std::string_view english) {
  if (tag.empty() || tag == "en") return std::string(english);
  if (auto lang = t.text.find(tag); lang != t.text.end()) {
    auto it = lang->second.find(english);
    return it != lang->second.end() ? it->second : std::string(english);
  }
  return formatOr(catalog, tag, "text." + std::string(english), english);
}

std::string CommandIn(const Tables& t, navo::i18n::Catalog& catalog, std::string_view tag,
                      std::string_view id, std::string_view title) {
  if (tag.empty() || tag == "en") return std::string(title);
  if (auto lang = t.command.find(tag); lang != t.command.end()) {
    auto it = lang->second.find(id);
    return it != lang->second.end() ? it->second : LabelIn(t, catalog, tag, title);
  }
  return formatOr(catalog, tag, "command." + std::string(id), title);
}

std::string Label(std::string_view tag, std::string_view english) {
  if (tag.empty() || tag == "en") return std::string(english);
  return LabelIn(uiTables(), *uiCatalog(), tag, english);
}

std::string Command(std::string_view tag, std::string_view id, std::string_view title) {
  if (tag.empty() || tag == "en") return std::string(title);
  return CommandIn(uiTables(), *uiCatalog(), tag, id, title);
}

bool TablesBuilt() { return tablesBuilt.load(std::memory_order_acquire); }

}  // namespace localization
