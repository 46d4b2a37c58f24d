/*
 * Captures the process arguments and working directory once, then sorts arguments into links and
 * documents for the application's listeners. launchArgs drops the program path and passes the rest
 * to deliverArgs, which uses urlArgs and fileArgs as filters. Both filters read the scheme
 * registry, which combines build-time lists with schemes registered at run time and has its own
 * mutex. The captured launch state is not changed after it is built, so it is read without a lock.
 */
#include "navo/app/launch.h"

#include <map>
#include <mutex>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "navo/app/application.h"
#include "navo/core/backend.h"

namespace navo {
namespace {

struct LaunchState {
  std::vector<std::string> args;
  bool openedAtLogin = false;
  std::string workingDir;
};

// The function-local static is built on the first call, so static initialisers in other files may
// call Args before this file's own initialisers have run.
LaunchState& launchState() {
  static LaunchState s = [] {
    LaunchState st;
    auto [args, found] = takeLoginArg(processArgs());
    st.args = std::move(args);
    st.openedAtLogin = found;
    auto wd = base::WorkingDir();
    // A working directory that cannot be read becomes empty instead of stopping the start.
    st.workingDir = wd ? *wd : "";
    return st;
  }();
  return s;
}

// Package initialisation: before the program's own start-up code.
const bool kLaunchRead = (launchState(), true);

struct SchemeRegistry {
  std::mutex mu;
  std::string buildSchemes;
  std::string documentTypes;
  // Keys are lower case. A false value means the scheme was switched off again and counts the same
  // as a missing entry.
  std::map<std::string, bool> registered;
};

SchemeRegistry& schemeRegistry() {
  static SchemeRegistry r;
  return r;
}

// Empty entries are dropped and spaces are kept: "a,,b" gives "a" and "b".
std::vector<std::string> splitList(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  // The bound is inclusive so that the last entry is handled by the same code. There comma becomes
  // list.size() and start moves one past it, which ends the loop.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    if (comma > start) out.emplace_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

bool isSchemeText(std::string_view s) {
  if (s.size() < 2) return false;  // one-letter drive names such as C: never count
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(s[0])) return false;
  for (char c : s.substr(1)) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of a file: URL, or nullopt when the argument is not one.
std::optional<std::string> fileURLPath(std::string_view arg) {
  size_t colon = arg.find(':');
  // The scheme is compared without regard to case. A plain path has no "file" before its first
  // colon and is left for the caller to use as it stands.
  if (colon == std::string_view::npos || base::ToLowerASCII(arg.substr(0, colon)) != "file") {
    return std::nullopt;
  }
  std::string_view rest = arg.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  // Query and fragment are cut before decoding, so an escaped "%3F" stays in the file name as a
  // question mark.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    // Only a percent sign with two hex digits after it is decoded: "%20" is 2 * 16 + 0 = 32, a
    // space. A malformed or cut-off escape is copied literally.
    if (rest[i] == '%' && i + 2 < rest.size() + 0 && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
      path += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  // "/C:/a.txt" has become "\C:\a.txt" by now; removing the first backslash leaves the drive path
  // "C:\a.txt".
  if (path.starts_with('\\')) path.erase(0, 1);
#endif
  return path;
}

struct Delivery {
  std::mutex mu;
  bool delivered = false;
  std::vector<std::function<void()>> waiting;
};

Delivery& delivery() {
  static Delivery d;
  return d;
}

}  // namespace

std::vector<std::string> Args() { return launchState().args; }
bool OpenedAtLogin() { return launchState().openedAtLogin; }
std::string initialWorkingDir() { return launchState().workingDir; }

// {"app", "--navo-opened-at-login", "x"} gives {"app", "x"} and true. Position 0 is the program
// path and is never removed.
std::pair<std::vector<std::string>, bool> takeLoginArg(std::vector<std::string> args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != kLoginArg) continue;
    if (i == 0) return {std::move(args), false};
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    return {std::move(args), true};
  }
  return {std::move(args), false};
}

void setLaunchLists(std::string schemes, std::string documentTypes) {
  std::lock_guard lock(schemeRegistry().mu);
  schemeRegistry().buildSchemes = std::move(schemes);
  schemeRegistry().documentTypes = std::move(documentTypes);
}

bool handlesScheme(std::string_view scheme) {
  std::string s = base::ToLowerASCII(scheme);
  SchemeRegistry& r = schemeRegistry();
  std::lock_guard lock(r.mu);
  // The build-time list is checked first, so registerScheme with false does not switch off a
  // scheme listed there.
  for (const std::string& entry : splitList(r.buildSchemes)) {
    if (base::ToLowerASCII(entry) == s) return true;
  }
  auto it = r.registered.find(s);
  return it != r.registered.end() && it->second;
}

void registerScheme(std::string_view scheme, bool on) {
  std::lock_guard lock(schemeRegistry().mu);
  schemeRegistry().registered[base::ToLowerASCII(scheme)] = on;
}

std::vector<std::string> urlArgs(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    size_t colon = a.find(':');
    if (colon == std::string::npos) continue;
    std::string_view scheme = std::string_view(a).substr(0, colon);
    // handlesScheme takes the registry lock itself, so this function must not be called with that
    // lock held. The text test comes first and rejects drive paths such as "C:\x".
    if (isSchemeText(scheme) && handlesScheme(scheme)) out.push_back(a);
  }
  return out;
}

