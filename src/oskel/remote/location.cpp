#include "oskel/remote/location.h"

#include <algorithm>

#include "base/path.h"
#include "oskel/remote/location_detail.h"

namespace oskel::remote {

namespace {

constexpr std::string_view kPrefix = "/ssh:";

// The characters a host entry never contains: they would change what a shell or ssh reads.
constexpr std::string_view kHostForbidden{"/\\\0\r\n\t '\"`$;&|<>(){}*?!#", 24};

// The limit of five digits also keeps value at 99999 or less, so the sum cannot overflow before
// the range is tested.
bool isDecimalPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  int value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

// The root path is left out, so host "h" with path "/" gives "/ssh:h", which Split reads back as
// path "/". The separator is replaced last and throughout: "/src" with a backslash gives
// "\ssh:h\src".
std::string pathWithSeparator(std::string_view host, std::string_view path, char separator) {
  std::string clean = base::posixpath::Clean(std::string("/").append(path));
  std::string out(kPrefix);
  out.append(host);
  if (clean != "/") out += clean;
  if (separator != '/') std::replace(out.begin(), out.end(), '/', separator);
  return out;
}

std::string Path(std::string_view host, std::string_view path) {
  return pathWithSeparator(host, path, base::filepath::kSeparator);
}

SplitLocation Split(std::string_view location) {
  // Local paths are by far the most common: decide on the prefix (either separator) before
  // copying the whole location to normalise its separators.
  if (location.size() <= kPrefix.size()) return {};
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    const char ch = location[i] == '\\' ? '/' : location[i];
    if (ch != kPrefix[i]) return {};
  }
  std::string s(location);
  std::replace(s.begin(), s.end(), '\\', '/');
  if (s.size() <= kPrefix.size() || !s.starts_with(kPrefix)) return {};
  std::string_view rest = std::string_view(s).substr(kPrefix.size());
  size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  // Without a slash the host is all of rest and raw stays empty, which becomes the path "/" below.
  std::string_view raw = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  if (host.empty()) return {};
  return SplitLocation{std::string(host), base::posixpath::Clean(std::string("/").append(raw)), true};
}

// Agrees with Split on what is remote, but copies nothing.
bool Is(std::string_view location) {
  // "/ssh:" with either separator first, then a host that is not empty (no separator at once).
  if (location.size() <= kPrefix.size() || (location[0] != '/' && location[0] != '\\')) return false;
  if (location.substr(1, kPrefix.size() - 1) != kPrefix.substr(1)) return false;
  const char first = location[kPrefix.size()];
  return first != '/' && first != '\\';
}

std::string Display(std::string_view location) {
  SplitLocation s = Split(location);
  if (!s.remote) return std::string(location);
  return s.host + ":" + s.path;
}

std::string URL(std::string_view location) {
  SplitLocation s = Split(location);
  if (!s.remote) return {};
  return "ssh://" + s.host + s.path;
}

bool Within(std::string_view root, std::string_view location) {
  SplitLocation r = Split(root);
  SplitLocation l = Split(location);
  if (!r.remote || !l.remote || r.host != l.host) return false;
  if (r.path == l.path) return true;
  std::string prefix = r.path;
  // The closing slash keeps "/src" from containing "/src2"; the root "/" already ends in one and
  // must not get a second.
  if (!prefix.ends_with('/')) prefix += '/';
  return l.path.starts_with(prefix);
}

std::string On(std::string_view loc, std::string_view p) {
  SplitLocation s = Split(loc);
  // A remote location also begins with "/", so without the Is test "/ssh:h/x" would be wrapped in
  // a second prefix.
  if (!s.remote || p.empty() || p.front() != '/' || Is(p)) return std::string(p);
  return Path(s.host, p);
}

// Only a colon after the last bracket, or the sole colon of an entry without brackets, starts a
// port: "[::1]:2222" gives "[::1]" and "2222", while "::1" stays whole with an empty port.
std::pair<std::string, std::string> splitPort(std::string_view host) {
  size_t bracket = host.rfind(']');
  if (bracket != std::string_view::npos) {
    if (bracket + 1 < host.size() && host[bracket + 1] == ':') {
      return {std::string(host.substr(0, bracket + 1)), std::string(host.substr(bracket + 2))};
    }
    return {std::string(host), {}};
  }
  size_t colon = host.find(':');
  if (colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos) {
    return {std::string(host.substr(0, colon)), std::string(host.substr(colon + 1))};
  }
  return {std::string(host), {}};
}

std::string sshDestination(std::string_view host) {
  std::string part = splitPort(host).first;
  std::erase_if(part, [](char c) { return c == '[' || c == ']'; });
  return part;
}

// "me@[::1]:2222" becomes -p 2222 -- me@::1. Without a port no -p is given, which leaves the
// choice to the ssh configuration.
std::vector<std::string> hostArgs(std::string_view host) {
  std::string port = splitPort(host).second;
  std::vector<std::string> args;
  if (!port.empty()) {
    args.push_back("-p");
    args.push_back(port);
  }
  // "--" ends ssh's options: the destination that follows is never read as one.
  args.push_back("--");
  args.push_back(sshDestination(host));
  return args;
}

base::Status CheckHost(std::string_view host) {
  if (host.empty()) return base::Fail("enter a host");
  // The entry itself, the destination ssh receives (brackets removed) and the host name ssh
  // takes after the last "@" must none of them look like an option.
  std::string dest = sshDestination(host);
  size_t at = dest.rfind('@');
  std::string_view name =
      at == std::string::npos ? std::string_view(dest) : std::string_view(dest).substr(at + 1);
  // Each test catches what another lets through: "[-x]" shows its dash once the brackets are gone,
  // "me@-x" once the user is cut off.
  if (host.front() == '-' || dest.starts_with('-') || name.starts_with('-')) {
    return base::Fail("a host cannot start with -");
  }
  // Refusing both separators also keeps the host in one piece when Split later cuts at the first
  // one.
  if (host.find_first_of(kHostForbidden) != std::string_view::npos) {
    return base::Fail("a host has no spaces, slashes or quotes");
  }
  std::string port = splitPort(host).second;
  if (!port.empty() && !isDecimalPort(port)) return base::Fail("the port is a number from 1 to 65535");
  return base::Ok();
}

base::Result<std::string> ParseURL(std::string_view text) {
  std::optional<ParsedURL> u = parseURL(text);
  if (!u || u->scheme != "ssh" || u->host.empty() || u->has_query || u->has_fragment) {
    return base::Fail("use ssh://[user@]host[:port]/path");
  }
  if (u->has_password) {
    return base::Fail("passwords go in the SSH agent or ~/.ssh/config, not in the URL");
  }
  std::string host = u->host;
  // The user is joined on before CheckHost, so that its characters are checked too.
  if (!u->user.empty()) host = u->user + "@" + host;
  TRY(CheckHost(host));
  return Path(host, u->path);
}

}  // namespace oskel::remote
