// The index iterator over a sequence whose elements are made when read: the standard algorithms
// walk it forwards, backwards and by jumps, as over a vector of the same elements.
#include "base/index_iterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// The squares 0, 1, 4, ... made on demand, and how many were made.
struct Squares {
  size_t count = 0;
  mutable int reads = 0;
  int operator[](size_t i) const {
    ++reads;
    return static_cast<int>(i * i);
  }
  class iterator : public base::IndexIterator<iterator, int> {
   public:
    iterator() = default;
    iterator(const Squares* s, size_t i) : IndexIterator(i), s_(s) {}
    int at(size_t i) const { return (*s_)[i]; }

   private:
    const Squares* s_ = nullptr;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, count}; }
};

static_assert(std::random_access_iterator<Squares::iterator>);

TEST(IndexIterator, WalksAsAVectorOfTheSameElements) {
  Squares sq{.count = 10};
  std::vector<int> want;
  for (int i = 0; i < 10; ++i) want.push_back(i * i);
  EXPECT_EQ(std::vector<int>(sq.begin(), sq.end()), want);
  EXPECT_EQ(std::vector<int>(std::make_reverse_iterator(sq.end()), std::make_reverse_iterator(sq.begin())),
            std::vector<int>(want.rbegin(), want.rend()));
  EXPECT_EQ(std::distance(sq.begin(), sq.end()), 10);
  EXPECT_EQ(*std::lower_bound(sq.begin(), sq.end(), 50), 64);
  EXPECT_EQ(std::lower_bound(sq.begin(), sq.end(), 50).index(), 8u);

  Squares::iterator it = sq.begin() + 7;
  EXPECT_EQ(*it, 49);
  EXPECT_EQ(it[-2], 25);
  EXPECT_EQ(*(3 + sq.begin()), 9);
  EXPECT_EQ(*(it - 7), 0);
  EXPECT_EQ(*it--, 49);
  EXPECT_EQ(*it, 36);
  EXPECT_EQ(*++it, 49);
  it -= 4;
  EXPECT_EQ(*it, 9);
  EXPECT_EQ(sq.end() - it, 7);
  EXPECT_LT(it, sq.end());
  EXPECT_EQ(it + 7, sq.end());
  EXPECT_NE(it, sq.begin());
}

TEST(IndexIterator, ReadsOnlyWhatIsLookedAt) {
  Squares sq{.count = 40000};  // squares below 2^31
  auto it = std::lower_bound(sq.begin(), sq.end(), 250000);
  EXPECT_EQ(*it, 250000);
  // A binary search over 40,000 reads some sixteen of them.
  EXPECT_LE(sq.reads, 20);
}

}  // namespace
