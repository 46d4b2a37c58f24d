// The row-height index of a virtualised list: measured heights in blocks of 64 rows, blocks in
// pages of 64 blocks, and a Fenwick tree (binary indexed tree) over the pages' sums and counts, so
// that the top of any row and the row at any offset are found in logarithmic time and a new
// measurement costs a logarithmic update, however many rows were measured before. Rows never
// measured count with the mean of the measured ones.
//
// The trick: a Fenwick tree keeps, in slot i (1-based), the totals of the pages (i - lowbit(i), i].
// A prefix total is the sum of at most log2(P) slots found by clearing the lowest bit of i, an
// update touches at most log2(P) slots found by adding the lowest bit, and the page at an offset
// is found by descending the slots from the highest power of two (each slot the descent reads
// covers exactly the pages after the prefix it has so far), without a separate binary search.
// Within a page at most 64 block totals and within a block at most 64 heights are added.
//
// Memory: 24 bytes for every 4,096 rows of the list (the page slot and the tree), plus about
// 0.5 KB for each page and 0.3 KB for each block holding a measured height, so a list of two
// billion rows costs a few megabytes until its rows are measured.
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

// The blocks of 64 consecutive blocks (4,096 rows) and their totals.
struct HeightPage {
  std::array<std::unique_ptr<HeightBlock>, 64> blocks;
  double sum = 0;
  int64_t count = 0;
  int held = 0;  // blocks present
};

class ListHeights {
 public:
  // Records a measured height; rows outside 0 to n-1 are ignored. An unchanged height changes
  // nothing.
  void set(int row, float height);
  // The measured height, else the estimate.
  double height(int row) const;
  // The mean measured height, else the default.
  double estimate() const;
  // The distance from the top of row 0 to the top of the row, every row followed by gap.
  double top(int row, double gap) const;
  // The row whose extent (the row and the gap after it) contains y; 0 for an empty index.
  int rowAt(double y, double gap) const;
  // Sets the row count; heights of rows beyond it go. Growing by a few rows costs a logarithmic
  // step.
  void resize(int n);
  // Moves every measured height d rows down (up when negative); heights leaving 0 to n-1 go.
  void shift(int d);
  // Forgets every height, keeping the row count.
  void clear();

  int count() const { return n_; }
  void setDefault(double d) { def_ = d; }
  double defaultHeight() const { return def_; }
  // The number of blocks holding a measured height (for tests of the index's sparseness).
  size_t blocks() const { return held_; }
  // Whether the row has a measured height.
  bool known(int row) const;

 private:
  struct Prefix {
    double sum = 0;
    int64_t count = 0;
  };
  const HeightBlock* blockPtr(int64_t b) const;
  // The totals of the pages before page p, and of the blocks before block b.
  Prefix pagePrefix(int64_t p) const;
  Prefix prefix(int64_t b) const;
  // Adds to block b's totals in its page and the tree.
  void add(int64_t b, double dsum, int64_t dcount);
  // Rebuilds the tree and the totals from the pages in linear time.
  void rebuild();
  // Block b, made (with its page) when missing.
  HeightBlock& blockAt(int64_t b);
  void dropBlock(HeightPage& pg, size_t k);
  void dropPage(std::unique_ptr<HeightPage>& pg);
  static double blockSum(const HeightBlock& k);

  int n_ = 0;
  double def_ = 32;
  // One slot per page of 4,096 rows; a page without a measured height holds none.
  std::vector<std::unique_ptr<HeightPage>> pages_;
  std::vector<std::unique_ptr<HeightPage>> scratch_;  // the pages while shifting
  std::vector<std::unique_ptr<HeightBlock>> spareBlocks_;
  std::vector<std::unique_ptr<HeightPage>> sparePages_;
  size_t held_ = 0;
  // The Fenwick tree over the pages (slot 0 unused) and the totals of every page.
  std::vector<double> fsum_{0.0};
  std::vector<int64_t> fcount_{0};
  double sum_ = 0;
  int64_t count_ = 0;
};

}  // namespace navo::ui
