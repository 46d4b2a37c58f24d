// The review model: files to review turned into what a diff view draws. For every file its old
// and new lines and their line diff, and two lists of display rows, side by side (Split) and
// unified, with layer and file headings, notes, hunk headers, changed and unchanged lines, and
// folds that hide long runs of unchanged lines; the lists keep only where each heading, fold and
// run of lines starts, and make a row when it is read. A fold is opened by putting its key into
// the open set and building again. Building is pure: it reads only its arguments.
#pragma once

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <iosfwd>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/index_iterator.h"

#include "oskel/linediff/linediff.h"

namespace oskel::review {

// A text whose copies share one immutable buffer: a delivery, the view's layers and inputs, and
// the files of the models built from them hold the same bytes once. Changing a copy gives that
// copy a buffer of its own; the others keep theirs.
class Text {
 public:
  Text() = default;
  Text(std::string s);  // NOLINT(google-explicit-constructor): a text stands in for a string
  Text(const char* s) : Text(std::string(s)) {}  // NOLINT(google-explicit-constructor)
  // A text that shares `bytes` with whoever else holds them.
  explicit Text(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {
    if (bytes_ && bytes_->empty()) bytes_.reset();
  }
  Text& operator=(std::string s);
  Text& operator=(const char* s) { return *this = std::string(s); }
  Text& operator+=(std::string_view s);

  const std::string& str() const;
  operator const std::string&() const { return str(); }  // NOLINT(google-explicit-constructor)
  operator std::string_view() const { return str(); }    // NOLINT(google-explicit-constructor)

  size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }
  const char* data() const { return str().data(); }
  const char* c_str() const { return str().c_str(); }
  char back() const { return str().back(); }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }
  size_t find(std::string_view s, size_t pos = 0) const { return str().find(s, pos); }
  size_t find(char c, size_t pos = 0) const { return str().find(c, pos); }
  void clear() { bytes_.reset(); }

  friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_ || a.str() == b.str(); }
  friend bool operator==(const Text& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const Text& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const Text& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const Text& t);

 private:
  std::shared_ptr<const std::string> bytes_;  // null for the empty text
};

// The lines of one side of a file: the side's text split at line feeds (a final line feed ends
// the last line, it does not start another), each line a view of the shared text. What is kept
// per line is its start offset instead of a copy, in as few bytes as the text's size needs: two
// below 64 KiB (most source files), four below 4 GiB, else eight.
class Lines {
 public:
  class iterator : public base::IndexIterator<iterator, std::string_view> {
   public:
    iterator() = default;
    iterator(const Lines* lines, size_t i) : IndexIterator(i), lines_(lines) {}
    std::string_view at(size_t i) const { return (*lines_)[i]; }

   private:
    const Lines* lines_ = nullptr;
  };

  Lines() = default;
  // No lines when the side does not exist or its text is empty.
  Lines(const Text& text, bool exists);

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](size_t i) const {
    const size_t from = start(i);
    return std::string_view(text_.data() + from, start(i + 1) - 1 - from);
  }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, count_}; }
  // The lines as views, for what takes a list of them.
  std::vector<std::string_view> views() const { return {begin(), end()}; }
  // The heap this index holds beside the shared text.
  size_t memoryBytes() const { return starts_.capacity(); }

  friend bool operator==(const Lines& a, const Lines& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const Lines& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // Line i spans [start(i), start(i + 1) - 1): the next start less its line feed. The end
  // offset stored last is one past the text when the text has no final line feed.
  size_t start(size_t i) const {
    const unsigned char* at = starts_.data() + i * width_;
    if (width_ == 2) return load<uint16_t>(at);
    if (width_ == 4) return load<uint32_t>(at);
    return static_cast<size_t>(load<uint64_t>(at));
  }
  template <class T>
  static T load(const unsigned char* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
  }

  Text text_;
  uint64_t count_ : 60 = 0;
  uint64_t width_ : 4 = 2;             // bytes an offset takes in starts_: 2, 4 or 8
  std::vector<unsigned char> starts_;  // count_ + 1 offsets of width_ bytes each
};

