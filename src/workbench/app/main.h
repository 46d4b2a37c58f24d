// The program's entry: parses the command line, settles and locks the state folder, makes the
// first logical window and runs the framework until the application quits.
#pragma once

#include <string_view>

namespace pelko {

// The process's exit status: 0 after a normal run, after -h or -version, or after handing the
// launch to the process that owns the state folder; 2 for a usage error; 1 for a fatal start-up
// failure or a flag whose feature is not available yet. version is what -version prints.
int Main(int argc, char** argv, std::string_view version);

}  // namespace pelko
