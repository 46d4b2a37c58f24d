// The release channel of this build and where it keeps its state: the default state folder of a
// channel, and for the named channels ("alpha", "beta") the framework's own folders inside it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pelko {

inline constexpr std::string_view kReleaseChannel = "beta";
inline constexpr std::string_view kReleaseVersion = "1.0.0-beta.1";

// <config>/"Pelko Code"/<the channel's folder>: "public-beta", "macos-alpha", else "prototype".
// Defined in start.cpp, with the rest of what a start needs before the framework is loaded.
std::string defaultStateDirectory(std::string_view configDir, std::string_view channel);

// For "alpha" and "beta": the framework path names ("userData", "cache", "logs") mapped to their
// folders in the state folder; no map for any other channel.
std::optional<std::map<std::string, std::string>> alphaStoragePaths(std::string_view stateDir,
                                                                    std::string_view channel);

// Creates each folder of alphaStoragePaths (with parents, mode 0700); the map, or the first
// failure. No map for the prototype channel.
base::Result<std::optional<std::map<std::string, std::string>>> prepareAlphaStorage(std::string_view stateDir,
                                                                                    std::string_view channel);

// For the named channels: makes the state folder absolute, prepares its folders, and points the
// framework's name and folders at them. Nothing for the prototype channel.
base::Status configureReleaseStorage(std::string_view stateDir, std::string_view channel = kReleaseChannel);

}  // namespace pelko
