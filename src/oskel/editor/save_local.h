// The local half of WriteSave, one per platform.
#pragma once

#include "base/error.h"
#include "base/file.h"
#include "oskel/editor/editor.h"

namespace oskel::editor::detail {

// One attempt of a local save (attempt counts from 0 for SaveHooks::renameFault).
base::Status SaveLocal(const SaveRequest& req, const SaveHooks& hooks, int attempt);

// What identifies a file's current version: another program's write changes at least one.
inline bool SameVersion(const base::FileStat& a, const base::FileStat& b) {
  return a.identity == b.identity && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

inline constexpr char kChangedOnDisk[] = "file changed on disk; save refused to preserve external changes";
inline constexpr char kLocationChanged[] =
    "file location changed; save refused to protect the original scope";

}  // namespace oskel::editor::detail
