#include "oskel/review/review.h"

#include <algorithm>
#include <ostream>
#include <set>
#include <span>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/strings.h"

namespace oskel::review {

// ---- shared texts ----

namespace {
const std::string kNoText;
}  // namespace

Text::Text(std::string s) {
  if (!s.empty()) bytes_ = std::make_shared<const std::string>(std::move(s));
}

Text& Text::operator=(std::string s) { return *this = Text(std::move(s)); }

Text& Text::operator+=(std::string_view s) {
  if (!s.empty()) *this = str() + std::string(s);
  return *this;
}

const std::string& Text::str() const { return bytes_ ? *bytes_ : kNoText; }

std::ostream& operator<<(std::ostream& out, const Text& t) { return out << t.str(); }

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
  const bool wide = all.size() >= UINT32_MAX;
  auto push = [&](size_t at) {
    if (wide) {
      wide_.push_back(at);
    } else {
      narrow_.push_back(static_cast<uint32_t>(at));
    }
  };
  const size_t feeds = static_cast<size_t>(std::count(all.begin(), all.end(), '\n'));
  const bool final_feed = all.back() == '\n';
  count_ = final_feed ? feeds : feeds + 1;
  if (wide) {
    wide_.reserve(count_ + 1);
  } else {
    narrow_.reserve(count_ + 1);
  }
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

int64_t displayColumns(std::string_view line) {
  if (line.size() <= kDisplayBytes) {
    size_t tabs = static_cast<size_t>(std::count(line.begin(), line.end(), '\t'));
    // Nothing is cut: the width is that of the line with its tabs expanded.
    if (line.size() + 3 * tabs <= kDisplayBytes) return columnsOf(line, 4);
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

Row headingRow(int64_t file, const char* kind, std::string_view label, int64_t peer) {
  Row r;
  r.File = static_cast<int32_t>(file);
  r.Kind = kind;
  r.Label = label;
  r.Gap = 0;
  r.N = 0;
  r.Hunk = 0;
  r.Peer = peer;
  return r;
}

// The section row of a layer, its label kept by the model.
Row sectionRow(Model& model, int64_t file, const std::string& layer) {
  model.SectionLabels.push_back(std::make_shared<const std::string>(layer + " changes"));
  return headingRow(file, "section", *model.SectionLabels.back(), -1);
}

// The unified and split line rows of a file, in one pass over its hunks.
void lineRows(const File& f, int64_t index, std::vector<Row>& unified, std::vector<Row>& split) {
  const size_t room = std::max(f.OldLines.size(), f.NewLines.size());
  unified.reserve(room);
  split.reserve(room);
  int64_t o = 0;
  int64_t n = 0;
  for (size_t hi = 0; hi < f.Hunks.size(); ++hi) {
    const linediff::Hunk& h = f.Hunks[hi];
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

// Folds one list of line rows and appends the result with its hunk and gap rows to out.
// Hunk row labels are appended to `labels`; `fixups` gets each hunk row's place in out and its
// label's offset and length there, for the views to be set once `labels` is complete.
struct LabelFixup {
  size_t row, offset, size;
};

void foldRows(std::vector<Row>& rows, int64_t index, bool full, const std::set<int64_t>& open,
              std::vector<Row>& out, std::string& labels, std::vector<LabelFixup>& fixups) {
  if (full) {
    out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    return;
  }
  const size_t len = rows.size();
  std::vector<int64_t> old_before(len + 1, 0);
  std::vector<int64_t> new_before(len + 1, 0);
  for (size_t p = 0; p < len; ++p) {
    old_before[p + 1] = old_before[p] + (rows[p].Old != -1 ? 1 : 0);
    new_before[p + 1] = new_before[p] + (rows[p].New != -1 ? 1 : 0);
  }
  struct Fold {
    size_t start, end;
    int64_t number;
  };
  std::vector<Fold> closed;
  size_t s = 0;
  while (s < len) {
    if (rows[s].Hunk != -1) {
      ++s;
      continue;
    }
    size_t e = s;
    while (e < len && rows[e].Hunk == -1) ++e;
    const auto run_start = static_cast<int64_t>(s);
    const auto run_end = static_cast<int64_t>(e);
    const int64_t start = s > 0 ? run_start + kContext : run_start;
    const int64_t end = e < len ? run_end - kContext : run_end;
    if (end - start >= 2) {
      const int64_t number = new_before[static_cast<size_t>(start)];
      if (open.contains(number)) {
        for (int64_t p = start; p < end; ++p) rows[static_cast<size_t>(p)].Gap = static_cast<int32_t>(number);
      } else {
        closed.push_back(Fold{static_cast<size_t>(start), static_cast<size_t>(end), number});
      }
    }
    s = e;
  }

  size_t piece = 0;
  for (size_t c = 0; c <= closed.size(); ++c) {
    const size_t piece_end = c < closed.size() ? closed[c].start : len;
    bool changed = false;
    for (size_t p = piece; p < piece_end && !changed; ++p) changed = rows[p].Hunk != -1;
    if (piece_end > piece && changed) {
      Row h;
      h.File = static_cast<int32_t>(index);
      h.Kind = "hunk";
      const size_t offset = labels.size();
      fmt::format_to(std::back_inserter(labels), "@@ -{} +{} @@",
                     headerSide(old_before[piece], old_before[piece_end] - old_before[piece]),
                     headerSide(new_before[piece], new_before[piece_end] - new_before[piece]));
      fixups.push_back({out.size(), offset, labels.size() - offset});
      h.Gap = -1;
      h.Hunk = -1;
      h.Peer = -1;
      out.push_back(std::move(h));
    }
    out.insert(out.end(), std::make_move_iterator(rows.begin() + static_cast<ptrdiff_t>(piece)),
               std::make_move_iterator(rows.begin() + static_cast<ptrdiff_t>(piece_end)));
    if (c < closed.size()) {
      const Fold& f = closed[c];
      Row g;
      g.File = static_cast<int32_t>(index);
      g.Old = rows[f.start].Old;
      g.New = rows[f.start].New;
      g.Kind = "gap";
      g.Gap = static_cast<int32_t>(f.number);
      g.N = static_cast<int32_t>(f.end - f.start);
      g.Hunk = -1;
      g.Peer = -1;
      out.push_back(std::move(g));
      piece = f.end;
    }
  }
}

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

// Row lists reused from file to file, so that a build does not allocate them per file.
struct Scratch {
  std::vector<Row> unified;
  std::vector<Row> split;
  std::vector<LabelFixup> unified_fixups;
  std::vector<LabelFixup> split_fixups;
};

Model build(std::span<const Input> inputs, bool full, const OpenSet& open, Scratch& scratch) {
  Model model;
  base::Sha256 sha;
  std::string prev_layer;
  model.Files.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Input& in = inputs[i];
    const auto index = static_cast<int64_t>(i);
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
      const std::vector<std::string_view> old_views = f.OldLines.views();
      const std::vector<std::string_view> new_views = f.NewLines.views();
      f.Hunks = linediff::Hunks(std::span<const std::string_view>(old_views),
                                std::span<const std::string_view>(new_views));
    }
    f.TrailingNewlineChanged =
        in.OldExists && in.NewExists && endsWithLineFeed(in.Old) != endsWithLineFeed(in.New);
    model.Files.push_back(made);
    const File& file = f;

    if (!in.Layer.empty() && in.Layer != prev_layer) {
      Row r = sectionRow(model, index, in.Layer);
      model.Split.push_back(r);
      model.Unified.push_back(r);
    }
    prev_layer = in.Layer;
    Row fr = headingRow(index, "file", file.Path, 0);
    model.Split.push_back(fr);
    model.Unified.push_back(std::move(fr));
    if (!in.Note.empty()) {
      Row nr = headingRow(index, "note", file.Note, 0);
      model.Split.push_back(nr);
      model.Unified.push_back(nr);
      continue;
    }
    std::vector<Row>& unified = scratch.unified;
    std::vector<Row>& split = scratch.split;
    unified.clear();
    split.clear();
    lineRows(file, index, unified, split);
    const std::set<int64_t> opened = full ? std::set<int64_t>{} : openFolds(open, in);
    std::vector<LabelFixup>& unified_fixups = scratch.unified_fixups;
    std::vector<LabelFixup>& split_fixups = scratch.split_fixups;
    unified_fixups.clear();
    split_fixups.clear();
    foldRows(unified, index, full, opened, model.Unified, f.HunkLabels, unified_fixups);
    foldRows(split, index, full, opened, model.Split, f.HunkLabels, split_fixups);
    // The labels are complete: the rows can view them now.
    f.HunkLabels.shrink_to_fit();
    const std::string_view labels(f.HunkLabels);
    for (const LabelFixup& x : unified_fixups) model.Unified[x.row].Label = labels.substr(x.offset, x.size);
    for (const LabelFixup& x : split_fixups) model.Split[x.row].Label = labels.substr(x.offset, x.size);
    if (file.TrailingNewlineChanged || file.Hunks.empty()) {
      const char* label = !in.NewExists                 ? "File deleted"
                          : !in.OldExists               ? "New empty file"
                          : file.TrailingNewlineChanged ? "Trailing newline changed"
                                                        : "File metadata changed";
      Row nr = headingRow(index, "note", label, 0);
      model.Split.push_back(nr);
      model.Unified.push_back(std::move(nr));
    }
  }
  model.Key = sha.HexDigest();
  // The lists grew by doubling; what is kept is only what they hold.
  model.Split.shrink_to_fit();
  model.Unified.shrink_to_fit();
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
  Scratch scratch;
  return build(inputs, full, open, scratch);
}

std::pair<Model, Cache> BuildCached(const std::vector<Input>& inputs, bool full, const OpenSet& open,
                                    const Cache* cache) {
  const std::string open_str = openString(open);
  Cache next;
  Scratch scratch;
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
      entry.model = std::make_shared<const Model>(build(std::span<const Input>(&in, 1), full, open, scratch));
    }
    models.push_back(entry.model);
    next.insert_or_assign(std::move(key), std::move(entry));
  }

  Model model;
  model.Files.reserve(inputs.size());
  size_t split_rows = 0;
  size_t unified_rows = 0;
  for (const auto& one : models) {
    split_rows += one->Split.size() + 1;
    unified_rows += one->Unified.size() + 1;
  }
  model.Split.reserve(split_rows);
  model.Unified.reserve(unified_rows);
  base::Sha256 sha;
  std::string prev_layer;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Model& one = *models[i];
    const auto index = static_cast<int64_t>(i);
    const Input& in = inputs[i];
    model.Files.push_back(one.Files.front());
    if (!in.Layer.empty() && in.Layer != prev_layer) {
      Row r = sectionRow(model, index, in.Layer);
      model.Split.push_back(r);
      model.Unified.push_back(r);
    }
    prev_layer = in.Layer;
    auto append = [index](const std::vector<Row>& from, std::vector<Row>& to) {
      for (const Row& r : from) {
        if (r.Kind == "section") continue;
        to.push_back(r);
        to.back().File = static_cast<int32_t>(index);
      }
    };
    append(one.Split, model.Split);
    append(one.Unified, model.Unified);
    model.DisplayColumns = std::max(model.DisplayColumns, one.DisplayColumns);
    sha.Update(one.Key);
  }
  model.Key = sha.HexDigest();
  return {std::move(model), std::move(next)};
}

}  // namespace oskel::review
