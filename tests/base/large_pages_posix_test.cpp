#include <sys/mman.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "base/file.h"
#include "base/large_pages.h"

namespace base {
namespace {

int64_t minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// An anonymous mapping of small pages, given back at the end of the scope.
struct Mapping {
  explicit Mapping(size_t n) : size(n) {
    void* m = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    at = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (at != nullptr) ::munmap(at, size);
  }
  uint8_t* at = nullptr;
  size_t size;
};

// The kernel's flags of the mapping that holds `at` (the VmFlags line of /proc/self/smaps: "hg"
// marks a range asked to be huge pages); empty when no mapping holds it.
std::string mappingFlags(const void* at) {
  auto smaps = ReadFile("/proc/self/smaps");
  if (!smaps) return "";
  const auto where = reinterpret_cast<uintptr_t>(at);
  std::istringstream in(*smaps);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    uintptr_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
      inside = where >= from && where < to;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line.substr(8) + " ";
    }
  }
  return "";
}

TEST(PopulatePages, KeepsTheBytesWrittenAndZeroesTheRest) {
  constexpr size_t kBytes = size_t{8} << 20;
  Mapping m(kBytes);
  ASSERT_NE(m.at, nullptr);
  // Bytes written before, some of them on the edges of the range asked for.
  for (size_t i = 0; i < kBytes; i += 4093) m.at[i] = static_cast<uint8_t>(i * 7 + 1);
  std::memset(m.at + 100, 0xAB, 300);
  // A range that starts and ends inside pages.
  ASSERT_TRUE(PopulatePages(m.at + 101, kBytes - 2000));
  for (size_t i = 0; i < kBytes; i++) {
    uint8_t want = 0;
    if (i >= 100 && i < 400) {
      want = 0xAB;
    } else if (i % 4093 == 0) {
      want = static_cast<uint8_t>(i * 7 + 1);
    }
    if (m.at[i] != want) {
      ADD_FAILURE() << "byte " << i << " is " << int{m.at[i]} << ", not " << int{want};
      break;
    }
  }
  EXPECT_TRUE(PopulatePages(m.at, 0));
}

TEST(PopulatePages, MapsThePagesBeforeTheirFirstWrite) {
  constexpr size_t kBytes = size_t{64} << 20;
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  Mapping m(kBytes);
  ASSERT_NE(m.at, nullptr);
  ASSERT_TRUE(PopulatePages(m.at, kBytes));
  // Writing every page now takes (nearly) no fault: without the call it takes one a page.
  const int64_t before = minorFaults();
  for (size_t i = 0; i < kBytes; i += page) m.at[i] = 1;
  const int64_t faults = minorFaults() - before;
  EXPECT_LT(faults, static_cast<int64_t>(kBytes / page / 4))
      << faults << " faults for " << kBytes / page << " pages";
}

TEST(PopulateAhead, KeepsWhatIsWrittenMeanwhile) {
  // The buffer is filled from its start while the threads map its pages ahead; every byte
  // written before, during and after their work stays as written.
  constexpr size_t kBytes = size_t{24} << 20;
  Mapping m(kBytes);
  ASSERT_NE(m.at, nullptr);
  m.at[kBytes - 1] = 0x5A;  // written before
  {
    PopulateAhead ahead(m.at + 3, kBytes - 4);
    for (size_t i = 0; i + 1 < kBytes; i++) m.at[i] = static_cast<uint8_t>(i * 13 + 7);
  }
  for (size_t i = 0; i + 1 < kBytes; i++) {
    if (m.at[i] != static_cast<uint8_t>(i * 13 + 7)) {
      ADD_FAILURE() << "byte " << i << " is " << int{m.at[i]};
      break;
    }
  }
  EXPECT_EQ(m.at[kBytes - 1], 0x5A);
  // An object stopped before its threads are done, and one of nothing.
  Mapping fresh(kBytes);
  ASSERT_NE(fresh.at, nullptr);
  { PopulateAhead stopped(fresh.at, kBytes, 3); }
  { PopulateAhead none(fresh.at, 0); }
  EXPECT_EQ(fresh.at[kBytes / 2], 0);
}

