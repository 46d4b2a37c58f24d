// The platform half of the record writer.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A record file written in two parts, the first known well before the second: Create makes the
// file exclusively and writes `part` at offset `at`, flushed to stable storage with the file's
// size; Finish writes its `part` at its `at` (the place left before the first part, or after it),
// flushes that data with any growth of the size and closes the file. The handle is closed when
// the object goes; the file is never removed here.
class PartedRecord {
 public:
  PartedRecord() = default;
  PartedRecord(const PartedRecord&) = delete;
  PartedRecord& operator=(const PartedRecord&) = delete;
  ~PartedRecord();
  // Value: the file was created (it is ours, whatever followed); Err: the first failure of create,
  // write or flush.
  CreateResult Create(const std::string& path, size_t at, std::string_view part, uint32_t mode);
  base::Status Finish(size_t at, std::string_view part);
  bool IsOpen() const { return handle_ != -1; }
  // Closes the handle without finishing (a file to be withdrawn).
  void Close();

 private:
  std::string path_;
  intptr_t handle_ = -1;
};

// A record file written tail first, for a record whose bulk is known before its first bytes: Create
// makes the file exclusively and writes the record's bytes from `headSize` on at their place;
// Finish writes the first `headSize` bytes over the place left for them (PartedRecord).
class TailFirstRecord {
 public:
  CreateResult Create(const std::string& path, size_t headSize, std::string_view tail, uint32_t mode) {
    headSize_ = headSize;
    return file_.Create(path, headSize, tail, mode);
  }
  // `head` must be headSize bytes long.
  base::Status Finish(std::string_view head);
  void Close() { file_.Close(); }

 private:
  PartedRecord file_;
  size_t headSize_ = 0;
};

// Makes `latest` name the record `checkpoint` (created in the same folder and flushed just before;
// `data` is its content) durably. On POSIX it is a symbolic link to the record's file name: a
// link's target is part of its entry, so one flush of the folder makes the record's name and the
// link durable, with no second copy of the record to write and flush. Elsewhere it is a copy of
// `data`, written atomically and flushed.
base::Status PointLatest(const std::string& latest, const std::string& checkpoint, std::string_view data);

}  // namespace sourcecontrol::detail
