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

// Makes `latest` name the record `checkpoint` (created in the same folder and flushed just before;
// `data` is its content) durably. On POSIX it is a symbolic link to the record's file name: a
// link's target is part of its entry, so one flush of the folder makes the record's name and the
// link durable, with no second copy of the record to write and flush. Elsewhere it is a copy of
// `data`, written atomically and flushed.
base::Status PointLatest(const std::string& latest, const std::string& checkpoint, std::string_view data);

}  // namespace sourcecontrol::detail
