// The ssh process of an upload or a download, its standard input and output one stream: a
// socket pair on POSIX (transfer_posix.cpp), pipes on Windows (transfer_windows.cpp). Exposed for
// the package only.
#pragma once

#include <memory>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "base/process.h"
#include "oskel/remote/answer.h"

namespace oskel::remote {

// A running script process whose standard error is read on a task of its own, keeping its end.
struct Running {
  std::unique_ptr<base::Child> child;
  Tail err;
  std::jthread err_reader;

  void CollectErr() {
    err_reader = std::jthread([this] {
      while (true) {
        auto more = child->ReadErr(16 * 1024);
        if (!more || more->empty()) return;
        err.Add(*more);
      }
    });
  }
};

// This side of the stream. Write and CloseWrite may run on another thread than Read.
class SshStream {
 public:
  virtual ~SshStream() = default;
  // Writes all of `data` to the process's standard input (blocking while it is behind).
  virtual base::Status Write(std::string_view data) = 0;
  // Ends the process's standard input.
  virtual void CloseWrite() = 0;
  // Reads up to n bytes of the process's standard output; 0 at its end.
  virtual base::Result<size_t> Read(char* buf, size_t n) = 0;
};

// The most a download reads from its stream at once.
inline constexpr size_t kStreamBuffer = 1 << 20;

// Starts the script's ssh (`cmd`, without stdin data) into `run` and returns this side's stream;
// the process's end is the end of the stream.
base::Result<std::unique_ptr<SshStream>> startStream(const base::Command& cmd, Running& run);

}  // namespace oskel::remote
