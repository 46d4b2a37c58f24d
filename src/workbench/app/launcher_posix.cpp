// The `pelko` command: a second start on the state folder of a running program hands its launch
// over here and exits 0, having loaded only this small program; every other start replaces this
// program with the workbench program beside it (same process, arguments and environment), which
// parses and checks everything again and reports what is wrong. The checks here only decide
// whether the start can be handed over: anything unusual (a flag that ends the start, a self
// test, a bad goto, no owner) is left to the workbench program.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "base/path.h"
#include "base/userdirs.h"
#include "instance/instance.h"
#include "workbench/app/flags.h"
#include "workbench/app/start.h"

namespace pelko {

namespace {

enum class Handed { kNo, kForwarded, kFailed };

// Hands this start's launch to the folder's owner when one runs; the owner's refusal is logged
// as the workbench program logs it.
Handed handOver(const std::vector<std::string>& args, std::string_view version) {
  if (!args.empty() && args[0] == "--demo-agent") return Handed::kNo;
  FlagParse parsed = parseFlags(args, version);
  if (parsed.exit || !unavailableUse(parsed.flags).empty()) return Handed::kNo;
  const Flags& flags = parsed.flags;
  // A self test never hands its run over.
  if (!flags.smokeReport.empty() || !flags.smokeWindowRestoreReport.empty()) return Handed::kNo;
  auto wd = base::WorkingDir();
  if (!wd) return Handed::kNo;
  auto launch = startLaunch(flags, *wd);
  if (!launch) return Handed::kNo;
  std::string state = flags.state;
  if (state.empty()) {
    auto folder = defaultStateFolder();
    if (!folder) return Handed::kNo;
    state = *folder;
  }
  auto sent = instance::ForwardToOwner(state, launch->paths, launch->position);
  if (!sent) {
    base::LogLine(sent.error().Message());
    return Handed::kFailed;
  }
  return *sent ? Handed::kForwarded : Handed::kNo;
}

}  // namespace

int LauncherMain(int argc, char** argv, std::string_view version, std::string_view workbench) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  switch (handOver(args, version)) {
    case Handed::kForwarded:
      return 0;
    case Handed::kFailed:
      return 1;
    case Handed::kNo:
      break;
  }
  auto self = base::ExecutablePath();
  if (!self) {
    std::fprintf(stderr, "pelko: %s\n", self.error().Message().c_str());
    return 1;
  }
  std::string program = base::filepath::Join(base::filepath::Dir(*self), std::string(workbench));
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "pelko: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace pelko
