// The framework's own catalog: a library catalog of namespace "navo", source language "en", made
// from the embedded folder "messages" on first use and kept for the life of the process. It is
// never registered; an application rewords its texts with "navo." keys in its own catalogs.
#pragma once

#include <memory>

#include "navo/i18n/catalog.h"

namespace navo::l10n {

// The catalog; the first call makes it through the library-catalog hook and stops the program if
// that fails.
const std::shared_ptr<i18n::Catalog>& FrameworkCatalog();

}  // namespace navo::l10n
