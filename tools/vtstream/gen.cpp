// Writes a seeded mixed terminal stream to standard output.
//   g++ -std=c++20 -O2 -o vtstream tools/vtstream/gen.cpp && ./vtstream SEED BYTES > stream.bin
#include <cstdio>
#include <cstdlib>

#include "vtstream.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SEED BYTES\n", argv[0]);
    return 2;
  }
  std::string s = vtstream::Make(std::strtoull(argv[1], nullptr, 10), std::strtoull(argv[2], nullptr, 10));
  return std::fwrite(s.data(), 1, s.size(), stdout) == s.size() ? 0 : 1;
}
