// git's "index.lock" held by a local hunk action: created exclusively (the convention git and
// other tools honour), filled with the new index only at the end, and removed on the way out
// only while it is still the very file this action created.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/created_file.h"
#include "base/error.h"

namespace workspace {

class IndexLock {
 public:
  // Creates `path` as a new file, write-only, with the given permission bits. The error is the
  // creation's own ("open <path>: file exists" while another program holds the lock).
  static base::Result<std::unique_ptr<IndexLock>> Create(const std::string& path, uint32_t mode);
  // Closes the file; unless it was published, removes it if it is still the file created here.
  ~IndexLock();
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

  // Writes the whole new index into the open lock file, flushes it to disk and closes it.
  base::Status Fill(std::string_view data);
  // Whether the lock path is still a regular file with the identity of the file created here.
  bool Ours() const;
  // Renames the lock over `index`; afterwards the lock counts as published.
  base::Status Publish(const std::string& index);

 private:
  explicit IndexLock(base::CreatedFile file) : file_(std::move(file)) {}

  base::CreatedFile file_;
  bool published_ = false;
};

}  // namespace workspace
