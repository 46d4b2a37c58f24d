// Pelko Code: the workbench program. Flags are read the way the workbench reads them: written
// behind one or two dashes, with the value as the next argument or after "=", parsing ending at
// the first argument that is not a flag. -version and -help need no display; without arguments the
// workbench window opens (a placeholder view for now); the workbench's own flags are known and
// answered with "not available yet".
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "workbench_window.h"

#ifndef PELKO_VERSION
#define PELKO_VERSION "0.0.0"
#endif

namespace {

struct Flag {
  std::string_view name;
  std::string_view help;
  bool takes_value;
  bool available;
};

// In the order the usage lists them (by name).
constexpr Flag kFlags[] = {
    {"goto", "open file:line[:column]", true, false},
    {"help", "print this help and exit", false, true},
    {"repo", "open a repository", true, false},
    {"smoke-report", "run native terminal and rollback smoke test, then write JSON report", true,
     false},
    {"smoke-window-restore-report",
     "verify restored native windows and saved text tabs, then write JSON report", true, false},
    {"state", "session storage directory", true, false},
    {"version", "print the version and exit", false, true},
};

void printUsage(std::FILE* out) {
  fmt::print(out, "Usage of pelko:\n");
  for (const Flag& f : kFlags) {
    fmt::print(out, "  -{}{}\n    \t{}{}\n", f.name, f.takes_value ? " string" : "", f.help,
               f.available ? "" : " (not available yet)");
  }
}

const Flag* findFlag(std::string_view name) {
  for (const Flag& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

int usageError(std::string_view message) {
  fmt::print(stderr, "{}\n", message);
  printUsage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const Flag* unavailable = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // the first positional path
    if (arg == "--") {
      ++i;
      break;
    }
    std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
    bool has_value = false;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "h" || name == "help") {
      printUsage(stdout);
      return 0;
    }
    const Flag* flag = findFlag(name);
    if (flag == nullptr) return usageError(fmt::format("flag provided but not defined: -{}", name));
    if (name == "version") {
      fmt::print("Pelko Code {}\n", PELKO_VERSION);
      return 0;
    }
    if (flag->takes_value && !has_value) {
      if (i + 1 >= argc) return usageError(fmt::format("flag needs an argument: -{}", name));
      ++i;
    }
    if (!flag->available && unavailable == nullptr) unavailable = flag;
  }
  if (unavailable != nullptr) {
    fmt::print(stderr, "pelko: -{} is not available yet\n", unavailable->name);
    return 1;
  }
  if (i < argc) {
    fmt::print(stderr, "pelko: opening paths is not available yet\n");
    return 1;
  }
  // Without arguments the workbench starts (a placeholder window until the workbench exists).
  return pelko::RunWorkbench();
}
