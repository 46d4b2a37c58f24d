// The shell a terminal of this platform speaks, as the demo and the self test need it: how a list
// of arguments becomes one command line that calls the first with the others as literal words,
// which script plays the demo agent and how it is started, and the lines the self test types into
// a shell terminal.
//
// Two dialects exist: PowerShell (Windows) and POSIX sh (everywhere else). Both are plain
// functions of their inputs, so each is tested on every platform; `host()` picks this platform's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelko {

class ShellDialect {
 public:
  enum class Kind { PowerShell, Posix };

  static const ShellDialect& powerShell();
  static const ShellDialect& posix();
  // The dialect of this platform's terminals.
  static const ShellDialect& host();

  Kind kind() const { return kind_; }

  // A command line that calls args[0] with the other arguments as literal words. PowerShell:
  // "& " and each argument between single quotes, every quote character PowerShell accepts as a
  // single quote (U+0027 and U+2018..U+201B) doubled, so a quote of any kind inside an argument
  // cannot end its word. POSIX: each argument between single quotes, a quote written '\''. The
  // words are joined with single blanks; an empty list gives "& " (PowerShell) or "" (POSIX).
  std::string quoteCommand(const std::vector<std::string>& args) const;

  // The file name of the demo agent script of this dialect.
  std::string_view scriptName() const;
  // The arguments that run the demo agent script at scriptPath for a worktree and a variant.
  // PowerShell: the eleven words "powershell.exe" "-NoLogo" "-NoProfile" "-ExecutionPolicy"
  // "Bypass" "-File" script "-Worktree" worktree "-Variant" variant. POSIX: "sh" script
  // "-Worktree" worktree "-Variant" variant. A caller may append "-WaitForSmokeAck".
  std::vector<std::string> demoLine(const std::string& scriptPath, const std::string& worktree,
                                    const std::string& variant) const;

  // Typed lines: what a user would type into a shell terminal, ended by a carriage return.
  // A line that runs `command` as typed: "pwd" gives "pwd\r".
  std::string typedLine(std::string_view command) const;
  // A line that prints marker on a line of its own: "echo MARKER\r".
  std::string echoLine(std::string_view marker) const;
  // A line that rings the terminal bell and then prints marker on a line of its own.
  // PowerShell: "[Console]::Write([char]7); echo MARKER\r"; POSIX: "printf '\a'; echo MARKER\r".
  std::string bellEchoLine(std::string_view marker) const;

 private:
  explicit ShellDialect(Kind kind) : kind_(kind) {}
  Kind kind_;
};

}  // namespace pelko
