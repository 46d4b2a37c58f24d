// The review model: shared texts and input lists, row kinds, the lines of a side and what is
// measured of them, the row lists made on demand from each file's hunks, and the builds (the
// inputs' digest, each file's lines and hunks, the per-file cache).
//
// Sections, in order: shared texts; input lists; row kinds; lines; rows made on demand; builds.
#include "oskel/review/review.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <span>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/large_pages.h"
#include "base/strings.h"

namespace oskel::review {

// ---- shared texts ----

namespace {
const std::string kNoText;

// From this size on a text's pages are kept when its last copy goes (base::KeepPages): the next
// large text read or inflated takes them instead of fresh ones, as a second look at the same
// large file's changes does.
constexpr size_t kKeepPagesFrom = size_t{8} << 20;

struct KeepPagesDelete {
  void operator()(const std::string* s) const {
    base::KeepPages(s->data(), s->size());
    delete s;
  }
};
}  // namespace

Text::Text(std::string s) {
  if (s.size() >= kKeepPagesFrom) {
    bytes_ = std::shared_ptr<const std::string>(new std::string(std::move(s)), KeepPagesDelete{});
  } else if (!s.empty()) {
    bytes_ = std::make_shared<const std::string>(std::move(s));
  }
}

Text& Text::operator=(std::string s) { return *this = Text(std::move(s)); }

Text& Text::operator+=(std::string_view s) {
  if (!s.empty()) *this = str() + std::string(s);
  return *this;
}

const std::string& Text::str() const { return bytes_ ? *bytes_ : kNoText; }

std::ostream& operator<<(std::ostream& out, const Text& t) { return out << t.str(); }

// ---- input lists ----

const std::vector<Input>& InputList::empty_() {
  static const std::vector<Input> kNone;
  return kNone;
}

std::vector<Input>& InputList::edit() {
  if (!list_) {
    list_ = std::make_shared<std::vector<Input>>();
  } else if (list_.use_count() > 1) {
    list_ = std::make_shared<std::vector<Input>>(*list_);
  }
  return *list_;
}

// ---- row kinds ----

namespace {
constexpr std::string_view kKinds[] = {"", "section", "file", "note", "hunk", "gap", "line"};
}  // namespace

RowKind::RowKind(std::string_view name) {
  for (size_t i = 1; i < std::size(kKinds); ++i) {
    if (kKinds[i] == name) {
      k_ = static_cast<uint8_t>(i);
      return;
    }
  }
}

std::string_view RowKind::name() const { return kKinds[k_]; }

std::ostream& operator<<(std::ostream& out, RowKind k) { return out << k.name(); }

// ---- lines ----

Lines::Lines(const Text& text, bool exists) {
  if (!exists || text.empty()) return;
  text_ = text;
  const std::string_view all(text.str());
  // The largest offset kept is one past the text (a text without a final line feed).
  const size_t last = all.size() + 1;
  width_ = last <= UINT16_MAX ? 2 : last <= UINT32_MAX ? 4 : 8;
  const size_t feeds = static_cast<size_t>(std::count(all.begin(), all.end(), '\n'));
  const bool final_feed = all.back() == '\n';
  count_ = final_feed ? feeds : feeds + 1;
  starts_.resize((count_ + 1) * width_);
  unsigned char* out = starts_.data();
  auto push = [&](size_t at) {
    if (width_ == 2) {
      const auto v = static_cast<uint16_t>(at);
      std::memcpy(out, &v, sizeof v);
    } else if (width_ == 4) {
      const auto v = static_cast<uint32_t>(at);
      std::memcpy(out, &v, sizeof v);
    } else {
      const auto v = static_cast<uint64_t>(at);
      std::memcpy(out, &v, sizeof v);
    }
    out += width_;
  };
  push(0);
  for (size_t at = all.find('\n'); at != std::string_view::npos; at = all.find('\n', at + 1)) {
    if (at + 1 < all.size()) push(at + 1);
  }
  push(final_feed ? all.size() : all.size() + 1);
}

namespace {

constexpr size_t kDisplayBytes = 2000;
constexpr int64_t kContext = 3;

bool endsWithLineFeed(const std::string& text) { return !text.empty() && text.back() == '\n'; }

// The first `limit` bytes of s with every invalid UTF-8 sequence dropped.
std::string cutValid(std::string_view s, size_t limit) {
  s = s.substr(0, std::min(limit, s.size()));
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    base::Decoded d = base::DecodeRune(s, i);
    if (!(d.rune == base::kRuneError && d.size <= 1)) out.append(s.substr(i, static_cast<size_t>(d.size)));
    i += static_cast<size_t>(std::max(d.size, 1));
  }
  return out;
}

// Display columns of a display form: one per character below 128, two for every other
// character and for every undecodable byte.
int64_t columnsOf(std::string_view s, int64_t tab_width) {
  int64_t cols = 0;
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      cols += c == '\t' ? tab_width : 1;
      ++i;
      continue;
    }
    base::Decoded d = base::DecodeRune(s, i);
    cols += 2;
    i += static_cast<size_t>(std::max(d.size, 1));
  }
  return cols;
}

