// The row-height index (list_heights.h): blocks of 64 measured heights under a Fenwick tree of
// their sums and counts.
#include "navo/ui/widgets/list_heights.h"

#include <algorithm>
#include <bit>

namespace navo::ui {

namespace {

int64_t blockCount(int n) { return (static_cast<int64_t>(n) + 63) / 64; }

int64_t lowbit(int64_t i) { return i & -i; }

}  // namespace

double ListHeights::blockSum(const HeightBlock& k) {
  // Summed in slot order, so that equal heights give equal sums whatever the order they came in.
  double s = 0;
  for (uint64_t bits = k.known; bits != 0; bits &= bits - 1)
    s += k.h[static_cast<size_t>(std::countr_zero(bits))];
  return s;
}

ListHeights::Prefix ListHeights::prefix(int64_t b) const {
  Prefix p;
  for (int64_t i = std::min<int64_t>(b, static_cast<int64_t>(fsum_.size()) - 1); i > 0; i -= lowbit(i)) {
    p.sum += fsum_[static_cast<size_t>(i)];
    p.count += fcount_[static_cast<size_t>(i)];
  }
  return p;
}

void ListHeights::add(int64_t b, double dsum, int64_t dcount) {
  const auto size = static_cast<int64_t>(fsum_.size());
  for (int64_t i = b + 1; i < size; i += lowbit(i)) {
    fsum_[static_cast<size_t>(i)] += dsum;
    fcount_[static_cast<size_t>(i)] += dcount;
  }
  sum_ += dsum;
  count_ += dcount;
}

void ListHeights::rebuild() {
  const size_t nb = blocks_.size();
  // assign keeps the capacity: a list whose count does not grow allocates nothing here.
  fsum_.assign(nb + 1, 0.0);
  fcount_.assign(nb + 1, 0);
  sum_ = 0;
  count_ = 0;
  for (size_t k = 0; k < nb; k++) {
    if (blocks_[k] == nullptr) continue;
    fsum_[k + 1] = blocks_[k]->sum;
    fcount_[k + 1] = std::popcount(blocks_[k]->known);
    sum_ += blocks_[k]->sum;
    count_ += fcount_[k + 1];
  }
  // Each slot hands its total on to the one slot that covers it next: linear time.
  for (size_t i = 1; i <= nb; i++) {
    const size_t j = i + static_cast<size_t>(lowbit(static_cast<int64_t>(i)));
    if (j <= nb) {
      fsum_[j] += fsum_[i];
      fcount_[j] += fcount_[i];
    }
  }
}

HeightBlock& ListHeights::blockAt(int64_t b) {
  std::unique_ptr<HeightBlock>& slot = blocks_[static_cast<size_t>(b)];
  if (slot == nullptr) {
    if (!spare_.empty()) {
      slot = std::move(spare_.back());
      spare_.pop_back();
      *slot = HeightBlock{};
    } else {
      slot = std::make_unique<HeightBlock>();
    }
    held_++;
  }
  return *slot;
}

void ListHeights::drop(std::unique_ptr<HeightBlock>& b) {
  if (b == nullptr) return;
  held_--;
  // A few dropped blocks are kept, so that a list shifted every frame allocates none.
  if (spare_.size() < 256) spare_.push_back(std::move(b));
  b.reset();
}

bool ListHeights::known(int row) const {
  if (row < 0 || row >= n_) return false;
  const HeightBlock* k = blocks_[static_cast<size_t>(row / 64)].get();
  return k != nullptr && ((k->known >> (row % 64)) & 1) != 0;
}

double ListHeights::estimate() const { return count_ <= 0 ? def_ : sum_ / static_cast<double>(count_); }

double ListHeights::height(int row) const {
  if (known(row)) return blocks_[static_cast<size_t>(row / 64)]->h[static_cast<size_t>(row % 64)];
  return estimate();
}

double ListHeights::top(int row, double gap) const {
  const double e = estimate();
  const int b = std::clamp(row, 0, n_);
  const int64_t blk = b / 64;
  const Prefix p = prefix(blk);
  double t = p.sum + static_cast<double>(64 * blk - p.count) * e;
  const int r0 = b % 64;
  if (r0 > 0) {
    if (const HeightBlock* hb = blocks_[static_cast<size_t>(blk)].get()) {
      for (int r = 0; r < r0; r++) t += ((hb->known >> r) & 1) != 0 ? hb->h[static_cast<size_t>(r)] : e;
    } else {
      t += r0 * e;
    }
  }
  return t + b * gap;
}

int ListHeights::rowAt(double y, double gap) const {
  if (n_ <= 0) return 0;
  const double e = estimate();
  const int64_t last = (n_ - 1) / 64;  // the last block that starts a row
  // Descends the tree for the last block whose top is at most y: pos blocks are taken so far, and
  // slot pos + step holds exactly the totals of blocks pos to pos + step - 1.
  int64_t pos = 0;
  Prefix p;
  const auto size = static_cast<int64_t>(fsum_.size());
  for (int64_t step = std::bit_floor(static_cast<uint64_t>(std::max<int64_t>(last, 1))); step > 0;
       step >>= 1) {
    const int64_t np = pos + step;
    if (np > last || np >= size) continue;
    const double s = p.sum + fsum_[static_cast<size_t>(np)];
    const int64_t c = p.count + fcount_[static_cast<size_t>(np)];
    const double t = s + static_cast<double>(64 * np - c) * e + static_cast<double>(64 * np) * gap;
    if (y >= t) {
      pos = np;
      p.sum = s;
      p.count = c;
    }
  }
  int i = static_cast<int>(64 * pos);
  double t = p.sum + static_cast<double>(64 * pos - p.count) * e + i * gap;
  const int end = std::min(i + 64, n_) - 1;
  const HeightBlock* hb = blocks_[static_cast<size_t>(pos)].get();
  while (i < end) {
    const int r = i % 64;
    t += (hb != nullptr && ((hb->known >> r) & 1) != 0 ? hb->h[static_cast<size_t>(r)] : e) + gap;
    if (y < t) return i;
    i++;
  }
  return i;
}

void ListHeights::set(int row, float v) {
  if (row < 0 || row >= n_) return;
  const int64_t b = row / 64;
  HeightBlock& hb = blockAt(b);
  const int r = row % 64;
  const uint64_t bit = uint64_t{1} << r;
  const bool was = (hb.known & bit) != 0;
  if (was && hb.h[static_cast<size_t>(r)] == v) return;
  hb.known |= bit;
  hb.h[static_cast<size_t>(r)] = v;
  const double before = hb.sum;
  hb.sum = blockSum(hb);
  add(b, hb.sum - before, was ? 0 : 1);
}

void ListHeights::resize(int m) {
  m = std::max(m, 0);
  const auto nb = static_cast<size_t>(blockCount(m));
  const size_t old = blocks_.size();
  // Dropped blocks leave the totals; the tree is cut at the new count, which leaves every slot
  // that stays exact (a slot covers only blocks before it).
  for (size_t k = nb; k < old; k++) {
    if (blocks_[k] == nullptr) continue;
    sum_ -= blocks_[k]->sum;
    count_ -= std::popcount(blocks_[k]->known);
    drop(blocks_[k]);
  }
  blocks_.resize(nb);
  fsum_.resize(nb + 1);
  fcount_.resize(nb + 1);
  // New slots cover empty blocks and the old ones before them: slot j holds the blocks from
  // j - lowbit(j) to j - 1, the difference of two prefixes the slots before it already give. A
  // list that grows by a few rows a frame thus costs a logarithmic step, not a rebuild.
  for (size_t j = old + 1; j <= nb; j++) {
    const auto i = static_cast<int64_t>(j);
    const Prefix hi = prefix(i - 1), lo = prefix(i - lowbit(i));
    fsum_[j] = hi.sum - lo.sum;
    fcount_[j] = hi.count - lo.count;
  }
  if (count_ == 0) sum_ = 0;  // no rounding left behind once nothing is measured
  // The last block keeps only the rows below the count.
  if (m % 64 != 0 && nb > 0 && blocks_[nb - 1] != nullptr) {
    HeightBlock& hb = *blocks_[nb - 1];
    const uint64_t kept = hb.known & ((uint64_t{1} << (m % 64)) - 1);
    if (kept != hb.known) {
      const double before = hb.sum;
      const int64_t gone = std::popcount(hb.known) - std::popcount(kept);
      hb.known = kept;
      hb.sum = blockSum(hb);
      add(static_cast<int64_t>(nb - 1), hb.sum - before, -gone);
      if (hb.known == 0) drop(blocks_[nb - 1]);
    }
  }
  n_ = m;
}

void ListHeights::shift(int d) {
  // The blocks move to the scratch vector, whose storage stays for the next shift.
  scratch_.swap(blocks_);
  blocks_.clear();
  blocks_.resize(scratch_.size());
  held_ = 0;
  for (size_t k = 0; k < scratch_.size(); k++) {
    if (scratch_[k] == nullptr) continue;
    const HeightBlock& from = *scratch_[k];
    for (uint64_t bits = from.known; bits != 0; bits &= bits - 1) {
      const int r = std::countr_zero(bits);
      const int64_t to = 64 * static_cast<int64_t>(k) + r + d;
      if (to < 0 || to >= n_) continue;
      HeightBlock& hb = blockAt(to / 64);
      hb.known |= uint64_t{1} << (to % 64);
      hb.h[static_cast<size_t>(to % 64)] = from.h[static_cast<size_t>(r)];
    }
  }
  for (auto& b : scratch_) {
    if (b != nullptr) {
      held_++;  // drop counts it out again
      drop(b);
    }
  }
  scratch_.clear();
  for (auto& b : blocks_) {
    if (b != nullptr) b->sum = blockSum(*b);
  }
  rebuild();
}

void ListHeights::clear() {
  for (auto& b : blocks_) drop(b);
  rebuild();
}

}  // namespace navo::ui
