#include "base/strings.h"
#include "navo/internal/rope/rope.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace navo::rope {

namespace {

struct Rune {
  char32_t r;
  int size;
};

// Decodes the rune at s[i]: invalid, truncated, overlong and surrogate sequences decode as
// (U+FFFD, 1), as the UTF-8 counting rules of the rope require.
Rune decodeAt(std::string_view s, size_t i) {
  base::Decoded d = base::DecodeRune(s, i);
  return {d.rune, d.size};
}

// Whether the 8 bytes at s[i] are all ASCII (the caller checks that 8 bytes remain).
bool asciiWord(std::string_view s, size_t i) {
  uint64_t w;
  std::memcpy(&w, s.data() + i, 8);
  return (w & 0x8080808080808080ull) == 0;
}

bool allASCII(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < s.size(); i++)
    if (static_cast<unsigned char>(s[i]) & 0x80) return false;
  return true;
}

int64_t height(const Root& n) { return n ? n->height : 0; }

Root branch(Root l, Root r) {
  if (!l) return r;
  if (!r) return l;
  auto n = std::make_shared<Node>();
  n->sum = l->sum;
  n->sum.add(r->sum);
  n->height = std::max(l->height, r->height) + 1;
  n->left = std::move(l);
  n->right = std::move(r);
  return n;
}

Root leaf(std::string_view s) {
  if (s.empty()) return nullptr;
  auto n = std::make_shared<Node>();
  n->text.assign(s.data(), s.size());
  n->sum = Summarize(n->text);
  n->height = 1;
  return n;
}

Root balance(const Root& n) {
  int64_t lh = height(n->left), rh = height(n->right);
  if (lh - rh >= 2) {
    Root l = n->left;
    if (height(l->left) < height(l->right))
      l = branch(branch(l->left, l->right->left), l->right->right);
    return branch(l->left, branch(l->right, n->right));
  }
  if (rh - lh >= 2) {
    Root r = n->right;
    if (height(r->right) < height(r->left))
      r = branch(r->left->left, branch(r->left->right, r->right));
    return branch(branch(n->left, r->left), r->right);
  }
  return n;
}

Root buildRange(const std::vector<Root>& leaves, size_t lo, size_t hi) {
  if (lo == hi) return nullptr;
  if (hi - lo == 1) return leaves[lo];
  size_t mid = (lo + hi) / 2;
  return branch(buildRange(leaves, lo, mid), buildRange(leaves, mid, hi));
}

bool chunks(const Root& n, int64_t base, int64_t from, int64_t to,
            const std::function<bool(std::string_view)>& fn) {
  if (!n || base >= to || base + n->sum.Bytes <= from) return true;
  if (!n->leaf()) {
    if (!chunks(n->left, base, from, to, fn)) return false;
    return chunks(n->right, base + n->left->sum.Bytes, from, to, fn);
  }
  int64_t a = std::max<int64_t>(from - base, 0);
  int64_t b = std::min<int64_t>(to - base, n->sum.Bytes);
  return fn(std::string_view(n->text).substr(size_t(a), size_t(b - a)));
}

}  // namespace

int64_t CountRunes(std::string_view s) {
  if (allASCII(s)) return int64_t(s.size());
  int64_t count = 0;
  for (size_t i = 0; i < s.size();) {
    if (i + 8 <= s.size() && asciiWord(s, i)) {
      i += 8;
      count += 8;
      continue;
    }
    unsigned char b = static_cast<unsigned char>(s[i]);
    i += b < 0x80 ? 1 : size_t(decodeAt(s, i).size);
    count++;
  }
  return count;
}

Summary Summarize(std::string_view s) {
  Summary sum;
  sum.Bytes = int64_t(s.size());
  if (allASCII(s)) {
    sum.Runes = sum.Units = sum.Bytes;
  } else {
    for (size_t i = 0; i < s.size();) {
      if (i + 8 <= s.size() && asciiWord(s, i)) {
        i += 8;
        sum.Runes += 8;
        sum.Units += 8;
        continue;
      }
      unsigned char b = static_cast<unsigned char>(s[i]);
      if (b < 0x80) {
        i++;
        sum.Units++;
      } else {
        Rune r = decodeAt(s, i);
        i += size_t(r.size);
        sum.Units += r.r > 0xFFFF ? 2 : 1;
      }
      sum.Runes++;
    }
  }
  sum.Lines = int64_t(std::count(s.begin(), s.end(), '\n'));
  return sum;
}

