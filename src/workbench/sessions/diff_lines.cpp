#include "workbench/sessions/diff_lines.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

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

// With memchr, which looks at many bytes an instruction: about three times faster than std::count,
// which went a byte at a time and was most of the first frame of a 1,000,000-line diff.
size_t countLineFeeds(std::string_view text) {
  size_t total = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (p == nullptr) break;
    ++total;
    ++p;
  }
  return total;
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
  // One pass with memchr; the count first so the offsets are one allocation of the right size.
  size_t n = 1 + countLineFeeds(text);
  starts_.reserve(n);
  const char* p = data_;
  const char* end = data_ + bytes_;
  for (;;) {
    size_t row = starts_.size();
    starts_.push_back(static_cast<size_t>(p - data_));
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    std::string_view line(p, nl ? static_cast<size_t>(nl - p) : static_cast<size_t>(end - p));
    if (headerLine(line)) headers_.push_back(row);
    if (!nl) break;
    p = nl + 1;
  }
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
