#include "navo/ui/widgets/list_heights.h"

#include <algorithm>
#include <bit>

namespace navo::ui {

size_t ListHeights::find(int64_t b) const {
  return static_cast<size_t>(std::lower_bound(ids_.begin(), ids_.end(), b) - ids_.begin());
}

HeightBlock* ListHeights::blockOf(int64_t b) const {
  size_t k = find(b);
  return k < ids_.size() && ids_[k] == b ? blocks_[k].get() : nullptr;
}

double ListHeights::blockSum(const HeightBlock& k) {
  // Summed in slot order, so that equal heights give equal sums whatever the
  // order they came in.
  double s = 0;
  for (int r = 0; r < 64; r++) {
    if ((k.known >> r) & 1) s += k.h[static_cast<size_t>(r)];
  }
  return s;
}

void ListHeights::keepSpare(std::unique_ptr<HeightBlock> b) {
  // A few dropped blocks are kept, so that a list shifted every frame allocates
  // none.
  if (spare_.size() < 256) spare_.push_back(std::move(b));
}

bool ListHeights::known(int row) const {
  if (row < 0 || row >= n_) return false;
  const HeightBlock* k = blockOf(row / 64);
  return k != nullptr && ((k->known >> (row % 64)) & 1) != 0;
}

void ListHeights::index() {
  if (!dirty_ && psum_.size() == blocks_.size() + 1 && pcount_.size() == blocks_.size() + 1) return;
  psum_.resize(blocks_.size() + 1);
  pcount_.resize(blocks_.size() + 1);
  psum_[0] = 0;
  pcount_[0] = 0;
  for (size_t k = 0; k < blocks_.size(); k++) {
    psum_[k + 1] = psum_[k] + blocks_[k]->sum;
    pcount_[k + 1] = pcount_[k] + std::popcount(blocks_[k]->known);
  }
  dirty_ = false;
}

double ListHeights::estimate() {
  index();
  int64_t c = pcount_.back();
  if (c <= 0) return def_;
  return psum_.back() / static_cast<double>(c);
}

double ListHeights::height(int row) {
  if (row >= 0) {
    if (const HeightBlock* k = blockOf(row / 64); k != nullptr && ((k->known >> (row % 64)) & 1) != 0) {
      return k->h[static_cast<size_t>(row % 64)];
    }
  }
  return estimate();
}

double ListHeights::top(int row, double gap) {
  const double e = estimate();
  const int b = std::clamp(row, 0, n_);
  const int64_t blk = b / 64;
  const size_t k = find(blk);
  double t = psum_[k] + static_cast<double>(64 * blk - pcount_[k]) * e;
  const int r0 = b % 64;
  if (k < ids_.size() && ids_[k] == blk) {
    const HeightBlock& hb = *blocks_[k];
    for (int r = 0; r < r0; r++) t += ((hb.known >> r) & 1) != 0 ? hb.h[static_cast<size_t>(r)] : e;
  } else {
    t += r0 * e;
  }
  return t + b * gap;
}

int ListHeights::rowAt(double y, double gap) {
  if (n_ <= 0) return 0;
  int lo = 0, hi = (n_ - 1) / 64;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (y >= top(64 * mid, gap)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  int i = 64 * lo;
  double t = top(i, gap);
  const int end = std::min(i + 64, n_) - 1;
  while (i < end) {
    t += height(i) + gap;
    if (y < t) return i;
    i++;
  }
  return i;
}

void ListHeights::set(int row, float v) {
  if (row < 0 || row >= n_) return;
  const int64_t b = row / 64;
  size_t k = find(b);
  if (k == ids_.size() || ids_[k] != b) {
    ids_.insert(ids_.begin() + static_cast<ptrdiff_t>(k), b);
    std::unique_ptr<HeightBlock> nb;
    if (!spare_.empty()) {
      nb = std::move(spare_.back());
      spare_.pop_back();
      *nb = HeightBlock{};
    } else {
      nb = std::make_unique<HeightBlock>();
    }
    blocks_.insert(blocks_.begin() + static_cast<ptrdiff_t>(k), std::move(nb));
    dirty_ = true;
  }
  HeightBlock& hb = *blocks_[k];
  const int r = row % 64;
  const uint64_t bit = uint64_t{1} << r;
  if ((hb.known & bit) != 0 && hb.h[static_cast<size_t>(r)] == v) return;
  hb.known |= bit;
  hb.h[static_cast<size_t>(r)] = v;
  hb.sum = blockSum(hb);
  dirty_ = true;
}

void ListHeights::resize(int m) {
  m = std::max(m, 0);
  const int64_t keep = (static_cast<int64_t>(m) + 63) / 64;
  const size_t k = find(keep);
  for (size_t i = k; i < blocks_.size(); i++) keepSpare(std::move(blocks_[i]));
  ids_.resize(k);
  blocks_.resize(k);
  if (m % 64 != 0 && k > 0 && ids_[k - 1] == keep - 1) {
    HeightBlock& hb = *blocks_[k - 1];
    hb.known &= (uint64_t{1} << (m % 64)) - 1;
    hb.sum = blockSum(hb);
  }
  n_ = m;
  dirty_ = true;
}

void ListHeights::shift(int d) {
  std::vector<int64_t> ids = std::move(ids_);
  std::vector<std::unique_ptr<HeightBlock>> blocks = std::move(blocks_);
  ids_.clear();
  blocks_.clear();
  for (size_t k = 0; k < ids.size(); k++) {
    const HeightBlock& hb = *blocks[k];
    for (int r = 0; r < 64; r++) {
      if (((hb.known >> r) & 1) == 0) continue;
      const int64_t to = 64 * ids[k] + r + d;
      if (to >= 0 && to < n_) set(static_cast<int>(to), hb.h[static_cast<size_t>(r)]);
    }
  }
  for (auto& b : blocks) keepSpare(std::move(b));
  dirty_ = true;
}

void ListHeights::clear() {
  for (auto& b : blocks_) keepSpare(std::move(b));
  ids_.clear();
  blocks_.clear();
  dirty_ = true;
}

}  // namespace navo::ui