// One file to review.
struct Input {
  std::string Path;  // as the producer names it; shown, and part of cache and fold keys
  Text Old;          // old text
  Text New;          // new text
  std::string Note;  // when set, the file is shown as this note instead of its lines
  bool OldExists = false;
  bool NewExists = false;
  std::string Layer;  // "Session", "Staged", "Unstaged", or empty without layers

  bool operator==(const Input&) const = default;
};

// A hunk of a reviewed file in 16 bytes: its line numbers and counts fit 32 bits, as those of
// the rows do. It reads as the line diff's hunk where one is wanted.
struct Hunk {
  int32_t A = 0;
  int32_t ALen = 0;
  int32_t B = 0;
  int32_t BLen = 0;

  Hunk() = default;
  Hunk(int64_t a, int64_t a_len, int64_t b, int64_t b_len)
      : A(static_cast<int32_t>(a)),
        ALen(static_cast<int32_t>(a_len)),
        B(static_cast<int32_t>(b)),
        BLen(static_cast<int32_t>(b_len)) {}
  explicit Hunk(const linediff::Hunk& h) : Hunk(h.A, h.ALen, h.B, h.BLen) {}
  operator linediff::Hunk() const { return {A, ALen, B, BLen}; }  // NOLINT(google-explicit-constructor)
  bool operator==(const Hunk&) const = default;
};

// A list of inputs whose copies share one immutable vector: a view's layers, the layer it shows
// and the builds it starts hold the records once. Editing a copy gives that copy a vector of its
// own; the others keep theirs.
class InputList {
 public:
  using value_type = Input;
  using const_iterator = std::vector<Input>::const_iterator;

  InputList() = default;
  InputList(std::vector<Input> v)  // NOLINT(google-explicit-constructor): a list stands in for a vector
      : list_(v.empty() ? nullptr : std::make_shared<std::vector<Input>>(std::move(v))) {}
  InputList& operator=(std::vector<Input> v) { return *this = InputList(std::move(v)); }

  const std::vector<Input>& get() const { return list_ ? *list_ : empty_(); }
  operator const std::vector<Input>&() const { return get(); }  // NOLINT(google-explicit-constructor)

  size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  const_iterator begin() const { return get().begin(); }
  const_iterator end() const { return get().end(); }
  const Input& operator[](size_t i) const { return get()[i]; }
  const Input& front() const { return get().front(); }
  const Input& back() const { return get().back(); }
  void clear() { list_.reset(); }
  // The list to change: copied first when another list shares it.
  std::vector<Input>& edit();
  Input& front() { return edit().front(); }
  // Whether both lists hold the same vector (not only equal records).
  bool shares(const InputList& other) const { return list_ == other.list_; }

  friend bool operator==(const InputList& a, const InputList& b) { return a.shares(b) || a.get() == b.get(); }

 private:
  static const std::vector<Input>& empty_();
  // Null for the empty list; changed only through edit(), by a list that holds it alone.
  std::shared_ptr<std::vector<Input>> list_;
};

// One reviewed file.
struct File : Input {
  Lines OldLines;
  Lines NewLines;
  std::vector<Hunk> Hunks;
  // Both sides exist and exactly one text ends with a line feed.
  bool TrailingNewlineChanged = false;
  // Where each hunk's first row lies in the file's unified and then in its split line sequence
  // (every line of the file as rows, unfolded), one list: what a row is made from on demand.
  std::vector<uint32_t> HunkStarts;
  std::span<const uint32_t> Starts(bool split) const {
    const size_t n = HunkStarts.size() / 2;
    return std::span<const uint32_t>(HunkStarts).subspan(split ? n : 0, n);
  }
};

// What a display row is: a layer heading ("section"), a file heading ("file"), a note, a hunk
// header, a fold ("gap") or a line. One byte; it compares with and prints as its name.
class RowKind {
 public:
  RowKind() = default;
  RowKind(std::string_view name);  // NOLINT(google-explicit-constructor): kinds are named
  RowKind(const char* name) : RowKind(std::string_view(name)) {}  // NOLINT(google-explicit-constructor)

  std::string_view name() const;
  const char* c_str() const { return name().data(); }
  operator std::string_view() const { return name(); }  // NOLINT(google-explicit-constructor)

