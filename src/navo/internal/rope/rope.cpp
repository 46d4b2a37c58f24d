// Sections: counting and leaves; tree shape (branch, balance, build, join, split); editing in
// one leaf; edits and conversions; reading.
#include "navo/internal/rope/rope.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/strings.h"
#include "navo/internal/rope/scan.h"

namespace navo::rope {

namespace {

// ---- Counting and leaves ----

Summary minus(Summary a, const Summary& b) {
  a.Bytes -= b.Bytes;
  a.Runes -= b.Runes;
  a.Units -= b.Units;
  a.Lines -= b.Lines;
  return a;
}

Summary plus(Summary a, const Summary& b) {
  a.add(b);
  return a;
}

// The summary of a text known to be valid UTF-8.
Summary validSummary(std::string_view s) {
  scan::ByteCounts c = scan::Count(s);
  Summary sum;
  sum.Bytes = int64_t(s.size());
  sum.Runes = sum.Bytes - c.cont;
  sum.Units = sum.Runes + c.wide;
  sum.Lines = c.lines;
  return sum;
}

// The summary of any text by decoding it (undecodable bytes count one rune and one unit each).
Summary decodedSummary(std::string_view s) {
  Summary sum;
  sum.Bytes = int64_t(s.size());
  for (size_t i = 0; i < s.size();) {
    base::Decoded d = base::DecodeRune(s, i);
    i += size_t(d.size);
    sum.Runes++;
    sum.Units += d.rune > 0xFFFF ? 2 : 1;
  }
  sum.Lines = scan::CountLines(s);
  return sum;
}

struct Scanned {
  Summary sum;
  bool utf8;
};

Scanned scanText(std::string_view s) {
  if (scan::Valid(s)) return {validSummary(s), true};
  return {decodedSummary(s), false};
}

// Whether k is a rune boundary of a valid UTF-8 text.
bool validBoundary(std::string_view t, int64_t k) {
  return k <= 0 || k >= int64_t(t.size()) || !scan::IsCont(t[size_t(k)]);
}

int64_t height(const Root& n) { return n ? n->height : 0; }

Node* allocate(size_t extra) {
  void* mem = ::operator new(sizeof(Node) + extra);
  return new (mem) Node();
}

// A leaf holding the concatenation of the parts (a private copy) with a known summary.
Root leafOf(std::initializer_list<std::string_view> parts, const Summary& sum, bool utf8) {
  if (sum.Bytes == 0) return nullptr;
  Node* n = allocate(size_t(sum.Bytes));
  char* buf = reinterpret_cast<char*>(n + 1);
  size_t at = 0;
  for (std::string_view p : parts) {
    if (!p.empty()) std::memcpy(buf + at, p.data(), p.size());
    at += p.size();
  }
  n->text = std::string_view(buf, at);
  n->sum = sum;
  n->height = 1;
  n->utf8 = utf8;
  return Root::Adopt(n);
}

Root leaf(std::string_view s) {
  if (s.empty()) return nullptr;
  Scanned sc = scanText(s);
  return leafOf({s}, sc.sum, sc.utf8);
}

// ---- Tree shape ----

Root branch(Root l, Root r) {
  if (!l) return r;
  if (!r) return l;
  Node* n = allocate(0);
  n->sum = plus(l->sum, r->sum);
  n->height = std::max(l->height, r->height) + 1;
  n->left = std::move(l);
  n->right = std::move(r);
  return Root::Adopt(n);
}

Root balance(Root n) {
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

// A branch over two subtrees whose heights may differ by two after one side changed by one.
Root rebalanced(Root l, Root r) {
  int64_t d = height(l) - height(r);
  Root n = branch(std::move(l), std::move(r));
  if (d >= 2 || d <= -2) return balance(std::move(n));
  return n;
}

Root buildRange(const std::vector<Root>& leaves, size_t lo, size_t hi) {
  if (lo == hi) return nullptr;
  if (hi - lo == 1) return leaves[lo];
  size_t mid = (lo + hi) / 2;
  return branch(buildRange(leaves, lo, mid), buildRange(leaves, mid, hi));
}

// Two leaves joined into one; their counts add up when both are valid UTF-8 (a valid text ends
// with a complete rune and starts with a rune's first byte).
Root mergeLeaves(const Node* a, const Node* b) {
  if (a->utf8 && b->utf8) return leafOf({a->text, b->text}, plus(a->sum, b->sum), true);
  std::string s;
  s.reserve(size_t(a->sum.Bytes + b->sum.Bytes));
  s += a->text;
  s += b->text;
  return leaf(s);
}

// A leaf cut in two. At a rune boundary of a valid text, only the shorter side is counted.
std::pair<Root, Root> splitLeaf(const Node* n, int64_t k) {
  std::string_view t = n->text;
  std::string_view a = t.substr(0, size_t(k)), b = t.substr(size_t(k));
  if (n->utf8 && validBoundary(t, k)) {
    Summary sa, sb;
    if (a.size() <= b.size()) {
      sa = validSummary(a);
      sb = minus(n->sum, sa);
    } else {
      sb = validSummary(b);
      sa = minus(n->sum, sb);
    }
    return {leafOf({a}, sa, true), leafOf({b}, sb, true)};
  }
  return {leaf(a), leaf(b)};
}

// ---- Editing in one leaf ----

// Deeper than any balanced tree that fits in memory.
constexpr int kMaxDepth = 96;

// Replaces bytes [start, end) by s when the range lies in one leaf, copying only that leaf and
// the path above it: the edited leaf, cut in two halves if it grew past the leaf size, takes the
// old leaf's place and each level is rebalanced as in an AVL tree. A leaf that shrank below a
// quarter of the leaf size merges with a sibling leaf. Answers null in `done` = false when the
// edit spans leaves or inserts more than a leaf's worth of text.
Root editInLeaf(const Root& root, int64_t start, int64_t end, std::string_view s, bool* done) {
  *done = false;
  if (int64_t(s.size()) > kLeafBytes) return nullptr;
  const Node* path[kMaxDepth];
  bool right[kMaxDepth];
  int depth = 0;
  const Node* n = root.get();
  int64_t base = 0;
  while (!n->leaf()) {
    if (depth == kMaxDepth) return nullptr;
    int64_t lb = n->left->sum.Bytes;
    path[depth] = n;
    if (end - base <= lb) {
      right[depth++] = false;
      n = n->left.get();
    } else if (start - base >= lb) {
      right[depth++] = true;
      base += lb;
      n = n->right.get();
    } else {
      return nullptr;
    }
  }
  std::string_view t = n->text;
  int64_t a = start - base, b = end - base, m = n->sum.Bytes;
  std::string_view head = t.substr(0, size_t(a)), tail = t.substr(size_t(b));
  int64_t len = a + int64_t(s.size()) + (m - b);

  // The new text's counts: by difference when everything stays valid UTF-8, else by decoding.
  Summary sum;
  bool utf8 = n->utf8 && validBoundary(t, a) && validBoundary(t, b) && scan::Valid(s);
  std::string joined;  // the new text, when it has to be scanned or cut
  if (utf8) {
    sum = plus(minus(n->sum, validSummary(t.substr(size_t(a), size_t(b - a)))), validSummary(s));
  } else {
    joined.reserve(size_t(len));
    joined.append(head).append(s).append(tail);
    Scanned sc = scanText(joined);
    sum = sc.sum;
    utf8 = sc.utf8;
  }

  Root cur;
  if (len <= kLeafBytes || len <= m) {
    cur = leafOf({head, s, tail}, sum, utf8);
    // A small leaf next to a leaf sibling becomes one leaf with it.
    if (cur && depth > 0 && len < kLeafBytes / 4) {
      const Node* parent = path[depth - 1];
      const Node* sib = right[depth - 1] ? parent->left.get() : parent->right.get();
      if (sib->leaf() && sib->sum.Bytes + len <= kLeafBytes) {
        cur = right[depth - 1] ? mergeLeaves(sib, cur.get()) : mergeLeaves(cur.get(), sib);
        depth--;
      }
    }
  } else {
    // Two leaves cut near the middle at a rune boundary.
    if (joined.empty()) {
      joined.reserve(size_t(len));
      joined.append(head).append(s).append(tail);
    }
    std::string_view all = joined;
    size_t cut = scan::BoundaryAtOrAfter(all, size_t(len / 2));
    std::string_view p = all.substr(0, cut), q = all.substr(cut);
    Root lp, lq;
    if (utf8) {
      Summary sp = validSummary(p);
      lp = leafOf({p}, sp, true);
      lq = leafOf({q}, minus(sum, sp), true);
    } else {
      lp = leaf(p);
      lq = leaf(q);
    }
    cur = branch(std::move(lp), std::move(lq));
  }

  for (int i = depth - 1; i >= 0; i--) {
    const Node* p = path[i];
    cur = right[i] ? rebalanced(p->left, std::move(cur)) : rebalanced(std::move(cur), p->right);
  }
  *done = true;
  return cur;
}

// Where rune r of a leaf starts, searching from byte `from` (a rune boundary) with r counted
// from there.
int64_t leafByteOfRune(const Node* n, int64_t from, int64_t r) {
  std::string_view t = n->text.substr(size_t(from));
  if (n->sum.Bytes == n->sum.Runes) return from + std::min<int64_t>(r, int64_t(t.size()));
  if (n->utf8) return from + int64_t(scan::ValidByteOfRune(t, r));
  for (size_t i = 0; i < t.size();) {
    if (r == 0) return from + int64_t(i);
    r--;
    unsigned char b = static_cast<unsigned char>(t[i]);
    i += b < 0x80 ? 1 : size_t(base::DecodeRune(t, i).size);
  }
  return from + int64_t(t.size());
}

struct RuneSpot {
  const Node* leaf = nullptr;
  int64_t base = 0;   // bytes before the leaf
  int64_t local = 0;  // the rune's byte offset within the leaf
  int64_t rest = 0;   // runes of the leaf from the rune on
};

// The leaf holding rune r (clamped) and the rune's place in it; a rune on the boundary between
// two subtrees is found at the start of the right one.
RuneSpot findRune(const Root& root, int64_t r) {
  RuneSpot at;
  if (!root) return at;
  r = std::clamp<int64_t>(r, 0, root->sum.Runes);
  const Node* n = root.get();
  while (!n->leaf()) {
    if (r < n->left->sum.Runes) {
      n = n->left.get();
    } else {
      at.base += n->left->sum.Bytes;
      r -= n->left->sum.Runes;
      n = n->right.get();
    }
  }
  at.leaf = n;
  at.local = leafByteOfRune(n, 0, r);
  at.rest = n->sum.Runes - r;
  return at;
}

}  // namespace

void Destroy(const Node* n) noexcept {
  Node* m = const_cast<Node*>(n);
  m->~Node();
  ::operator delete(static_cast<void*>(m));
}

// ---- Edits and conversions ----

int64_t CountRunes(std::string_view s) {
  if (scan::Valid(s)) return int64_t(s.size()) - scan::Count(s).cont;
  return decodedSummary(s).Runes;
}

Summary Summarize(std::string_view s) { return scanText(s).sum; }

Summary Sum(const Root& n) { return n ? n->sum : Summary{}; }

Root Build(std::string_view s) {
  std::vector<Root> leaves;
  leaves.reserve(s.size() / size_t(kLeafBytes) + 1);
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.size();
    if (end - start > size_t(kLeafBytes))
      end = start + scan::BoundaryAtOrAfter(s.substr(start), size_t(kLeafBytes));
    leaves.push_back(leaf(s.substr(start, end - start)));
    start = end;
  }
  return buildRange(leaves, 0, leaves.size());
}

Root Join(Root a, Root b) {
  if (!a) return b;
  if (!b) return a;
  if (a->leaf() && b->leaf() && a->sum.Bytes + b->sum.Bytes <= kLeafBytes)
    return mergeLeaves(a.get(), b.get());
  if (height(a) > height(b) + 1) {
    Root al = a->left, ar = a->right;
    a = nullptr;
    return balance(branch(std::move(al), Join(std::move(ar), std::move(b))));
  }
  if (height(b) > height(a) + 1) {
    Root bl = b->left, br = b->right;
    b = nullptr;
    return balance(branch(Join(std::move(a), std::move(bl)), std::move(br)));
  }
  return branch(std::move(a), std::move(b));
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
  return splitLeaf(n.get(), k);
}

Root ReplaceBytes(const Root& n, int64_t from, int64_t to, std::string_view s) {
  int64_t total = Sum(n).Bytes;
  int64_t start = std::clamp<int64_t>(from, 0, total);
  int64_t end = std::max(start, std::clamp<int64_t>(to, 0, total));
  if (!n) return Build(s);
  if (start == end && s.empty()) return n;
  bool done = false;
  Root edited = editInLeaf(n, start, end, s, &done);
  if (done) return edited;
  auto [left, rest] = Split(n, start);
  auto [dropped, right] = Split(rest, end - start);
  return Join(Join(std::move(left), Build(s)), std::move(right));
}

Root Replace(const Root& n, int64_t from, int64_t to, std::string_view s) {
  int64_t total = Sum(n).Runes;
  int64_t lo = std::clamp<int64_t>(std::min(from, to), 0, total);
  int64_t hi = std::clamp<int64_t>(std::max(from, to), 0, total);
  if (!n) return Build(s);
  RuneSpot at = findRune(n, lo);
  int64_t blo = at.base + at.local, bhi = blo;
  if (hi > lo) {
    // The end usually lies in the same leaf: go on from the start instead of descending again.
    if (hi - lo < at.rest)
      bhi = at.base + leafByteOfRune(at.leaf, at.local, hi - lo);
    else
      bhi = ByteOfRune(n, hi);
  }
  return ReplaceBytes(n, blo, bhi, s);
}

int64_t ByteOfRune(const Root& root, int64_t r) {
  RuneSpot at = findRune(root, r);
  return at.base + at.local;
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
  if (n->utf8) return base + scan::ValidRuneOfUnit(t, u);
  for (size_t i = 0; i < t.size();) {
    base::Decoded d = base::DecodeRune(t, i);
    int64_t len = d.rune > 0xFFFF ? 2 : 1;
    if (u < len) break;
    base++;
    u -= len;
    i += size_t(d.size);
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
      std::string_view t = n->text;
      if (!n->utf8) {
        acc.add(decodedSummary(t.substr(0, size_t(k))));
        return acc;
      }
      // In valid text a cut inside a rune leaves its leading bytes undecodable, one rune each.
      int64_t j = k;
      while (j > 0 && scan::IsCont(t[size_t(j)])) j--;
      Summary head = validSummary(t.substr(0, size_t(j)));
      head.Bytes += k - j;
      head.Runes += k - j;
      head.Units += k - j;
      acc.add(head);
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
  return base + int64_t(scan::AfterLineFeed(n->text, line));
}

// ---- Reading ----

namespace {

bool chunks(const Node* n, int64_t base, int64_t from, int64_t to,
            const std::function<bool(std::string_view)>& fn) {
  if (!n || base >= to || base + n->sum.Bytes <= from) return true;
  if (!n->leaf()) {
    if (!chunks(n->left.get(), base, from, to, fn)) return false;
    return chunks(n->right.get(), base + n->left->sum.Bytes, from, to, fn);
  }
  int64_t a = std::max<int64_t>(from - base, 0);
  int64_t b = std::min<int64_t>(to - base, n->sum.Bytes);
  return fn(n->text.substr(size_t(a), size_t(b - a)));
}

void read(const Node* n, int64_t from, int64_t to, std::string& out) {
  if (!n || from >= to) return;
  if (n->leaf()) {
    out.append(n->text.substr(size_t(from), size_t(to - from)));
    return;
  }
  int64_t l = n->left->sum.Bytes;
  if (from < l) read(n->left.get(), from, std::min(to, l), out);
  if (to > l) read(n->right.get(), std::max<int64_t>(from - l, 0), to - l, out);
}

}  // namespace

void Read(const Root& n, int64_t from, int64_t to, std::string& out) { read(n.get(), from, to, out); }

void Chunks(const Root& n, int64_t from, int64_t to, const std::function<bool(std::string_view)>& fn) {
  from = std::max<int64_t>(from, 0);
  to = std::min(to, Sum(n).Bytes);
  if (from >= to) return;
  chunks(n.get(), 0, from, to, fn);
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
  base::Decoded d = base::DecodeRune(s, 0);
  return {d.rune, d.size};
}

}  // namespace navo::rope
