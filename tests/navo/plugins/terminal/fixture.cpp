#include "fixture.h"

#include <cstdlib>

namespace navo::plugins::terminal::testing {

void UseBuiltLibrary() {
#ifdef _WIN32
  _putenv_s("NAVO_GHOSTTY_VT", NAVO_TEST_VTLIB);
#else
  setenv("NAVO_GHOSTTY_VT", NAVO_TEST_VTLIB, 1);
#endif
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace navo::plugins::terminal::testing