// A fresh buffer filled with PopulateAhead's help, and a span a PageMove fills, stay in small
// pages: neither asks for huge ones, which after a rest cost a whole 2 MiB block the system has to
// find and back. The flags are the kernel's own record of the advice.
TEST(PopulateAhead, AsksForNoHugePages) {
  constexpr size_t kBytes = size_t{24} << 20;
  Mapping m(kBytes);
  ASSERT_NE(m.at, nullptr);
  ASSERT_NE(mappingFlags(m.at + kBytes / 2), "") << "no mapping found";
  {
    PopulateAhead ahead(m.at, kBytes);
    std::memset(m.at, 1, kBytes);
  }
  EXPECT_EQ(mappingFlags(m.at + kBytes / 2).find(" hg "), std::string::npos) << mappingFlags(m.at);
  Mapping dest(kBytes + 8192);
  ASSERT_NE(dest.at, nullptr);
  PageMove move(dest.at + 16, 14, kBytes);
  ASSERT_NE(move.data(), nullptr);
  const std::string span = mappingFlags(move.data() + kBytes / 2);
  ASSERT_NE(span, "");
  EXPECT_EQ(span.find(" hg "), std::string::npos) << span;
}

// What a span was filled with after its lead lands at the destination, byte for byte, for sizes
// and places that cut pages and large pages anywhere (a heap block's bytes start 16 bytes into a
// page), and the destination's bytes around it stay as they were. The remapped pages are the
// span's own: the destination's pages mapped before read the moved bytes, not their old ones.
TEST(PageMove, PutsTheBytesAfterTheLeadInPlace) {
  const size_t sizes[] = {1, 100, 4096, 5000, (size_t{3} << 20) + 77, size_t{9} << 20};
  const size_t places[] = {0, 16, 4095, 4096 + 16};
  const size_t leads[] = {0, 14, 24};
  for (size_t size : sizes) {
    for (size_t place : places) {
      for (size_t lead : leads) {
        Mapping dest(size + place + 8192);
        ASSERT_NE(dest.at, nullptr);
        std::memset(dest.at, 0x5a, dest.size);
        uint8_t* to = dest.at + place + 1;
        PageMove move(to, lead, size);
        ASSERT_NE(move.data(), nullptr);
        for (size_t i = 0; i < lead; ++i) move.data()[i] = 'h';
        for (size_t i = 0; i < size; ++i) move.data()[lead + i] = static_cast<char>('a' + i % 23);
        move.moveInto();
        size_t wrong = 0;
        for (size_t i = 0; i < size; ++i) wrong += to[i] != static_cast<uint8_t>('a' + i % 23);
        EXPECT_EQ(wrong, 0u) << size << " at " << place << " after " << lead;
        EXPECT_EQ(to[-1], 0x5a);
        EXPECT_EQ(to[size], 0x5a);
        EXPECT_EQ(dest.at[dest.size - 1], 0x5a);
      }
    }
  }
}

// The range a span's pages left is no longer the span's: a mapping another thread makes there
// before the span is destroyed is kept (a thread's stack once was, and was unmapped with it).
TEST(PageMove, LeavesAMappingMadeWhereItsPagesWere) {
  const size_t size = size_t{9} << 20;
  Mapping dest(size + 8192);
  ASSERT_NE(dest.at, nullptr);
  uint8_t* to = dest.at + 16;
  auto move = std::make_unique<PageMove>(to, 14, size);
  ASSERT_NE(move->data(), nullptr);
  std::memset(move->data(), 'b', 14 + size);
  move->moveInto();
  // The first whole page after `to` came from here; a page of its own is mapped in its place.
  char* hole = move->data() + 14 + (4096 - 16);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(hole) % 4096, 0u);
  void* other =
      ::mmap(hole, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(other, hole) << "the moved range is still mapped";
  static_cast<char*>(other)[0] = 'k';
  move.reset();
  EXPECT_EQ(static_cast<volatile char*>(other)[0], 'k');
  EXPECT_EQ(to[0], 'b');
  EXPECT_EQ(to[size - 1], 'b');
  ::munmap(other, 4096);
}

