// The row-height index of a virtualised list: measured heights in sparse blocks
// of 64 rows, with lazily rebuilt prefix sums, so that the top of any row and
// the row at any offset are found in logarithmic time while rows never measured
// count with the mean of the measured ones.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace navo::ui {

// The measured heights of 64 consecutive rows.
struct HeightBlock {
  std::array<float, 64> h{};
  uint64_t known = 0;  // bit r: slot r holds a measured height
  double sum = 0;      // the sum of the known heights
};

class ListHeights {
 public:
  // Records a measured height; rows outside 0 to n-1 are ignored. An unchanged
  // height leaves the index clean.
  void set(int row, float height);
  // The measured height, else the estimate.
  double height(int row);
  // The mean measured height, else the default.
  double estimate();
  // The distance from the top of row 0 to the top of the row, every row
  // followed by gap.
  double top(int row, double gap);
  // The row whose extent (the row and the gap after it) contains y; 0 for an
  // empty index.
  int rowAt(double y, double gap);
  void resize(int n);
  // Moves every measured height d rows down (up when negative); heights leaving
  // 0 to n-1 go.
  void shift(int d);
  // Forgets every height, keeping the row count.
  void clear();
  // Rebuilds the prefix sums when they are stale.
  void index();

  int count() const { return n_; }
  void setDefault(double d) { def_ = d; }
  double defaultHeight() const { return def_; }
  // The number of blocks held (for tests of the index's sparseness).
  size_t blocks() const { return ids_.size(); }
  // Whether the row has a measured height.
  bool known(int row) const;

 private:
  // The position of block b in ids_, or where it would be inserted.
  size_t find(int64_t b) const;
  HeightBlock* blockOf(int64_t b) const;
  void keepSpare(std::unique_ptr<HeightBlock> b);
  static double blockSum(const HeightBlock& k);

  int n_ = 0;
  std::vector<int64_t> ids_;
  std::vector<std::unique_ptr<HeightBlock>> blocks_;
  std::vector<std::unique_ptr<HeightBlock>> spare_;  // dropped blocks kept for reuse
  double def_ = 32;
  std::vector<double> psum_;
  std::vector<int64_t> pcount_;
  bool dirty_ = true;
};

}  // namespace navo::ui
