// One child process on a pseudo terminal, seen by the terminal object as a byte stream: reading
// gives the program's output (VT sequences), writing sends keyboard input, closing hangs the
// console up. It also reports the exit, resizes the console and can end the process.
//
// POSIX: a pseudo terminal pair made close-on-exec, the child in its own session with the
// terminal as its controlling terminal, exactly the given environment, default signal
// dispositions, an empty signal mask and no descriptor but 0, 1 and 2. A failed exec is an error
// of Start (reported through a close-on-exec pipe), never an exit code 127. Windows: a ConPTY
// (Windows 10 1809 or later), the child with no inherited handles.
//
// Safety: Kill acts only while the process is unreaped (POSIX) or its handle is open (Windows),
// checked under the PTY's lock, so it never signals a recycled process id or handle.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace navo::plugins::terminal::pty {

struct Options {
  std::string Path;               // full path of the program
  std::vector<std::string> Args;  // the command; Args[0] stands for the program; empty: Path alone
  std::string Dir;                // working directory; empty: the caller's
  std::optional<std::vector<std::string>> Env;  // the whole environment; none: the caller's
  int Cols = 80, Rows = 24;                     // cells; either 0 or less gives 80 x 24
  int Width = 0, Height = 0;                    // pixels (POSIX passes them to the terminal's window size)
};

// How the process ended: the system's 32-bit exit code (POSIX: 128 + signal for a death by
// signal) and the error of the wait itself, if any (the code is then 0).
struct ExitStatus {
  uint32_t Code = 0;
  std::optional<base::Error> Err;
};

class PTY {
 public:
  struct Impl;
  explicit PTY(std::shared_ptr<Impl> impl);
  // Closes the console; a still running process is left to the hang-up (it is not killed).
  ~PTY();
  PTY(const PTY&) = delete;
  PTY& operator=(const PTY&) = delete;

  // Reads the console's output; 0 is the end of the stream (the console was closed, or the
  // process and every holder of the terminal ended). Safe beside Write on another thread.
  base::Result<size_t> Read(std::span<char> buffer);
  // Writes all the bytes; "pty: closed" after Close.
  base::Status Write(std::string_view data);
  // Writes what the console takes without waiting and gives how many bytes that was (0 when its
  // input buffer is full); "pty: closed" after Close. Windows: always 0 (the ConPTY pipe has no
  // write that does not wait), so callers write the bytes with Write.
  base::Result<size_t> TryWrite(std::string_view data);
  // Resizes the console (cells, and pixels where the platform keeps them); "pty: closed" after
  // Close. Sizes are clamped to 1..32767.
  base::Status Resize(int cols, int rows, int width, int height);
  // Blocks until the process ended.
  ExitStatus Wait();
  // Blocks until the process ended or `st` asks to stop (none then).
  std::optional<ExitStatus> Wait(std::stop_token st);
  // Waits at most `limit` for the process to end; true once it has.
  bool WaitExited(std::chrono::milliseconds limit);
  bool Exited();
  int Pid() const;
  // Ends the process and what it started: SIGKILL to its process group (POSIX), the job object
  // holding the process and its descendants terminated with code 1 (Windows). Does nothing once
  // the process has been reaped.
  void Kill();
  // Closes the console; always succeeds; a second call does nothing. Output still buffered is
  // delivered to a reader before it sees the end of the stream.
  base::Status Close();

 private:
  std::shared_ptr<Impl> impl_;
};

// Starts the program on a new pseudo console. Errors: "pty: starting <Path>: <reason>" when the
// program cannot be run (missing, not executable, bad directory), "pty: <reason>" for the
// console itself; nothing is left open on failure.
base::Result<std::unique_ptr<PTY>> Start(Options options);

// The Windows command line for path and args (args[0] is replaced by path): each element quoted
// by the rules CommandLineToArgvW undoes, joined with single spaces.
std::string commandLine(std::string_view path, const std::vector<std::string>& args);

// The Windows environment block (CreateProcessW with CREATE_UNICODE_ENVIRONMENT): the entries in
// UTF-16, each ended by a zero unit, sorted by name without regard to case as the system requires,
// and a final zero unit; an empty list gives two zero units. An entry with a NUL byte fails.
base::Result<std::u16string> environmentBlock(const std::vector<std::string>& entries);

// The command a terminal runs on this platform. On POSIX the default shell (an empty command)
// and PowerShell command lines ("pwsh", "powershell", with or without ".exe") become the user's
// shell: `shell` when it is not empty, else "/bin/sh"; a PowerShell line with "-Command c" becomes
// that shell with "-c" and c (the arguments after "-Command" joined by blanks, as PowerShell
// joins them). Other commands stay as they are.
std::vector<std::string> PosixShellCommand(const std::vector<std::string>& command, std::string_view shell);
// The user's shell line on POSIX: `shell` (empty: "/bin/sh"), then "-c" and `script` when the
// script is not empty.
std::vector<std::string> PosixShellLine(std::string_view shell, std::string script);
// PosixShellCommand with $SHELL on POSIX; the command unchanged on Windows.
std::vector<std::string> ShellCommand(const std::vector<std::string>& command);

}  // namespace navo::plugins::terminal::pty
