/*
 * Turns argument lists and short commands into text a PowerShell or POSIX terminal can run. The
 * two fixed dialect objects differ only in their kind, and each method picks its form from that
 * kind and its inputs alone. An agent launch takes the separate words of demoLine and passes them
 * through quoteCommand; the typed lines all end in typedLine, which adds the carriage return.
 */
#include "workbench/selftest/shell_dialect.h"

namespace pelko {

namespace {

// The UTF-8 forms of the characters PowerShell reads as a single quote: the apostrophe and the
// four quotation marks U+2018 (left), U+2019 (right), U+201A (low-9) and U+201B (high-reversed-9).
// Each ends a single-quoted word, and each written twice stands for itself inside one.
size_t powerShellQuoteAt(std::string_view s, size_t i) {
  // Returns the quote's length in bytes, 0 for no quote. U+2019 is E2 80 99: its last byte lies in
  // 98..9B, so the result is 3, while U+201C ends in 9C and gives 0.
  if (s[i] == '\'') return 1;
  if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 &&
      static_cast<unsigned char>(s[i + 1]) == 0x80) {
    unsigned char last = static_cast<unsigned char>(s[i + 2]);
    if (last >= 0x98 && last <= 0x9B) return 3;
  }
  return 0;
}

std::string powerShellWord(std::string_view arg) {
  std::string out = "'";
  for (size_t i = 0; i < arg.size();) {
    if (size_t n = powerShellQuoteAt(arg, i); n > 0) {
      out.append(arg.substr(i, n));
      out.append(arg.substr(i, n));
      i += n;
      continue;
    }
    // Other characters are copied byte by byte, so it's becomes 'it''s' and an empty argument
    // still yields the word ''.
    out.push_back(arg[i++]);
  }
  out.push_back('\'');
  return out;
}

std::string posixWord(std::string_view arg) {
  std::string out = "'";
  for (char ch : arg) {
    // Nothing can be escaped inside POSIX single quotes, so the word is closed, an escaped quote
    // added and the word reopened: it's becomes 'it'\''s'.
    if (ch == '\'')
      out += "'\\''";
    else
      out.push_back(ch);
  }
  out.push_back('\'');
  return out;
}

}  // namespace

const ShellDialect& ShellDialect::powerShell() {
  static const ShellDialect d(Kind::PowerShell);
  return d;
}

const ShellDialect& ShellDialect::posix() {
  static const ShellDialect d(Kind::Posix);
  return d;
}

const ShellDialect& ShellDialect::host() {
#ifdef _WIN32
  return powerShell();
#else
  return posix();
#endif
}

std::string ShellDialect::quoteCommand(const std::vector<std::string>& args) const {
  // PowerShell would evaluate a leading quoted word as a string; the call operator makes it run as
  // a command.
  std::string out = kind_ == Kind::PowerShell ? "& " : "";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += kind_ == Kind::PowerShell ? powerShellWord(args[i]) : posixWord(args[i]);
  }
  return out;
}

std::string_view ShellDialect::scriptName() const {
  return kind_ == Kind::PowerShell ? "demo-agent.ps1" : "demo-agent.sh";
}

std::vector<std::string> ShellDialect::demoLine(const std::string& scriptPath, const std::string& worktree,
                                                const std::string& variant) const {
  // PowerShell hands everything after -File to the script, so a flag the caller appends reaches
  // the script too.
  if (kind_ == Kind::PowerShell)
    return {"powershell.exe", "-NoLogo",   "-NoProfile", "-ExecutionPolicy", "Bypass", "-File",
            scriptPath,       "-Worktree", worktree,     "-Variant",         variant};
  return {"sh", scriptPath, "-Worktree", worktree, "-Variant", variant};
}

std::string ShellDialect::typedLine(std::string_view command) const { return std::string(command) + "\r"; }

std::string ShellDialect::echoLine(std::string_view marker) const {
  return typedLine("echo " + std::string(marker));
}

std::string ShellDialect::bellEchoLine(std::string_view marker) const {
  // The literal holds a backslash and an a, so the shell's printf makes the bell; the typed text
  // itself contains no bell byte.
  std::string bell = kind_ == Kind::PowerShell ? "[Console]::Write([char]7); " : "printf '\\a'; ";
  return typedLine(bell + "echo " + std::string(marker));
}

}  // namespace pelko
