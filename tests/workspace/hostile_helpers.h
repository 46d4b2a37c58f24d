// Shared pieces of the tests that arm a repository against the program: a program that leaves a
// marker when it runs, and file times that make git read contents again.
#pragma once

#include <sys/time.h>

#include <string>

#include <gtest/gtest.h>

#include "base/file.h"

namespace workspace::testing {

// Sets a file's times far ahead, so git no longer trusts its index entry and reads the content.
inline void Touch(const std::string& path) {
  struct timeval times[2] = {{1900000000, 0}, {1900000000, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

// Writes an executable at `path` that behaves as the identity filter and appends its arguments
// to `marker` each time it runs.
inline void WriteMarkerProgram(const std::string& path, const std::string& marker) {
  ASSERT_TRUE(base::WriteFile(path, "#!/bin/sh\necho \"$*\" >> '" + marker + "'\ncat\n", 0755));
}

}  // namespace workspace::testing
