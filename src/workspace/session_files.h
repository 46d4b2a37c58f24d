// Whole-file steps of the session store on a local path or a remote location: look at an entry
// without following links, read it within a limit, check that it still holds a captured state,
// write it with exact permission bits, remove it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/file.h"
#include "workspace/store.h"

namespace workspace {

struct EntryInfo {
  bool exists = false;
  bool regular = false;
  int64_t size = 0;
  uint32_t mode = 0;            // permission bits
  base::FileIdentity identity;  // local entries only
};

// Looks at the entry without following links; a missing entry is no error (exists false).
base::Result<EntryInfo> lookEntry(const std::string& path);

// Whether the entry holds exactly `want` (a regular file with its bytes and permission bits), or
// is missing when `want` is null. Local files are read without following a link.
base::Result<bool> holds(const std::string& path, const File* want);

// Creates the file's folder with its parents, replaces the file by a new one holding `data`
// (never writing through a link in its place) and gives it exactly `mode`. A local file is written
// through the temporary sibling base::OperationTempPattern(path, op) when `op` (the id of the
// operation's record) is given, so that one a crash leaves is known as the operation's own;
// `beforeRename` runs once it is complete, before it takes the file's name.
base::Status writeEntry(const std::string& path, std::string_view data, uint32_t mode,
                        std::string_view op = {}, const std::function<void()>& beforeRename = {});

// Removes the file; one that is already missing is fine.
base::Status removeEntry(const std::string& path);

}  // namespace workspace