// True when every byte of s is below 128, looked at eight bytes at a time.
bool asciiOnly(std::string_view s) {
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, sizeof w);
    seen |= w;
  }
  for (; i < s.size(); ++i) seen |= static_cast<unsigned char>(s[i]);
  return (seen & 0x8080808080808080ULL) == 0;
}

int64_t displayColumns(std::string_view line) {
  if (line.size() <= kDisplayBytes) {
    size_t tabs = base::CountByte(line, '\t');
    // Nothing is cut: the width is that of the line with its tabs expanded. An ASCII line (most
    // lines of most files: every line of a build is measured) is one column a byte, four a tab,
    // without decoding it character by character.
    if (line.size() + 3 * tabs <= kDisplayBytes)
      return asciiOnly(line) ? static_cast<int64_t>(line.size() + 3 * tabs) : columnsOf(line, 4);
  }
  return columnsOf(DisplayLine(line), 1);
}

std::string foldPrefix(const Input& in) {
  std::string p;
  if (!in.Layer.empty()) {
    p.append(in.Layer);
    p.push_back('\0');
  }
  p.append(in.Path);
  p.push_back('\0');
  return p;
}

// The open fold numbers of one file.
std::set<int64_t> openFolds(const OpenSet& open, const Input& in) {
  std::set<int64_t> out;
  const std::string prefix = foldPrefix(in);
  for (auto it = open.lower_bound(prefix); it != open.end(); ++it) {
    const std::string& key = it->first;
    if (key.compare(0, prefix.size(), prefix) != 0) break;
    if (!it->second) continue;
    int64_t n = 0;
    if (base::ParseInt(std::string_view(key).substr(prefix.size()), n)) out.insert(n);
  }
  return out;
}

Row lineRow(int64_t file, int64_t old_line, int64_t new_line, int64_t hunk, int64_t peer) {
  Row r;
  r.File = static_cast<int32_t>(file);
  r.Old = static_cast<int32_t>(old_line);
  r.New = static_cast<int32_t>(new_line);
  r.Kind = "line";
  r.Gap = -1;
  r.N = 0;
  r.Changed = hunk != -1;
  r.Hunk = static_cast<int32_t>(hunk);
  r.Peer = static_cast<int32_t>(peer);
  return r;
}

