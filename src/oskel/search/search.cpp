// Search in files: candidates, workers, the fast ASCII path and the match records.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/editor/editor.h"
#include "oskel/vfs/vfs.h"
#include "oskel/search/search.h"
#include "oskel/search/search_internal.h"
#include "physicalpath/physicalpath.h"

namespace oskel::search {
namespace detail {

// Go's filepath.IsLocal: not empty, not absolute, not above the folder, no reserved device name
// where the platform has them.
bool isLocalRel(const std::string& rel) {
  if (rel.empty() || base::filepath::IsAbs(rel)) return false;
  if (!base::filepath::VolumeName(rel).empty()) return false;
  // Without ".." a relative path cannot reach above the folder; only device names remain.
  if (base::filepath::kSeparator == '/' && rel.find("..") == std::string::npos) return true;
  std::string clean = base::filepath::ToSlash(base::filepath::Clean(rel));
  if (clean == ".." || clean.starts_with("../") || clean.starts_with("/")) return false;
  if (base::filepath::kSeparator == '\\') {
    for (const std::string& part : base::Split(clean, "/")) {
      if (base::winpath::IsReservedName(part)) return false;
    }
  }
  return true;
}

// The folder joined with a relative path: the platform's join, whose cleaning is skipped when
// both are already clean (a "/"-separated path without empty, "." or ".." elements).
std::string joinRel(const std::string& folder, bool folder_clean, const std::string& rel) {
  bool clean = folder_clean && base::filepath::kSeparator == '/' && !rel.empty() && rel.front() != '/' &&
               rel.back() != '/' && rel.find("//") == std::string::npos;
  if (clean) {
    for (size_t at = 0; at < rel.size();) {
      size_t end = rel.find('/', at);
      if (end == std::string::npos) end = rel.size();
      std::string_view part(rel.data() + at, end - at);
      if (part == "." || part == "..") {
        clean = false;
        break;
      }
      at = end + 1;
    }
  }
  if (!clean) return base::filepath::Join(folder, base::filepath::FromSlash(rel));
  std::string out;
  out.reserve(folder.size() + 1 + rel.size());
  out.append(folder).push_back('/');
  out.append(rel);
  return out;
}

}  // namespace detail

namespace {

// Whether bytes (1 to 3 of them) are the valid beginning of a longer UTF-8 character.
bool validBeginning(std::string_view bytes) {
  unsigned char lead = static_cast<unsigned char>(bytes[0]);
  size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (need <= bytes.size()) return false;
  for (unsigned char fill : {0x80, 0x90, 0xA0, 0xBF}) {
    std::string s(bytes);
    s.push_back(static_cast<char>(fill));
    while (s.size() < need) s.push_back('\x80');
    if (base::ValidUTF8(s)) return true;
  }
  return false;
}

}  // namespace

namespace detail {

// Steps 3 to 6 of searchFileText once the searched text is known.
std::optional<SearchFile> searchText(std::string path, const std::string& rel, std::string_view text,
                                     const re2::RE2& re, const FoldQuery& fq, int64_t limit, bool keep_empty,
                                     bool want_groups, std::stop_token stop, std::atomic<int64_t>* deferred) {
  bool handled = false;
  std::vector<std::vector<int64_t>> offsets;
  auto fast = matches(fq, text, limit, handled, stop);
  if (handled) {
    offsets.reserve(fast.size());
    for (auto [s, e] : fast) offsets.push_back({s, e});
  } else {
    int groups = re.NumberOfCapturingGroups();
    offsets = find::FindAll(re, text, limit, want_groups && groups >= 1 && groups <= 32, stop);
  }
  if (stop.stop_requested()) return std::nullopt;
  if (offsets.empty() && !keep_empty) return std::nullopt;
  SearchFile f;
  f.path = std::move(path);
  f.rel = rel;
  // A text with matches is kept whole while the search has room, and its fingerprint taken only
  // when asked for: the rows then view the kept text instead of a copy of their context.
  std::shared_ptr<const std::string> whole;
  if (!offsets.empty() && deferred != nullptr) {
    const auto size = static_cast<int64_t>(text.size());
    if (deferred->fetch_sub(size, std::memory_order_relaxed) >= size) {
      whole = std::make_shared<const std::string>(text);
    } else {
      deferred->fetch_add(size, std::memory_order_relaxed);
    }
  }
  f.matches = matchesAt(text, offsets, stop, whole);
  if (stop.stop_requested()) return std::nullopt;
  if (!f.matches.empty()) {
    if (whole) {
      f.fingerprint = TextFingerprint::Deferred(std::move(whole));
    } else {
      base::Sha256 h;
      h.Update(text);
      f.fingerprint = h.Digest();
    }
  }
  if (f.matches.empty() && !keep_empty) return std::nullopt;
  return f;
}

}  // namespace detail

namespace {

using detail::SearchFile;
using detail::searchText;

std::optional<SearchFile> searchFileText(const std::string& folder, const std::string& rel,
                                         const std::map<std::string, std::string>& buffers,
                                         const re2::RE2& re, const FoldQuery& fq, int64_t limit,
                                         bool keep_empty, bool want_groups, std::stop_token stop,
                                         std::atomic<int64_t>* deferred) {
  std::string path = base::filepath::Join(folder, base::filepath::FromSlash(rel));
  if (auto it = buffers.find(rel); it != buffers.end()) {
    return searchText(std::move(path), rel, it->second, re, fq, limit, keep_empty, want_groups, stop,
                      deferred);
  }
  std::string owned;
  if (!readSearchText(path, owned)) return std::nullopt;
  return searchText(std::move(path), rel, owned, re, fq, limit, keep_empty, want_groups, stop, deferred);
}

}  // namespace

namespace detail {

std::optional<std::string_view> diskText(const std::string& data, std::string& converted) {
  if (isBinary(data)) return std::nullopt;
  if (data.find('\r') == std::string::npos) return std::string_view(data);
  converted = CRLFToLF(data);
  return std::string_view(converted);
}

}  // namespace detail

namespace {

using detail::diskText;
using detail::isLocalRel;
using detail::joinRel;

// The candidates of a local search as the workers take them: the whole sorted list, or the walk's
// files while it finds them.
class Candidates {
 public:
  // Appends (and empties) `more`.
  void Add(std::vector<std::string>& more) {
    {
      std::lock_guard lock(mu_);
      for (auto& rel : more) list_.push_back(std::move(rel));
    }
    more.clear();
    cv_.notify_all();
  }
  // No more will come.
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // Wakes the workers waiting in Take, to look at their `quit` again (a stop, the limit reached).
  void Wake() {
    { std::lock_guard lock(mu_); }
    cv_.notify_all();
  }
  // Replaces `out` with up to `n` next candidates, waiting for the walk while it runs; false when
  // every candidate was taken or `quit` says so.
  bool Take(size_t n, std::vector<std::string>& out, const std::function<bool()>& quit) {
    out.clear();
    std::unique_lock lock(mu_);
    while (next_ == list_.size() && !closed_) {
      if (quit()) return false;
      cv_.wait_for(lock, std::chrono::milliseconds(20));
    }
    for (; next_ < list_.size() && out.size() < n; ++next_) out.push_back(std::move(list_[next_]));
    return !out.empty();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> list_;
  size_t next_ = 0;
  bool closed_ = false;
};

// Files the walk hands over at a time, and candidates a worker takes at a time.
constexpr size_t kWalkPiece = 256;
constexpr size_t kTakePiece = 16;

}  // namespace

std::string CRLFToLF(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  size_t i = 0;
  while (i < data.size()) {
    size_t cr = data.find("\r\n", i);
    if (cr == std::string_view::npos) {
      out.append(data.substr(i));
      break;
    }
    out.append(data.substr(i, cr - i));
    out.push_back('\n');
    i = cr + 2;
  }
  return out;
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether s is all ASCII without a NUL, looked at eight bytes at a time: a byte is NUL when
// subtracting one from it borrows into its high bit while its own high bit was clear.
bool plainASCII(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size(), i = 0;
  uint64_t bad = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w = load8(p + i);
    bad |= w | ((w - kOnes) & ~w);
    if (bad & kHighs) return false;
  }
  for (; i < n; ++i) {
    if (p[i] == '\0' || static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

// src's bytes with A to Z lowered, eight at a time: a byte's high bit after adding 0x80 - 'A' to
// its low seven bits says it is at least 'A', after adding 0x7F - 'Z' that it is above 'Z'; bytes
// at or above 0x80 stay as they are.
void lowerASCII(const char* src, char* dst, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w = load8(src + i);
    uint64_t low = w & ~kHighs;
    uint64_t ge_a = low + kOnes * (0x80 - 'A');
    uint64_t gt_z = low + kOnes * (0x7F - 'Z');
    uint64_t upper = (ge_a ^ gt_z) & ~w & kHighs;
    w |= upper >> 2;
    std::memcpy(dst + i, &w, sizeof w);
  }
  for (; i < n; ++i) {
    char c = src[i];
    dst[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
}

}  // namespace

bool isBinary(std::string_view data) {
  std::string_view sample = data.substr(0, std::min(data.size(), kBinarySample));
  // The common text file: ASCII throughout its sample, which is then neither binary nor invalid.
  if (plainASCII(sample)) return false;
  if (sample.find('\0') != std::string_view::npos) return true;
  if (data.size() > sample.size()) {
    // A character cut by the sample's end does not make the data binary.
    for (size_t back = 1; back <= 3 && back <= sample.size(); ++back) {
      unsigned char c = static_cast<unsigned char>(sample[sample.size() - back]);
      if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
      if (c >= 0xC0 && validBeginning(sample.substr(sample.size() - back))) {
        sample = sample.substr(0, sample.size() - back);
      }
      break;
    }
  }
  return !base::ValidUTF8(sample);
}

bool readSearchText(const std::string& path, std::string& out) {
  base::Result<std::string> data;
  if (vfs::IsRemote(path)) {
    data = vfs::ReadFileLimit(path, kMaxSearchBytes);
  } else {
    // Opened without blocking on special files; size and kind taken from the open file and the
    // limit checked again while reading; under the path's read lock like every facade read.
    vfs::ReadLock lock(path);
    data = base::ReadFileLimit(path, kMaxSearchBytes);
  }
  if (!data || isBinary(*data)) return false;
  out = data->find('\r') == std::string::npos ? std::move(*data) : CRLFToLF(*data);
  return true;
}

FoldQuery foldQueryOf(const std::string& query, bool match_case, bool whole_word, bool regex) {
  FoldQuery q;
  if (regex || query.empty()) return q;
  if (match_case) {
    // A literal that matches case is its bytes: found by memmem as the expression would find it,
    // without the expression's cost per match (tens of thousands of hits on one long line).
    if (!base::ValidUTF8(query)) return q;
    q.needle = query;
    q.words = whole_word;
    q.exact = true;
    return q;
  }
  for (char c : query) {
    if (static_cast<unsigned char>(c) >= 0x80) return q;
  }
  q.needle = base::ToLowerASCII(query);
  q.words = whole_word;
  return q;
}

std::vector<std::pair<int64_t, int64_t>> matches(const FoldQuery& q, std::string_view text, int64_t limit,
                                                 bool& handled, std::stop_token stop) {
  handled = false;
  std::vector<std::pair<int64_t, int64_t>> out;
  if (q.needle.empty()) return out;
  // Case-insensitive matching folds the Kelvin sign to k and the long s to s.
  if (!q.exact && q.needle.find_first_of("ks") != std::string::npos &&
      (text.find("\xE2\x84\xAA") != std::string_view::npos ||
       text.find("\xC5\xBF") != std::string_view::npos)) {
    return out;
  }
  // The scratch buffer is the worker's own, reused from file to file.
  thread_local std::string buf;
  std::string_view low = text;
  if (!q.exact) {
    buf.resize(text.size());
    lowerASCII(text.data(), buf.data(), text.size());
    low = buf;
  }
  size_t at = low.find(q.needle);
  if (at == std::string_view::npos) {
    handled = true;
  } else if (!q.words) {
    handled = true;
    while (at != std::string_view::npos && (limit < 0 || static_cast<int64_t>(out.size()) < limit)) {
      if (stop.stop_requested()) break;
      out.emplace_back(at, at + q.needle.size());
      at = low.find(q.needle, at + q.needle.size());
    }
  }
  return out;
}

struct TextFingerprint::Pending {
  std::once_flag once;
  std::shared_ptr<const std::string> text;
  std::string digest;
  std::atomic<bool> taken{false};
};

TextFingerprint TextFingerprint::Deferred(std::shared_ptr<const std::string> text) {
  TextFingerprint f;
  f.pending_ = std::make_shared<Pending>();
  f.pending_->text = std::move(text);
  return f;
}

const std::string& TextFingerprint::Digest() const {
  if (!pending_) return digest_;
  Pending& p = *pending_;
  std::call_once(p.once, [&p] {
    base::Sha256 h;
    if (p.text) h.Update(*p.text);
    p.digest = h.Digest();
    // The rows may still view the text; the fingerprint needs it no more.
    p.text.reset();
    p.taken.store(true, std::memory_order_release);
  });
  return p.digest;
}

bool TextFingerprint::Taken() const {
  if (!pending_) return !digest_.empty();
  return pending_->taken.load(std::memory_order_acquire);
}

void Match::SetPieces(std::shared_ptr<const std::string> shared, int64_t pre, int64_t hit, int64_t post,
                      int64_t post_end, int64_t text, int64_t text_end) {
  shared_ = std::move(shared);
  pre_ = pre;
  hit_ = hit;
  post_ = post;
  post_end_ = post_end;
  text_ = text;
  text_end_ = text_end;
}

void Match::SetTexts(std::string_view pre, std::string_view hit, std::string_view post,
                     std::string_view text) {
  auto own = std::make_shared<std::string>();
  own->reserve(pre.size() + hit.size() + post.size() + text.size());
  for (std::string_view piece : {pre, hit, post, text}) own->append(piece);
  const auto at = [](size_t k) { return static_cast<int64_t>(k); };
  const int64_t hit_at = at(pre.size()), post_at = hit_at + at(hit.size()),
                post_end = post_at + at(post.size());
  SetPieces(std::move(own), 0, hit_at, post_at, post_end, post_end, post_end + at(text.size()));
}

namespace {

// base::RuneCount of s, with its ASCII stretches counted 32 bytes at a time (a rune each): the
// columns of the matches on a long minified line are otherwise counted a byte at a time. A block
// holding a byte at or above 0x80 and everything after it are counted by RuneCount, which an ASCII
// prefix cannot split inside a rune.
int64_t runesIn(std::string_view s) {
  constexpr size_t kBlock = 32;
  size_t ascii = 0;
  while (ascii + kBlock <= s.size()) {
    unsigned char any = 0;
    for (size_t k = 0; k < kBlock; ++k) any |= static_cast<unsigned char>(s[ascii + k]);
    if (any & 0x80) break;
    ascii += kBlock;
  }
  return static_cast<int64_t>(ascii + base::RuneCount(s.substr(ascii)));
}

}  // namespace

std::vector<Match> matchesAt(std::string_view text, const std::vector<std::vector<int64_t>>& offsets,
                             std::stop_token stop, std::shared_ptr<const std::string> whole) {
  std::vector<Match> out;
  out.reserve(offsets.size());
  int64_t line = 0, line_start = 0, prev = 0;
  // The end of the current line once found (-1 before), and the column of byte col_at in it.
  int64_t line_end = -1, col_at = 0, col = 0;
  const int64_t n = static_cast<int64_t>(text.size());
  auto backToCharStart = [&](int64_t i) {
    while (i > 0 && i < n && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return i;
  };
  // Where each match's texts lie in `text` (its context start, hit end and context end), and the
  // pieces of `text` the matches need: the spans [from, to) of overlapping contexts merged, so that
  // the bytes of all of them are copied once into one buffer the matches share.
  struct Place {
    int64_t ctx_start, hit_end, ctx_end;
    size_t span;
  };
  struct Span {
    int64_t from, to, at;  // at: where the span starts in the shared buffer
  };
  std::vector<Place> places;
  places.reserve(offsets.size());
  std::vector<Span> spans;
  for (const auto& o : offsets) {
    if (stop.stop_requested()) break;
    int64_t start = o[0], end = o[1];
    if (start == end) continue;
    // The line feeds between the previous match and this one, found by memchr: on one long line
    // there are none, and the bytes between matches are passed over at memchr's speed.
    for (int64_t i = prev; i < start;) {
      const void* lf = std::memchr(text.data() + i, '\n', static_cast<size_t>(start - i));
      if (lf == nullptr) break;
      ++line;
      i = static_cast<const char*>(lf) - text.data() + 1;
      line_start = i;
      line_end = -1;
    }
    prev = std::max(prev, start);
    if (line_end < start) {
      size_t lf = text.find('\n', static_cast<size_t>(start));
      line_end = lf == std::string_view::npos ? n : static_cast<int64_t>(lf);
    }
    if (col_at < line_start || col_at > start) {
      col_at = line_start;
      col = 0;
    }
    col += runesIn(text.substr(static_cast<size_t>(col_at), static_cast<size_t>(start - col_at)));
    col_at = start;
    int64_t hit_end = std::min(end, line_end);
    int64_t ctx_start = backToCharStart(std::max(line_start, start - kContext));
    int64_t ctx_end = backToCharStart(std::min(hit_end + kContext, line_end));
    // Starts only grow, so a match's span is the last one, widened, or a new one after it.
    int64_t to = std::max({ctx_end, end, hit_end});
    if (spans.empty() || ctx_start > spans.back().to) {
      spans.push_back(Span{ctx_start, to, 0});
    } else {
      spans.back().to = std::max(spans.back().to, to);
    }
    places.push_back(Place{ctx_start, hit_end, ctx_end, spans.size() - 1});
    Match m;
    if (o.size() > 2) {
      m.groups = o;
      for (int64_t& g : m.groups) {
        if (g >= 0) g -= start;
      }
    }
    m.Start = start;
    m.End = end;
    m.Line = line;
    m.Col = col;
    out.push_back(std::move(m));
  }
  if (out.empty()) return out;
  if (whole && whole->size() == text.size()) {
    for (size_t i = 0; i < out.size(); ++i) {
      Match& m = out[i];
      const Place& p = places[i];
      m.SetPieces(whole, p.ctx_start, m.Start, p.hit_end, std::max(p.hit_end, p.ctx_end), m.Start, m.End);
    }
    return out;
  }
  auto shared = std::make_shared<std::string>();
  size_t total = 0;
  for (const Span& sp : spans) total += static_cast<size_t>(sp.to - sp.from);
  shared->reserve(total);
  for (Span& sp : spans) {
    sp.at = static_cast<int64_t>(shared->size());
    shared->append(text.substr(static_cast<size_t>(sp.from), static_cast<size_t>(sp.to - sp.from)));
  }
  std::shared_ptr<const std::string> pieces = std::move(shared);
  for (size_t i = 0; i < out.size(); ++i) {
    Match& m = out[i];
    const Place& p = places[i];
    const int64_t shift = spans[p.span].at - spans[p.span].from;
    m.SetPieces(pieces, p.ctx_start + shift, m.Start + shift, p.hit_end + shift,
                std::max(p.hit_end, p.ctx_end) + shift, m.Start + shift, m.End + shift);
  }
  return out;
}

base::Result<find::Regexp> compileQuery(const Options& opts) {
  return find::CompileQuery(opts.Query, opts.MatchCase, opts.WholeWord, opts.Regex);
}

std::pair<Result, std::optional<base::Error>> Run(std::stop_token stop, const std::string& folder,
                                                  const std::map<std::string, std::string>& buffers,
                                                  const Options& opts) {
  Result result;
  auto re = compileQuery(opts);
  if (!re) return {Result{}, re.error()};
  if (opts.Query.empty()) return {Result{}, std::nullopt};

  // A local folder outside a work tree is walked while the workers already search what was found.
  // A folder on a host is listed by the search on the host itself (searchOnHost).
  const bool remote = vfs::IsRemote(folder);
  bool answered = remote;
  // A search superseded while git lists the folder ends with the listing.
  std::vector<std::string> cands =
      remote ? std::vector<std::string>{} : workspace::gitFiles(folder, answered, stop);
  if (stop.stop_requested()) return {Result{}, base::Error(base::kCanceled)};
  const bool streamed = !answered;
  if (!streamed) {
    // git's listing mostly comes sorted already; the open buffers it lacks (sorted, as the map
    // keeps them) are merged in. A stop meanwhile ends the search before any file is read.
    if (!std::is_sorted(cands.begin(), cands.end())) std::sort(cands.begin(), cands.end());
    const auto listed = static_cast<std::ptrdiff_t>(cands.size());
    for (const auto& [rel, text] : buffers) {
      if (!std::binary_search(cands.begin(), cands.begin() + listed, rel)) cands.push_back(rel);
    }
    std::inplace_merge(cands.begin(), cands.begin() + listed, cands.end());
    if (stop.stop_requested()) return {Result{}, base::Error(base::kCanceled)};
  }
  workspace::Globs include = workspace::ParseGlobs(opts.Include);
  workspace::Globs exclude = workspace::ParseGlobs(opts.Exclude);
  // A list whose braces stand for too many patterns is refused rather than searched without it.
  if (!include.error.empty()) return {Result{}, base::Error(include.error)};
  if (!exclude.error.empty()) return {Result{}, base::Error(exclude.error)};
  FoldQuery fq = foldQueryOf(opts.Query, opts.MatchCase, opts.WholeWord, opts.Regex);

  size_t procs = std::max(1u, std::thread::hardware_concurrency());
  size_t w = std::max<size_t>(
      1, std::min({procs, static_cast<size_t>(kMaxWorkers), streamed ? size_t{kMaxWorkers} : cands.size()}));
  // A local root is resolved once; every candidate is still resolved and checked against it.
  std::optional<std::string> physical_root;
  if (!vfs::IsRemote(folder)) {
    if (auto r = physicalpath::Resolve(folder)) physical_root = *r;
  }
  // A folder that is its own clean form (and neither the file system's root nor ".") joins
  // without cleaning.
  const bool folder_clean =
      !folder.empty() && folder != "/" && folder != "." && base::filepath::Clean(folder) == folder;
  std::atomic<bool> halt{false};
  std::atomic<int64_t> deferred{kDeferredHashBytes};  // room for texts kept for later hashes
  std::mutex mu;                                      // guards result
  std::function<void()> wake_workers;                 // set before the workers start (local)
  // Step 7 of a worker: a file's matches join the result up to the limit.
  auto merge = [&](SearchFile f) {
    std::lock_guard lock(mu);
    if (result.Count >= kMaxMatches) {
      result.Limited = true;
      halt = true;
      if (wake_workers) wake_workers();
      return;
    }
    // The file's records are taken whole (no record is moved one at a time), cut at the limit.
    const auto room = static_cast<size_t>(kMaxMatches - result.Count);
    if (f.matches.size() > room) {
      f.matches.erase(f.matches.begin() + static_cast<std::ptrdiff_t>(room), f.matches.end());
      result.Limited = true;
      halt = true;
      if (wake_workers) wake_workers();
    }
    result.Count += static_cast<int64_t>(f.matches.size());
    result.Files.push_back(
        File{std::move(f.path), std::move(f.rel), std::move(f.matches), std::move(f.fingerprint)});
  };
  auto skip = [&] {
    std::lock_guard lock(mu);
    ++result.Skipped;
  };

  // Step 4 of a worker: whether a candidate is passed over.
  auto excluded = [&](const std::string& rel) {
    return !isLocalRel(base::filepath::FromSlash(rel)) || (!include.Empty() && !include.Match(rel)) ||
           exclude.Match(rel);
  };

  if (remote) {
    detail::HostSearch host;
    host.folder = folder;
    host.folder_clean = folder_clean;
    host.buffers = &buffers;
    host.re = &**re;
    host.fq = fq;
    host.groups = opts.Preview;
    host.excluded = excluded;
    host.merge = merge;
    host.skip = skip;
    host.halt = &halt;
    host.deferred = &deferred;
    detail::searchOnHost(stop, host);
  } else {
    Candidates source;
    // A stop or the limit ends the walk and wakes the workers that wait for it at once, not at
    // their next look (every 20 ms).
    std::stop_source walk_stop;
    wake_workers = [&source, &walk_stop] {
      walk_stop.request_stop();
      source.Wake();
    };
    std::stop_callback wake(stop, [&wake_workers] { wake_workers(); });
    std::jthread walker;
    if (streamed) {
      // The walk's files go to the workers as they are found; then the open buffers it lacked.
      walker = std::jthread([&] {
        std::set<std::string> found_buffers;
        // A superseded or limited search's walk ends with it instead of listing the rest.
        workspace::walkEach(
            folder, kWalkPiece,
            [&](std::vector<std::string>& piece) {
              if (!buffers.empty()) {
                for (const auto& rel : piece) {
                  if (buffers.count(rel)) found_buffers.insert(rel);
                }
              }
              source.Add(piece);
            },
            walk_stop.get_token());
        std::vector<std::string> rest;
        for (const auto& [rel, text] : buffers) {
          if (!found_buffers.count(rel)) rest.push_back(rel);
        }
        source.Add(rest);
        source.Close();
      });
    } else {
      source.Add(cands);
      source.Close();
    }
    // Without the fast path each worker matches with its own copy of the expression: the workers
    // of one shared expression all take its lazily built automaton's lock on every file.
    const bool own_expression = (fq.needle.empty() || fq.words) && w > 1;
    auto worker = [&] {
      std::optional<re2::RE2> own;
      if (own_expression) own.emplace((*re)->pattern(), (*re)->options());
      const re2::RE2& expression = own && own->ok() ? *own : **re;
      std::optional<editor::LocalChecker> checker;
      if (physical_root) checker.emplace(*physical_root);
      std::string raw, converted;  // a local file's bytes and CR LF-free copy, reused from file to file
      std::vector<std::string> taken;
      size_t at = 0;
      while (!stop.stop_requested() && !halt.load()) {
        if (at == taken.size()) {
          at = 0;
          if (!source.Take(kTakePiece, taken, [&] { return stop.stop_requested() || halt.load(); })) return;
        }
        const std::string& rel = taken[at++];
        auto buf = buffers.find(rel);
        if (buf != buffers.end() && static_cast<int64_t>(buf->second.size()) > kMaxSearchBytes) continue;
        if (excluded(rel)) continue;
        std::optional<SearchFile> f;
        if (buf == buffers.end()) {
          std::string path = joinRel(folder, folder_clean, rel);
          if (checker) {
            // The path check and the read in one pass over the file.
            auto read = checker->ReadChecked(path, kMaxSearchBytes, raw);
            if (!read) {
              skip();
              continue;
            }
            if (!*read) continue;
            auto text = diskText(raw, converted);
            if (!text) continue;
            f = searchText(std::move(path), rel, *text, expression, fq, kMatcherLimit, false, opts.Preview,
                           stop, &deferred);
          } else {
            if (!editor::ValidatePath(folder, path)) {
              skip();
              continue;
            }
            f = searchFileText(folder, rel, buffers, expression, fq, kMatcherLimit, false, opts.Preview, stop,
                               &deferred);
          }
        } else {
          f = searchFileText(folder, rel, buffers, expression, fq, kMatcherLimit, false, opts.Preview, stop,
                             &deferred);
        }
        if (f) merge(std::move(*f));
      }
    };
    std::vector<std::jthread> workers;
    for (size_t k = 0; k < w; ++k) workers.emplace_back(worker);
    for (auto& t : workers) t.join();
  }
  std::sort(result.Files.begin(), result.Files.end(),
            [](const File& a, const File& b) { return a.Rel < b.Rel; });
  std::optional<base::Error> err;
  if (stop.stop_requested()) err = base::Error(base::kCanceled);
  return {std::move(result), err};
}

}  // namespace oskel::search
