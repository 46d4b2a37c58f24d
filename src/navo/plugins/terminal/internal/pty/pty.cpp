// Portable parts: the Windows command line and environment block (pure, tested everywhere), the
// shell mapping and the PTY's completion signal.
#include "navo/plugins/terminal/internal/pty/pty.h"

#include <algorithm>
#include <cstdlib>

#include "base/strings.h"
#include "navo/plugins/terminal/internal/pty/common.h"

namespace navo::plugins::terminal::pty {

namespace {

// One element quoted so that CommandLineToArgvW (and the C runtime) give it back unchanged.
std::string QuoteArg(std::string_view s) {
  if (s.empty()) return "\"\"";
  bool wrap = s.find_first_of(" \t") != std::string_view::npos;
  if (!wrap && s.find('"') == std::string_view::npos) return std::string(s);
  std::string out;
  if (wrap) out.push_back('"');
  size_t slashes = 0;
  for (char c : s) {
    if (c == '\\') {
      ++slashes;
    } else if (c == '"') {
      out.append(slashes + 1, '\\');  // the backslashes before a quote doubled, plus one
      slashes = 0;
    } else {
      slashes = 0;
    }
    out.push_back(c);
  }
  if (wrap) {
    out.append(slashes, '\\');  // backslashes before the closing quote doubled
    out.push_back('"');
  }
  return out;
}

// The variable's name: up to the first "=" after the first character (names such as "=C:" of
// the per-drive folders begin with one).
std::string_view EnvName(std::string_view entry) {
  size_t eq = entry.size() > 1 ? entry.find('=', 1) : std::string_view::npos;
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

std::string_view BaseName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsPowerShell(std::string_view program) {
  std::string name = base::ToLowerASCII(BaseName(program));
  return name == "pwsh" || name == "pwsh.exe" || name == "powershell" || name == "powershell.exe";
}

}  // namespace

std::string commandLine(std::string_view path, const std::vector<std::string>& args) {
  std::string out = QuoteArg(path);
  for (size_t i = 1; i < args.size(); ++i) {
    out.push_back(' ');
    out += QuoteArg(args[i]);
  }
  return out;
}

base::Result<std::u16string> environmentBlock(const std::vector<std::string>& entries) {
  struct Entry {
    std::u16string key;  // the name in upper case, for the order
    std::u16string text;
  };
  std::vector<Entry> list;
  list.reserve(entries.size());
  for (const std::string& e : entries) {
    if (e.find('\0') != std::string::npos) {
      return base::Failf("pty: environment entry {:?} contains a NUL byte", std::string(EnvName(e)));
    }
    Entry item{base::ToUTF16(EnvName(e)), base::ToUTF16(e)};
    for (char16_t& c : item.key) c = Upper(c);
    list.push_back(std::move(item));
  }
  std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  std::u16string block;
  for (const Entry& e : list) {
    block += e.text;
    block.push_back(u'\0');
  }
  if (list.empty()) block.push_back(u'\0');
  block.push_back(u'\0');
  return block;
}

std::vector<std::string> PosixShellLine(std::string_view shell, std::string script) {
  std::vector<std::string> line{shell.empty() ? std::string("/bin/sh") : std::string(shell)};
  if (!script.empty()) {
    line.push_back("-c");
    line.push_back(std::move(script));
  }
  return line;
}

std::vector<std::string> PosixShellCommand(const std::vector<std::string>& command, std::string_view shell) {
  if (!command.empty() && !IsPowerShell(command[0])) return command;
  // A PowerShell "-Command" (any case, or its "-c" short form) runs the rest of the line as one
  // command; on POSIX the user's shell runs it with "-c", so an agent's command is not dropped
  // and the terminal does not start an idle shell instead.
  for (size_t i = 1; i < command.size(); ++i) {
    std::string flag = base::ToLowerASCII(command[i]);
    if (flag != "-command" && flag != "-c") continue;
    std::string text;
    for (size_t j = i + 1; j < command.size(); ++j) {
      if (!text.empty()) text.push_back(' ');
      text += command[j];
    }
    return PosixShellLine(shell, std::move(text));
  }
  return PosixShellLine(shell, {});
}

PTY::PTY(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

}  // namespace navo::plugins::terminal::pty
