// The row-height index (list_heights.h): blocks of 64 measured heights, pages of 64 blocks, and a
// Fenwick tree over the pages' sums and counts.
#include "navo/ui/widgets/list_heights.h"

#include <algorithm>
#include <bit>

namespace navo::ui {

namespace {

int64_t blockCount(int n) { return (static_cast<int64_t>(n) + 63) / 64; }
int64_t pageCount(int64_t blocks) { return (blocks + 63) / 64; }

int64_t lowbit(int64_t i) { return i & -i; }

}  // namespace

double ListHeights::blockSum(const HeightBlock& k) {
  // Summed in slot order, so that equal heights give equal sums whatever the order they came in.
  double s = 0;
  for (uint64_t bits = k.known; bits != 0; bits &= bits - 1)
    s += k.h[static_cast<size_t>(std::countr_zero(bits))];
  return s;
}

const HeightBlock* ListHeights::blockPtr(int64_t b) const {
  const auto p = static_cast<size_t>(b / 64);
  if (b < 0 || p >= pages_.size() || pages_[p] == nullptr) return nullptr;
  return pages_[p]->blocks[static_cast<size_t>(b % 64)].get();
}

ListHeights::Prefix ListHeights::pagePrefix(int64_t p) const {
  Prefix r;
  for (int64_t i = std::min<int64_t>(p, static_cast<int64_t>(fsum_.size()) - 1); i > 0; i -= lowbit(i)) {
    r.sum += fsum_[static_cast<size_t>(i)];
    r.count += fcount_[static_cast<size_t>(i)];
  }
  return r;
}

ListHeights::Prefix ListHeights::prefix(int64_t b) const {
  const int64_t p = b / 64;
  Prefix r = pagePrefix(p);
  if (static_cast<size_t>(p) < pages_.size() && pages_[static_cast<size_t>(p)] != nullptr) {
    const HeightPage& pg = *pages_[static_cast<size_t>(p)];
    for (int64_t k = 0; k < b % 64; k++) {
      if (const HeightBlock* hb = pg.blocks[static_cast<size_t>(k)].get()) {
        r.sum += hb->sum;
        r.count += std::popcount(hb->known);
      }
    }
  }
  return r;
}

void ListHeights::add(int64_t b, double dsum, int64_t dcount) {
  const int64_t p = b / 64;
  HeightPage& pg = *pages_[static_cast<size_t>(p)];
  pg.sum += dsum;
  pg.count += dcount;
  const auto size = static_cast<int64_t>(fsum_.size());
  for (int64_t i = p + 1; i < size; i += lowbit(i)) {
    fsum_[static_cast<size_t>(i)] += dsum;
    fcount_[static_cast<size_t>(i)] += dcount;
  }
  sum_ += dsum;
  count_ += dcount;
}

void ListHeights::rebuild() {
  const size_t np = pages_.size();
  // assign keeps the capacity: a list whose count does not grow allocates nothing here.
  fsum_.assign(np + 1, 0.0);
  fcount_.assign(np + 1, 0);
  sum_ = 0;
  count_ = 0;
  for (size_t p = 0; p < np; p++) {
    if (pages_[p] == nullptr) continue;
    fsum_[p + 1] = pages_[p]->sum;
    fcount_[p + 1] = pages_[p]->count;
    sum_ += pages_[p]->sum;
    count_ += pages_[p]->count;
  }
  // Each slot hands its total on to the one slot that covers it next: linear time.
  for (size_t i = 1; i <= np; i++) {
    const size_t j = i + static_cast<size_t>(lowbit(static_cast<int64_t>(i)));
    if (j <= np) {
      fsum_[j] += fsum_[i];
      fcount_[j] += fcount_[i];
    }
  }
}

HeightBlock& ListHeights::blockAt(int64_t b) {
  std::unique_ptr<HeightPage>& page = pages_[static_cast<size_t>(b / 64)];
  if (page == nullptr) {
    if (!sparePages_.empty()) {
      page = std::move(sparePages_.back());
      sparePages_.pop_back();
    } else {
      page = std::make_unique<HeightPage>();
    }
  }
  std::unique_ptr<HeightBlock>& slot = page->blocks[static_cast<size_t>(b % 64)];
  if (slot == nullptr) {
    if (!spareBlocks_.empty()) {
      slot = std::move(spareBlocks_.back());
      spareBlocks_.pop_back();
      *slot = HeightBlock{};
    } else {
      slot = std::make_unique<HeightBlock>();
    }
    page->held++;
    held_++;
  }
  return *slot;
}

void ListHeights::dropBlock(HeightPage& pg, size_t k) {
  std::unique_ptr<HeightBlock>& b = pg.blocks[k];
  if (b == nullptr) return;
  pg.held--;
  held_--;
  // A few dropped blocks are kept, so that a list shifted every frame allocates none.
  if (spareBlocks_.size() < 256) spareBlocks_.push_back(std::move(b));
  b.reset();
}

void ListHeights::dropPage(std::unique_ptr<HeightPage>& pg) {
  if (pg == nullptr) return;
  for (size_t k = 0; k < 64; k++) dropBlock(*pg, k);
  pg->sum = 0;
  pg->count = 0;
  if (sparePages_.size() < 16) sparePages_.push_back(std::move(pg));
  pg.reset();
}

bool ListHeights::known(int row) const {
  if (row < 0 || row >= n_) return false;
  const HeightBlock* k = blockPtr(row / 64);
  return k != nullptr && ((k->known >> (row % 64)) & 1) != 0;
}

double ListHeights::estimate() const { return count_ <= 0 ? def_ : sum_ / static_cast<double>(count_); }

double ListHeights::height(int row) const {
  if (known(row)) return blockPtr(row / 64)->h[static_cast<size_t>(row % 64)];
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
    if (const HeightBlock* hb = blockPtr(blk)) {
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
  const int64_t lastBlock = (n_ - 1) / 64;  // the last block that starts a row
  const int64_t lastPage = lastBlock / 64;
  // The top of the first row of block b, with the totals of the blocks before it.
  auto topOf = [&](int64_t b, const Prefix& p) {
    return p.sum + static_cast<double>(64 * b - p.count) * e + static_cast<double>(64 * b) * gap;
  };
  // Descends the tree for the last page whose top is at most y: pos pages are taken so far, and
  // slot pos + step holds exactly the totals of pages pos to pos + step - 1.
  int64_t pos = 0;
  Prefix p;
  const auto size = static_cast<int64_t>(fsum_.size());
  for (int64_t step = std::bit_floor(static_cast<uint64_t>(std::max<int64_t>(lastPage, 1))); step > 0;
       step >>= 1) {
    const int64_t np = pos + step;
    if (np > lastPage || np >= size) continue;
    const Prefix q{p.sum + fsum_[static_cast<size_t>(np)], p.count + fcount_[static_cast<size_t>(np)]};
    if (y >= topOf(64 * np, q)) {
      pos = np;
      p = q;
    }
  }
  // Then the last block of that page whose top is at most y.
  int64_t blk = 64 * pos;
  if (const HeightPage* pg = pages_[static_cast<size_t>(pos)].get()) {
    for (int64_t k = 0; k + 1 < 64 && blk + 1 <= lastBlock; k++) {
      const HeightBlock* hb = pg->blocks[static_cast<size_t>(k)].get();
      const Prefix q{p.sum + (hb != nullptr ? hb->sum : 0),
                     p.count + (hb != nullptr ? std::popcount(hb->known) : 0)};
      if (y < topOf(blk + 1, q)) break;
      blk++;
      p = q;
    }
  } else {
    // A page without measured rows: every row has the estimate's height, and the totals before
    // any of its blocks are the page's.
    const double row = e + gap;
    const double t0 = topOf(blk, p);
    if (row > 0 && y > t0) {
      const auto ahead = static_cast<int64_t>((y - t0) / (64 * row));
      blk = std::min(blk + std::min<int64_t>(ahead, 63), lastBlock);
    }
  }
  // 64-bit: the last block of the largest list ends past the int range.
  int64_t i = 64 * blk;
  double t = topOf(blk, p);
  const int64_t end = std::min<int64_t>(i + 64, n_) - 1;
  const HeightBlock* hb = blockPtr(blk);
  while (i < end) {
    const int64_t r = i % 64;
    t += (hb != nullptr && ((hb->known >> r) & 1) != 0 ? hb->h[static_cast<size_t>(r)] : e) + gap;
    if (y < t) return static_cast<int>(i);
    i++;
  }
  return static_cast<int>(i);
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
  const int64_t nb = blockCount(m);
  const auto np = static_cast<size_t>(pageCount(nb));
  const size_t old = pages_.size();
  // Dropped pages leave the totals; the tree is cut at the new count, which leaves every slot
  // that stays exact (a slot covers only pages before it).
  for (size_t p = np; p < old; p++) {
    if (pages_[p] == nullptr) continue;
    sum_ -= pages_[p]->sum;
    count_ -= pages_[p]->count;
    dropPage(pages_[p]);
  }
  pages_.resize(np);
  fsum_.resize(np + 1);
  fcount_.resize(np + 1);
  // New slots cover empty pages and the old ones before them: slot j holds the pages from
  // j - lowbit(j) to j - 1, the difference of two prefixes the slots before it already give. A
  // list that grows by a few rows a frame thus costs a logarithmic step, not a rebuild.
  for (size_t j = old + 1; j <= np; j++) {
    const auto i = static_cast<int64_t>(j);
    const Prefix hi = pagePrefix(i - 1), lo = pagePrefix(i - lowbit(i));
    fsum_[j] = hi.sum - lo.sum;
    fcount_[j] = hi.count - lo.count;
  }
  // The last page keeps only the blocks below the count, and the last block only the rows.
  if (np > 0 && pages_[np - 1] != nullptr) {
    HeightPage& pg = *pages_[np - 1];
    for (int64_t b = nb; b < static_cast<int64_t>(64 * np); b++) {
      const auto k = static_cast<size_t>(b % 64);
      if (pg.blocks[k] == nullptr) continue;
      add(b, -pg.blocks[k]->sum, -std::popcount(pg.blocks[k]->known));
      dropBlock(pg, k);
    }
    if (m % 64 != 0) {
      const auto k = static_cast<size_t>((nb - 1) % 64);
      if (HeightBlock* hb = pg.blocks[k].get()) {
        const uint64_t kept = hb->known & ((uint64_t{1} << (m % 64)) - 1);
        if (kept != hb->known) {
          const double before = hb->sum;
          const int64_t gone = std::popcount(hb->known) - std::popcount(kept);
          hb->known = kept;
          hb->sum = blockSum(*hb);
          add(nb - 1, hb->sum - before, -gone);
          if (hb->known == 0) dropBlock(pg, k);
        }
      }
    }
    if (pg.held == 0) {
      pg.sum = 0;
      pg.count = 0;
    }
  }
  if (count_ == 0) sum_ = 0;  // no rounding left behind once nothing is measured
  n_ = m;
}

void ListHeights::shift(int d) {
  // The pages move to the scratch vector, whose storage stays for the next shift.
  scratch_.swap(pages_);
  pages_.clear();
  pages_.resize(scratch_.size());
  const size_t heldBefore = held_;
  held_ = 0;
  for (size_t p = 0; p < scratch_.size(); p++) {
    if (scratch_[p] == nullptr) continue;
    for (size_t k = 0; k < 64; k++) {
      const HeightBlock* from = scratch_[p]->blocks[k].get();
      if (from == nullptr) continue;
      const int64_t base = 64 * (64 * static_cast<int64_t>(p) + static_cast<int64_t>(k));
      for (uint64_t bits = from->known; bits != 0; bits &= bits - 1) {
        const int r = std::countr_zero(bits);
        const int64_t to = base + r + d;
        if (to < 0 || to >= n_) continue;
        HeightBlock& hb = blockAt(to / 64);
        hb.known |= uint64_t{1} << (to % 64);
        hb.h[static_cast<size_t>(to % 64)] = from->h[static_cast<size_t>(r)];
      }
    }
  }
  // The old pages go to the spares (their blocks counted in held_ once more, as dropping counts
  // them out).
  held_ += heldBefore;
  for (auto& pg : scratch_) dropPage(pg);
  scratch_.clear();
  for (auto& pg : pages_) {
    if (pg == nullptr) continue;
    pg->sum = 0;
    pg->count = 0;
    for (auto& b : pg->blocks) {
      if (b == nullptr) continue;
      b->sum = blockSum(*b);
      pg->sum += b->sum;
      pg->count += std::popcount(b->known);
    }
  }
  rebuild();
}

void ListHeights::clear() {
  for (auto& pg : pages_) dropPage(pg);
  rebuild();
}

}  // namespace navo::ui