  friend bool operator==(RowKind a, RowKind b) { return a.k_ == b.k_; }
  friend bool operator==(RowKind a, std::string_view b) { return a.name() == b; }
  friend bool operator==(RowKind a, const char* b) { return a.name() == b; }
  friend bool operator==(RowKind a, const std::string& b) { return a.name() == b; }
  friend std::ostream& operator<<(std::ostream& out, RowKind k);

 private:
  uint8_t k_ = 0;  // index in the table of names; 0 is the empty kind
};

// One display row, 48 bytes. Its label views text the model keeps: the file's path, note or
// hunk labels, or the model's section labels; a row copied out of a model is valid while the
// model lives.
struct Row {
  int32_t File = 0;        // index of the row's file in Model::Files
  int32_t Old = -1;        // 0-based old line, or -1
  int32_t New = -1;        // 0-based new line, or -1
  int32_t Gap = 0;         // fold number of a gap row, and of the open fold a line lies in
  int32_t N = 0;           // lines a gap row hides
  int32_t Hunk = 0;        // line rows: index in File::Hunks, or -1 for unchanged lines
  int32_t Peer = 0;        // unified changed lines: the paired line on the other side, or -1
  RowKind Kind;            // "section", "file", "note", "hunk", "gap", "line"
  bool Changed = false;    // line rows that belong to a hunk
  std::string_view Label;  // heading, note and hunk rows

  bool operator==(const Row&) const = default;
};
// Rows are made each time one is read: keep the record small.
static_assert(sizeof(Row) <= 48);

// Maps fold keys to "open".
using OpenSet = std::map<std::string, bool>;

// The display rows of one layout, each made when it is asked for. What is kept is a list of
// pieces, one per heading, hunk header, fold and run of lines (a stretch of a file's line
// sequence, which the file's hunks map to rows), each with the index of its first row, and the
// labels of its hunk rows; a row is made from its piece and its place in it. The pieces
// themselves are made the first time the list is read (from any thread), so that a model holds
// only the layouts that were shown or asked for. A list reads the files and labels of the model
// that made it: it is valid while that model (or a copy of it) lives.
class Rows {
 public:
  // Walks the rows in order; reading one costs no search while the walk stays in a piece.
  class iterator : public base::IndexIterator<iterator, Row> {
   public:
    iterator() = default;
    iterator(const Rows* rows, size_t i) : IndexIterator(i), rows_(rows) {}
    Row at(size_t i) const { return rows_->at(i, piece_); }

   private:
    const Rows* rows_ = nullptr;
    mutable size_t piece_ = 0;  // the piece the last row read came from
  };
  using const_iterator = iterator;
  using value_type = Row;
  using size_type = size_t;

  // Where the last row read through it lies: rows read near the last one (a list building the
  // rows in view, one after another) take it without a search. Any cursor is valid with any list,
  // only then slower.
  struct Cursor {
    size_t piece = SIZE_MAX;
  };
  Row at(size_t i, Cursor& c) const { return at(i, c.piece); }

