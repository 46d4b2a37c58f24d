#include "navo/internal/platform/scancode.h"

#include <array>

namespace navo::platform {
namespace {

// Scan codes 0x00 to 0x35 to key codes, built once at start-up.
constexpr std::array<Key, 0x36> kTable = [] {
  std::array<Key, 0x36> t{};
  // The digit row 1 ... 9, 0.
  for (int i = 0; i < 9; i++) t[0x02 + i] = static_cast<Key>(41 + i);
  t[0x0B] = 40;
  t[0x0C] = 28;  // minus
  t[0x0D] = 29;  // equals
  const Key qwerty[] = {66, 72, 54, 67, 69, 74, 70, 58, 64, 65};  // Q W E R T Y U I O P
  for (int i = 0; i < 10; i++) t[0x10 + i] = qwerty[i];
  t[0x1A] = 35;  // left bracket
  t[0x1B] = 36;  // right bracket
  const Key asdf[] = {50, 68, 53, 55, 56, 57, 59, 60, 61};  // A S D F G H J K L
  for (int i = 0; i < 9; i++) t[0x1E + i] = asdf[i];
  t[0x27] = 33;  // semicolon
  t[0x28] = 34;  // apostrophe
  t[0x29] = 38;  // grave accent
  t[0x2B] = 37;  // backslash
  const Key zxcv[] = {75, 73, 52, 71, 51, 63, 62};  // Z X C V B N M
  for (int i = 0; i < 7; i++) t[0x2C + i] = zxcv[i];
  t[0x33] = 30;  // comma
  t[0x34] = 31;  // full stop
  t[0x35] = 32;  // slash
  return t;
}();

}  // namespace

Key KeyForScancode(uint32_t scancode) { return scancode < kTable.size() ? kTable[scancode] : 0; }

}  // namespace navo::platform
