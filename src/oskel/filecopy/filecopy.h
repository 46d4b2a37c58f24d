// Copies files and folders into a destination folder wherever each of them lives: on this
// computer or on an ssh host, the destination too. Per source it takes the cheapest way (a local
// copy, a copy on the host, an upload, a download, or a download followed by an upload for a
// source on another host). Nothing is ever overwritten: an occupied name gets a free " copy"
// name. A folder is never pasted into itself, also not through an alias. A copy that fails or is
// cancelled leaves no partly written entry under a real name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/transfer.h"

namespace oskel::filecopy {

// Copies the sources (local paths or remote locations) into the destination folder (a local path
// or a remote location) and returns the created locations in source order. When it fails, the
// result names what was completed before the failure. Entries of the sources' trees that a
// transfer could not carry (remote::Uploaded, remote::Downloaded) are counted in the result's
// `skipped`. Remote transfers report bytes to `progress` and end with base::kCanceled when it is
// cancelled; local copies report nothing.
remote::Created Into(const std::vector<std::string>& sources, const std::string& destination,
                     remote::Progress* progress);

// The first path in `folder` at which nothing exists: the name itself, then the name with
// " copy", " copy 2", " copy 3", ... before a file's extension.
std::string freeName(const std::string& folder, std::string_view name, bool dir);

// Copies one local entry to `target`, which must not exist: links as links, folders with their
// contents, regular files byte for byte with their permission bits. When it fails, everything the
// copy created is removed again.
base::Status copyEntry(const std::string& source, const std::string& target);

// Platform half: a file created exclusively and filled from the source (removed again when
// filling it fails).
base::Status copyFile(const std::string& source, const std::string& target, uint32_t perm);

}  // namespace oskel::filecopy
