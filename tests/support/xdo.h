// xdotool for window tests: one run with a bound, and the keyboard focus asked for until given.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/process.h"

namespace support {

// Runs xdotool with the arguments; a run that takes over 20 s is ended.
inline base::Result<base::ProcessResult> Xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  base::Command cmd;
  cmd.argv = std::move(args);
  cmd.timeout = std::chrono::seconds(20);
  return base::Run(cmd);
}

// Gives the X window xid the keyboard focus. A busy server may refuse the focus of a window it
// has only just mapped, so the focus is asked for again until it is given (each try waits for
// it), through until: the test's own loop, which handles the window's events between tries and
// gives up at its deadline. The last refusal's message is left in error.
inline bool FocusWindow(const std::string& xid,
                        const std::function<bool(const std::function<bool()>&)>& until, std::string& error) {
  return until([&] {
    auto focus = Xdo({"windowfocus", "--sync", xid});
    error = focus ? focus->err : focus.error().Message();
    return focus.has_value() && focus->Success();
  });
}

}  // namespace support
