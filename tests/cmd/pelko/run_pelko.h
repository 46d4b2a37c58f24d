// The program built here (PELKO_EXE) run to its end with the arguments, in a working folder (the
// test's own when empty), within 30 s; its exit and output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/process.h"

namespace pelko::testing {

inline base::ProcessResult RunPelko(std::vector<std::string> args, const std::string& cwd = "") {
  base::Command cmd;
  cmd.argv = {PELKO_EXE};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.dir = cwd;
  cmd.timeout = std::chrono::seconds(30);
  auto r = base::Run(cmd);
  EXPECT_TRUE(r.has_value()) << r.error().Message();
  return r ? *r : base::ProcessResult{};
}

}  // namespace pelko::testing
