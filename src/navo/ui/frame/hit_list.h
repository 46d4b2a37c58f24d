// The hit list: the pointer targets the commit writes in walk order, with a compact list of
// quick-reject boxes beside them and the united box of every run of kHitRun boxes, so that a hit
// test scans 16 bytes an entry and passes over whole runs. The list of the commit before keeps
// its entries, from which an unchanged subtree's entries are copied.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "navo/ui/element/types.h"

namespace navo::ui {

struct Engine;
struct State;

// One pointer target of the commit: the element's state, its layout rectangle (or one text
// fragment of an inline element) and its flags.
struct Hit {
  State* st = nullptr;
  Rect r;
  uint32_t flags = 0;
};

// The quick-reject box of one hit entry, kept in a list beside the entries so that a hit test
// scans 16 bytes an entry: a whole-box entry's visible rectangle (window coordinates) widened by
// one unit against rounding, so a hit test rejects it without reading the entry or the state; the
// whole plane for a text fragment of an inline element, which takes the full test.
struct HitBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const HitBox&) const = default;
  // Whether the box may hold (x, y).
  bool near(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
inline constexpr HitBox kWholePlane{
    -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};

// The hit entries in runs of kHitRun, each with the box uniting the quick-reject boxes of its
// entries (HitList::runs): a hit test passes over a whole run whose box does not hold the point.
// A run holding a text fragment's entry has the whole plane for its box and is never passed over.
inline constexpr size_t kHitRun = 64;

// The hit entries of the last commit and the running one, and the hit tests that read them.
struct HitList {
  explicit HitList(Engine& engine) : rt(engine) {}
  Engine& rt;

  std::vector<Hit> hits;
  std::vector<HitBox> boxes;  // the quick-reject box of each entry of hits, at its index
  std::vector<HitBox> runs;   // the united box of each run of kHitRun entries of boxes
  size_t count = 0;           // the entries of hits written by the running commit
  // The hit entries of the last commit, from which an unchanged subtree's entries are copied.
  std::vector<Hit> keptHits;
  std::vector<HitBox> keptBoxes;
  // The run boxes of keptHits, and which runs of hits the running commit wrote entries into: the
  // boxes of the others are those of the commit before last, which wrote the same entries there.
  std::vector<HitBox> keptRuns;
  std::vector<uint8_t> runWritten;

  // Starts a commit that writes at most want entries (more are appended): the entries are written
  // over those of the commit before last; the last commit's stay in keptHits for the subtrees that
  // have not changed since. Returns the number of runs the kept list has.
  size_t begin(size_t want);
  // Writes the next hit entry of the commit and its quick-reject box, and marks its run written.
  [[gnu::always_inline]] void add(const Hit& h, const HitBox& b) {
    size_t i = count++;
    if (i < hits.size()) {
      hits[i] = h;
      boxes[i] = b;
    } else {
      hits.push_back(h);
      boxes.push_back(b);
      if (i / kHitRun >= runWritten.size()) runWritten.resize(i / kHitRun + 1);
    }
    runWritten[i / kHitRun] = 1;
  }
  // Makes room for need entries in all (never shrinks): entries past those written are written
  // over in place rather than appended.
  void growTo(size_t need) {
    if (hits.size() >= need) return;
    hits.resize(need);
    boxes.resize(need);
    if ((need + kHitRun - 1) / kHitRun > runWritten.size())
      runWritten.resize((need + kHitRun - 1) / kHitRun, 0);
  }
  // Copies n entries of the last commit from index from to the running commit's next ones.
  // The room begin() made is a guess (inline fragments, subtrees linked in whole): past it the
  // list grows first, as add() does, rather than writing beyond its end.
  void copyKept(uint32_t from, uint32_t n) {
    growTo(count + n);
    std::copy_n(keptHits.begin() + from, n, hits.begin() + count);
    std::copy_n(keptBoxes.begin() + from, n, boxes.begin() + count);
    std::fill(runWritten.begin() + static_cast<std::ptrdiff_t>(count / kHitRun),
              runWritten.begin() + static_cast<std::ptrdiff_t>((count + n - 1) / kHitRun + 1), 1);
  }
  // Ends the commit: drops the entries past those written and unites the runs' boxes.
  void finish(size_t keptRunCount);
  // Unites the boxes of the runs the commit wrote into (keptRunCount: the runs of the kept list).
  void uniteRuns(size_t keptRunCount);

  // The topmost entry whose box holds (x, y) and that accepts(hit) takes; null for none.
  // Quick rejection of a whole-box entry by the visible rectangle of the commit (window
  // coordinates, a bounding box of the transformed and clipped box), widened by one unit against
  // rounding, from the compact list of boxes; an entry is read only when its box holds the point.
  // Text fragments of inline elements take the full test. A run of entries whose united box does
  // not hold the point is passed over whole.
  template <typename F>
  const Hit* topmost(float x, float y, F&& accepts) const {
    const HitBox* b = boxes.data();
    const size_t n = boxes.size();
    // Every commit unites the runs of its entries; boxes set by other hands have none.
    const bool united = runs.size() == (n + kHitRun - 1) / kHitRun;
    for (size_t run = (n + kHitRun - 1) / kHitRun; run-- > 0;) {
      if (united && !runs[run].near(x, y)) continue;
      for (size_t i = std::min(n, (run + 1) * kHitRun); i-- > run * kHitRun;) {
        if (!b[i].near(x, y)) continue;
        const Hit& h = hits[i];
        if (!accepts(h)) continue;
        return &h;
      }
    }
    return nullptr;
  }

  // Hit tests (frame/hit_test.cpp). Whether window point (wx, wy) lies on the element: inside r
  // (layout coordinates), inside the clip of every clipping ancestor and inside the window.
  bool contains(const State* st, Rect r, float wx, float wy);
  // The same without the window's bounds, and the window's bounds alone.
  bool onElement(const State* st, Rect r, float wx, float wy);
  bool inWindow(float wx, float wy);
  // Appends the topmost element under the point and its ancestors, innermost first.
  void appendChain(std::vector<uint64_t>& chain, float x, float y);
};

}  // namespace navo::ui
