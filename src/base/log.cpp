/*
 * Writes each message as one timestamped line to a stream and, if set, to a file too, both guarded
 * by one mutex so that threads' lines stay whole.
 */
#include "base/log.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/clock.h"

namespace base {

namespace {

struct LogState {
  std::mutex mu;
  std::FILE* stream = nullptr;  // null: stderr
  std::FILE* file = nullptr;
};

LogState& State() {
  static LogState* state = new LogState();  // never destroyed: logging works during exit
  return *state;
}

}  // namespace

void LogLine(std::string_view message) {
  std::string line = FormatLogTime(std::chrono::system_clock::now());
  line.push_back(' ');
  line.append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  LogState& s = State();
  std::lock_guard lock(s.mu);
  std::FILE* out = s.stream != nullptr ? s.stream : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
  if (s.file != nullptr) {
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fflush(s.file);
  }
}

void SetLogFile(const std::string& path) {
  LogState& s = State();
  std::FILE* f = nullptr;
  if (!path.empty()) {
    // The "e" keeps child programs from inheriting the file; a C library that rejects it gets
    // plain append.
    f = std::fopen(path.c_str(), "ae");
    if (f == nullptr) f = std::fopen(path.c_str(), "a");
  }
  std::lock_guard lock(s.mu);
  // A failed open also lands here with null, so the old file is closed and file logging stops.
  if (s.file != nullptr) std::fclose(s.file);
  s.file = f;
}

void SetLogStream(std::FILE* stream) {
  LogState& s = State();
  std::lock_guard lock(s.mu);
  // Null goes back to stderr; the previous stream is left open for its owner.
  s.stream = stream;
}

}  // namespace base