// The unified and split line rows of a file, in one pass over its hunks.
void lineRows(const File& f, int64_t index, std::vector<Row>& unified, std::vector<Row>& split) {
  const size_t room = std::max(f.OldLines.size(), f.NewLines.size());
  unified.reserve(room);
  split.reserve(room);
  int64_t o = 0;
  int64_t n = 0;
  for (size_t hi = 0; hi < f.Hunks.size(); ++hi) {
    const Hunk& h = f.Hunks[hi];
    const auto idx = static_cast<int64_t>(hi);
    const int64_t m = std::min(h.ALen, h.BLen);
    for (; o < h.A; ++o, ++n) {
      unified.push_back(lineRow(index, o, n, -1, -1));
      split.push_back(lineRow(index, o, n, -1, -1));
    }
    for (int64_t k = 0; k < h.ALen; ++k)
      unified.push_back(lineRow(index, h.A + k, -1, idx, k < m ? h.B + k : -1));
    for (int64_t k = 0; k < h.BLen; ++k)
      unified.push_back(lineRow(index, -1, h.B + k, idx, k < m ? h.A + k : -1));
    for (int64_t k = 0; k < std::max(h.ALen, h.BLen); ++k) {
      split.push_back(lineRow(index, k < h.ALen ? h.A + k : -1, k < h.BLen ? h.B + k : -1, idx, -1));
    }
    o = h.A + h.ALen;
    n = h.B + h.BLen;
  }
  for (; o < static_cast<int64_t>(f.OldLines.size()); ++o, ++n) {
    unified.push_back(lineRow(index, o, n, -1, -1));
    split.push_back(lineRow(index, o, n, -1, -1));
  }
}

std::string headerSide(int64_t start, int64_t count) {
  if (count == 1) return fmt::format("{}", start + 1);
  return fmt::format("{},{}", count > 0 ? start + 1 : start, count);
}

}  // namespace

// ---- rows made on demand ----

namespace {

const RowKind kLineKind("line");
const RowKind kSectionKind("section");
const RowKind kFileKind("file");
const RowKind kNoteKind("note");
const RowKind kHunkKind("hunk");
const RowKind kGapKind("gap");

// The labels of the note rows that follow a file's lines; 0 stands for the input's own note.
constexpr std::string_view kNoteLabels[] = {"", "File deleted", "New empty file", "Trailing newline changed",
                                            "File metadata changed"};

// The rows a hunk takes in a line sequence.
int64_t blockRows(const Hunk& h, bool split) { return split ? std::max(h.ALen, h.BLen) : h.ALen + h.BLen; }

}  // namespace

// Makes the pieces of row lists; see Rows.
class RowsBuilder {
 public:
  using Piece = Rows::Piece;
  using Body = Rows::Body;
  using Layouts = Rows::Layouts;

  // Fills the file's hunk starts in both line sequences.
  static void starts(File& f) {
    f.HunkStarts.assign(2 * f.Hunks.size(), 0);
    size_t k = 0;
    int64_t unified = 0;
    int64_t split = 0;
    int64_t o = 0;
    for (const Hunk& h : f.Hunks) {
      unified += h.A - o;
      split += h.A - o;
      f.HunkStarts[k] = static_cast<uint32_t>(unified);
      f.HunkStarts[f.Hunks.size() + k] = static_cast<uint32_t>(split);
      ++k;
      unified += blockRows(h, false);
      split += blockRows(h, true);
      o = h.A + h.ALen;
    }
  }

  // The rows of the file's line sequence.
  static int64_t length(const File& f, bool split) {
    int64_t n = static_cast<int64_t>(f.OldLines.size());
    for (const Hunk& h : f.Hunks) n += blockRows(h, split) - h.ALen;
    return n;
  }

  // The old and new lines before place `at` of the file's line sequence.
  static std::pair<int64_t, int64_t> before(const File& f, bool split, int64_t at) {
    const std::span<const uint32_t> starts = f.Starts(split);
    const auto k = std::upper_bound(starts.begin(), starts.end(), static_cast<uint64_t>(at)) - starts.begin();
    if (k == 0) return {at, at};
    const Hunk& h = f.Hunks[static_cast<size_t>(k - 1)];
    const int64_t d = at - starts[static_cast<size_t>(k - 1)];
    const int64_t block = blockRows(h, split);
    if (d > block) return {h.A + h.ALen + d - block, h.B + h.BLen + d - block};
    if (split) return {h.A + std::min<int64_t>(d, h.ALen), h.B + std::min<int64_t>(d, h.BLen)};
    if (d <= h.ALen) return {h.A + d, h.B};
    return {h.A + h.ALen, h.B + d - h.ALen};
  }

