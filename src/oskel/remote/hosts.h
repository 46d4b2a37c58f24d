// The host aliases of the user's ssh configuration and what the ssh client resolves them to.
// Nothing here reports an error: unreadable files and failing clients give fewer aliases or an
// empty resolution.
#pragma once

#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oskel::remote {

// The aliases declared by "Host" lines of ~/.ssh/config and the files it includes, in order of
// first appearance, without patterns, negations or entries that fail CheckHost.
std::vector<std::string> ConfigHosts();
// The cached resolution of an alias and whether the cache holds it; never starts a process.
std::pair<std::string, bool> Resolved(std::string_view alias);
// "user@hostname[:port]" as "ssh -G" reports it (port left out when 22), from the cache or by
// asking the client (at most 3 seconds); empty when it cannot be resolved. Results, empty ones
// too, stay cached until the configuration file's modification time changes.
std::string Resolve(std::string_view alias);

// The pieces, for tests: reading one configuration (home for "~/" includes, ssh_dir for relative
// ones), parsing one line, and a resolver bound to one configuration file.
std::vector<std::string> readConfigHosts(const std::string& file, const std::string& home,
                                         const std::string& ssh_dir);
struct ConfigLine {
  std::string keyword;  // lower case; empty for blank lines and comments
  std::vector<std::string> args;
};
ConfigLine configLine(std::string_view line);
// Whether name matches a file pattern (*, ?, [...] classes, "\" escapes); false for a malformed one.
bool matchPattern(std::string_view pattern, std::string_view name);
// The text of one "ssh -G" answer; empty without a hostname.
std::string resolvedText(std::string_view client_output);

class HostResolver {
 public:
  explicit HostResolver(std::string config_path) : config_(std::move(config_path)) {}
  std::pair<std::string, bool> Resolved(std::string_view alias);
  std::string Resolve(std::string_view alias);

 private:
  std::string config_;
  std::mutex mu_;
  std::optional<int64_t> stamp_;  // modification time at which the cache was last emptied
  std::map<std::string, std::string, std::less<>> cache_;
};

}  // namespace oskel::remote
