// The remote half of the facade: each operation of vfs.h for remote locations.
#pragma once

#include "oskel/vfs/vfs.h"

namespace oskel::vfs::detail {

base::Result<FileInfo> RemoteStat(const std::string& path, bool follow);
StatManyResult RemoteStatMany(const std::vector<std::string>& paths);
base::Result<std::string> RemoteReadFile(const std::string& path, int64_t limit);
base::Result<FileInfo> RemoteWriteFile(const std::string& path, std::string_view data);
base::Status RemoteCreate(const std::string& path);
base::Status RemoteMkdirAll(const std::string& path);
base::Status RemoteRename(const std::string& from, const std::string& to);
base::Status RemoteRemoveFile(const std::string& path);
base::Status RemoteRemoveAll(const std::string& path);
base::Result<std::vector<Entry>> RemoteReadDir(const std::string& folder);
DirsResult RemoteReadDirs(const std::vector<std::string>& folders);
// Whether every folder and path lies on one host (and there is at least one); then Look runs
// as one remote call.
bool OneHost(const std::vector<std::string>& folders, const std::vector<std::string>& paths);
LookResult RemoteLook(const std::vector<std::string>& folders, const std::vector<std::string>& paths);
base::Result<Process> RemoteCommand(std::stop_token stop, const std::string& folder,
                                    const std::vector<std::string>& extra_env,
                                    std::optional<std::string> input, const std::string& program,
                                    const std::vector<std::string>& args);
base::Result<std::string> RemoteReadlink(std::stop_token stop, const std::string& path);

// Creates an empty file with permission bits 644, failing when anything exists there.
base::Status CreateExclusive(const std::string& path);
// Renames a local path without ever replacing an existing target.
base::Status RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace oskel::vfs::detail
