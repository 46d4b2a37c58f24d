// Git in session folders, local or on an ssh host, with the session store's fixed options: no
// quoting of non-ASCII paths, no colour, no prompts, no optional locks, none of the caller's git
// location variables, and optionally a temporary index file and standard-input bytes.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace workspace {

// Runs git in `folder` (a local path or a remote location) with the caller's arguments; with
// `indexFile` set every command of the call uses that index. A failure is
// "git <args>: <process error>: <standard error>".
base::Result<std::string> gitInput(const std::string& folder, std::optional<std::string> input,
                                   const std::string& indexFile,
                                   const std::vector<std::string>& args);

// gitInput with no input and no index file.
base::Result<std::string> Git(const std::string& folder, const std::vector<std::string>& args);
template <typename... Args>
  requires(sizeof...(Args) > 0 && (std::convertible_to<Args, std::string_view> && ...))
base::Result<std::string> Git(const std::string& folder, Args&&... args) {
  return Git(folder, std::vector<std::string>{std::string(std::forward<Args>(args))...});
}

// The remote branch of gitInput: one shell script on the folder's host.
base::Result<std::string> remoteGit(const std::string& folder, std::optional<std::string> input,
                                    const std::string& indexFile,
                                    const std::vector<std::string>& args);

// The script remoteGit runs with the positional arguments: host folder, index path (empty for
// none), then git's arguments.
extern const std::string_view kRemoteGitScript;

// The top folder of the work tree holding `folder` (a remote location for a remote folder).
base::Result<std::string> Root(const std::string& folder);

// Sets a file's permission bits, locally or on its host.
base::Status fileChmod(const std::string& path, uint32_t mode);

}  // namespace workspace