Summary Sum(const Root& n) { return n ? n->sum : Summary{}; }

Root Build(std::string_view s) {
  std::vector<Root> leaves;
  leaves.reserve(s.size() / size_t(kLeafBytes) + 1);
  size_t start = 0;
  while (start < s.size()) {
    size_t end = start;
    while (end - start < size_t(kLeafBytes) && end < s.size()) {
      unsigned char b = static_cast<unsigned char>(s[end]);
      end += b < 0x80 ? 1 : size_t(decodeAt(s, end).size);
    }
    leaves.push_back(leaf(s.substr(start, end - start)));
    start = end;
  }
  return buildRange(leaves, 0, leaves.size());
}

Root Join(Root a, Root b) {
  if (!a) return b;
  if (!b) return a;
  if (a->leaf() && b->leaf() && a->sum.Bytes + b->sum.Bytes <= kLeafBytes) {
    std::string s;
    s.reserve(size_t(a->sum.Bytes + b->sum.Bytes));
    s += a->text;
    s += b->text;
    return leaf(s);
  }
  if (height(a) > height(b) + 1) return balance(branch(a->left, Join(a->right, std::move(b))));
  if (height(b) > height(a) + 1) return balance(branch(Join(std::move(a), b->left), b->right));
  auto n = std::make_shared<Node>();
  n->sum = a->sum;
  n->sum.add(b->sum);
  n->height = std::max(a->height, b->height) + 1;
  n->left = std::move(a);
  n->right = std::move(b);
  return n;
}

std::pair<Root, Root> Split(const Root& n, int64_t k) {
  if (!n) return {nullptr, nullptr};
  if (k <= 0) return {nullptr, n};
  if (k >= n->sum.Bytes) return {n, nullptr};
  if (!n->leaf()) {
    int64_t lb = n->left->sum.Bytes;
    if (k < lb) {
      auto [p, q] = Split(n->left, k);
      return {std::move(p), Join(std::move(q), n->right)};
    }
    auto [p, q] = Split(n->right, k - lb);
    return {Join(n->left, std::move(p)), std::move(q)};
  }
  std::string_view t = n->text;
  return {leaf(t.substr(0, size_t(k))), leaf(t.substr(size_t(k)))};
}

Root ReplaceBytes(const Root& n, int64_t from, int64_t to, std::string_view s) {
  int64_t total = Sum(n).Bytes;
  int64_t start = std::clamp<int64_t>(from, 0, total);
  auto [left, rest] = Split(n, start);
  int64_t end = std::clamp<int64_t>(to, 0, total);
  auto [dropped, right] = Split(rest, end - start);
  return Join(Join(std::move(left), Build(s)), std::move(right));
}

Root Replace(const Root& n, int64_t from, int64_t to, std::string_view s) {
  int64_t total = Sum(n).Runes;
  int64_t lo = std::clamp<int64_t>(std::min(from, to), 0, total);
  int64_t hi = std::clamp<int64_t>(std::max(from, to), 0, total);
  return ReplaceBytes(n, ByteOfRune(n, lo), ByteOfRune(n, hi), s);
}

int64_t ByteOfRune(const Root& root, int64_t r) {
  if (!root) return 0;
  r = std::clamp<int64_t>(r, 0, root->sum.Runes);
  int64_t base = 0;
  const Node* n = root.get();
  while (!n->leaf()) {
    if (r < n->left->sum.Runes) {
      n = n->left.get();
    } else {
      base += n->left->sum.Bytes;
      r -= n->left->sum.Runes;
      n = n->right.get();
    }
  }
  if (n->sum.Bytes == n->sum.Runes) return base + r;
  std::string_view t = n->text;
  for (size_t i = 0; i < t.size();) {
    if (r >= 8 && i + 8 <= t.size() && asciiWord(t, i)) {
      i += 8;
      r -= 8;
      continue;
    }
    if (r == 0) return base + int64_t(i);
    r--;
    unsigned char b = static_cast<unsigned char>(t[i]);
    i += b < 0x80 ? 1 : size_t(decodeAt(t, i).size);
  }
  return base + int64_t(t.size());
}

