#include "navo/ui/element/fatal.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace navo::ui {

void Fatal(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace navo::ui
