// The tar side of transfers, exposed for the package and its tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oskel::remote {

class Progress;

// The next piece of an archive stream, valid until the next call; an empty piece is the end of
// the stream.
using ReadChunk = std::function<base::Result<std::string_view>()>;
// Takes a piece of an archive stream; it blocks while the consumer is behind (back pressure).
using WriteChunk = std::function<base::Status(std::string_view)>;

// The total size of the regular files of a local tree (links not followed).
base::Result<int64_t> treeSize(const std::string& path);

// The folder that ends a whole upload archive: the host moves the sources into place only when
// it has extracted this entry, which comes after every source.
inline constexpr std::string_view kAllowanceEntry = "go";

// Writes the upload archive of the sources: for source i a folder "i/", then its tree named
// "i/<base name>/..." (depth-first, folder contents by name, links as links, other kinds left
// out and counted), with permission bits, whole-second times, no owners. POSIX pax format: a name
// or a link target that does not fit a classic header travels in an extended header. Once every
// source is in, `allow` decides whether the archive ends with the folder kAllowanceEntry and the
// end marker; when it refuses, writing ends with base::kCanceled. An archive that ends with an
// error stays cut: neither the allowance nor the end marker is written. Returns the number of
// entries left out.
base::Result<int64_t> writeTar(const std::vector<std::string>& sources, const WriteChunk& write,
                      const std::function<bool()>& allow);

// Extracts the archive of one host entry named `base` (its own entry and the entries below it)
// to the local path `target`, which must not exist yet, and returns the number of entries it left
// out. Every entry is made relative to the opened folder of the target, and no folder on its way
// may be a link, whatever the names compare as: an entry behind a link is left out. Also left
// out: names that are absolute, leave through "..", or belong to other entries; devices, pipes
// and sockets; hard links to anything but a file that came earlier in the archive (a hard link to
// one becomes a copy of it). Files are created exclusively, so a name that comes twice or an
// existing entry is an error and nothing is ever written over. Modes lose the process's umask
// (folders keep the owner's bits). Fails with "copy <base>: no such file or directory" when
// nothing was extracted. The caller removes what was extracted when it fails.
base::Result<int64_t> readTar(const ReadChunk& read, std::string_view base, const std::string& target);

}  // namespace oskel::remote
