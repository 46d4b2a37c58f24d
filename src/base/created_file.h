// A file this process created exclusively and keeps open.
//
// Lock files such as git's "index.lock" follow one protocol on every platform: created only where
// nothing is (the convention git and other tools honour), written through the handle the creation
// returned, and renamed or removed only while the path still names the very file created here (its
// identity, as base::Lstat reports it). This type is that handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/file.h"

namespace base {

class CreatedFile {
 public:
  // Creates `path` as a new file open for reading and writing. Anything already at the path, a
  // symbolic link included (never followed), fails with the creation's own error ("open <path>:
  // file exists"). `mode` is the permission bits (the umask applies); on Windows they do not
  // apply (the folder's access list governs the file).
  static Result<CreatedFile> CreateNew(const std::string& path, uint32_t mode);

  CreatedFile() = default;
  CreatedFile(CreatedFile&& other) noexcept
      : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kClosed)), id_(other.id_) {}
  CreatedFile& operator=(CreatedFile&& other) noexcept {
    if (this != &other) {
      Reset();
      path_ = std::move(other.path_);
      handle_ = std::exchange(other.handle_, kClosed);
      id_ = other.id_;
    }
    return *this;
  }
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;
  // Closes the handle (errors ignored); never removes the file.
  ~CreatedFile() { Reset(); }

  const std::string& Path() const { return path_; }
  // The created file's identity, taken from the open handle right after the creation.
  const FileIdentity& Identity() const { return id_; }
  bool IsOpen() const { return handle_ != kClosed; }
  // Whether `path` names, without following a link, a regular file with this file's identity:
  // false once another program removed or replaced it.
  bool StillAt(const std::string& path) const;

  // Makes the file hold exactly `data`: truncated, then written from its start.
  Status Rewrite(std::string_view data);
  // Sets the permission bits (nothing on Windows, see CreateNew).
  Status SetMode(uint32_t mode);
  // Flushes the written bytes to the disk.
  Status Sync();
  // Closes the handle and reports the close's own error.
  Status Close();
  // Closes the handle, errors ignored.
  void Reset();

 private:
  static constexpr intptr_t kClosed = -1;
  CreatedFile(std::string path, intptr_t handle, FileIdentity id)
      : path_(std::move(path)), handle_(handle), id_(id) {}

  std::string path_;
  intptr_t handle_ = kClosed;
  FileIdentity id_;
};

}  // namespace base