std::vector<std::string> fileArgs(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> types;
  {
    std::lock_guard lock(schemeRegistry().mu);
    // The list is copied out under the lock, so no file is looked up while the registry is locked.
    types = splitList(schemeRegistry().documentTypes);
  }
  std::vector<std::string> out;
  // With no document types, no argument can match, and the file system is not touched.
  if (types.empty()) return out;
  for (const std::string& a : args) {
    std::string path = fileURLPath(a).value_or(a);
    // Both separators count on every platform. Only the last path element is searched for a dot,
    // so "my.dir/readme" has no extension.
    size_t elem = path.find_last_of("/\\");
    std::string_view last = std::string_view(path).substr(elem == std::string::npos ? 0 : elem + 1);
    size_t dot = last.rfind('.');
    // "Report.TXT" gives "txt"; a name ending in a dot gives an empty extension and is skipped
    // below.
    std::string ext = dot == std::string_view::npos ? "" : base::ToLowerASCII(last.substr(dot + 1));
    if (ext.empty() || std::find(types.begin(), types.end(), ext) == types.end()) continue;
    // Relative paths are joined with the caller's directory, not the process's current one, which
    // may have changed since the arguments were given.
    if (!base::filepath::IsAbs(path)) path = base::filepath::Join(dir, path);
    auto st = base::Lstat(path);
    if (!st || !st->IsRegular()) continue;
    out.push_back(path);
  }
  return out;
}

void deliverArgs(const std::vector<std::string>& args, const std::string& dir) {
  for (const std::string& u : urlArgs(args)) App.openURLListeners().Fire(u);
  for (const std::string& f : fileArgs(args, dir)) App.openFileListeners().Fire(f);
}

void launchArgs() {
  std::vector<std::string> args = Args();
  // Args returns a copy, so dropping the program path here leaves the stored arguments intact.
  if (!args.empty()) args.erase(args.begin());
  deliverArgs(args, initialWorkingDir());
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(delivery().mu);
    delivery().delivered = true;
    waiting.swap(delivery().waiting);
  }
  for (auto& fn : waiting) fn();
}

std::optional<platform::PackageInfo> packageInfo() {
  static std::once_flag once;
  static std::optional<platform::PackageInfo> info;
  // The first answer is kept for good, including "no package", so the back end must be ready
  // before the first call; Name and Version check initialized() for this reason.
  std::call_once(once, [] { info = CurrentBackend().App().Package(); });
  return info;
}

}  // namespace navo
