// A random-access iterator over a sequence read by index: the iterator is a position, and the
// derived iterator says how the element at a position is read (`at`), usually by value (a view or
// a small record made on demand). The derived class passes itself as `Derived`:
//
//   class iterator : public base::IndexIterator<iterator, Row> {
//    public:
//     iterator() = default;
//     iterator(const Rows* rows, size_t i) : IndexIterator(i), rows_(rows) {}
//     Row at(size_t i) const { return (*rows_)[i]; }
//    private:
//     const Rows* rows_ = nullptr;
//   };
#pragma once

#include <compare>
#include <cstddef>
#include <iterator>

namespace base {

template <typename Derived, typename Value, typename Reference = Value>
class IndexIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Reference;

  IndexIterator() = default;
  explicit IndexIterator(size_t i) : i_(i) {}

  // The position in the sequence.
  size_t index() const { return i_; }

  Reference operator*() const { return self().at(i_); }
  Reference operator[](difference_type n) const { return self().at(moved(n)); }

  Derived& operator++() {
    ++i_;
    return self();
  }
  Derived operator++(int) {
    Derived t = self();
    ++i_;
    return t;
  }
  Derived& operator--() {
    --i_;
    return self();
  }
  Derived operator--(int) {
    Derived t = self();
    --i_;
    return t;
  }
  Derived& operator+=(difference_type n) {
    i_ = moved(n);
    return self();
  }
  Derived& operator-=(difference_type n) {
    i_ = moved(-n);
    return self();
  }
  friend Derived operator+(Derived a, difference_type n) { return a += n; }
  friend Derived operator+(difference_type n, Derived a) { return a += n; }
  friend Derived operator-(Derived a, difference_type n) { return a -= n; }
  friend difference_type operator-(const Derived& a, const Derived& b) {
    return static_cast<difference_type>(a.index()) - static_cast<difference_type>(b.index());
  }
  friend bool operator==(const Derived& a, const Derived& b) { return a.index() == b.index(); }
  friend std::strong_ordering operator<=>(const Derived& a, const Derived& b) {
    return a.index() <=> b.index();
  }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
  Derived& self() { return static_cast<Derived&>(*this); }
  size_t moved(difference_type n) const { return static_cast<size_t>(static_cast<difference_type>(i_) + n); }

  size_t i_ = 0;
};

}  // namespace base
