/*
 * Finds the per-user folders from environment variables and the program's path from the
 * /proc/self/exe link. The folders are only named, neither created nor checked for existence.
 */
#include <errno.h>
#include <unistd.h>

#include "base/file.h"
#include "base/path.h"
#include "base/userdirs.h"

namespace base {

Result<std::string> UserCacheDir() {
  std::optional<std::string> xdg = GetEnv("XDG_CACHE_HOME");
  // A relative value is ignored as if unset, and $HOME decides instead.
  if (xdg && posixpath::IsAbs(*xdg)) return *xdg;
  std::optional<std::string> home = GetEnv("HOME");
  if (!home || home->empty()) return Fail("neither $XDG_CACHE_HOME nor $HOME are defined");
  return posixpath::Join(*home, ".cache");
}

Result<std::string> UserConfigDir() {
  std::optional<std::string> xdg = GetEnv("XDG_CONFIG_HOME");
  if (xdg && posixpath::IsAbs(*xdg)) return *xdg;
  std::optional<std::string> home = GetEnv("HOME");
  if (!home || home->empty()) return Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return posixpath::Join(*home, ".config");
}

Result<std::string> ExecutablePath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return Fail(PathError("readlink", "/proc/self/exe", errno));
  // readlink cuts a long target silently, so a completely filled buffer may hold a partial path;
  // at most 4095 bytes are accepted.
  if (static_cast<size_t>(n) >= buf.size()) return Fail("readlink /proc/self/exe: path too long");
  buf.resize(static_cast<size_t>(n));
  return buf;
}

}  // namespace base
