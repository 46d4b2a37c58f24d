// The hit list's commit steps (hit_list.h).
#include "navo/ui/frame/hit_list.h"

#include <cstring>
#include <utility>

namespace navo::ui {

size_t HitList::begin(size_t want) {
  std::swap(hits, keptHits);
  std::swap(boxes, keptBoxes);
  std::swap(runs, keptRuns);
  const size_t kept = runs.size();
  count = 0;
  if (hits.size() < want) {
    hits.resize(want);
    boxes.resize(want);
  }
  runWritten.assign((hits.size() + kHitRun - 1) / kHitRun, 0);
  return kept;
}

void HitList::finish(size_t keptRunCount) {
  hits.resize(count);
  boxes.resize(count);
  uniteRuns(keptRunCount);
}

void HitList::uniteRuns(size_t keptRunCount) {
  const size_t n = boxes.size(), nruns = (n + kHitRun - 1) / kHitRun;
  runs.resize(nruns);
  constexpr float inf = std::numeric_limits<float>::infinity();
  for (size_t r = 0; r < nruns; r++) {
    // A run the commit wrote no entry into holds the entries the commit before last left there,
    // whose united box it kept. The last run may have lost entries at its end; a run past those
    // of the commit before last is new.
    if (r + 1 < nruns && r < keptRunCount && r < runWritten.size() && runWritten[r] == 0) continue;
    // One lane a coordinate: the low pair takes the least corner, the high pair the greatest. A
    // coordinate that is not a number leaves the run's box alone: the entry's own box holds no
    // point then.
    using Lanes = float __attribute__((vector_size(16)));
    const HitBox* b = boxes.data() + r * kHitRun;
    const size_t m = std::min(kHitRun, n - r * kHitRun);
    Lanes lo{inf, inf, inf, inf}, hi{-inf, -inf, -inf, -inf};
    for (size_t i = 0; i < m; i++) {
      Lanes v;
      static_assert(sizeof(HitBox) == sizeof(Lanes));
      std::memcpy(&v, &b[i], sizeof v);
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
    runs[r] = HitBox{lo[0], lo[1], hi[2], hi[3]};
  }
}

}  // namespace navo::ui
