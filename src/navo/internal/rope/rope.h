// A persistent rope of UTF-8 text: a B-tree of text leaves, every leaf at the same depth.
//
// Every node carries the counts of its subtree in bytes, runes, UTF-16 units and line feeds, so
// offset conversions, line lookups, slicing and replacing walk one path from the root. A node
// that any other version shares never changes: an edit returns a new root that shares every
// untouched subtree with the old one, and the old root stays a valid snapshot. Any thread may
// read any root it holds without locking; whoever holds the current root serialises replacing it.
// The empty text is a null root.
//
// Transient edits: Replace given the root itself (an rvalue, the caller's reference handed over)
// changes in place the nodes that this reference alone reaches (every node from the root down to
// the leaf has one reference, so no other version, on any thread, can see them); a node another
// version holds is copied as before. A snapshot is a reference taken, so it never sees a later
// edit; taking one while an edit runs is the race the holder of the current root already rules
// out.
//
// Lookup hint: each thread remembers the leaf its last lookup ended in, with the root's address
// and stamp and the counts before the leaf; a lookup in the same root version (the same node,
// its stamp unchanged) whose position falls in that leaf starts there instead of at the root.
// An edit in place renews the stamps of the nodes it changes, so a hint on an older state of a
// root, or on a node since freed and reused, never matches.
//
// Speed: an edit that falls inside one leaf copies that leaf and the path above it (a leaf grown
// past the leaf size is cut in two at a rune boundary, a node given more than kFanout children
// is cut in two, and so on up; a leaf shrunk below a quarter of the leaf size merges with a
// neighbouring leaf), or, handed over and unshared, moves the leaf's tail in place and adds the
// change to the counts on the path; other edits split and join. The first copy of a node takes
// over the node's references to the children the two share (Node::heir), so a copying edit
// touches no sibling's count, and neither does the old version's end. A leaf of valid UTF-8 keeps
// counts every kMarkBytes bytes, so a conversion counts at most that many bytes of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace navo::rope {

// Counts of a text, or of a prefix of it.
struct Summary {
  int64_t Bytes = 0;
  int64_t Runes = 0;  // an undecodable byte counts as one rune
  int64_t Units = 0;  // UTF-16 code units: runes plus runes above U+FFFF
  int64_t Lines = 0;  // line-feed bytes; carriage returns count for nothing

  void add(const Summary& o) {
    Bytes += o.Bytes;
    Runes += o.Runes;
    Units += o.Units;
    Lines += o.Lines;
  }
  friend bool operator==(const Summary&, const Summary&) = default;
};

struct Node;

