#include "workbench/sessions/diff_lines.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "navo/internal/rope/scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelko {
namespace {

bool headerLine(std::string_view line) {
  return line.starts_with("diff --git ") || line.starts_with("+++ New file: ");
}

constexpr std::string_view kSummary = "summary";

template <class T>
size_t capacityBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

}  // namespace

size_t countLineFeeds(std::string_view text) {
  return static_cast<size_t>(navo::rope::scan::CountLines(text));
}

void DiffLines::clear() {
  data_ = nullptr;
  bytes_ = 0;
  lines_ = 0;
  marks_.clear();
  marks_.shrink_to_fit();
  headers_.clear();
  headers_.shrink_to_fit();
  headerAt_.clear();
  headerAt_.shrink_to_fit();
  grouped_ = false;
  sectionGroup_.clear();
  sectionOffset_.clear();
  sections_.clear();
  counts_.clear();
}

void DiffLines::assign(const std::string& text) {
  clear();
  data_ = text.data();
  bytes_ = text.size();
  if (text.empty()) return;
  const char* p = data_;
  const size_t n = bytes_;
  marks_.reserve(1 + n / (kMarkEvery * 16));
  marks_.push_back(0);
  size_t feeds = 0;  // line feeds before offset i
  // A line that starts at `at` (just after a line feed, the feeds-th) is a header candidate when it
  // starts "d" or "++": the only ones the full comparison then looks at.
  auto header = [&](size_t row, size_t at) {
    if (headerLine({p + at, n - at})) {
      headers_.push_back(row);
      headerAt_.push_back(at);
    }
  };
  header(0, 0);
  size_t i = 0;
#if defined(__SSE2__)
  // Sixty-four bytes a step: the line feeds' mask gives their count; the mask of line feeds
  // followed by "d" or "++" the header candidates (almost always none); a mark's exact line feed is
  // looked for only in the step that reaches the next multiple of kMarkEvery.
  const __m128i lf = _mm_set1_epi8('\n'), d = _mm_set1_epi8('d'), plus = _mm_set1_epi8('+');
  auto load = [](const char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  for (; i + 66 <= n; i += 64) {
    uint64_t mask = 0, candidates = 0;
    for (int k = 0; k < 4; ++k) {
      const char* q = p + i + 16 * k;
      __m128i here = _mm_cmpeq_epi8(load(q), lf);
      __m128i next = load(q + 1);
      __m128i starts =
          _mm_or_si128(_mm_cmpeq_epi8(next, d),
                       _mm_and_si128(_mm_cmpeq_epi8(next, plus), _mm_cmpeq_epi8(load(q + 2), plus)));
      mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(here))) << (16 * k);
      candidates |=
          static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_and_si128(here, starts))))
          << (16 * k);
    }
    if (mask == 0) continue;
    const auto found = static_cast<size_t>(navo::rope::scan::Popcount64(mask));
    while (candidates != 0) {
      auto bit = static_cast<unsigned>(std::countr_zero(candidates));
      auto upTo = static_cast<size_t>(navo::rope::scan::Popcount64(mask & ((uint64_t{2} << bit) - 1)));
      header(feeds + upTo, i + bit + 1);
      candidates &= candidates - 1;
    }
    if (feeds % kMarkEvery + found >= kMarkEvery) {
      size_t row = feeds;
      for (uint64_t m = mask; m != 0; m &= m - 1) {
        if (++row % kMarkEvery == 0) marks_.push_back(i + static_cast<size_t>(std::countr_zero(m)) + 1);
      }
    }
    feeds += found;
  }
#endif
  for (; i < n; ++i) {
    if (p[i] != '\n') continue;
    ++feeds;
    if (feeds % kMarkEvery == 0) marks_.push_back(i + 1);
    if (i + 1 < n) header(feeds, i + 1);
  }
  lines_ = feeds + 1;
}

void DiffLines::sync(const std::string& text) {
  if (text.data() == data_ && text.size() == bytes_ && (!text.empty() || lines_ == 0)) return;
  assign(text);
}