  size_t size() const { return body().count; }
  bool empty() const { return size() == 0; }
  Row operator[](size_t i) const {
    size_t piece = SIZE_MAX;
    return at(i, piece);
  }
  Row front() const { return (*this)[0]; }
  Row back() const { return (*this)[size() - 1]; }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }
  // Every row made, in order.
  std::vector<Row> list() const { return {begin(), end()}; }
  // Whether the pieces were made (the list was read).
  bool made() const { return layouts_ && layouts_->made[split_].load(std::memory_order_acquire); }
  // The heap the list holds: its pieces and labels once made; the unified list also counts what
  // both layouts of its model share (the file list, the section labels' views, the open set).
  size_t memoryBytes() const;
  // The bytes of hunk labels this list keeps itself (those it shares with the other layout are
  // the other's).
  size_t labelBytes() const { return made() ? layouts_->bodies[split_].labels.size() : 0; }

  friend bool operator==(const Rows& a, const Rows& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const Rows& a, const std::vector<Row>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  friend class RowsBuilder;
  // What a piece's first row is; kNone when the piece is only a stretch of lines.
  enum Lead : uint8_t { kNone, kSection, kFile, kNote, kHunk, kGap };
  // 24 bytes: a folded review has a few of them a hunk, in each layout.
  struct Piece {
    uint32_t row = 0;   // the index of the piece's first row
    int32_t file = 0;   // Row::File of every row of the piece
    uint32_t from = 0;  // the stretch of the file's line sequence shown after the lead row; for
    uint32_t to = 0;    // a fold, the stretch it hides (its row is the only one)
    // A fold's number, and the fold number (Row::Gap) of a plain stretch's lines; for a hunk,
    // section or note lead, which label it shows (the hunk label's offset), its lines having none.
    int32_t gap = -1;
    uint16_t size = 0;  // hunk: the label's length
    Lead lead = kNone;
    bool shared = false;  // hunk: the label lies in the other layout's labels
    uint32_t label() const { return static_cast<uint32_t>(gap); }
    void setLabel(uint32_t at) { gap = static_cast<int32_t>(at); }
    uint32_t rows() const { return lead == kGap ? 1 : (lead != kNone ? 1 : 0) + (to - from); }
  };
  static_assert(sizeof(Piece) == 24);
  // Row i, starting the search for its piece at `piece` (SIZE_MAX: search), which is left on
  // the piece found.
  Row at(size_t i, size_t& piece) const;
  Row line(const Piece& p, uint32_t at) const;

  // One layout's list once made.
  struct Body {
    std::vector<Piece> pieces;
    std::string labels;  // the labels of its hunk rows not shared with the other layout
    size_t count = 0;
  };
  // Both layouts of one model: what they are made from, and each once made ([0] unified,
  // [1] split). The copies of a model's lists share it.
  struct Layouts {
    std::vector<const File*> files;          // by Row::File
    std::vector<std::string_view> sections;  // section labels, viewing the model's
    bool full = false;
    OpenSet open;  // the open folds the model was built with
    std::once_flag once[2];
    std::atomic<bool> made[2] = {false, false};
    Body bodies[2];
  };
  // The list, made on the first call.
  const Body& body() const {
    if (!layouts_) return kNoBody;
    if (!layouts_->made[split_].load(std::memory_order_acquire)) make();
    return layouts_->bodies[split_];
  }
  void make() const;
  static const Body kNoBody;

  std::shared_ptr<Layouts> layouts_;
  bool split_ = false;
};

struct Model {
  // Files are immutable once built and shared between the one-file models of a cache and the
  // models combined from them, so that a cached build does not copy every file's text.
  std::vector<std::shared_ptr<const File>> Files;
  Rows Split;
  Rows Unified;
  std::string Key;             // 64 lower-case hex digits identifying the content
  int64_t DisplayColumns = 0;  // widest display line of all files, either side
  // The labels of the section rows ("Staged changes"), each kept where it was first made so
  // that the rows' views of them hold when the model is moved or copied.
  std::vector<std::shared_ptr<const std::string>> SectionLabels;
};

// What the cached build keeps per file, under (layer, path): the one-file model, whose file
// holds the input it was built from, the full flag and the open-set string it was built with.
struct CacheEntry {
  bool full = false;
  std::string open;
  std::shared_ptr<const Model> model;
  const Input& input() const { return *model->Files.front(); }
};
using Cache = std::map<std::pair<std::string, std::string>, CacheEntry>;

// Builds the model. `full` shows whole files, without folds or hunk rows.
Model Build(const std::vector<Input>& inputs, bool full, const OpenSet& open);

// The same rows as Build, reusing the one-file models of `cache` (may be null) whose input,
// full flag and open set are unchanged; returns the model and the cache for the next call.
std::pair<Model, Cache> BuildCached(const std::vector<Input>& inputs, bool full, const OpenSet& open,
                                    const Cache* cache);

// The key of fold `fold` of the input's file.
std::string FoldKey(int64_t fold, const Input& in);

// Every line of the file as rows in unified order, without headings, hunk rows or folds.
std::vector<Row> UnifiedLines(const File& file);

// The display form of one line: at most 2000 bytes (cut at a whole character, with "…"
// appended), tabs as four spaces.
std::string DisplayLine(std::string_view line);

}  // namespace oskel::review

template <>
struct fmt::formatter<oskel::review::RowKind> : fmt::formatter<std::string_view> {
  auto format(oskel::review::RowKind k, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(k.name(), ctx);
  }
};