int64_t RuneOfUnit(const Root& root, int64_t u) {
  if (!root) return 0;
  int64_t base = 0;
  const Node* n = root.get();
  while (!n->leaf()) {
    if (u < n->left->sum.Units) {
      n = n->left.get();
    } else {
      base += n->left->sum.Runes;
      u -= n->left->sum.Units;
      n = n->right.get();
    }
  }
  if (n->sum.Runes == n->sum.Units) return base + std::min(u, n->sum.Runes);
  std::string_view t = n->text;
  for (size_t i = 0; i < t.size();) {
    if (u >= 8 && i + 8 <= t.size() && asciiWord(t, i)) {
      i += 8;
      u -= 8;
      base += 8;
      continue;
    }
    Rune r = decodeAt(t, i);
    int64_t len = r.r > 0xFFFF ? 2 : 1;
    if (u < len) break;
    base++;
    u -= len;
    i += size_t(r.size);
  }
  return base;
}

Summary Prefix(const Root& root, int64_t k) {
  Summary acc;
  const Node* n = root.get();
  while (n) {
    if (k <= 0) return acc;
    if (k >= n->sum.Bytes) {
      acc.add(n->sum);
      return acc;
    }
    if (n->leaf()) {
      acc.add(Summarize(std::string_view(n->text).substr(0, size_t(k))));
      return acc;
    }
    if (k <= n->left->sum.Bytes) {
      n = n->left.get();
    } else {
      acc.add(n->left->sum);
      k -= n->left->sum.Bytes;
      n = n->right.get();
    }
  }
  return acc;
}

int64_t LineStart(const Root& root, int64_t line) {
  if (line <= 0) return 0;
  if (!root) return 0;
  if (line > root->sum.Lines) return root->sum.Bytes;
  int64_t base = 0;
  const Node* n = root.get();
  while (!n->leaf()) {
    if (line <= n->left->sum.Lines) {
      n = n->left.get();
    } else {
      base += n->left->sum.Bytes;
      line -= n->left->sum.Lines;
      n = n->right.get();
    }
  }
  std::string_view t = n->text;
  size_t pos = 0;
  for (int64_t i = 0; i < line; i++) {
    size_t nl = t.find('\n', pos);
    if (nl == std::string_view::npos) return base + int64_t(t.size());
    pos = nl + 1;
  }
  return base + int64_t(pos);
}

void Read(const Root& n, int64_t from, int64_t to, std::string& out) {
  if (!n || from >= to) return;
  if (n->leaf()) {
    out.append(n->text, size_t(from), size_t(to - from));
    return;
  }
  int64_t l = n->left->sum.Bytes;
  if (from < l) Read(n->left, from, std::min(to, l), out);
  if (to > l) Read(n->right, std::max<int64_t>(from - l, 0), to - l, out);
}

void Chunks(const Root& n, int64_t from, int64_t to, const std::function<bool(std::string_view)>& fn) {
  from = std::max<int64_t>(from, 0);
  to = std::min(to, Sum(n).Bytes);
  if (from >= to) return;
  chunks(n, 0, from, to, fn);
}

std::pair<int64_t, base::Status> WriteTo(const Root& n, const Writer& w) {
  int64_t total = 0;
  base::Status err;
  Chunks(n, 0, Sum(n).Bytes, [&](std::string_view piece) {
    auto [written, e] = w(piece);
    total += written;
    if (!e) {
      err = std::move(e);
    } else if (written < int64_t(piece.size())) {
      err = base::Fail("short write");
    }
    return err.has_value();
  });
  return {total, std::move(err)};
}

int64_t Text::Len() const { return Sum(root).Bytes; }

uint8_t Text::ByteAt(int64_t i) const {
  if (i < 0 || i >= Len()) return 0;
  const Node* n = root.get();
  while (!n->leaf()) {
    if (i < n->left->sum.Bytes) {
      n = n->left.get();
    } else {
      i -= n->left->sum.Bytes;
      n = n->right.get();
    }
  }
  return static_cast<uint8_t>(n->text[size_t(i)]);
}

std::string Text::Slice(int64_t from, int64_t to) const {
  int64_t len = Len();
  from = std::clamp<int64_t>(from, 0, len);
  to = std::clamp<int64_t>(to, 0, len);
  std::string out;
  if (from >= to) return out;
  out.reserve(size_t(to - from));
  Read(root, from, to, out);
  return out;
}

std::pair<char32_t, int> Text::RuneAt(int64_t i) const {
  if (i < 0 || i >= Len()) return {0, 0};
  uint8_t b = ByteAt(i);
  if (b < 0x80) return {b, 1};
  std::string s = Slice(i, i + 4);
  Rune r = decodeAt(s, 0);
  return {r.r, r.size};
}

}  // namespace navo::rope
