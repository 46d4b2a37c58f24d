// The platform half of the record writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/outcome.h"

namespace sourcecontrol::detail {

// Value: the file was created (it is ours, whatever followed); Err: the first failure of create,
// write, flush or close.
using CreateResult = base::Outcome<bool>;

// Creates path exclusively with the permission bits, writes data, flushes it to stable storage
// and closes it.
CreateResult CreateExclusiveSynced(const std::string& path, std::string_view data, uint32_t mode);

}  // namespace sourcecontrol::detail
