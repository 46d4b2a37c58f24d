// The commit cache: what each commit left of every element's subtree, kept by its place in the
// commit's depth-first walk, so that a later commit takes an unchanged subtree's records instead
// of writing its states again (frame/commit.cpp).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "navo/ui/frame/build_keep.h"

namespace navo::ui {

struct State;
struct Node;

// What the commit of one element's subtree left, kept by its place in the commit's depth-first walk
// (an unchanged tree walks its elements in the same order), so that taking an unchanged subtree at
// the same place reads this compact list, in order, and not the element's state: the state, the
// key of what the commit read (0: not reusable), the low bits of the number of the commit that
// wrote or took it, its range of hit entries, and the places its subtree takes in the walk with,
// in the top two bits, how many commits in a row (up to 2) wrote its entries at the same index.
// One line holds two: aligned so that none straddles two lines.
struct alignas(32) CommitRec {
  State* st = nullptr;
  uint64_t key = 0;
  uint32_t number = 0;
  uint32_t hit = 0, hits = 0;
  uint32_t spanSteady = 0;
  static constexpr uint32_t kSpan = 0x3FFFFFFF;
  uint32_t span() const { return spanSteady & kSpan; }
  uint32_t steady() const { return spanSteady >> 30; }
};
static_assert(sizeof(CommitRec) == 32);

// Where the commit of a subtree kept whole that did not move (Element::KeepWhole) wrote the hit
// entries it kept, kept by its place in the walk as CommitRec is: its state, the low bits of the
// commit's number, the range of entries, how many commits in a row (up to 2) wrote them at the same
// index, and the subtree's origin and that of its kept entries then. The entries are a function of
// those and of its states, which a subtree that did not move leaves alone: the next such commit at
// the same place takes them from the last commit's list instead of writing each from its record
// and its state.
struct KeptHitsRec {
  const State* st = nullptr;
  uint32_t number = 0;
  uint32_t hit = 0, hits = 0;
  uint32_t steady = 0;
  float x = 0, y = 0, hitX = 0, hitY = 0;
};

struct CommitCache {
  // The records of the commits by place in the walk (see CommitRec), which each commit updates in
  // place; the last commit's records of the places the running commit gave other elements, by
  // place (an element whose place moved later finds its record there); and the place of the
  // running commit's next element.
  std::vector<CommitRec> recs;
  std::vector<std::pair<uint32_t, CommitRec>> displaced;
  // The records of the kept subtrees that did not move, by place (KeptHitsRec), and the entries
  // their commits took from the last commits rather than wrote anew, for tests.
  std::vector<KeptHitsRec> keptHits;
  uint64_t keptEntriesTaken = 0;
  uint32_t at = 0;
  // The number of the running commit; whether the running subtree's commit read a web view's
  // state.
  uint64_t number = 0;
  bool readWeb = false;
  // Whether the commit reuses the records of unchanged subtrees and leaves (off: every commit
  // writes every state).
  bool reuse = true;
  // Whether the layout leaves the tree unplaced for the commit to place as it walks it (see
  // LayoutPass::run), each element before the commit reads it; places off: the layout places
  // the tree in a walk of its own in every frame (tests compare the two).
  bool placeInCommit = false;
  bool places = true;
  // Whether two elements of the pass being built share one state (a duplicate key): the commit
  // then takes nothing and keeps no record, as the state holds the last of their commits.
  bool sharedStates = false;
  uint64_t page = 0;         // the router page the commit walk is in
  std::vector<Node*> posed;  // elements the commit found posed by a motion
  // The subtrees kept whole in the frame, whose commit links their kept elements
  // (frame/build_keep.cpp).
  KeptWholes wholes;

  // Starts a commit of at most want places. Every element but the root takes one place in the
  // walk. A record holds the low 32 bits of its commit's number: when they wrap, every record is
  // dropped, so none is taken for a later one.
  void begin(size_t want);
  // Makes the next commit write every state again instead of taking the last commit's.
  void invalidate() { number++; }
  // Drops the record of a state about to be discarded.
  void forget(const State* st);
  // The last commit's record of st's element, which that commit made at place p of its walk,
  // before place at of the running one: at p still, unless the running commit gave p to another
  // element and put it aside. None when there is none.
  [[gnu::noinline]] const CommitRec* moved(const State* st, uint32_t at) const;
};

}  // namespace navo::ui
