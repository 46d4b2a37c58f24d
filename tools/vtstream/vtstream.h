// A seeded generator of terminal output: text in several scripts, wide characters, emoji
// clusters, combining marks, SGR with palette and direct colours, cursor motion, erasing,
// scroll regions, the alternate screen, titles, hyperlinks, tabs and deliberately broken
// sequences and UTF-8. The same seed always gives the same bytes.
//
//   std::string s = vtstream::Make(seed, bytes);
//   std::string s = vtstream::Make(seed, bytes, /*repeat=*/false);  // without REP (CSI b)
//
// tools/vtstream/gen.cpp writes a stream to standard output for benchmarks and fuzz seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vtstream {

class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {  // splitmix64
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return n ? uint32_t(Next() % n) : 0; }

 private:
  uint64_t s_;
};

inline void Utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) out += char(cp);
  else if (cp < 0x800) { out += char(0xC0 | (cp >> 6)); out += char(0x80 | (cp & 0x3F)); }
  else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12)); out += char(0x80 | ((cp >> 6) & 0x3F)); out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18)); out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F)); out += char(0x80 | (cp & 0x3F));
  }
}

// `repeat` false leaves out REP, which Debian's libvterm 0.1.4 crashes on after a wide character.
inline std::string Make(uint64_t seed, size_t bytes, bool repeat = true) {
  Rng r(seed);
  std::string out;
  out.reserve(bytes + 256);
  static const char* kWords[] = {"the", "terminal", "git", "commit", "diff", "main", "return", "int",
                                 "void", "const", "auto", "std::string", "=>", "{", "}", "//", "0x1F"};
  while (out.size() < bytes) {
    uint32_t kind = r.Below(100);
    if (kind < 45) {  // plain words
      int n = 1 + int(r.Below(12));
      for (int i = 0; i < n; ++i) {
        out += kWords[r.Below(sizeof kWords / sizeof kWords[0])];
        out += ' ';
      }
    } else if (kind < 55) {
      out += r.Below(4) ? "\r\n" : "\n";
    } else if (kind < 65) {  // SGR
      switch (r.Below(5)) {
        case 0: out += "\x1b[0m"; break;
        case 1: out += "\x1b[" + std::to_string(30 + r.Below(8)) + ";" + std::to_string(1 + r.Below(9)) + "m"; break;
        case 2: out += "\x1b[38;5;" + std::to_string(r.Below(256)) + "m"; break;
        case 3: out += "\x1b[48;2;" + std::to_string(r.Below(256)) + ";" + std::to_string(r.Below(256)) + ";" +
                       std::to_string(r.Below(256)) + "m"; break;
        default: out += "\x1b[4:" + std::to_string(r.Below(6)) + ";58:2::1:2:3m"; break;
      }
    } else if (kind < 72) {  // other scripts, wide, emoji, marks
      static const uint32_t kCps[] = {0x4E2D, 0x6587, 0xAC00, 0x3042, 0x00E9, 0x0301, 0x1F600, 0x1F44D,
                                      0x1F3FD, 0x200D, 0x2764, 0xFE0F, 0x1F1E9, 0x1F1EA, 0x05D0, 0x0627,
                                      0x0E01, 0x0E34, 0x2500, 0xFF21};
      int n = 1 + int(r.Below(6));
      for (int i = 0; i < n; ++i) Utf8(out, kCps[r.Below(sizeof kCps / sizeof kCps[0])]);
    } else if (kind < 80) {  // cursor motion and erasing
      switch (r.Below(10)) {
        case 0: out += "\x1b[" + std::to_string(1 + r.Below(30)) + ";" + std::to_string(1 + r.Below(100)) + "H"; break;
        case 1: out += "\x1b[" + std::to_string(r.Below(3)) + "K"; break;
        case 2: out += "\x1b[" + std::to_string(r.Below(4)) + "J"; break;
        case 3: out += "\x1b[" + std::to_string(r.Below(5)) + "A"; break;
        case 4: out += "\x1b[" + std::to_string(r.Below(5)) + "@"; break;
        case 5: out += "\x1b[" + std::to_string(r.Below(5)) + "P"; break;
        case 6: out += "\x1b[" + std::to_string(r.Below(3)) + "L"; break;
        case 7: out += "\x1b[" + std::to_string(r.Below(3)) + "M"; break;
        case 8: out += "\t"; break;
        default: out += "\x1b[" + std::to_string(r.Below(10)) + "X"; break;
      }
    } else if (kind < 85) {  // scroll regions, alternate screen, modes
      switch (r.Below(6)) {
        case 0: out += "\x1b[" + std::to_string(1 + r.Below(5)) + ";" + std::to_string(10 + r.Below(20)) + "r"; break;
        case 1: out += "\x1b[r"; break;
        case 2: out += "\x1b[?1049h"; break;
        case 3: out += "\x1b[?1049l"; break;
        case 4: out += "\x1b[?2027h"; break;
        default: out += "\x1b[?7l\x1b[?7h"; break;
      }
    } else if (kind < 90) {  // OSC
      switch (r.Below(4)) {
        case 0: out += "\x1b]0;title " + std::to_string(r.Below(1000)) + "\x07"; break;
        case 1: out += "\x1b]8;;https://example.com/" + std::to_string(r.Below(50)) + "\x1b\\link\x1b]8;;\x1b\\"; break;
        case 2: out += "\x1b]7;file:///tmp/dir" + std::to_string(r.Below(9)) + "\x1b\\"; break;
        default: out += "\x1b]4;" + std::to_string(r.Below(256)) + ";rgb:12/34/56\x1b\\"; break;
      }
    } else if (kind < 94) {  // DEC line drawing
      out += "\x1b(0lqqk\x1b(B";
    } else if (kind < 97) {  // broken input
      switch (r.Below(4)) {
        case 0: out += "\xff\xfe"; break;
        case 1: out += "\xe4\xb8"; break;  // cut UTF-8
        case 2: out += "\x1b[99;99;99;99"; out += char('0' + r.Below(10)); break;
        default: out += "\x1b]2;never ended "; break;
      }
    } else {  // repeats and long lines
      if (repeat) out += "x\x1b[" + std::to_string(r.Below(300)) + "b";
      else out += std::string(r.Below(300), 'x');
    }
  }
  out.resize(bytes);
  return out;
}

}  // namespace vtstream
