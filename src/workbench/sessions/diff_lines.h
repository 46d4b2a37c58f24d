// The lines of a session's plain diff and their stable row keys, made cheap for very large diffs:
// - Lines are found in the diff text the view already holds, not copied out of it. Indexing is one
//   pass over the text, sixty-four bytes a step, which counts the lines, notes the header lines and
//   keeps where every 32nd line starts (8 bytes per 32 lines): a line is found from the mark before
//   it, a few hundred bytes on, so a million-line diff needs no million-entry table before its
//   first frame, which shows a screenful of lines.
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

  size_t size() const { return lines_; }
  bool empty() const { return lines_ == 0; }
  // Line i, without its line feed.
  std::string_view operator[](size_t i) const;
  // The stable key of line i (see the file comment).
  std::string key(size_t i) const;
  // The bytes these lines and the keys' counts made so far hold (capacities, not sizes).
  size_t memoryBytes() const;

 private:
  static constexpr size_t kMarkEvery = 32;
  // The header groups: sections (the rows before the first header, then each header's rows) that
  // share a header text count their repeats together.
  void makeGroups() const;
  const std::vector<uint32_t>& counts(size_t group) const;
  // Where line i starts, and the line that starts at offset `at`.
  size_t start(size_t i) const;
  std::string_view lineAt(size_t at) const;
  // The header line of section s (s > 0).
  std::string_view header(size_t s) const { return lineAt(headerAt_[s - 1]); }

  const char* data_ = nullptr;  // the text indexed, and its size
  size_t bytes_ = 0;
  size_t lines_ = 0;                            // how many lines the text has
  std::vector<size_t> marks_;                   // where lines 0, kMarkEvery, 2 * kMarkEvery, ... start
  std::vector<size_t> headers_;                 // rows that are header lines, ascending
  std::vector<size_t> headerAt_;                // where each of those starts in the text
  mutable bool grouped_ = false;                // the fields below are made on the first key asked for
  mutable std::vector<uint32_t> sectionGroup_;  // the group of each section
  mutable std::vector<size_t> sectionOffset_;   // rows of the group's earlier sections
  mutable std::vector<std::vector<uint32_t>> sections_;  // the sections of each group, in order
  mutable std::vector<std::vector<uint32_t>> counts_;    // per group, once asked for: each row's count
};

}  // namespace pelko
