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

// Calls fn with the offset of each line feed of the n bytes at p, in order: sixteen bytes a
// comparison where the processor allows, where a memchr a line was most of the first frame of a
// 1,000,000-line diff (its lines are short: the call cost more than the search).
template <class F>
void eachLineFeed(const char* p, size_t n, F&& fn) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lf)));
    while (mask != 0) {
      fn(i + static_cast<size_t>(std::countr_zero(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == '\n') fn(i);
  }
}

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
  starts_.clear();
  starts_.shrink_to_fit();
  headers_.clear();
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
  // The count first, so the offsets are one allocation of the right size; then one pass, which
  // looks at each line's first byte beside its line feed, while that part of the text is in the
  // cache (a second pass over a large text for them cost as much as the first).
  starts_.resize(1 + countLineFeeds(text));
  size_t* out = starts_.data();
  auto start = [&](size_t at) {
    size_t row = static_cast<size_t>(out - starts_.data());
    *out++ = at;
    if (at < bytes_ && (data_[at] == 'd' || data_[at] == '+') && headerLine({data_ + at, bytes_ - at}))
      headers_.push_back(row);
  };
  start(0);
  eachLineFeed(data_, bytes_, [&](size_t at) { start(at + 1); });
}

void DiffLines::sync(const std::string& text) {
  if (text.data() == data_ && text.size() == bytes_ && (!text.empty() || starts_.empty())) return;
  assign(text);
}

std::string_view DiffLines::operator[](size_t i) const {
  size_t from = starts_[i];
  size_t to = i + 1 < starts_.size() ? starts_[i + 1] - 1 : bytes_;
  return std::string_view(data_ + from, to - from);
}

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
    std::string_view head = s == 0 ? kSummary : (*this)[headers_[s - 1]];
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
    size_t to = s < headers_.size() ? headers_[s] : starts_.size();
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
    size_t to = s < headers_.size() ? headers_[s] : starts_.size();
    for (size_t row = from; row < to; ++row) out.push_back(++seen[(*this)[row]]);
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
  std::string_view head = s == 0 ? kSummary : (*this)[headers_[s - 1]];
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
  size_t total = capacityBytes(starts_) + capacityBytes(headers_) + capacityBytes(sectionGroup_) +
                 capacityBytes(sectionOffset_) + capacityBytes(sections_) + capacityBytes(counts_);
  for (const auto& v : sections_) total += capacityBytes(v);
  for (const auto& v : counts_) total += capacityBytes(v);
  return total;
}

}  // namespace pelko