  static void push(Body& rows, Piece p) {
    if (p.rows() == 0) return;
    p.row = static_cast<uint32_t>(rows.count);
    rows.count += p.rows();
    rows.pieces.push_back(p);
  }

  static void heading(Body& rows, int32_t file, Rows::Lead lead, uint32_t label) {
    Piece p;
    p.file = file;
    p.lead = lead;
    p.setLabel(label);
    push(rows, p);
  }

  // The hunk labels of the layout made before, read in order beside the one being made: a
  // label equal to the next of the same file is viewed there rather than kept twice (the hunk
  // rows of both layouts usually span the same lines).
  struct Earlier {
    const Body* body = nullptr;  // null when the other layout is not made
    size_t at = 0;               // its next piece to look at
    // The offset of the other layout's next hunk label of file `file` when it equals `label`.
    std::optional<uint32_t> take(int32_t file, std::string_view label) {
      if (body == nullptr) return std::nullopt;
      const std::vector<Piece>& pieces = body->pieces;
      while (at < pieces.size() &&
             (pieces[at].file < file || (pieces[at].file == file && pieces[at].lead != Rows::kHunk)))
        ++at;
      if (at == pieces.size() || pieces[at].file != file) return std::nullopt;
      const Piece& p = pieces[at++];
      if (std::string_view(body->labels).substr(p.label(), p.size) != label) return std::nullopt;
      return p.label();
    }
  };

  // Appends the pieces of the file's lines: hunk headers, stretches of lines and folds as Build
  // lays them out, the hunk labels appended to the list's own or viewed in the other layout's.
  static void lines(Body& rows, const File& f, int32_t index, bool split, bool full,
                    const std::set<int64_t>& open, Earlier& earlier) {
    std::string label;
    const int64_t len = length(f, split);
    Piece stretch;
    stretch.file = index;
    if (full) {
      stretch.to = static_cast<uint32_t>(len);
      push(rows, stretch);
      return;
    }
    const std::span<const uint32_t> starts = f.Starts(split);
    // The hunks' row blocks, [start, end) in the sequence; the unchanged runs lie between.
    std::vector<std::pair<int64_t, int64_t>> blocks;
    for (size_t k = 0; k < f.Hunks.size(); ++k) {
      const int64_t b = starts[k];
      const int64_t e = b + blockRows(f.Hunks[k], split);
      if (e == b) continue;
      if (!blocks.empty() && blocks.back().second == b) {
        blocks.back().second = e;
      } else {
        blocks.emplace_back(b, e);
      }
    }
    struct Fold {
      int64_t start, end, number;
      bool open;
    };
    std::vector<Fold> folds;
    for (size_t k = 0; k <= blocks.size(); ++k) {
      const int64_t s = k == 0 ? 0 : blocks[k - 1].second;
      const int64_t e = k < blocks.size() ? blocks[k].first : len;
      if (e <= s) continue;
      const int64_t start = s > 0 ? s + kContext : s;
      const int64_t end = e < len ? e - kContext : e;
      if (end - start < 2) continue;
      const int64_t number = before(f, split, start).second;
      folds.push_back(Fold{start, end, number, open.contains(number)});
    }
    auto changed = [&](int64_t from, int64_t to) {
      auto it =
          std::upper_bound(blocks.begin(), blocks.end(), from,
                           [](int64_t v, const std::pair<int64_t, int64_t>& b) { return v < b.second; });
      return it != blocks.end() && it->first < to;
    };
    int64_t piece = 0;
    size_t next = 0;  // the first fold not laid out yet
    for (;;) {
      // The piece runs to the next closed fold; the open folds in it are stretches of their own.
      size_t closed = next;
      while (closed < folds.size() && folds[closed].open) ++closed;
      const int64_t piece_end = closed < folds.size() ? folds[closed].start : len;
      Piece p;
      p.file = index;
      if (piece_end > piece && changed(piece, piece_end)) {
        const auto [old_from, new_from] = before(f, split, piece);
        const auto [old_to, new_to] = before(f, split, piece_end);
        p.lead = Rows::kHunk;
        label.clear();
        fmt::format_to(std::back_inserter(label), "@@ -{} +{} @@", headerSide(old_from, old_to - old_from),
                       headerSide(new_from, new_to - new_from));
        if (std::optional<uint32_t> at = earlier.take(index, label)) {
          p.setLabel(*at);
          p.shared = true;
        } else {
          p.setLabel(static_cast<uint32_t>(rows.labels.size()));
          rows.labels += label;
        }
        p.size = static_cast<uint16_t>(label.size());
      }
      int64_t at = piece;
      for (; next < closed; ++next) {
        const Fold& o = folds[next];
        p.from = static_cast<uint32_t>(at);
        p.to = static_cast<uint32_t>(o.start);
        push(rows, p);
        p = Piece{};
        p.file = index;
        p.from = static_cast<uint32_t>(o.start);
        p.to = static_cast<uint32_t>(o.end);
        p.gap = static_cast<int32_t>(o.number);
        push(rows, p);
        p = Piece{};
        p.file = index;
        at = o.end;
      }
      p.from = static_cast<uint32_t>(at);
      p.to = static_cast<uint32_t>(piece_end);
      push(rows, p);
      if (closed == folds.size()) break;
      const Fold& c = folds[closed];
      Piece g;
      g.file = index;
      g.lead = Rows::kGap;
      g.from = static_cast<uint32_t>(c.start);
      g.to = static_cast<uint32_t>(c.end);
      g.gap = static_cast<int32_t>(c.number);
      push(rows, g);
      piece = c.end;
      next = closed + 1;
    }
  }

