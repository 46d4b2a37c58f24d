// The program's command line: the flags, the usage text and the parse. Flags are written behind
// one or two dashes, with the value as the next argument or after "="; parsing stops at the
// first argument that is not a flag, and everything from there on is a positional path.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// The values of the flags, each empty when not given, and the positional arguments.
struct Flags {
  std::string state{};
  std::string repo{};
  std::string go{};  // the "goto" flag
  std::string smokeReport{};
  std::string smokeWindowRestoreReport{};
  std::vector<std::string> args{};
  bool operator==(const Flags&) const = default;
};

// What the parse decided: run with the flags, or end the process now with a status and the
// texts to print on the output and error streams.
struct FlagParse {
  bool exit = false;
  int status = 0;
  std::string out, err;
  Flags flags;
};

// The usage text: every flag with its help text; a flag whose feature is not built yet says so.
std::string usage();

// Parses the arguments after the program name. "-h" and "-help" print the usage (status 0),
// "-version" prints the version (status 0), a flag that is not defined or lacks its value prints
// the usage on the error stream (status 2).
FlagParse parseFlags(std::span<const std::string> args, std::string_view version);

// The first flag whose feature does not exist yet, as the message to end with
// (status 1); empty when everything asked for is available.
std::string unavailableUse(const Flags& flags);

}  // namespace pelko
