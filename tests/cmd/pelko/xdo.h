// Runs xdotool for the whole-program tests under the test display.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/process.h"

namespace pelko::testing {

// Runs xdotool with the arguments (ten seconds at most); whether it succeeded. Its output goes
// to out when given.
inline bool Xdo(std::vector<std::string> args, std::string* out = nullptr) {
  base::Command cmd;
  cmd.argv = {"xdotool"};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.timeout = std::chrono::seconds(10);
  auto r = base::Run(cmd);
  if (out && r) *out = r->out;
  return r && r->Success();
}

}  // namespace pelko::testing
