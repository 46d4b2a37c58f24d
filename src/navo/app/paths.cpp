/*
 * Maps folder names to paths and reads or replaces small files with retries. defaultPath is the
 * entry point for names: it asks the base library for the system folders, joins the application
 * name where needed, and hands "resources" to resourcesDir and the user folders to userDir. Failed
 * lookups come back as errors, except a failed home lookup, which yields an empty home.
 * readAppFile and writeAppFile both run through retryInUse, so a file briefly held by another
 * process does not fail at once.
 */
#include "navo/app/paths.h"

#include <thread>

#include "base/path.h"
#include "base/strings.h"
#include "base/userdirs.h"
#include "navo/app/application.h"
#include "navo/app/launch.h"

namespace navo {
namespace {

namespace fp = base::filepath;

struct UserFolder {
  std::string_view name, folder;
};
constexpr UserFolder kUserFolders[] = {
    {"desktop", "Desktop"}, {"documents", "Documents"}, {"downloads", "Downloads"},
    {"music", "Music"},     {"pictures", "Pictures"},   {"videos", "Videos"},
};

// A build tree of this project's tool chain: CMake leaves its cache at the top of every build
// folder.
bool isBuildFolder(const std::string& dir) { return base::Exists(fp::Join(dir, "CMakeCache.txt")); }

}  // namespace

std::string userDir(std::string_view home, std::string_view name) {
  for (const UserFolder& f : kUserFolders) {
    if (f.name == name) return fp::Join(home, f.folder);
  }
  // An unlisted name gives the home folder itself; defaultPath checks the table first, so it never
  // gets here.
  return std::string(home);
}

std::string resourcesDir(const std::string& exe, const std::string& workingDir) {
  std::string resolved = exe;
  if (auto r = base::ReadLink(exe); r) {
    // A relative link target counts from the link's own folder, not from the working directory.
    resolved = fp::IsAbs(*r) ? *r : fp::Join(fp::Dir(exe), *r);
  }
  std::string dir = fp::Dir(resolved);
  if (fp::Base(dir) == "MacOS" && fp::Base(fp::Dir(dir)) == "Contents") {
    return fp::Join(fp::Dir(dir), "Resources");
  }
  std::string d = dir;
  // Looks in the executable's folder and two levels above. For /w/build/bin/app with the cache
  // file in /w/build, the second pass matches and the working directory's "resources" is used.
  for (int level = 0; level < 3; ++level) {
    if (isBuildFolder(d)) return fp::Join(workingDir, "resources");
    std::string parent = fp::Dir(d);
    // At the root the parent is the folder itself, so climbing further is pointless.
    if (parent == d) break;
    d = parent;
  }
  return dir;
}

base::Result<DefaultPath> defaultPath(std::string_view name) {
  auto configJoined = [&](std::initializer_list<std::string_view> rest, bool create) -> base::Result<DefaultPath> {
    auto cfg = base::UserConfigDir();
    if (!cfg) return base::Fail(cfg.error());
    std::string p = *cfg;
    for (std::string_view r : rest) p = fp::Join(p, r);
    return DefaultPath{p, create};
  };
  std::string appName = App.Name();
  if (name == "userData") return configJoined({appName}, true);
  if (name == "logs") return configJoined({appName, "logs"}, true);
  if (name == "appData") return configJoined({}, false);
  if (name == "cache") {
    auto cache = base::UserCacheDir();
    if (!cache) return base::Fail(cache.error());
    return DefaultPath{fp::Join(*cache, appName), true};
  }
  if (name == "home") {
    auto home = base::HomeDir();
    return DefaultPath{home ? *home : "", false};
  }
  if (name == "temp") return DefaultPath{base::TempDir(), false};
  if (name == "exe") {
    auto exe = base::ExecutablePath();
    if (!exe) return base::Fail(exe.error());
    return DefaultPath{*exe, false};
  }
  if (name == "resources") {
    auto exe = base::ExecutablePath();
    if (!exe) return base::Fail(exe.error());
    std::string wd = initialWorkingDir();
    // The current directory is only a fallback for when no initial one is known.
    if (wd.empty()) {
      auto now = base::WorkingDir();
      if (!now) return base::Fail(now.error());
      wd = *now;
    }
    return DefaultPath{resourcesDir(*exe, wd), false};
  }
  for (const UserFolder& f : kUserFolders) {
    if (f.name == name) {
      auto home = base::HomeDir();
      return DefaultPath{userDir(home ? *home : "", name), false};
    }
  }
  return base::Failf("navo: unknown path {}", base::Quote(name));
}

base::Status retryInUse(const std::function<base::Status()>& op,
                        const std::function<void(std::chrono::milliseconds)>& sleep) {
  for (int n = 1;; ++n) {
    base::Status st = op();
    // The tenth failure returns without a pause, so the waits add up to at most 100 + 200 + ... +
    // 900 = 4500 ms.
    if (st || n == 10 || !inUseCode(base::CodeOf(st.error()))) return st;
    auto pause = std::chrono::milliseconds(100 * n);
    if (sleep) {
      sleep(pause);
    } else {
      std::this_thread::sleep_for(pause);
    }
  }
}

base::Result<std::string> readAppFile(const std::string& path) {
  std::string data;
  TRY(retryInUse([&]() -> base::Status {
    data = TRY(base::ReadFile(path));
    return {};
  }));
  return data;
}

// A retry repeats the whole write, so writer must be able to produce its content again from the
// start. For a target named "locale" the temporary pattern is ".locale.*.tmp".
base::Status writeAppFile(const std::string& target,
                          const std::function<base::Status(const base::ChunkWriter&)>& writer) {
  base::AtomicWriteOptions options;
  options.temp_pattern = "." + fp::Base(target) + ".*.tmp";
  options.sync = true;
  return retryInUse([&] { return base::WriteFileAtomicWith(target, writer, options); });
}

}  // namespace navo
