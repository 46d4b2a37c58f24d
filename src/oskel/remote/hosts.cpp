/*
 * Lists the host names that a user's ssh configuration offers and finds out what an alias stands
 * for. Listing parses the configuration line by line and follows its Include lines through a
 * file-pattern expander, which shares its matcher with matchPattern. Resolving runs "ssh -G" and
 * condenses the answer to one short text, cached until the configuration file's modification time
 * changes. The free functions at the end share one resolver made on first use. Its mutex guards
 * the cache and the time stamp and is not held while ssh runs.
 */
#include "oskel/remote/hosts.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "oskel/remote/location_detail.h"

namespace oskel::remote {
namespace {

// The first file has depth 0, so Include lines are followed down to depth 8. This is what ends a
// chain of files that include each other.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxLine = 64 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Matches one character class starting after "[" at p; advances p past "]".
bool matchClass(std::string_view pattern, size_t& p, char c, bool& ok) {
  // Returning false alone means "no match"; a malformed class (no closing "]", or a "\" at the
  // end) also sets ok to false, so that callers can give up on the whole pattern.
  bool negate = p < pattern.size() && pattern[p] == '^';
  if (negate) ++p;
  bool matched = false;
  bool first = true;
  while (true) {
    if (p >= pattern.size()) return ok = false;
    // A "]" in first place, also after "^", is a member and does not close the class: "[]a]" holds
    // "]" and "a".
    if (pattern[p] == ']' && !first) {
      ++p;
      break;
    }
    first = false;
    char lo = pattern[p];
    if (lo == '\\') {
      if (++p >= pattern.size()) return ok = false;
      lo = pattern[p];
    }
    ++p;
    char hi = lo;
    // A "-" right before "]" is an ordinary member, so "[a-]" holds "a" and "-", while "[a-c]" is
    // a range.
    if (p + 1 < pattern.size() && pattern[p] == '-' && pattern[p + 1] != ']') {
      hi = pattern[p + 1];
      if (hi == '\\') {
        if (p + 2 >= pattern.size()) return ok = false;
        hi = pattern[p + 2];
        ++p;
      }
      p += 2;
    }
    if (lo <= c && c <= hi) matched = true;
  }
  return matched != negate;
}

bool matchFrom(std::string_view pattern, size_t p, std::string_view name, size_t n, bool& ok) {
  while (p < pattern.size()) {
    char pc = pattern[p];
    if (pc == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      // Tries each length the star could cover, shortest first, and matches the remaining pattern
      // from there. For "a*c" and "abc", k = 1 fails on "b" and k = 2 succeeds. The star stops
      // before a "/", and a malformed class ends the search at once.
      for (size_t k = n; k <= name.size(); ++k) {
        if (k > n && name[k - 1] == '/') break;
        if (matchFrom(pattern, p, name, k, ok)) return true;
        if (!ok) return false;
      }
      return false;
    }
    if (n >= name.size() || name[n] == '/') {
      // Still check the rest of the pattern for malformed classes.
      if (pc == '[') {
        size_t q = p + 1;
        matchClass(pattern, q, 'x', ok);
      }
      return false;
    }
    if (pc == '?') {
      ++p;
      ++n;
    } else if (pc == '[') {
      ++p;
      if (!matchClass(pattern, p, name[n], ok)) return false;
      ++n;
    } else {
      if (pc == '\\') {
        if (++p >= pattern.size()) return ok = false;
        pc = pattern[p];
      }
      if (pc != name[n]) return false;
      ++p;
      ++n;
    }
  }
  return n == name.size();
}

bool hasMeta(std::string_view s) { return s.find_first_of("*?[\\") != std::string_view::npos; }

// Expands a file pattern against the file system (Go's filepath.Glob: folders matched component
// by component, results sorted by name).
void expand(const std::string& dir, const std::vector<std::string>& parts, size_t i, std::vector<std::string>& out) {
  // Parts without pattern characters were joined unchecked, so only here is it known whether the
  // path exists.
  if (i == parts.size()) {
    if (base::Lstat(dir)) out.push_back(dir);
    return;
  }
  const std::string& part = parts[i];
  // A leading or doubled "/" leaves an empty part, which adds nothing to the path.
  if (part.empty()) {
    expand(dir, parts, i + 1, out);
    return;
  }
  if (!hasMeta(part)) {
    expand(base::filepath::Join(dir, part), parts, i + 1, out);
    return;
  }
  auto entries = base::ReadDir(dir);
  if (!entries) return;
  std::vector<std::string> names;
  for (const auto& e : *entries) {
    bool ok = true;
    if (matchFrom(part, 0, e.name, 0, ok) && ok) names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  for (const auto& n : names) expand(base::filepath::Join(dir, n), parts, i + 1, out);
}

std::vector<std::string> glob(const std::string& pattern) {
  std::string slashed = base::filepath::ToSlash(pattern);
  std::string volume = base::filepath::VolumeName(pattern);
  std::string rest = slashed.substr(volume.size());
  std::string start = volume + (rest.starts_with("/") ? "/" : "");
  std::vector<std::string> parts = base::Split(rest, "/");
  std::vector<std::string> out;
  expand(start.empty() ? "." : start, parts, 0, out);
  // Sorting names per folder does not order whole paths: folder "a" comes before "a-b", but
  // "a-b/x" sorts before "a/x". This sort sets the order in which included files are read.
  std::sort(out.begin(), out.end());
  return out;
}

void readConfig(const std::string& file, int depth, const std::string& home, const std::string& ssh_dir,
                const std::function<void(const std::string&)>& add) {
  if (depth > kMaxDepth) return;
  auto data = base::ReadFile(file);
  if (!data) return;
  for (std::string_view rest = *data; !rest.empty();) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // An overlong line ends the reading of this file only; hosts already added from it stay.
    if (line.size() > kMaxLine) return;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ConfigLine l = configLine(line);
    if (l.keyword == "host") {
      for (const auto& a : l.args) {
        // Wildcard and negated entries name no single host: "Host web db*" adds just "web".
        if (a.find_first_of("*?!") != std::string::npos) continue;
        if (!CheckHost(a)) continue;
        add(a);
      }
    } else if (l.keyword == "include") {
      for (const auto& a : l.args) {
        std::string pattern;
        if (a.starts_with("~/")) {
          pattern = base::filepath::Join(home, a.substr(2));
        } else if (!base::filepath::IsAbs(a)) {
          pattern = base::filepath::Join(ssh_dir, a);
        } else {
          pattern = a;
        }
        for (const auto& match : glob(pattern)) readConfig(match, depth + 1, home, ssh_dir, add);
      }
    }
  }
}

std::optional<int64_t> modTime(const std::string& path) {
  auto st = base::Stat(path);
  // A file that cannot be examined counts as time 0, so its appearing or vanishing changes the
  // stamp too.
  if (!st) return int64_t{0};
  return st->mtime_ns;
}

std::string configPath() {
  auto home = base::HomeDir();
  if (!home) return "";
  return base::filepath::Join({*home, ".ssh", "config"});
}

HostResolver& shared() {
  // Never deleted, so calls made while the program exits still find it.
  static HostResolver* r = new HostResolver(configPath());
  return *r;
}

}  // namespace

bool matchPattern(std::string_view pattern, std::string_view name) {
  bool ok = true;
  bool m = matchFrom(pattern, 0, name, 0, ok);
  return ok && m;
}

// Splits a line into a lower-case keyword and its arguments; "Host = web "my box" # x" gives
// "host" with "web" and "my box". Blank and comment lines give an empty keyword.
ConfigLine configLine(std::string_view line) {
  ConfigLine out;
  line = base::TrimSpace(line);
  if (line.empty() || line.front() == '#') return out;
  size_t end = line.find_first_of(" \t=");
  out.keyword = base::ToLowerASCII(line.substr(0, end));
  if (end == std::string_view::npos) return out;
  std::string_view rest = line.substr(end);
  auto skipBlanks = [&] {
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  };
  skipBlanks();
  if (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
  skipBlanks();
  while (!rest.empty()) {
    if (rest.front() == '"') {
      rest.remove_prefix(1);
      size_t q = rest.find('"');
      // Without a closing quote the argument runs to the end of the line.
      out.args.emplace_back(rest.substr(0, q));
      rest = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
    } else {
      // Only a "#" that begins an argument starts a comment; "a#b" stays whole. Blanks are skipped
      // before each round, so a word has at least one character and the loop advances.
      if (rest.front() == '#') break;
      size_t b = 0;
      while (b < rest.size() && !isBlank(rest[b])) ++b;
      out.args.emplace_back(rest.substr(0, b));
      rest.remove_prefix(b);
    }
    skipBlanks();
  }
  return out;
}

std::vector<std::string> readConfigHosts(const std::string& file, const std::string& home,
                                         const std::string& ssh_dir) {
  std::vector<std::string> hosts;
  readConfig(file, 0, home, ssh_dir, [&](const std::string& h) {
    // Keeps the first occurrence, so the list follows reading order.
    if (std::find(hosts.begin(), hosts.end(), h) == hosts.end()) hosts.push_back(h);
  });
  return hosts;
}

std::vector<std::string> ConfigHosts() {
  auto home = base::HomeDir();
  if (!home) return {};
  std::string ssh_dir = base::filepath::Join(*home, ".ssh");
  return readConfigHosts(base::filepath::Join(ssh_dir, "config"), *home, ssh_dir);
}

std::string resolvedText(std::string_view client_output) {
  std::string host, user, port;
  for (const auto& raw : base::Split(client_output, "\n")) {
    std::string_view line = raw;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos) continue;
    std::string_view key = line.substr(0, sp), value = line.substr(sp + 1);
    if (key == "hostname") host = value;
    if (key == "user") user = value;
    if (key == "port") port = value;
  }
  // No host name means no usable answer. Otherwise "hostname db", "user ann" and "port 2222"
  // become "ann@db:2222"; port 22 is left out.
  if (host.empty()) return "";
  std::string text = user.empty() ? host : user + "@" + host;
  if (!port.empty() && port != "22") text += ":" + port;
  return text;
}

// Looks only in the cache and never starts ssh. The flag tells an alias not yet asked about from
// one whose stored text is empty.
std::pair<std::string, bool> HostResolver::Resolved(std::string_view alias) {
  std::optional<int64_t> stamp = modTime(config_);
  std::lock_guard lock(mu_);
  if (stamp != stamp_) {
    cache_.clear();
    stamp_ = stamp;
  }
  auto it = cache_.find(alias);
  if (it == cache_.end()) return {"", false};
  return {it->second, true};
}

std::string HostResolver::Resolve(std::string_view alias) {
  if (auto [text, ok] = Resolved(alias); ok) return text;
  base::Command cmd;
  cmd.argv = {"ssh", "-G"};
  for (auto& a : hostArgs(alias)) cmd.argv.push_back(std::move(a));
  cmd.timeout = std::chrono::seconds(3);
  auto r = base::Run(cmd);
  std::string text = r && r->exit_code == 0 ? resolvedText(r->out) : "";
  // Locked only now, so other lookups do not wait for ssh; two callers may ask for the same alias
  // at once, and the later answer stays. A failure is stored as empty text and not retried until
  // the cache is cleared.
  std::lock_guard lock(mu_);
  cache_.insert_or_assign(std::string(alias), text);
  return text;
}

std::pair<std::string, bool> Resolved(std::string_view alias) { return shared().Resolved(alias); }
std::string Resolve(std::string_view alias) { return shared().Resolve(alias); }

}  // namespace oskel::remote
