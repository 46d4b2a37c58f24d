// The commands of a logical window: the command table, what each command runs and when it is
// available, runCommand, the command palette and the shared command operations.
#pragma once

#include <string_view>

#include "base/error.h"

namespace pelko {

class Application;

class Commands {
 public:
  explicit Commands(Application& app) : app_(app) {}
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

  // Runs the command with the id, refusing unknown and unavailable ids. least form
  base::Status runCommand(std::string_view id);
  // Whether the command with the id can run now. least form: no command exists yet.
  bool commandAvailable(std::string_view id);
  // Whether a command macro runs. least form
  bool commandMacroRunning() const { return false; }

 private:
  Application& app_;
};

}  // namespace pelko
