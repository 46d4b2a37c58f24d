// Catalogs: listing and loading language files, the process-wide registry, candidate languages,
// lookup across application and library catalogs, and the two caches.
//
// Lock order: no lock is ever held while another is taken. Add releases addMu_ before it takes
// the registry mutex; Add and Register release the registry mutex before they take the mutex of
// the declared languages. Catalog state other than the caches is published through set_.
#include "navo/i18n/catalog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "base/json.h"
#include "base/path.h"
#include "base/strings.h"
#include "navo/i18n/tags.h"
#include "navo/internal/l10n/tag.h"

namespace navo::i18n {

struct Catalog::LangMsgs {
  std::shared_ptr<const FileTree> fsys;
  std::string file;
  mutable std::once_flag once;
  mutable std::map<std::string, std::shared_ptr<const i18n::Message>, std::less<>> msgs;

  void load() const;
};

struct Catalog::LangSet {
  std::vector<std::string> langs;
  std::map<std::string, std::shared_ptr<const LangMsgs>, std::less<>> data;
};

struct Catalog::LookupSource {
  Catalog* catalog;
  std::string prefix;
};

namespace {

constexpr size_t kMaxCandidateEntries = 64;  // more than this empties the cache before a store
constexpr size_t kMaxTexts = 4096;           // this many empties the cache before a store

[[noreturn]] void fatal(const std::string& message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

struct Registry {
  std::mutex mu;
  std::vector<std::shared_ptr<Catalog>> catalogs;
  std::atomic<uint64_t> version{0};
  std::mutex declaredMu;
  std::vector<std::string> declared;
  std::mutex localeMu;
  std::function<std::string()> localeFunc;
};

Registry& registry() {
  static Registry r;
  return r;
}

void declare(const std::string& source, const std::vector<std::string>& tags) {
  Registry& r = registry();
  std::lock_guard lock(r.declaredMu);
  auto add = [&](const std::string& t) {
    if (t.empty()) return;
    if (std::find(r.declared.begin(), r.declared.end(), t) == r.declared.end()) r.declared.push_back(t);
  };
  add(source);
  for (const std::string& t : tags) add(t);
}

using Listing = std::map<std::string, std::shared_ptr<const Catalog::LangMsgs>, std::less<>>;

base::Result<Listing> catalogFiles(const std::shared_ptr<const FileTree>& tree) {
  auto names = TRY(tree->Glob("*.json"));
  std::sort(names.begin(), names.end());
  Listing out;
  for (const std::string& name : names) {
    std::string_view rest = name;
    if (rest.size() > 5 && rest.ends_with(".json")) rest.remove_suffix(5);
    std::string tag = Normalize(rest);
    if (tag.empty() || tag != rest) {
      return base::Failf("i18n: {} is not named after a BCP 47 tag, as en.json or zh-Hant.json", name);
    }
    if (l10n::IsPseudoTag(tag)) {
      return base::Failf("i18n: {}: the pseudo locales come from the source language and have no files", name);
    }
    auto m = std::make_shared<Catalog::LangMsgs>();
    m->fsys = tree;
    m->file = name;
    out[tag] = std::move(m);
  }
  return out;
}

void addChain(std::vector<std::string>& out, std::string_view locale) {
  for (std::string& t : l10n::Chain(locale)) {
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
  }
}

}  // namespace

void Catalog::LangMsgs::load() const {
  std::call_once(once, [this] {
    auto text = fsys->ReadFile(base::posixpath::Clean(file));
    if (!text) return;
    // The JSON decoder refuses invalid UTF-8; read every invalid byte as U+FFFD first.
    if (!base::ValidUTF8(*text)) *text = base::ToValidUTF8(*text);
    auto doc = base::ParseJson(*text);
    if (!doc || !doc->is_object()) return;
    for (auto it = doc->begin(); it != doc->end(); ++it) {
      const std::string& key = it.key();
      if (key.starts_with("@")) continue;
      std::string source;
      if (it->is_string()) {
        source = it->get<std::string>();
      } else if (!it->is_null()) {
        msgs.erase(key);  // a later non-string value leaves the key absent
        continue;
      }
      auto m = ParseMessage(source);
      if (!m) {
        msgs.erase(key);
        continue;
      }
      msgs[key] = std::make_shared<const i18n::Message>(std::move(*m));
    }
  });
}

Catalog::Catalog(std::string source, std::string ns, std::unique_ptr<const LangSet> set)
    : source_(std::move(source)), namespace_(std::move(ns)), set_(set.get()) {
  sets_.push_back(std::move(set));
}

Catalog::~Catalog() = default;

base::Result<std::shared_ptr<Catalog>> newCatalog(std::shared_ptr<const FileTree> tree, std::string_view source) {
  std::string src = Normalize(source);
  if (src.empty() || l10n::IsPseudoTag(src)) {
    return base::Failf("i18n: the source language {} is not a language", base::Quote(source));
  }
  Listing files = TRY(catalogFiles(tree));
  if (!files.contains(src)) {
    return base::Failf("i18n: the catalog has no {}.json, the messages of its source language", src);
  }
  auto set = std::make_unique<Catalog::LangSet>();
  set->langs.push_back(src);
  for (const auto& [tag, _] : files) {
    if (tag != src) set->langs.push_back(tag);
  }
  set->data = std::move(files);
  return std::make_shared<Catalog>(src, "", std::move(set));
}

base::Result<std::shared_ptr<Catalog>> NewCatalog(std::shared_ptr<const FileTree> tree, std::string_view source) {
  EnableCLDRDates();
  return newCatalog(std::move(tree), source);
}

base::Result<std::shared_ptr<Catalog>> newLibraryCatalog(std::shared_ptr<const FileTree> tree, std::string_view source,
                                                         std::string_view ns) {
  if (ns.empty() || ns.find_first_of(".@ ") != std::string_view::npos) {
    return base::Failf("i18n: {} is not a namespace", base::Quote(ns));
  }
  auto c = TRY(newCatalog(std::move(tree), source));
  c->namespace_ = std::string(ns);
  return c;
}

const LibraryCatalogConstructor& libraryCatalogHook() {
  // Filled when the package starts: on the first use of the slot, before any reader sees it.
  static const LibraryCatalogConstructor hook =
      [](std::shared_ptr<const FileTree> tree, std::string_view source, std::string_view ns) -> base::Result<AnyRef> {
    auto c = TRY(newLibraryCatalog(std::move(tree), source, ns));
    return AnyRef::Of(std::move(c));
  };
  return hook;
}

uint64_t registryVersion() { return registry().version.load(std::memory_order_acquire); }

std::vector<std::string> Catalog::Languages() const { return set_.load(std::memory_order_acquire)->langs; }

base::Status Catalog::Add(std::shared_ptr<const FileTree> tree) {
  Listing files = TRY(catalogFiles(tree));
  std::vector<std::string> added;
  {
    std::lock_guard lock(addMu_);
    const LangSet* cur = set_.load(std::memory_order_acquire);
    auto next = std::make_unique<LangSet>();
    next->data = cur->data;
    for (auto& [tag, msgs] : files) {
      if (cur->data.contains(tag)) return base::Failf("i18n: the catalog has {} already", tag);
      next->data[tag] = msgs;
      added.push_back(tag);
    }
    next->langs.push_back(source_);
    std::vector<std::string> others(cur->langs.begin() + 1, cur->langs.end());
    others.insert(others.end(), added.begin(), added.end());
    std::sort(others.begin(), others.end());
    next->langs.insert(next->langs.end(), others.begin(), others.end());
    set_.store(next.get(), std::memory_order_release);
    sets_.push_back(std::move(next));
  }
  bool registered = false;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    for (const auto& c : r.catalogs) registered = registered || c.get() == this;
    r.version.fetch_add(1, std::memory_order_acq_rel);
  }
  if (registered) {
    std::sort(added.begin(), added.end());
    declare(source_, added);
  }
  return base::Ok();
}

void Register(const std::shared_ptr<Catalog>& catalog) {
  if (!catalog->Namespace().empty()) {
    fatal("i18n: Register of the catalog of a library, namespace " + catalog->Namespace());
  }
  Registry& r = registry();
  {
    std::lock_guard lock(r.mu);
    for (const auto& c : r.catalogs) {
      if (c == catalog) return;
    }
    r.catalogs.push_back(catalog);
    r.version.fetch_add(1, std::memory_order_acq_rel);
  }
  std::vector<std::string> langs = catalog->Languages();
  declare(catalog->Source(), std::vector<std::string>(langs.begin() + 1, langs.end()));
}

std::vector<std::string> Languages() {
  Registry& r = registry();
  std::lock_guard lock(r.declaredMu);
  return r.declared;
}

void SetLocaleFunc(std::function<std::string()> f) {
  Registry& r = registry();
  std::lock_guard lock(r.localeMu);
  r.localeFunc = std::move(f);
}

std::function<std::string()> LocaleFunc() {
  Registry& r = registry();
  std::lock_guard lock(r.localeMu);
  return r.localeFunc;
}

std::vector<Catalog::LookupSource> Catalog::sources() {
  std::vector<LookupSource> out;
  if (!namespace_.empty()) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    for (const auto& c : r.catalogs) out.push_back(LookupSource{c.get(), namespace_ + "."});
  }
  out.push_back(LookupSource{this, ""});
  return out;
}