size_t DiffLines::start(size_t i) const {
  size_t at = marks_[i / kMarkEvery];
  for (size_t k = i % kMarkEvery; k > 0; --k) {
    const void* lf = std::memchr(data_ + at, '\n', bytes_ - at);
    at = static_cast<size_t>(static_cast<const char*>(lf) - data_) + 1;
  }
  return at;
}

std::string_view DiffLines::lineAt(size_t at) const {
  const void* lf = std::memchr(data_ + at, '\n', bytes_ - at);
  size_t to = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - data_) : bytes_;
  return std::string_view(data_ + at, to - at);
}

std::string_view DiffLines::operator[](size_t i) const { return lineAt(start(i)); }

void DiffLines::makeGroups() const {
  grouped_ = true;
  // Section 0 holds the rows before the first header ("summary"); section s > 0 starts at
  // headers_[s - 1]. A header line's text never equals "summary", so that group is its own.
  const size_t sections = headers_.size() + 1;
  sectionGroup_.assign(sections, 0);
  sectionOffset_.assign(sections, 0);
  std::unordered_map<std::string_view, uint32_t> groupOf;
  std::vector<size_t> rowsIn;  // rows of each group so far
  for (size_t s = 0; s < sections; ++s) {
    std::string_view head = s == 0 ? kSummary : header(s);
    auto [it, fresh] = groupOf.try_emplace(head, static_cast<uint32_t>(sections_.size()));
    if (fresh) {
      sections_.emplace_back();
      rowsIn.push_back(0);
    }
    uint32_t g = it->second;
    sectionGroup_[s] = g;
    sectionOffset_[s] = rowsIn[g];
    sections_[g].push_back(static_cast<uint32_t>(s));
    size_t from = s == 0 ? 0 : headers_[s - 1];
    size_t to = s < headers_.size() ? headers_[s] : lines_;
    rowsIn[g] += to - from;
  }
  counts_.resize(sections_.size());
}

const std::vector<uint32_t>& DiffLines::counts(size_t group) const {
  std::vector<uint32_t>& out = counts_[group];
  if (!out.empty()) return out;
  std::unordered_map<std::string_view, uint32_t> seen;
  for (uint32_t s : sections_[group]) {
    size_t from = s == 0 ? 0 : headers_[s - 1];
    size_t to = s < headers_.size() ? headers_[s] : lines_;
    // The section's lines one after another, each found from the end of the one before.
    size_t at = s == 0 ? 0 : headerAt_[s - 1];
    for (size_t row = from; row < to; ++row) {
      std::string_view line = lineAt(at);
      out.push_back(++seen[line]);
      at += line.size() + 1;
    }
  }
  out.shrink_to_fit();
  return out;
}

std::string DiffLines::key(size_t i) const {
  if (!grouped_) makeGroups();
  // The section of row i: how many headers start at or before it.
  size_t s = static_cast<size_t>(std::upper_bound(headers_.begin(), headers_.end(), i) - headers_.begin());
  size_t from = s == 0 ? 0 : headers_[s - 1];
  uint32_t g = sectionGroup_[s];
  uint32_t n = counts(g)[sectionOffset_[s] + (i - from)];
  std::string_view head = s == 0 ? kSummary : header(s);
  std::string_view line = (*this)[i];
  std::string k;
  k.reserve(head.size() + line.size() + 12);
  k += head;
  k.push_back('\0');
  k += line;
  k.push_back('\0');
  k += std::to_string(n);
  return k;
}

size_t DiffLines::memoryBytes() const {
  size_t total = capacityBytes(marks_) + capacityBytes(headers_) + capacityBytes(headerAt_) +
                 capacityBytes(sectionGroup_) + capacityBytes(sectionOffset_) + capacityBytes(sections_) +
                 capacityBytes(counts_);
  for (const auto& v : sections_) total += capacityBytes(v);
  for (const auto& v : counts_) total += capacityBytes(v);
  return total;
}

}  // namespace pelko
