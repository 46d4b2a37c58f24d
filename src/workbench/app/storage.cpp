/*
 * Gives the named release channels their own framework folders under the state folder.
 * configureReleaseStorage drives the sequence: resolve the path, create the folders, then set the
 * framework's name and paths. Other channels leave the framework untouched.
 */
#include "workbench/app/storage.h"

#include "base/file.h"
#include "base/path.h"
#include "navo/app.h"

namespace pelko {

namespace {

bool namedChannel(std::string_view channel) { return channel == "alpha" || channel == "beta"; }

}  // namespace

std::optional<std::map<std::string, std::string>> alphaStoragePaths(std::string_view stateDir,
                                                                    std::string_view channel) {
  if (!namedChannel(channel)) return std::nullopt;
  return std::map<std::string, std::string>{
      {"userData", base::filepath::Join(stateDir, "native-ui")},
      {"cache", base::filepath::Join(stateDir, "native-cache")},
      {"logs", base::filepath::Join(stateDir, "native-logs")},
  };
}

base::Result<std::optional<std::map<std::string, std::string>>> prepareAlphaStorage(
    std::string_view stateDir, std::string_view channel) {
  auto paths = alphaStoragePaths(stateDir, channel);
  // No map is a success here, not an error, so callers must check the optional before using it.
  if (!paths) return paths;
  for (const auto& [name, dir] : *paths) {
    TRY(base::MakeDirAll(dir, 0700));
  }
  return paths;
}

base::Status configureReleaseStorage(std::string_view stateDir, std::string_view channel) {
  if (!namedChannel(channel)) return base::Ok();
  auto abs = TRY(base::filepath::Abs(stateDir));
  // A folder that cannot be created returns here, before any framework setting changes. The map is
  // present afterwards because the same namedChannel test passed above.
  auto paths = TRY(prepareAlphaStorage(abs, channel));
  navo::App.SetName(channel == "beta" ? "Pelko Code Beta" : "Pelko Code Alpha");
  for (const auto& [name, dir] : *paths) navo::App.SetPath(name, dir);
  return base::Ok();
}

}  // namespace pelko
