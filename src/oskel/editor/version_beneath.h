// A file's version read through handles (POSIX): its folder opened from an opened root one step at
// a time without following a link, the file opened in that folder, stat'ed, read and stat'ed
// again, and the check that the same version and folder are still there right before a rename.
// Local saves and local replaces write through this, so a folder swapped for a link between the
// path check and the write cannot lead either to a file outside the folder it was asked for.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file.h"
#include "base/beneath.h"

namespace oskel::editor {

struct VersionBeneath {
  std::string dirRel;  // the file's folder relative to the root, with "/" (empty for the root)
  std::string name;    // the file's name in that folder
  base::UniqueFd dir;  // that folder, opened beneath the root
  base::FileStat dirStat;
  base::FileStat before;  // the file before it was read
  base::FileStat read;    // the file after it was read: the version the bytes belong to
  std::string bytes;
};

// Reads rel (slash-separated, beneath the opened root) as one version. Refusals: a step that is a
// link ("<shown>: a folder or the file is a symbolic link; <verb> refused"), not a regular file,
// over the document size limit, and a file that changed while it was read (changedOnDisk).
base::Result<VersionBeneath> ReadVersionBeneath(int root, std::string_view rel, const std::string& shown,
                                                std::string_view verb, std::string_view changedOnDisk);

// Right before the rename: the name in the opened folder must still be the version read
// (changedOnDisk otherwise), and the folder's path from the root must still lead to the opened
// folder (moved otherwise).
base::Status CheckVersionBeneath(int root, const VersionBeneath& v, const std::string& shown,
                                 std::string_view verb, std::string_view changedOnDisk,
                                 std::string_view moved);

}  // namespace oskel::editor
