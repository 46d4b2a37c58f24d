// Starting the terminal of a session view: one operation for agents, shells and the demo agent.
// A launch raises the view's generation; every result and terminal event carries the generation
// it was made for and does nothing once the view has moved on, so a relaunch is never disturbed
// by the late exit of the terminal it replaced.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "navo/plugins/terminal/terminal.h"
#include "oskel/settings/records.h"
#include "workbench/sessions/session_view.h"

namespace pelko {

class Application;

// The terminal options of a launch from a private copy of the preferences: the command as given,
// the folder for a local folder (none for a remote location, whose command line changes folder
// itself), the terminal font, the light and dark terminal colours of the theme, copy on select
// and clipboard reads that ask the user. Hooks are left empty.
navo::plugins::terminal::Options terminalOptions(const oskel::settings::Prefs& prefs,
                                                 const std::string& folder, std::vector<std::string> command);

// The status text of a paste's progress in a named terminal.
std::string pasteStatusText(const navo::plugins::terminal::PasteProgress& p, const std::string& name);

// Raises a view's attention with a message: ignored for a session whose project or folder is
// closed; a shell's owner shows the message too.
void terminalAlert(Application& app, SessionView& view, const std::string& text);

// The grid (columns, rows) a new terminal of the view starts at. Its process starts at this grid
// at once rather than at the terminal's first layout, which never comes while the terminal is off
// screen (a background session, a hidden panel) and otherwise waits for the next frame: the grid
// of the view's earlier terminal (a relaunch shows in the same place), else the grid of a terminal
// shown in the column holding the view, else the terminal's default 80 x 24. The first layout
// resizes it as usual.
std::pair<int, int> startingGrid(Application& app, const SessionView& view);

// Starts the view's terminal with the command line. Refused (silently, done not called) while
// the window is busy, without a view or while the view runs. done(true) once the terminal exists,
// done(false) after a failed start; not called when the result arrives stale.
void launchWithResult(Application& app, const SessionViewPtr& view, std::vector<std::string> command,
                      std::function<void(bool)> done = nullptr);

}  // namespace pelko
