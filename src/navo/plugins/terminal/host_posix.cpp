#include <unistd.h>

#include "navo/plugins/terminal/links.h"

namespace navo::plugins::terminal {

std::string ThisHost() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace navo::plugins::terminal