std::shared_ptr<const std::vector<std::string>> Catalog::candidateList(std::string_view locale) {
  uint64_t v = registryVersion();
  {
    std::lock_guard lock(candMu_);
    auto it = cands_.find(locale);
    if (it != cands_.end() && it->second.first == v) return it->second.second;
  }
  std::vector<LookupSource> srcs = sources();
  std::vector<std::string> out;
  std::string t = l10n::StripExtensions(Normalize(locale));
  if (!t.empty() && !l10n::IsPseudoTag(t)) {
    addChain(out, t);
    for (const LookupSource& s : srcs) {
      std::vector<std::string> langs = s.catalog->Languages();
      if (std::find(langs.begin(), langs.end(), t) != langs.end()) continue;
      std::string m = Match({t}, langs);
      if (!m.empty()) addChain(out, m);
    }
  }
  if (srcs.size() > 1) addChain(out, srcs.front().catalog->Source());
  addChain(out, source_);
  auto list = std::make_shared<const std::vector<std::string>>(std::move(out));
  {
    std::lock_guard lock(candMu_);
    if (cands_.size() > kMaxCandidateEntries) cands_.clear();
    cands_[std::string(locale)] = {v, list};
  }
  return list;
}

size_t Catalog::candidateCacheSize() {
  std::lock_guard lock(candMu_);
  return cands_.size();
}

