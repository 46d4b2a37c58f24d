// Making the framework catalog on first use.
#include "navo/internal/l10n/messages/framework.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "navo/internal/l10n/messages/messages.h"

namespace navo::l10n {

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

std::shared_ptr<i18n::Catalog> makeFrameworkCatalog() {
  auto tree = i18n::MemoryTree({{"en.json", std::string(kEmbeddedEnJson)}});
  // Reading the hook starts the i18n package first, so the slot is always filled here.
  auto made = i18n::libraryCatalogHook()(tree, "en", "navo");
  if (!made) fatal(made.error().Message());
  std::shared_ptr<i18n::Catalog> catalog = made->As<i18n::Catalog>();
  if (!catalog) fatal("l10n: the library-catalog constructor did not return a catalog");
  return catalog;
}

}  // namespace

const std::shared_ptr<i18n::Catalog>& FrameworkCatalog() {
  static const std::shared_ptr<i18n::Catalog> catalog = makeFrameworkCatalog();
  return catalog;
}

}  // namespace navo::l10n
