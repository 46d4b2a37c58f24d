// The platform halves of the archive code (transfer_archive.cpp): reading local files into an
// upload archive, the names of entries as libarchive takes them on the platform, and the
// extraction of a download into a target folder. Exposed for the package only.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace oskel::remote::archive_local {

// A local regular file opened for reading without following a link: its size is the size of the
// file that was opened.
class SourceFile {
 public:
  static base::Result<SourceFile> Open(const std::string& path);
  SourceFile(SourceFile&& other) noexcept;
  SourceFile& operator=(SourceFile&&) = delete;
  ~SourceFile();

  int64_t Size() const { return size_; }
  // Up to n bytes; 0 at the end of the file.
  base::Result<size_t> Read(char* buf, size_t n);

 private:
  SourceFile(intptr_t handle, int64_t size, std::string path)
      : h_(handle), size_(size), path_(std::move(path)) {}
  intptr_t h_;
  int64_t size_;
  std::string path_;
};

// Entry names and link targets in UTF-8, however libarchive keeps them on the platform.
void setPath(archive_entry* e, const std::string& name);
void setSymlink(archive_entry* e, const std::string& target);
std::optional<std::string> path(archive_entry* e);
std::optional<std::string> hardlink(archive_entry* e);
std::optional<std::string> symlink(archive_entry* e);
// Reader options of the platform (the character set of the names).
void prepareReader(archive* a);
// The error of an archive that held nothing for `base` ("copy <base>: no such file or directory").
base::Error nothingFor(std::string_view base);

// How the target fared with one entry.
enum class Placed { kMade, kLeftOut };

// The target folder of an extraction: every entry is made relative to the opened folder that
// holds the target, and no folder on an entry's way may be a link. Rels are "<top>" or
// "<top>/<rest>", "/"-separated, with no empty, "." or ".." element.
class Target {
 public:
  // Opens the folder that holds `target` (which must not exist yet).
  static base::Result<std::unique_ptr<Target>> Open(const std::string& target);
  virtual ~Target() = default;

  // A regular file, created exclusively; its data are the entry's data blocks. `failed` is the
  // error of a block that cannot be read.
  virtual base::Result<Placed> File(archive* a, archive_entry* e, const std::string& rel,
                                    const std::function<base::Status()>& failed) = 0;
  // A copy of the earlier extracted file `source_rel`, with its mode and time.
  virtual base::Result<Placed> HardLink(const std::string& rel, const std::string& source_rel) = 0;
  virtual base::Result<Placed> Symlink(const std::string& rel, const std::string& link, int64_t mtime) = 0;
  // A folder (an existing real folder is taken); its time is set by Finish.
  virtual base::Result<Placed> Folder(const std::string& rel, uint32_t perm, int64_t mtime) = 0;
  // Sets the folders' times, deepest first, once their contents are in.
  virtual void Finish() = 0;
};

}  // namespace oskel::remote::archive_local