size_t Catalog::textCacheSize() {
  std::shared_lock lock(textMu_);
  return texts_.size();
}

std::shared_ptr<const i18n::Message> Catalog::message(const std::string& tag, std::string_view key) const {
  const LangSet* set = set_.load(std::memory_order_acquire);
  auto it = set->data.find(tag);
  if (it == set->data.end()) return nullptr;
  it->second->load();
  auto m = it->second->msgs.find(key);
  return m == it->second->msgs.end() ? nullptr : m->second;
}

std::optional<Catalog::Found> Catalog::lookup(std::string_view locale, std::string_view key) {
  if (namespace_.empty()) {  // an application catalog is its own one source
    auto list = candidateList(locale);
    for (const std::string& tag : *list) {
      if (auto m = message(tag, key)) return Found{std::move(m), tag};
    }
    return std::nullopt;
  }
  std::vector<LookupSource> srcs = sources();
  auto list = candidateList(locale);
  std::string prefixed;
  for (const std::string& tag : *list) {
    for (const LookupSource& s : srcs) {
      prefixed.assign(s.prefix).append(key);
      if (auto m = s.catalog->message(tag, prefixed)) return Found{std::move(m), tag};
    }
  }
  return std::nullopt;
}

std::optional<Catalog::Found> Catalog::Message(std::string_view locale, std::string_view key) {
  return lookup(locale, key);
}

std::string Catalog::formatProper(std::string_view locale, std::string_view key, const Arguments& args) {
  auto found = lookup(locale, key);
  if (!found) return std::string(key);
  return found->message->format(locale.empty() ? std::string_view(found->tag) : locale, found->tag, args);
}

std::string Catalog::Format(std::string_view locale, std::string_view key, const Arguments& args) {
  if (!args.empty()) return formatProper(locale, key, args);
  uint64_t v = registryVersion();
  {
    std::shared_lock lock(textMu_);
    if (textsMade_ && textsVersion_ == v) {
      auto it = texts_.find(std::pair<std::string_view, std::string_view>(locale, key));
      if (it != texts_.end()) return it->second;
    }
  }
  std::string text = formatProper(locale, key, args);
  {
    std::unique_lock lock(textMu_);
    if (!textsMade_ || textsVersion_ != v || texts_.size() >= kMaxTexts) {
      texts_.clear();
      textsVersion_ = v;
      textsMade_ = true;
    }
    texts_[{std::string(locale), std::string(key)}] = text;
  }
  return text;
}

}  // namespace navo::i18n
