// A keyed list of a million rows of varying heights allocates nothing in a frame that does not
// scroll once its first frames have grown the engine's storage, also after many random jumps have
// measured rows all over the list. Counted with a replaced operator new.
// The replaced operators pair malloc with free; the compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/widgets/list.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<int64_t> allocations{0};
}  // namespace

void* operator new(size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace navo::ui {
namespace {

const char* const kLabels[] = {"alpha", "bravo", "charlie", "delta"};

TEST(ListAllocation, AFrameThatDoesNotScrollAllocatesNothing) {
  constexpr int kRows = 1000000;
  ListState s;
  s.Key = [](int i) { return RowKey{int64_t{i} * 7}; };
  Engine e([&](Context& c) {
    List(c, &s, kRows, [&c](int i) {
      Text(c, kLabels[i % 4]).Height(20.0f + static_cast<float>(i % 4) * 6.0f);
    }).Height(1015);
  });
  std::mt19937 rng(3);
  for (int jump = 0; jump < 200; jump++) {
    s.ScrollTo(static_cast<int>(rng() % kRows), AlignStart);
    e.runFrame(600, 1015);
  }
  for (int i = 0; i < 3; i++) e.runFrame(600, 1015);
  allocations = 0;
  counting = true;
  for (int i = 0; i < 50; i++) e.runFrame(600, 1015);
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_GT(s.Visible().second, s.Visible().first + 30);  // about 35 rows in view
}

}  // namespace
}  // namespace navo::ui
