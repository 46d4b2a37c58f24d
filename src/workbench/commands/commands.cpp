#include "workbench/commands/commands.h"

#include <string>

namespace pelko {

base::Status Commands::runCommand(std::string_view id) {  // least form
  (void)app_;
  return base::Fail("unknown command: " + std::string(id));
}

bool Commands::commandAvailable(std::string_view) { return false; }  // least form

}  // namespace pelko
