// The lines of a session's plain diff and their stable row keys, made cheap for very large diffs:
// - Lines are offsets into the diff text the view already holds, not copies of it: 8 bytes a line
//   instead of a string object (32 bytes) plus the line's bytes again.
// - Row keys are made when the list asks for one (the visible rows and those near its anchor),
//   never for every line up front. A key needs how often its line occurred under its header
//   before it; those counts are made for one header group at a time, the first time a key of that
//   group is asked for, and kept (4 bytes a line of that group) until the text changes.
// Keys are exactly those of diffKeys: header line (or "summary" before the first header), NUL, the
// line, NUL, the occurrence number of that header text and line so far (1, 2, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// How many line feeds `text` holds (std::count's answer, sixteen bytes at a time).
size_t countLineFeeds(std::string_view text);

class DiffLines {
 public:
  // Indexes `text`, which the caller keeps alive and unchanged while these lines are used (the view
  // holds both; every writer of the view's diff assigns again).
  void assign(const std::string& text);
  // Indexes `text` again when it is not the buffer indexed last (another address or size): the
  // check a frame makes before drawing.
  void sync(const std::string& text);
  void clear();

  size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  // Line i, without its line feed.
  std::string_view operator[](size_t i) const;
  // The stable key of line i (see the file comment).
  std::string key(size_t i) const;
  // The bytes these lines and the keys' counts made so far hold (capacities, not sizes).
  size_t memoryBytes() const;

 private:
  // The header groups: sections (the rows before the first header, then each header's rows) that
  // share a header text count their repeats together.
  void makeGroups() const;
  const std::vector<uint32_t>& counts(size_t group) const;

  const char* data_ = nullptr;  // the text indexed, and its size
  size_t bytes_ = 0;
  std::vector<size_t> starts_;                  // where each line starts in the text
  std::vector<size_t> headers_;                 // rows that are header lines, ascending
  mutable bool grouped_ = false;                // the fields below are made on the first key asked for
  mutable std::vector<uint32_t> sectionGroup_;  // the group of each section
  mutable std::vector<size_t> sectionOffset_;   // rows of the group's earlier sections
  mutable std::vector<std::vector<uint32_t>> sections_;  // the sections of each group, in order
  mutable std::vector<std::vector<uint32_t>> counts_;    // per group, once asked for: each row's count
};

}  // namespace pelko
