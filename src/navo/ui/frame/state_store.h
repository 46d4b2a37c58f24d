// The retained states of one window (element/store.cpp): the map from element id to state, the
// states kept for reuse, and the pass's bookkeeping over them: which were looked up, which hold a
// one-pass input result or a drop, and the router pages kept alive unbuilt. Pruning at the end of
// a frame (frame/frame_loop.cpp) discards the states no pass looked up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "navo/ui/frame/state.h"

namespace navo::ui {

struct Engine;

struct StateStore : StateMap {
  explicit StateStore(Engine& engine) : rt(engine) {}
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;
  ~StateStore();
  Engine& rt;

  std::vector<State*> free;  // cleared states kept for reuse (at most 256)
  // The states given a one-pass input result (a click, a press, a release, a drag step) that no
  // pass has ended yet: the end of a pass clears the results of those it saw, without reading
  // every state of the pass.
  std::vector<State*> resultStates;
  // States holding a drop that no pass has seen yet, so the end of a pass visits only these.
  std::vector<State*> dropHolders;
  // The number of states looked up in the current pass (seen == frame and pass == pass): when it
  // equals the number of states after the last pass, pruning has nothing to discard.
  size_t seenInPass = 0;
  std::vector<uint64_t> kept;        // ids of router pages kept alive while not shown, per pass
  std::vector<State*> pruneScratch;  // the dead states of a pruning

  // Recycled paint records: the row and text paint records of discarded states, taken by the next
  // state that needs one (takeRowPaint, takeTextPaint). A list scrolled by the wheel discards the
  // rows leaving its window and makes those entering it in the same frame; handing the records on
  // skips freeing them and their vectors (cold lines read to free them) and allocating them again,
  // and their vectors keep their capacity. A record is reset when taken, not when handed in, so its
  // lines are read once, where they are about to be written anyway (at most kSparePaints each).
  static constexpr size_t kSparePaints = 64;
  std::vector<RowPaint*> spareRowPaints;
  std::vector<TextPaint*> spareTextPaints;
  struct RecordCounts {
    uint64_t made = 0;    // allocated anew
    uint64_t reused = 0;  // taken from the spares
  };
  RecordCounts rowPaints, textPaints;
  // A RowPaint as a new one (paint/row_paint.cpp) and a TextPaint as a new one
  // (paint/text_paint.cpp), from the spares when there are some.
  RowPaint* takeRowPaint();
  TextPaint* takeTextPaint();
  // Moves st's paint records to the spares (while there is room); the state then holds none.
  void spareRecords(State* st);
  // A record of the spares reset by renew (to what a new one holds), or a new one; counted in counts.
  template <class T, class Renew>
  static T* takeSpare(std::vector<T*>& spares, RecordCounts& counts, Renew renew) {
    if (spares.empty()) {
      counts.made++;
      return new T();
    }
    T* p = spares.back();
    spares.pop_back();
    counts.reused++;
    renew(*p);
    return p;
  }

  // The state of id, made when missing, and whether this pass already looked it up; hint, when
  // given, is a state that may be the one filed under id.
  std::pair<State*, bool> look(uint64_t id, State* hint = nullptr);
  State* stateFor(uint64_t id) { return look(id).first; }
  // Takes back a lookup of this pass: the state is seen as before it, or discarded if new.
  void unlook(State* st);
  void discard(State* st);
  // Lists a state that was just given a one-pass result (see resultStates).
  void queueResult(State* st) {
    if (!st->resultQueued) {
      st->resultQueued = true;
      resultStates.push_back(st);
    }
  }
  // Lists a state that was just given a drop (see dropHolders).
  void holdDrop(State* st) {
    if (!st->holdsDrop) {
      st->holdsDrop = true;
      dropHolders.push_back(st);
    }
  }
  // Ends the one-pass results of the states this pass built.
  void clearPassResults();
  bool builtInPass(const State* st) const;
  // Whether the state or one of up to 64 enclosing router pages is kept alive.
  bool keptAlive(const State* st) const;
};

}  // namespace navo::ui
