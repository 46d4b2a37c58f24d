#include <array>
#include <shared_mutex>

#include "base/path.h"
#include "base/strings.h"
#include "oskel/vfs/vfs.h"

namespace oskel::vfs {
namespace {

constexpr int kStripes = 64;

std::array<std::shared_mutex, kStripes>& Stripes() {
  // Made once and never freed: locks may be taken during static destruction of other objects.
  static auto* stripes = new std::array<std::shared_mutex, kStripes>();
  return *stripes;
}

// Simple lower-case mapping of the scripts that file names commonly use (Latin, Greek,
// Cyrillic); other code points are kept. Only the stripe depends on it.
char32_t LowerRune(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + 32;
  if (r < 0x80) return r;
  if ((r >= 0xC0 && r <= 0xDE && r != 0xD7)) return r + 32;
  if (r >= 0x100 && r <= 0x17F) {
    if (r == 0x130) return 'i';
    if (r == 0x178) return 0xFF;
    if ((r >= 0x139 && r <= 0x148) || (r >= 0x179 && r <= 0x17E)) return (r % 2 == 1) ? r + 1 : r;
    if (r == 0x138 || r == 0x149 || r == 0x17F) return r;
    return (r % 2 == 0) ? r + 1 : r;
  }
  if (r >= 0x391 && r <= 0x3AB && r != 0x3A2) return r + 32;
  if (r >= 0x410 && r <= 0x42F) return r + 32;
  if (r >= 0x400 && r <= 0x40F) return r + 80;
  return r;
}

}  // namespace

int PathStripe(std::string_view path) {
  std::string p = base::filepath::Clean(path);
  if (auto abs = base::filepath::Abs(p)) p = *abs;
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < p.size();) {
    base::Decoded d = base::DecodeRune(p, i);
    i += d.size > 0 ? d.size : 1;
    char32_t r = d.rune == '/' ? U'\\' : LowerRune(d.rune);
    h ^= static_cast<uint64_t>(r);
    h *= 1099511628211ull;
  }
  return static_cast<int>(h % kStripes);
}

ReadLock::ReadLock(std::string_view path) : stripe_(PathStripe(path)) {
  Stripes()[stripe_].lock_shared();
}
ReadLock::~ReadLock() { Stripes()[stripe_].unlock_shared(); }

WriteLock::WriteLock(std::string_view path) : first_(PathStripe(path)), second_(-1) {
  Stripes()[first_].lock();
}

WriteLock::WriteLock(std::string_view a, std::string_view b) {
  int x = PathStripe(a), y = PathStripe(b);
  if (x == y) {
    first_ = x;
    second_ = -1;
  } else {
    first_ = std::min(x, y);
    second_ = std::max(x, y);
  }
  Stripes()[first_].lock();
  if (second_ >= 0) Stripes()[second_].lock();
}

WriteLock::~WriteLock() {
  if (second_ >= 0) Stripes()[second_].unlock();
  Stripes()[first_].unlock();
}

}  // namespace oskel::vfs
