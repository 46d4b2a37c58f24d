// Launch arguments, deep links and start at login.
//
// At package initialisation the framework's login marker "--navo-opened-at-login" is taken out
// of the process arguments (Args gives the rest). After the ready hand-over the arguments that
// are links in one of the application's URL schemes go to the open-URL listeners and those that
// are existing files of one of its document types to the open-file listeners.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "navo/internal/platform/records.h"

namespace navo {

inline constexpr std::string_view kLoginArg = "--navo-opened-at-login";

// The process arguments (program path first) without the login marker.
std::vector<std::string> Args();
// Whether the platform started this run at login (the marker was present).
bool OpenedAtLogin();

// Removes the first login marker after position 0; found tells whether one was removed.
std::pair<std::vector<std::string>, bool> takeLoginArg(std::vector<std::string> args);

// The arguments that are links in a handled scheme, in order.
std::vector<std::string> urlArgs(const std::vector<std::string>& args);
// The existing regular files of a handled document type, relative ones joined with dir.
std::vector<std::string> fileArgs(const std::vector<std::string>& args, const std::string& dir);
// Fires the open-URL listeners for each link, then the open-file listeners for each file.
void deliverArgs(const std::vector<std::string>& args, const std::string& dir);
// Delivers the process arguments; queued on the main thread by the ready hand-over.
void launchArgs();

bool handlesScheme(std::string_view scheme);
// Registers or removes a URL scheme of this program while it runs.
void registerScheme(std::string_view scheme, bool on);

// The build-time lists: URL schemes and document types, comma separated ("" for none).
void setLaunchLists(std::string schemes, std::string documentTypes);

// The package this program runs from, asked once per process.
std::optional<platform::PackageInfo> packageInfo();

// The process's raw arguments as the system gives them (one definition per platform file).
std::vector<std::string> processArgs();
// The working directory at package initialisation ("" when unreadable).
std::string initialWorkingDir();

}  // namespace navo