// A rope version: a shared reference to an immutable root node. Null is the empty text. Copies
// share the node (an atomic reference count, so versions may be held and dropped on any thread).
class Root {
 public:
  Root() noexcept = default;
  Root(std::nullptr_t) noexcept {}
  Root(const Root& o) noexcept;
  Root(Root&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Root& operator=(Root o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Root();

  const Node* get() const noexcept { return p_; }
  const Node* operator->() const noexcept { return p_; }
  const Node& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  friend bool operator==(const Root& a, const Root& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const Root& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

  // Takes the first reference to a node just made.
  static Root Adopt(Node* n) noexcept;
  // Takes over a reference already counted in the node's count.
  static Root Take(const Node* n) noexcept {
    Root r;
    r.p_ = n;
    return r;
  }

 private:
  const Node* p_ = nullptr;
};

// A valid UTF-8 leaf longer than kMarkBytes keeps a mark before each of its bytes kMarkBytes,
// 2 * kMarkBytes, ... below its length: the runes, UTF-16 units and line feeds before that byte,
// from which a search scans at most kMarkBytes bytes of text.
inline constexpr int64_t kMarkBytes = 256;
inline constexpr int64_t MarkCount(int64_t bytes) { return bytes > 0 ? (bytes - 1) / kMarkBytes : 0; }

// The counts before one mark.
struct LeafMark {
  int64_t runes = 0;
  int64_t units = 0;
  int64_t lines = 0;
};

// Children of an interior node at most. A wide node keeps the tree a few levels deep (three
// above the leaves of 200,000 lines, four above those of a 100 MB text), so a descent waits for a
// few loads where a binary tree waits for one per level; each level finds its child by counting,
// over one flat array, the children whose end lies at or before the position (a fixed-length loop
// without a branch on the data, its loads independent). Not wider: a copying edit takes a
// reference to every other child of each node it copies (an atomic add on that child's line), and
// the old version, once dropped, gives each back. Twelve children keep three levels over 200,000
// lines as sixteen did, with a quarter fewer of those atomic operations and shorter counts;
// eight made lookups a level deeper.
inline constexpr int kFanout = 12;

// Which count an interior node's start array holds (the same order as a leaf's mark arrays).
enum CountArray : int { kRuneStarts = 0, kUnitStarts = 1, kLineStarts = 2, kByteStarts = 3 };

// One immutable node: a leaf holds a non-empty piece of text; an interior node holds 1 to kFanout
// children, all of one height (every leaf lies at the same depth), stored after the node with the
// counts before each child.
struct alignas(64) Node {
  // The first cache line holds all that a lookup reads of a leaf (its kind, counts, text and
  // marks), so that a lookup waits for one line of the leaf's node; what edits and the lookup
  // hint use follows on the second.
  int16_t height = 1;  // 1 for a leaf, a child's plus one for an interior node
  int16_t count = 0;   // an interior node's children
  bool utf8 = false;   // see marks
  // The free list the node's memory returns to.
  uint8_t pool = 0;
  Summary sum;            // counts of the whole subtree
  std::string_view text;  // the leaf's piece, a private copy stored with the node; empty otherwise
  // For a leaf whose text is valid UTF-8 (utf8: its runes are its bytes other than continuation
  // bytes) and longer than kMarkBytes: its marks, stored with the node as three flat arrays of
  // MarkCount(sum.Bytes) entries (the runes before each mark, then the units, then the line
  // feeds). Flat arrays, not an array of triples: each grows with the mark's index, so a search
  // for a rune, a unit or a line counts the entries of one array at most its limit in a plain
  // sixteen-bytes-at-a-time loop, whose loads are independent and overlap their cache misses,
  // where a binary search waits for one miss after another. Null for other leaves, which decode
  // their text.
  const uint16_t* marks = nullptr;
  // References held to this node.
  mutable std::atomic<int64_t> refs{0};
  // Bytes of memory after the node (a leaf's marks and text), at least what they use: room an
  // edit in place may grow into.
  uint32_t room = 0;
  // A value no other node has had in this process, renewed whenever an edit in place changes the
  // node: a node of the same address and stamp is the same, unchanged node (the lookup hint).
  uint64_t stamp = 0;
  // An interior node copied with one child replaced may hand its references to its children
  // over to the copy (rope.cpp, copyNode): then `heir` holds the copy's address and, in its low
  // bits (kHeirSlot), the replaced child's index, and this node holds references to that child
  // and to the copy alone. Zero while the node holds all its children. The copy is `lent` while
  // this node lives, and hands over nothing in turn.
  mutable std::atomic<uintptr_t> heir{0};
  mutable std::atomic<bool> lent{false};

  bool leaf() const { return height == 1; }
  // An interior node's children (kFanout slots, the first `count` used).
  const Root* kids() const { return reinterpret_cast<const Root*>(this + 1); }
  const Node* kid(int i) const;
  // An interior node's start array a: kFanout + 1 entries, entry i the count before child i (entry
  // 0 is 0, entry `count` the node's total) and every later entry INT64_MAX, so that the count of
  // entries 1..kFanout at or below a position is the child holding it.
  const int64_t* starts(int a) const {
    return reinterpret_cast<const int64_t*>(kids() + kFanout) + a * (kFanout + 1);
  }
  // The counts before child i of an interior node (i in [0, count]).
  Summary before(int i) const {
    return {starts(kByteStarts)[i], starts(kRuneStarts)[i], starts(kUnitStarts)[i], starts(kLineStarts)[i]};
  }
  // The counts before mark i of a valid leaf, i in [1, MarkCount(sum.Bytes)]; mark 0 is the start.
  LeafMark mark(int64_t i) const {
    if (i == 0) return {};
    int64_t m = MarkCount(sum.Bytes);
    return {marks[i - 1], marks[m + i - 1], marks[2 * m + i - 1]};
  }
};

// Bytes an interior node keeps after its own fields: its children and its four start arrays.
inline constexpr size_t kInteriorExtra = size_t(kFanout) * 8 + 4 * size_t(kFanout + 1) * sizeof(int64_t);

// The low bits of Node::heir that hold a child's index (nodes are aligned to cache lines).
inline constexpr uintptr_t kHeirSlot = 63;
static_assert(kFanout <= int(kHeirSlot) + 1);

static_assert(sizeof(Node) == 128, "a node's own fields fill two cache lines");
static_assert(offsetof(Node, marks) + sizeof(Node::marks) <= 64, "what a lookup reads fills the first line");
static_assert(sizeof(Root) == 8, "an interior node's children are pointers");

inline const Node* Node::kid(int i) const { return kids()[i].get(); }

inline Root::Root(const Root& o) noexcept : p_(o.p_) {
  if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
}

// Frees a node whose last reference went away.
void Destroy(const Node* n) noexcept;

// A reference count of one is this reference alone: no other thread can take or drop one, so the
// node is freed without an atomic read-modify-write (the acquire load still orders it after every
// earlier release by other holders).
inline Root::~Root() {
  if (p_ && (p_->refs.load(std::memory_order_acquire) == 1 ||
             p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1))
    Destroy(p_);
}

inline Root Root::Adopt(Node* n) noexcept {
  Root r;
  n->refs.store(1, std::memory_order_relaxed);
  r.p_ = n;
  return r;
}

// Bytes of a piece cut by Build (each extended to the next rune boundary), and the largest leaf
// Join makes by merging two leaves. An edit in place moves the leaf's text after the edit, on
// average half a leaf: 8 KiB leaves move half of what 16 KiB ones did, for twice the leaves under
// the same few levels of wide nodes. (4 KiB leaves measured slower lookups, from twice the
// interior nodes, and no clearly faster edits.)
inline constexpr int64_t kLeafBytes = 8192;

Summary Summarize(std::string_view s);
int64_t CountRunes(std::string_view s);
Summary Sum(const Root& n);

Root Build(std::string_view s);

struct Slab;  // a block of nodes (rope.cpp)

// Builds a rope from text that arrives in pieces (a file read a block at a time), cutting exactly
// the leaves Build cuts from the whole text, so that the whole text is never held at once: only
// the leaves and a tail shorter than a leaf.
class Builder {
 public:
  Builder() = default;
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  void Append(std::string_view piece);
  // The rope of everything appended; the builder is empty afterwards.
  Root Finish();

 private:
  // Cuts leaves while a cut's boundary can be decided (it looks a rune ahead), their nodes
  // taken from the builder's slab.
  void cut(bool last);
  void cutLeaves(bool last);
  Slab* slab_ = nullptr;  // the block of memory the builder's nodes come from
  std::string pending_;
  size_t start_ = 0;  // the first byte of pending_ not yet in a leaf
  std::vector<Root> leaves_;
};

Root Join(Root a, Root b);
// Two roots: the text before byte k and the text from k on.
std::pair<Root, Root> Split(const Root& n, int64_t k);
// Bytes [from, to) replaced by s; offsets are clamped, a reversed range inserts at from.
Root ReplaceBytes(const Root& n, int64_t from, int64_t to, std::string_view s);
// Runes [from, to) replaced by s; offsets are clamped and a reversed range is reordered.
Root Replace(const Root& n, int64_t from, int64_t to, std::string_view s);
// The same, consuming the caller's reference (root = Replace(std::move(root), ...)): nodes that
// reference alone reaches are edited in place rather than copied.
Root Replace(Root&& n, int64_t from, int64_t to, std::string_view s);

int64_t ByteOfRune(const Root& n, int64_t r);
// The rune that contains UTF-16 unit u (callers clamp u to [0, Units]).
int64_t RuneOfUnit(const Root& n, int64_t u);
Summary Prefix(const Root& n, int64_t k);
int64_t LineStart(const Root& n, int64_t line);
// The counts before rune r (clamped): Prefix(n, ByteOfRune(n, r)) in one descent, so the byte,
// line and UTF-16 offsets of a rune cost one walk down the tree.
Summary PrefixOfRune(const Root& n, int64_t r);
// The counts before the start of line `line`: Prefix(n, LineStart(n, line)) in one descent.
Summary PrefixOfLine(const Root& n, int64_t line);

// Appends bytes [from, to) to out; offsets must lie within the text.
void Read(const Root& n, int64_t from, int64_t to, std::string& out);
// Calls fn with the pieces of [from, to) in order, at most one leaf each, until it answers false.
void Chunks(const Root& n, int64_t from, int64_t to, const std::function<bool(std::string_view)>& fn);

// A byte writer: writes what it can of the piece and answers the count and any error.
using Writer = std::function<std::pair<int64_t, base::Status>(std::string_view)>;
// Writes the whole text; answers the bytes written and the writer's error, or "short write" when
// a writer wrote less than it was given without saying why.
std::pair<int64_t, base::Status> WriteTo(const Root& n, const Writer& w);

// A read view over one rope version; offsets are bytes.
struct Text {
  Root root;

  int64_t Len() const;
  // The byte at i; 0 outside [0, Len).
  uint8_t ByteAt(int64_t i) const;
  std::string Slice(int64_t from, int64_t to) const;
  // The rune starting at byte i and its size; (U+FFFD, 1) on an undecodable byte, (0, 0) outside.
  std::pair<char32_t, int> RuneAt(int64_t i) const;
};

}  // namespace navo::rope
