// Message catalogs: the translated messages of one program or library, one JSON file per language
// in a read-only file tree, parsed lazily per language, looked up along a fallback chain of
// languages, with a candidate-language cache and a cache of argument-free texts.
//
// Catalog files: only top-level names matching "*.json" count, each named after its canonical
// BCP 47 tag ("en.json", "zh-Hant.json"); the content is one JSON object of message keys to
// message sources. Members whose name begins with "@" are metadata; a value that is not a string
// is ignored, null is the empty message, a message that does not parse is ignored, invalid UTF-8
// reads as U+FFFD, and a file that cannot be read or decoded leaves its language without messages.
//
// An application catalog is made with NewCatalog and announced process-wide with Register. A
// library catalog carries a namespace and is made only through the library-catalog hook; for
// each candidate language it asks every registered application catalog for "<namespace>.<key>"
// before its own files, so applications can translate a library's texts.
//
// Every operation may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "base/error.h"
#include "navo/i18n/file_tree.h"
#include "navo/i18n/message.h"

namespace navo::i18n {

class Catalog {
 public:
  struct Found {
    std::shared_ptr<const i18n::Message> message;
    std::string tag;  // the language the message was found in
  };

  // Normalised tag of the source language.
  const std::string& Source() const { return source_; }
  // Empty for an application catalog.
  const std::string& Namespace() const { return namespace_; }
  // The languages: the source first, then the others in ascending byte order.
  std::vector<std::string> Languages() const;
  // Adds the languages of a further tree; fails without change when a language is there already.
  base::Status Add(std::shared_ptr<const FileTree> tree);
  // The message for the key in the best language for the locale, formatted; the key itself when
  // no candidate language has it. Argument-free texts are cached per (locale, key).
  std::string Format(std::string_view locale, std::string_view key, const Arguments& args = {});
  // The parsed message and the language it was found in; nullopt when no candidate has it.
  std::optional<Found> Message(std::string_view locale, std::string_view key);

  // ---- internal ----
  struct LangMsgs;
  struct LangSet;
  struct Private;
  Catalog(std::string source, std::string ns, std::unique_ptr<const LangSet> set);
  ~Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;
  // The candidate languages for a locale, in fallback order (cached per locale string).
  std::vector<std::string> candidates(std::string_view locale) { return *candidateList(locale); }
  std::shared_ptr<const std::vector<std::string>> candidateList(std::string_view locale);
  // Sizes of the two caches, for tests of their bounds.
  size_t candidateCacheSize();
  size_t textCacheSize();

 private:
  struct LookupSource;
  std::vector<LookupSource> sources();
  std::shared_ptr<const i18n::Message> message(const std::string& tag, std::string_view key) const;
  std::optional<Found> lookup(std::string_view locale, std::string_view key);
  std::string formatProper(std::string_view locale, std::string_view key, const Arguments& args);

  const std::string source_;
  std::string namespace_;
  // The current language set, read without locks. A published set is never changed or freed:
  // readers may still hold an older one, and languages are added rarely, so every set stays in
  // sets_ for the catalog's life.
  std::atomic<const LangSet*> set_;
  std::mutex addMu_;  // serialises Add; guards sets_
  std::vector<std::unique_ptr<const LangSet>> sets_;
  std::mutex candMu_;  // guards cands_
  std::map<std::string, std::pair<uint64_t, std::shared_ptr<const std::vector<std::string>>>, std::less<>> cands_;
  std::shared_mutex textMu_;  // guards texts_ and textsVersion_
  // Compares (locale, key) pairs of strings and string views alike, so lookups need no copies.
  struct TextKeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      int c = std::string_view(a.first).compare(std::string_view(b.first));
      return c != 0 ? c < 0 : std::string_view(a.second) < std::string_view(b.second);
    }
  };
  std::map<std::pair<std::string, std::string>, std::string, TextKeyLess> texts_;
  uint64_t textsVersion_ = 0;
  bool textsMade_ = false;

  friend base::Result<std::shared_ptr<Catalog>> newCatalog(std::shared_ptr<const FileTree>, std::string_view);
  friend base::Result<std::shared_ptr<Catalog>> newLibraryCatalog(std::shared_ptr<const FileTree>,
                                                                   std::string_view, std::string_view);
};

// An application catalog over a tree and its source language, whose file must exist. It first
// switches date and time arguments to CLDR formatting for the process.
base::Result<std::shared_ptr<Catalog>> NewCatalog(std::shared_ptr<const FileTree> tree, std::string_view source);

// Registers an application catalog process-wide (once; a repeat changes nothing). Registering a
// library catalog is a misuse that stops the program.
void Register(const std::shared_ptr<Catalog>& catalog);

// The languages of all registered application catalogs, in declaration order, without repeats.
std::vector<std::string> Languages();

// The function that reports the application's current locale; an empty function clears it. No
// formatting call consults it: each names its locale.
void SetLocaleFunc(std::function<std::string()> f);
std::function<std::string()> LocaleFunc();

// ---- the library-catalog hook ----
// An untyped reference to a shared object that remembers the object's type.
struct AnyRef {
  std::shared_ptr<void> ptr;
  const std::type_info* type = nullptr;

  template <class T>
  static AnyRef Of(std::shared_ptr<T> p) {
    return AnyRef{std::move(p), &typeid(T)};
  }
  // The object when it is a T, else null.
  template <class T>
  std::shared_ptr<T> As() const {
    return type && *type == typeid(T) ? std::static_pointer_cast<T>(ptr) : nullptr;
  }
};

// The constructor of library catalogs: given a tree, a source language and a namespace, the
// catalog (a Catalog behind the untyped reference) or an error. The slot is filled when this
// package starts, which happens on the first call of this function, so every reader finds it
// filled.
using LibraryCatalogConstructor =
    std::function<base::Result<AnyRef>(std::shared_ptr<const FileTree>, std::string_view, std::string_view)>;
const LibraryCatalogConstructor& libraryCatalogHook();

// The process-wide registry version: raised by every successful Add and every first Register.
uint64_t registryVersion();

}  // namespace navo::i18n
