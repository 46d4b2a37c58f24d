#include "navo/internal/platform/input_keys.h"

#include <cmath>

namespace navo::platform {

int ClickCounter::Press(int b, double px, double py, uint32_t time_ms, const DoubleClick& dc) {
  uint32_t elapsed = time_ms - ms;  // unsigned: a wrapped clock still gives the right gap
  bool again = count > 0 && b == button && elapsed <= static_cast<uint32_t>(dc.Time.count()) &&
               std::fabs(px - x) <= dc.DX && std::fabs(py - y) <= dc.DY;
  count = again ? count + 1 : 1;
  ms = time_ms;
  x = px;
  y = py;
  button = b;
  return count;
}

namespace {

// Keys in the toolkit's numbering: digits 40..49 (0..9), letters 50..75 (a..z).
constexpr Key kDigit(int d) { return static_cast<Key>(40 + d); }
constexpr Key kLetter(char c) { return static_cast<Key>(50 + (c - 'a')); }
constexpr Key kMinus = 28, kEqual = 29, kComma = 30, kPeriod = 31, kSlash = 32, kSemicolon = 33,
              kApostrophe = 34, kLeftBracket = 35, kRightBracket = 36, kBackslash = 37, kGrave = 38;

constexpr Key kRow1[] = {kDigit(1), kDigit(2), kDigit(3), kDigit(4), kDigit(5), kDigit(6),
                         kDigit(7), kDigit(8), kDigit(9), kDigit(0), kMinus, kEqual};  // 0x02..0x0D
constexpr Key kRow2[] = {kLetter('q'), kLetter('w'), kLetter('e'), kLetter('r'),
                         kLetter('t'), kLetter('y'), kLetter('u'), kLetter('i'),
                         kLetter('o'), kLetter('p'), kLeftBracket, kRightBracket};  // 0x10..0x1B
constexpr Key kRow3[] = {kLetter('a'), kLetter('s'), kLetter('d'), kLetter('f'),
                         kLetter('g'), kLetter('h'), kLetter('j'), kLetter('k'),
                         kLetter('l'), kSemicolon,   kApostrophe,  kGrave};  // 0x1E..0x29
constexpr Key kRow4[] = {kBackslash,   kLetter('z'), kLetter('x'), kLetter('c'),
                         kLetter('v'), kLetter('b'), kLetter('n'), kLetter('m'),
                         kComma,       kPeriod,      kSlash};  // 0x2B..0x35

}  // namespace

Key KeyForScancode(uint32_t sc) {
  if (sc >= 0x02 && sc <= 0x0D) return kRow1[sc - 0x02];
  if (sc >= 0x10 && sc <= 0x1B) return kRow2[sc - 0x10];
  if (sc >= 0x1E && sc <= 0x29) return kRow3[sc - 0x1E];
  if (sc >= 0x2B && sc <= 0x35) return kRow4[sc - 0x2B];
  return 0;
}

}  // namespace navo::platform
