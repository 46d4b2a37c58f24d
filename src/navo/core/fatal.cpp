/*
 * Ends the process through abort, flushing stderr first so the message gets out.
 */
#include "navo/core/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace navo {

void Fatal(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace navo