  // Makes one layout's list of the model's files: the layer and file headings, each file's
  // lines or note, and the notes that follow them.
  static void layout(Layouts& all, bool split) {
    Body& rows = all.bodies[split];
    const bool other = all.made[!split].load(std::memory_order_acquire);
    Earlier earlier{other ? &all.bodies[!split] : nullptr};
    std::string_view prev_layer;
    uint32_t section = 0;
    for (size_t i = 0; i < all.files.size(); ++i) {
      const File& f = *all.files[i];
      const auto index = static_cast<int32_t>(i);
      if (!f.Layer.empty() && f.Layer != prev_layer) heading(rows, index, Rows::kSection, section++);
      prev_layer = f.Layer;
      heading(rows, index, Rows::kFile, 0);
      if (!f.Note.empty()) {
        heading(rows, index, Rows::kNote, 0);
        continue;
      }
      const std::set<int64_t> opened = all.full ? std::set<int64_t>{} : openFolds(all.open, f);
      lines(rows, f, index, split, all.full, opened, earlier);
      if (f.TrailingNewlineChanged || f.Hunks.empty()) {
        const uint32_t label = !f.NewExists ? 1 : !f.OldExists ? 2 : f.TrailingNewlineChanged ? 3 : 4;
        heading(rows, index, Rows::kNote, label);
      }
    }
    rows.pieces.shrink_to_fit();
    rows.labels.shrink_to_fit();
  }

  // Points both lists of the model at its files and section labels, to be made when read.
  static void finish(Model& model, bool full, const OpenSet& open) {
    auto all = std::make_shared<Layouts>();
    all->files.reserve(model.Files.size());
    for (const auto& f : model.Files) all->files.push_back(f.get());
    all->sections.reserve(model.SectionLabels.size());
    for (const auto& l : model.SectionLabels) all->sections.emplace_back(*l);
    all->full = full;
    // The open folds of the model's files only: a one-file model of a cache keeps its own.
    if (!full && !open.empty()) {
      for (const auto& f : model.Files) {
        const std::string prefix = foldPrefix(*f);
        for (auto it = open.lower_bound(prefix); it != open.end() && it->first.starts_with(prefix); ++it)
          if (it->second) all->open.insert(*it);
      }
    }
    model.Unified.layouts_ = all;
    model.Unified.split_ = false;
    model.Split.layouts_ = std::move(all);
    model.Split.split_ = true;
  }
};