// A buffer's whole large pages, kept as it is about to be freed, are what the next buffer takes
// in place of fresh pages: the bytes the kept buffer held, moved, not copied; the kept buffer's
// range stays mapped and reads zeros there, and its bytes around its whole large pages stay.
TEST(KeepPages, TheNextLargeBufferTakesTheKeptPages) {
  const size_t size = size_t{9} << 20;
  Mapping kept(size + kLargePage);
  ASSERT_NE(kept.at, nullptr);
  std::memset(kept.at, 'k', kept.size);
  uint8_t* from = kept.at + 16;
  const auto first = (reinterpret_cast<uintptr_t>(from) + kLargePage - 1) & ~(kLargePage - 1);
  const auto last = (reinterpret_cast<uintptr_t>(from) + size) & ~(kLargePage - 1);
  const size_t whole = last - first;
  ASSERT_GE(whole, size_t{6} << 20);
  const size_t before = KeptBytes();
  KeepPages(from, size);
  ASSERT_EQ(KeptBytes() - before, whole);
  size_t zeros = 0, others = 0;
  for (size_t i = 0; i < size; ++i) {
    const auto at = reinterpret_cast<uintptr_t>(from + i);
    (at >= first && at < last ? zeros : others) += from[i] == (at >= first && at < last ? 0 : 'k');
  }
  EXPECT_EQ(zeros, whole);
  EXPECT_EQ(others, size - whole);

  Mapping next(size + kLargePage);
  ASSERT_NE(next.at, nullptr);
  uint8_t* to = next.at + 16;
  const size_t given = ReuseKeptPages(to, size);
  EXPECT_GE(given, whole - kLargePage);
  EXPECT_EQ(KeptBytes(), before + whole - given);
  // The given pages hold the kept bytes; the rest of the buffer is as fresh as it was.
  size_t moved = 0;
  for (size_t i = 0; i < size; ++i) moved += to[i] == 'k';
  EXPECT_EQ(moved, given);
  std::memset(to, 'n', size);
  size_t written = 0;
  for (size_t i = 0; i < size; ++i) written += to[i] == 'n';
  EXPECT_EQ(written, size);
}

// A hold whose end sets `freed`; it stands for something of any size.
std::shared_ptr<const void> holdOf(bool& freed) {
  return std::shared_ptr<const void>(new int(0), [&freed](const int* p) {
    freed = true;
    delete p;
  });
}

constexpr size_t kMiB = size_t{1} << 20;

// A thing at rest stays until 10 s after it came to rest (on the caller's clock here), unless it
// is taken back out first; taken out, it no longer counts.
TEST(RestBytes, KeepsAThingTenSecondsOrUntilTaken) {
  const auto now = std::chrono::steady_clock::now();
  GiveBackRested(now + std::chrono::hours(1));
  ASSERT_EQ(RestingBytes(), 0u);
  bool freed = false, taken = false;
  auto hold = holdOf(freed);
  const void* at = hold.get();
  RestBytes(std::move(hold), 40 * kMiB);
  EXPECT_FALSE(freed);
  EXPECT_EQ(RestingBytes(), 40 * kMiB);
  GiveBackRested(now + std::chrono::seconds(9));
  EXPECT_FALSE(freed);
  GiveBackRested(now + std::chrono::seconds(11));
  EXPECT_TRUE(freed);
  EXPECT_EQ(RestingBytes(), 0u);
  EXPECT_EQ(TakeRested(at), nullptr);

  auto other = holdOf(taken);
  const void* otherAt = other.get();
  RestBytes(std::move(other), 40 * kMiB);
  auto back = TakeRested(otherAt);
  ASSERT_EQ(back.get(), otherAt);
  EXPECT_EQ(RestingBytes(), 0u);
  GiveBackRested(std::chrono::steady_clock::now() + std::chrono::hours(1));
  EXPECT_FALSE(taken) << "a thing taken out was let go";
  back.reset();
  EXPECT_TRUE(taken);
}

