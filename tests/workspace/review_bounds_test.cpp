// The review reads stay within their limits whatever the session holds: peak memory measured
// with a counting allocator, and index blobs named so that no path reads as a stage number.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "workspace/store.h"

// ---- a counting allocator for this test program: bytes in use and their peak ----
namespace {
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

void* counted(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  int64_t now = gLive.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}
void release(void* p) noexcept {
  if (p == nullptr) return;
  gLive.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
void* alignedAlloc(std::size_t n, std::align_val_t al) {
  std::size_t a = static_cast<std::size_t>(al);
  return std::aligned_alloc(a, (n + a - 1) / a * a);
}
}  // namespace

void* operator new(std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n ? n : 1);
  return p ? counted(p) : nullptr;
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n ? n : 1);
  return p ? counted(p) : nullptr;
}
void* operator new(std::size_t n, std::align_val_t al) { return counted(alignedAlloc(n ? n : 1, al)); }
void* operator new[](std::size_t n, std::align_val_t al) { return counted(alignedAlloc(n ? n : 1, al)); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace workspace {
namespace {

using oskel::review::Input;

// Peak bytes in use during `f`, above what was in use when it began.
template <typename F>
int64_t peakOf(F&& f) {
  int64_t base = gLive.load();
  gPeak.store(base);
  f();
  return gPeak.load() - base;
}

constexpr int64_t kMiB = 1 << 20;

// Text of exactly `size` bytes in lines of 128 bytes, distinct per `seed`.
std::string textOf(int64_t size, int seed) {
  std::string line = fmt::format("{:08d}", seed) + std::string(119, 'a') + "\n";
  std::string out;
  out.reserve(static_cast<size_t>(size));
  while (static_cast<int64_t>(out.size()) < size) out += line;
  out.resize(static_cast<size_t>(size));
  return out;
}

class ReviewBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::move(*Store::New(state.Join("state")));
    repo.Init()
        .Write("a.txt", "one\n")
        .Write("notes.txt", "base\n")
        .Write("0:notes.txt", "zero\n")
        .CommitAll("first");
    auto s = store->Create(repo.Dir(), "task");
    ASSERT_TRUE(s) << s.error().Message();
    ses = *s;
  }
  void write(const std::string& rel, std::string_view data) {
    ASSERT_TRUE(base::WriteFile(ses->Dir + "/" + rel, data));
  }
  const Input* find(const std::vector<Input>& list, const std::string& path) {
    for (const Input& in : list) {
      if (in.Path == path) return &in;
    }
    return nullptr;
  }
  int shown(const std::vector<Input>& list) {
    int n = 0;
    for (const Input& in : list) n += !in.New.empty();
    return n;
  }

  support::TempDir state{"pelko-bounds-*"};
  support::GitRepo repo;
  std::unique_ptr<Store> store;
  std::shared_ptr<Session> ses;
};

TEST_F(ReviewBoundsTest, IndexBlobsAreReadByStageAndPath) {
  // ":0:notes.txt" is stage 0 of "notes.txt"; the file "0:notes.txt" must be read as itself.
  write("notes.txt", "base staged\n");
  write("0:notes.txt", "zero staged\n");
  repo.GitIn(ses->Dir, {"add", "--", "notes.txt", "0:notes.txt"});
  write("0:notes.txt", "zero work\n");
  auto l = store->ReadLayers(*ses);
  ASSERT_TRUE(l) << l.error().Message();
  const Input* staged = find(l->layers.at("Staged"), "0:notes.txt");
  ASSERT_NE(staged, nullptr);
  EXPECT_EQ(*staged, (Input{"0:notes.txt", "zero\n", "zero staged\n", "", true, true, ""}));
  const Input* unstaged = find(l->layers.at("Unstaged"), "0:notes.txt");
  ASSERT_NE(unstaged, nullptr);
  EXPECT_EQ(*unstaged, (Input{"0:notes.txt", "zero staged\n", "zero work\n", "", true, true, ""}));
}

TEST_F(ReviewBoundsTest, ManyUntrackedFilesStayWithinTheLimits) {
  // 400 untracked files of 1 MiB: each fits the diff text's and the layers' per-file limits.
  for (int i = 0; i < 400; ++i) write(fmt::format("u{:03d}.txt", i), textOf(kMiB, i));
  base::Result<Layers> l = base::Fail("not read");
  int64_t peak = peakOf([&] { l = store->ReadLayers(*ses); });
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_LT(peak, 64 * kMiB) << "peak " << peak / kMiB << " MiB";
  EXPECT_TRUE(l->diff.ends_with("\n[diff preview truncated]"));
  EXPECT_EQ(l->diff.size(), static_cast<size_t>(2 * kMiB) + std::string("\n[diff preview truncated]").size());
  // The view keeps the text while the session shows: it holds no room it grew while read.
  EXPECT_LT(l->diff.capacity(), l->diff.size() + 64);
  // Eight files fill each layer's 8 MiB; the others carry the limit's note.
  EXPECT_EQ(shown(l->layers.at("Session")), 8);
  EXPECT_EQ(shown(l->layers.at("Unstaged")), 8);
  EXPECT_EQ(find(l->layers.at("Unstaged"), "u399.txt")->Note, "Layer exceeds 8 MiB text preview limit");
  EXPECT_EQ(find(l->layers.at("Session"), "u399.txt")->Note, "Session text preview exceeds 8 MiB limit");
  base::Result<std::string> d = base::Fail("not read");
  peak = peakOf([&] { d = store->ReadDiff(*ses); });
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(*d, l->diff);
  EXPECT_LT(peak, 16 * kMiB) << "peak " << peak / kMiB << " MiB";
}

TEST_F(ReviewBoundsTest, ManyStagedFilesStayWithinTheLimits) {
  // 300 staged files of exactly 2 MiB, the largest a side may be.
  for (int i = 0; i < 300; ++i) write(fmt::format("s{:03d}.txt", i), textOf(2 * kMiB, i));
  repo.GitIn(ses->Dir, {"add", "-A"});
  base::Result<Layers> l = base::Fail("not read");
  int64_t peak = peakOf([&] { l = store->ReadLayers(*ses); });
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_LT(peak, 64 * kMiB) << "peak " << peak / kMiB << " MiB";
  const auto& staged = l->layers.at("Staged");
  ASSERT_EQ(staged.size(), 300u);
  EXPECT_EQ(shown(staged), 4);
  EXPECT_EQ(staged[0].New, textOf(2 * kMiB, 0));
  EXPECT_EQ(staged[4].Note, "Layer exceeds 8 MiB text preview limit");
  EXPECT_TRUE(l->layers.at("Unstaged").empty());
  EXPECT_EQ(shown(l->layers.at("Session")), 4);
  EXPECT_TRUE(l->diff.ends_with("\n[diff preview truncated]"));
}

}  // namespace
}  // namespace workspace
