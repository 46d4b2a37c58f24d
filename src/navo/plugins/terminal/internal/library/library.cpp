#include "navo/plugins/terminal/internal/library/library.h"

#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/userdirs.h"

namespace navo::plugins::terminal::library {

namespace {

constexpr std::string_view kLibrary = "libghostty-vt";

// The SHA-256 of a file, read in pieces so a large file is never held whole.
base::Result<std::string> FileDigest(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return base::Fail(base::PathError("open", path, errno));
  base::Sha256 h;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) h.Update(std::string_view(buf, n));
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return base::Failf("read {}: I/O error", path);
  return h.HexDigest();
}

}  // namespace

std::string_view PlatformKey() {
#if defined(_WIN32)
#define PELKO_OS "windows"
#elif defined(__APPLE__)
#define PELKO_OS "darwin"
#else
#define PELKO_OS "linux"
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
  return PELKO_OS "-arm64";
#else
  return PELKO_OS "-amd64";
#endif
#undef PELKO_OS
}

Places Places::Defaults() {
  Places p;
  p.Platform = std::string(PlatformKey());
  if (auto exe = base::ExecutablePath()) {
    std::string dir = base::filepath::Dir(*exe);
    p.Resources = dir;
    p.Executable = dir;
  }
  p.CacheRoot = base::UserCacheDir();
  return p;
}

base::Result<NativeFile> library(std::string_view manifest, std::string_view platform) {
  nlohmann::json doc = nlohmann::json::parse(manifest, nullptr, false);
  if (doc.is_discarded()) return base::Fail("terminal: the library manifest is not valid JSON");
  const nlohmann::json* libs = doc.is_object() && doc.contains("libraries") ? &doc["libraries"] : nullptr;
  if (libs != nullptr && libs->is_array()) {
    for (const nlohmann::json& lib : *libs) {
      if (!lib.is_object() || lib.value("name", "") != kLibrary) continue;
      auto files = lib.find("files");
      if (files == lib.end() || !files->is_object()) continue;
      auto build = files->find(std::string(platform));
      if (build == files->end() || !build->is_object()) continue;
      return NativeFile{build->value("name", ""), build->value("url", ""), build->value("sha256", "")};
    }
  }
  return base::Failf("terminal: libghostty-vt has no build for {}", platform);
}

std::string cachePath(std::string_view cacheRoot, const NativeFile& file) {
  return base::filepath::Join({cacheRoot, "navo", "natives", file.SHA256, file.Name});
}

base::Status download(const NativeFile& file, std::string_view) {
  return base::Failf("terminal: bundled {} is missing; restore it from the Pelko Code distribution",
                     file.Name);
}

base::Result<std::string> Find(std::string_view manifest, const Places& places) {
  if (auto env = base::GetEnv("NAVO_GHOSTTY_VT"); env && !env->empty()) return *env;
  NativeFile file = TRY(library(manifest, places.Platform));
  for (const auto& dir : {places.Resources, places.Executable}) {
    if (!dir) continue;
    std::string path = base::filepath::Join(*dir, file.Name);
    if (base::Exists(path)) return path;
  }
  if (places.CacheRoot) {
    std::string path = cachePath(*places.CacheRoot, file);
    if (base::Exists(path)) {
      // The cache folder is writable by any program of the user: only the very build the
      // manifest names is loaded from there.
      auto digest = FileDigest(path);
      if (digest && *digest == file.SHA256) return path;
      return base::Failf("terminal: {} does not match the digest of its build", path);
    }
  }
  if (places.Packaged) {
    return base::Failf("terminal: {} is missing from the app: build it with navo build", file.Name);
  }
  if (!places.CacheRoot) return base::Fail(places.CacheRoot.error());
  TRY(download(file, cachePath(*places.CacheRoot, file)));
  return base::Failf("terminal: bundled {} is missing; restore it from the Pelko Code distribution",
                     file.Name);
}

base::Result<std::string> Find(std::string_view manifest) { return Find(manifest, Places::Defaults()); }

}  // namespace navo::plugins::terminal::library