const Rows::Body Rows::kNoBody;

void Rows::make() const {
  Layouts& all = *layouts_;
  std::call_once(all.once[split_], [&] {
    RowsBuilder::layout(all, split_);
    all.made[split_].store(true, std::memory_order_release);
  });
}

size_t Rows::memoryBytes() const {
  if (!layouts_) return 0;
  size_t n = 0;
  if (made()) {
    const Body& b = layouts_->bodies[split_];
    n += b.pieces.capacity() * sizeof(Piece) + (b.labels.capacity() > 15 ? b.labels.capacity() + 1 : 0);
  }
  if (!split_) {
    n += sizeof(Layouts) + layouts_->files.capacity() * sizeof(const File*) +
         layouts_->sections.capacity() * sizeof(std::string_view);
    for (const auto& [key, value] : layouts_->open) n += 64 + key.capacity();
  }
  return n;
}

Row Rows::line(const Piece& p, uint32_t at) const {
  const File& f = *layouts_->files[static_cast<size_t>(p.file)];
  const std::span<const uint32_t> starts = f.Starts(split_);
  Row r;
  r.File = p.file;
  r.Kind = kLineKind;
  r.Gap = p.lead == kNone || p.lead == kGap ? p.gap : -1;
  r.N = 0;
  r.Hunk = -1;
  r.Peer = -1;
  const auto k = std::upper_bound(starts.begin(), starts.end(), at) - starts.begin();
  int64_t o = at;
  int64_t n = at;
  if (k > 0) {
    const Hunk& h = f.Hunks[static_cast<size_t>(k - 1)];
    const int64_t d = at - starts[static_cast<size_t>(k - 1)];
    const int64_t block = blockRows(h, split_);
    const int64_t m = std::min(h.ALen, h.BLen);
    const auto hunk = static_cast<int32_t>(k - 1);
    if (d >= block) {
      o = h.A + h.ALen + d - block;
      n = h.B + h.BLen + d - block;
    } else if (split_) {
      o = d < h.ALen ? h.A + d : -1;
      n = d < h.BLen ? h.B + d : -1;
      r.Hunk = hunk;
    } else if (d < h.ALen) {
      o = h.A + d;
      n = -1;
      r.Hunk = hunk;
      r.Peer = static_cast<int32_t>(d < m ? h.B + d : -1);
    } else {
      o = -1;
      n = h.B + d - h.ALen;
      r.Hunk = hunk;
      r.Peer = static_cast<int32_t>(d - h.ALen < m ? h.A + d - h.ALen : -1);
    }
  }
  r.Old = static_cast<int32_t>(o);
  r.New = static_cast<int32_t>(n);
  r.Changed = r.Hunk != -1;
  return r;
}