// The things at rest and the kept pages share one budget of 128 MiB: a rest that does not fit lets
// the oldest go first and is refused when that is not enough, and pages are kept only in the room
// the things at rest leave.
TEST(RestBytes, SharesTheKeptPagesBudget) {
  GiveBackRested(std::chrono::steady_clock::now() + std::chrono::hours(1));
  ASSERT_EQ(KeptBytes(), 0u);
  bool a = false, b = false, c = false, huge = false;
  RestBytes(holdOf(a), 50 * kMiB);
  RestBytes(holdOf(b), 50 * kMiB);
  EXPECT_FALSE(a || b);
  RestBytes(holdOf(c), 50 * kMiB);
  EXPECT_TRUE(a) << "the oldest thing at rest stayed past the budget";
  EXPECT_FALSE(b || c);
  EXPECT_EQ(RestingBytes(), 100 * kMiB);
  RestBytes(holdOf(huge), 129 * kMiB);
  EXPECT_TRUE(huge);
  EXPECT_TRUE(b && c) << "a rest refused still let the others go";
  EXPECT_EQ(RestingBytes(), 0u);

  bool d = false;
  RestBytes(holdOf(d), 120 * kMiB);
  const size_t size = size_t{16} << 20;
  Mapping m(size + kLargePage);
  ASSERT_NE(m.at, nullptr);
  std::memset(m.at, 'k', m.size);
  KeepPages(m.at, m.size);
  EXPECT_EQ(KeptBytes(), 8 * kMiB) << "pages kept beyond the room the thing at rest leaves";
  EXPECT_FALSE(d);
  GiveBackRested(std::chrono::steady_clock::now() + std::chrono::hours(1));
  EXPECT_TRUE(d);
  EXPECT_EQ(KeptBytes(), 0u);
}

// A thing whose rest is over gives its pages back to the system with it: its end's KeepPages
// keeps nothing then, where the same end keeps them when its room is needed.
TEST(RestBytes, AThingsRestOverGivesItsPagesBack) {
  GiveBackRested(std::chrono::steady_clock::now() + std::chrono::hours(1));
  ASSERT_EQ(KeptBytes(), 0u);
  const size_t size = size_t{8} << 20;
  auto m = std::make_shared<Mapping>(size + kLargePage);
  ASSERT_NE(m->at, nullptr);
  std::memset(m->at, 'r', m->size);
  auto text = std::shared_ptr<const void>(m->at, [m](const void*) { KeepPages(m->at, m->size); });
  const auto now = std::chrono::steady_clock::now();
  RestBytes(std::move(text), m->size);
  GiveBackRested(now + std::chrono::seconds(11));
  EXPECT_EQ(RestingBytes(), 0u);
  EXPECT_EQ(KeptBytes(), 0u) << "the pages of a thing let go after its rest were kept";

  auto evicted = std::shared_ptr<const void>(m->at, [m](const void*) { KeepPages(m->at, m->size); });
  RestBytes(std::move(evicted), m->size);
  bool big = false;
  RestBytes(holdOf(big), 120 * kMiB);
  EXPECT_GE(KeptBytes(), size) << "a thing let go for room did not keep its pages";
  GiveBackRested(std::chrono::steady_clock::now() + std::chrono::hours(1));
}

}  // namespace
}  // namespace base
