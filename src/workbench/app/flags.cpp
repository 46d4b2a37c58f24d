/*
 * One table drives the usage text, the parse and the availability check, so a flag's spelling,
 * help and storage come from a single row. The parse walks the arguments once, writing values
 * through the row's member pointer, and copies what remains as positional arguments. Help, version
 * and errors leave early with text for the caller to print; nothing here prints or exits.
 */
#include "workbench/app/flags.h"

#include <fmt/format.h>

#include <optional>

namespace pelko {

namespace {

struct FlagInfo {
  std::string_view name;
  std::string_view help;
  bool takesValue;
  bool available;
  // Null for a flag that stores nothing; such a flag must return from parseFlags before the value
  // is stored.
  std::string Flags::*field;
};

// In the order the usage lists them (by name).
const FlagInfo kFlagTable[] = {
    {"goto", "open file:line[:column]", true, true, &Flags::go},
    {"help", "print this help and exit", false, true, nullptr},
    {"repo", "open a repository", true, true, &Flags::repo},
    {"smoke-report", "run native terminal and rollback smoke test, then write JSON report", true, true,
     &Flags::smokeReport},
    {"smoke-window-restore-report",
     "verify restored native windows and saved text tabs, then write JSON report", true, true,
     &Flags::smokeWindowRestoreReport},
    {"state", "session storage directory", true, true, &Flags::state},
    {"version", "print the version and exit", false, true, nullptr},
};

const FlagInfo* findFlagInfo(std::string_view name) {
  for (const FlagInfo& f : kFlagTable) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

FlagParse usageFailure(std::string_view message) {
  FlagParse p;
  p.exit = true;
  p.status = 2;
  p.err = fmt::format("{}\n{}", message, usage());
  return p;
}

}  // namespace

std::string usage() {
  std::string out = "Usage of pelko:\n";
  for (const FlagInfo& f : kFlagTable) {
    out += fmt::format("  -{}{}\n    \t{}{}\n", f.name, f.takesValue ? " string" : "", f.help,
                       f.available ? "" : " (not available yet)");
  }
  return out;
}

FlagParse parseFlags(std::span<const std::string> args, std::string_view version) {
  FlagParse p;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" or an empty argument is positional too; the size check also guards arg[0].
    if (arg.size() < 2 || arg[0] != '-') break;  // the first positional argument
    if (arg == "--") {
      ++i;
      break;
    }
    std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
    std::optional<std::string_view> value;
    // Only the first "=" splits: "-goto=a=b" gives "a=b". "-goto=" gives a present but empty
    // value, so the next argument is not consumed.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "h" || name == "help") {
      p.exit = true;
      p.out = usage();
      return p;
    }
    const FlagInfo* flag = findFlagInfo(name);
    if (flag == nullptr) return usageFailure(fmt::format("flag provided but not defined: -{}", name));
    if (name == "version") {
      p.exit = true;
      p.out = fmt::format("Pelko Code {}\n", version);
      return p;
    }
    if (!value) {
      if (i + 1 >= args.size()) return usageFailure(fmt::format("flag needs an argument: -{}", name));
      // The next argument is taken even when it starts with a dash: "-repo -state" stores "-state"
      // as the repository. Advancing i keeps it from being parsed again.
      value = args[++i];
    }
    // A repeated flag overwrites the earlier value, so the last one wins.
    p.flags.*(flag->field) = std::string(*value);
  }
  for (; i < args.size(); ++i) p.flags.args.push_back(args[i]);
  return p;
}

std::string unavailableUse(const Flags& flags) {
  for (const FlagInfo& f : kFlagTable) {
    // The null test must come first, since the member pointer is followed last.
    if (f.field != nullptr && !f.available && !(flags.*(f.field)).empty())
      return fmt::format("pelko: -{} is not available yet", f.name);
  }
  return "";
}

}  // namespace pelko