Row Rows::at(size_t i, size_t& piece) const {
  const std::vector<Piece>& pieces = body().pieces;
  auto holds = [&](size_t k) {
    return k < pieces.size() && pieces[k].row <= i && i - pieces[k].row < pieces[k].rows();
  };
  if (!holds(piece)) {
    if (piece != SIZE_MAX && holds(piece + 1)) {
      ++piece;
    } else {
      auto it = std::upper_bound(pieces.begin(), pieces.end(), i,
                                 [](size_t v, const Piece& p) { return v < p.row; });
      piece = static_cast<size_t>(it - pieces.begin()) - 1;
    }
  }
  const Piece& p = pieces[piece];
  auto off = static_cast<uint32_t>(i - p.row);
  if (p.lead == kNone) return line(p, p.from + off);
  if (off > 0) return line(p, p.from + off - 1);
  Row r;
  r.File = p.file;
  r.Gap = 0;
  r.N = 0;
  r.Hunk = 0;
  r.Peer = 0;
  const File& f = *layouts_->files[static_cast<size_t>(p.file)];
  switch (p.lead) {
    case kSection:
      r.Kind = kSectionKind;
      r.Label = layouts_->sections[p.label()];
      r.Peer = -1;
      break;
    case kFile:
      r.Kind = kFileKind;
      r.Label = f.Path;
      break;
    case kNote:
      r.Kind = kNoteKind;
      r.Label = p.label() == 0 ? std::string_view(f.Note) : kNoteLabels[p.label()];
      break;
    case kHunk:
      r.Kind = kHunkKind;
      r.Label =
          std::string_view(layouts_->bodies[p.shared ? !split_ : split_].labels).substr(p.label(), p.size);
      r.Gap = -1;
      r.Hunk = -1;
      r.Peer = -1;
      break;
    case kGap: {
      const Row first = line(p, p.from);
      r.Kind = kGapKind;
      r.Old = first.Old;
      r.New = first.New;
      r.Gap = p.gap;
      r.N = static_cast<int32_t>(p.to - p.from);
      r.Hunk = -1;
      r.Peer = -1;
      break;
    }
    case kNone:
      break;
  }
  return r;
}

// ---- builds ----

namespace {

// Feeds the quoted form of s (Go's %q) to the digest without making a quoted copy of a whole
// text. Quoting works rune by rune and an ASCII byte is always a rune of its own, so the text
// is fed in runs: printable ASCII as it is, the common escapes written here, and every other
// run (control bytes, non-ASCII characters, invalid bytes) quoted by base::Quote.
void updateQuoted(base::Sha256& sha, std::string_view s) {
  auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; };
  sha.Update("\"");
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t j = i + 1;
    if (plain(c)) {
      while (j < s.size() && plain(static_cast<unsigned char>(s[j]))) ++j;
      sha.Update(s.substr(i, j - i));
    } else if (c == '\n') {
      sha.Update("\\n");
    } else if (c == '\t') {
      sha.Update("\\t");
    } else if (c == '\r') {
      sha.Update("\\r");
    } else if (c == '"') {
      sha.Update("\\\"");
    } else if (c == '\\') {
      sha.Update("\\\\");
    } else {
      while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x80) ++j;
      std::string q = base::Quote(s.substr(i, j - i));
      sha.Update(std::string_view(q).substr(1, q.size() - 2));
    }
    i = j;
  }
  sha.Update("\"");
}

void fingerprint(base::Sha256& sha, const Input& in) {
  updateQuoted(sha, in.Path);
  sha.Update(" ");
  updateQuoted(sha, in.Layer);
  sha.Update(" ");
  updateQuoted(sha, in.Old);
  sha.Update(" ");
  updateQuoted(sha, in.New);
  sha.Update(" ");
  updateQuoted(sha, in.Note);
  sha.Update(in.OldExists ? " true" : " false");
  sha.Update(in.NewExists ? " true" : " false");
}

// The label of a layer's section row, kept by the model.
void sectionLabel(Model& model, const std::string& layer) {
  model.SectionLabels.push_back(std::make_shared<const std::string>(layer + " changes"));
}

