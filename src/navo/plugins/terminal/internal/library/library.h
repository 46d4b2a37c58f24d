// Finds the libghostty-vt file the terminal binds. An embedded manifest names, per platform, the
// file and the SHA-256 of the build; the file is looked for in the application's resources
// folder, the executable's folder and the per-user cache folder named by that digest. Nothing is
// downloaded.
//
// Safety: a copy found in the cache folder (a place any program of the user can write) is used
// only when its SHA-256 equals the manifest's digest; the copies shipped beside the program are
// trusted as the program itself is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace navo::plugins::terminal::library {

// One build of a library: file name, download address (never used) and SHA-256 (lower-case hex).
struct NativeFile {
  std::string Name;
  std::string URL;
  std::string SHA256;
};

// The platform key of this program: operating system and processor joined by a hyphen
// ("linux-amd64", "windows-amd64", ...).
std::string_view PlatformKey();

// Where Find looks. Defaults() fills it for the running program.
struct Places {
  std::string Platform;                  // platform key of the build to look for
  std::optional<std::string> Resources;  // the application's resources folder
  std::optional<std::string> Executable; // the folder of the running executable
  base::Result<std::string> CacheRoot = base::Fail("no cache folder");  // the user's cache folder
  bool Packaged = false;                 // the application is a packaged one

  // The running program's places: resources and executable are both the executable's folder
  // (the application framework has no resources path of its own yet), the user's cache folder,
  // not packaged.
  static Places Defaults();
};

// The "libghostty-vt" build for `platform` of the manifest (JSON). Errors: the parse error, or
// "terminal: libghostty-vt has no build for <platform>".
base::Result<NativeFile> library(std::string_view manifest, std::string_view platform);

// <cache root>/navo/natives/<digest>/<file name>.
std::string cachePath(std::string_view cacheRoot, const NativeFile& file);

// The fetch step: there is no download, so it always fails with
// "terminal: bundled <name> is missing; restore it from the Pelko Code distribution".
base::Status download(const NativeFile& file, std::string_view destination);

// The path of the library file. "NAVO_GHOSTTY_VT", when set and not empty, is returned unchecked.
// Otherwise the first existing file of: resources folder, executable folder, cache folder; a
// cache copy whose SHA-256 differs from the manifest's fails with
// "terminal: <path> does not match the digest of its build".
base::Result<std::string> Find(std::string_view manifest);
base::Result<std::string> Find(std::string_view manifest, const Places& places);

}  // namespace navo::plugins::terminal::library
