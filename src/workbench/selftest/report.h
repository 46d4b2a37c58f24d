// The self test's verdict file: a JSON object written with its keys in byte order at every level,
// two blanks of indent, no final line end, "<", ">" and "&" escaped for HTML, invalid UTF-8 as
// U+FFFD, and a list never set (JSON null) kept apart from an empty one ([]).
#pragma once

#include <string>

#include "base/error.h"
#include "base/json.h"

namespace pelko {

// The encoded text of `report` (any JSON value; objects are sorted recursively).
std::string encodeSmokeReport(const base::Json& report);

// Writes the encoded report to `path` through a temporary sibling (a reader never sees half of
// it), with permission bits 0644 whatever the file had before.
base::Status writeSmokeReport(const std::string& path, const base::Json& report);

}  // namespace pelko