Model build(std::span<const Input> inputs, bool full, const OpenSet& open) {
  Model model;
  base::Sha256 sha;
  std::string prev_layer;
  model.Files.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Input& in = inputs[i];
    fingerprint(sha, in);
    auto made = std::make_shared<File>();
    File& f = *made;
    static_cast<Input&>(f) = in;
    f.OldLines = Lines(f.Old, in.OldExists);
    f.NewLines = Lines(f.New, in.NewExists);
    for (std::string_view l : f.OldLines)
      model.DisplayColumns = std::max(model.DisplayColumns, displayColumns(l));
    for (std::string_view l : f.NewLines)
      model.DisplayColumns = std::max(model.DisplayColumns, displayColumns(l));
    {
      // The sides are read through their line offsets: no list of views of every line is made
      // (16 bytes a line, 20 MiB for the two sides of a 60 MiB file).
      auto source = [](const Lines& lines) {
        return linediff::LineSource{
            &lines,
            [](const void* c, int64_t i) { return (*static_cast<const Lines*>(c))[static_cast<size_t>(i)]; },
            static_cast<int64_t>(lines.size())};
      };
      const std::vector<linediff::Hunk> hunks = linediff::Hunks(source(f.OldLines), source(f.NewLines));
      f.Hunks.reserve(hunks.size());
      for (const linediff::Hunk& h : hunks) f.Hunks.emplace_back(h);
    }
    RowsBuilder::starts(f);
    f.TrailingNewlineChanged =
        in.OldExists && in.NewExists && endsWithLineFeed(in.Old) != endsWithLineFeed(in.New);
    model.Files.push_back(made);

    if (!in.Layer.empty() && in.Layer != prev_layer) sectionLabel(model, in.Layer);
    prev_layer = in.Layer;
  }
  model.Key = sha.HexDigest();
  RowsBuilder::finish(model, full, open);
  return model;
}

std::string openString(const OpenSet& open) {
  std::string out;
  bool first = true;
  for (const auto& [key, value] : open) {  // std::map orders keys bytewise
    if (!value) continue;
    if (!first) out.push_back('\0');
    out.append(key);
    first = false;
  }
  return out;
}

}  // namespace

std::string DisplayLine(std::string_view line) {
  bool cut = false;
  std::string r;
  if (line.size() > kDisplayBytes) {
    r = cutValid(line, kDisplayBytes);
    cut = true;
  } else {
    r.assign(line);
  }
  if (r.find('\t') != std::string::npos) r = base::ReplaceAll(r, "\t", "    ");
  if (r.size() > kDisplayBytes) {
    r = cutValid(r, kDisplayBytes);
    cut = true;
  }
  if (cut) r.append("\xE2\x80\xA6");
  return r;
}

std::string FoldKey(int64_t fold, const Input& in) { return foldPrefix(in) + std::to_string(fold); }

std::vector<Row> UnifiedLines(const File& file) {
  std::vector<Row> unified;
  std::vector<Row> split;
  lineRows(file, 0, unified, split);
  for (Row& r : unified) r.Gap = 0;
  return unified;
}

Model Build(const std::vector<Input>& inputs, bool full, const OpenSet& open) {
  return build(inputs, full, open);
}

std::pair<Model, Cache> BuildCached(const std::vector<Input>& inputs, bool full, const OpenSet& open,
                                    const Cache* cache) {
  const std::string open_str = openString(open);
  Cache next;
  std::vector<std::shared_ptr<const Model>> models;
  models.reserve(inputs.size());
  for (const Input& in : inputs) {
    auto key = std::make_pair(in.Layer, in.Path);
    CacheEntry entry;
    const CacheEntry* old = nullptr;
    if (cache != nullptr) {
      auto it = cache->find(key);
      if (it != cache->end()) old = &it->second;
    }
    if (old != nullptr && old->model && old->model->Files.size() == 1 && old->input() == in &&
        old->full == full && old->open == open_str) {
      entry = *old;
    } else {
      entry.full = full;
      entry.open = open_str;
      entry.model = std::make_shared<const Model>(build(std::span<const Input>(&in, 1), full, open));
    }
    models.push_back(entry.model);
    next.insert_or_assign(std::move(key), std::move(entry));
  }

  Model model;
  model.Files.reserve(inputs.size());
  base::Sha256 sha;
  std::string prev_layer;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Model& one = *models[i];
    const Input& in = inputs[i];
    model.Files.push_back(one.Files.front());
    if (!in.Layer.empty() && in.Layer != prev_layer) sectionLabel(model, in.Layer);
    prev_layer = in.Layer;
    model.DisplayColumns = std::max(model.DisplayColumns, one.DisplayColumns);
    sha.Update(one.Key);
  }
  model.Key = sha.HexDigest();
  RowsBuilder::finish(model, full, open);
  return {std::move(model), std::move(next)};
}

}  // namespace oskel::review
