// The reading rule: while the program reads a repository, or creates a session from it, no program
// named only by the repository's own configuration runs. The programs with a switch of their own
// (file-system monitor, hooks, external diffs, text conversion, signatures) are switched off by the
// runner's fixed options; filter drivers have free names, so their keys are listed with the scope
// each value comes from and the ones the repository sets are overridden here.
#include <map>

#include "base/strings.h"
#include "oskel/git/git.h"

namespace oskel::git {
namespace {

// The filter keys that name a program. "required" is handled apart: it turns a filter that does not
// run into a failure.
constexpr std::string_view kProgramKeys[] = {"clean", "smudge", "process"};

// Scopes the user controls: the system and global files (and what they include) and "-c" options
// or GIT_CONFIG_PARAMETERS of the program's own environment. "local" and "worktree" (and any
// scope a later git adds) belong to the repository.
bool userScope(std::string_view scope) {
  return scope == "system" || scope == "global" || scope == "command";
}

// One filter driver as the listing shows it: per key, the value the user's configuration gives
// (the last one wins, as in git) and whether the repository's own configuration sets it.
struct Driver {
  std::map<std::string, std::string, std::less<>> user;
  bool repoSets = false;
  std::map<std::string, bool, std::less<>> repoKeys;
};

}  // namespace

std::vector<std::string> FilterListingArgs() {
  return {"config", "--show-scope", "-z", "--get-regexp", "^filter\\."};
}

std::vector<std::string> FilterIncludeListingArgs() {
  return {"config", "--show-scope", "--show-origin",
          "-z",     "--get-regexp", "^(filter\\.|include\\.path$|includeif\\..*\\.path$)"};
}

namespace {

// One "<key>\n<value>" or "<key>" entry of a "-z" listing.
ListedKey listedKey(std::string scope, std::string origin, std::string_view entry) {
  ListedKey k{std::move(scope), std::move(origin), {}, {}, false};
  size_t nl = entry.find('\n');
  k.key = std::string(entry.substr(0, nl));
  if (nl != std::string_view::npos) {
    k.value = std::string(entry.substr(nl + 1));
    k.valued = true;
  }
  return k;
}

}  // namespace

base::Result<std::vector<ListedKey>> ParseOriginListing(std::string_view listing) {
  // Each entry is "<scope>\0<origin>\0<key>\n<value>\0", or "<scope>\0<origin>\0<key>\0".
  std::vector<std::string> fields = base::Split(listing, std::string_view("\0", 1));
  if (!fields.empty() && fields.back().empty()) fields.pop_back();
  if (fields.size() % 3 != 0) return base::Fail("unexpected configuration listing");
  std::vector<ListedKey> out;
  for (size_t i = 0; i < fields.size(); i += 3) {
    out.push_back(listedKey(std::move(fields[i]), std::move(fields[i + 1]), fields[i + 2]));
  }
  return out;
}

base::Result<std::vector<std::string>> FilterOverrides(std::string_view listing) {
  // With "-z" each entry is "<scope>\0<key>\n<value>\0", or "<scope>\0<key>\0" without a value.
  std::vector<ListedKey> keys;
  std::vector<std::string> fields = base::Split(listing, std::string_view("\0", 1));
  for (size_t i = 0; i + 1 < fields.size(); i += 2) keys.push_back(listedKey(fields[i], "", fields[i + 1]));
  return FilterOverrides(keys);
}

base::Result<std::vector<std::string>> FilterOverrides(const std::vector<ListedKey>& keys) {
  std::map<std::string, Driver, std::less<>> drivers;
  for (const ListedKey& k : keys) {
    std::string_view key = k.key;
    // A key without a value is a boolean true.
    std::string_view value = k.valued ? std::string_view(k.value) : "true";
    // "filter.<name>.<variable>"; the name may itself hold dots.
    if (!key.starts_with("filter.")) continue;
    size_t dot = key.rfind('.');
    if (dot <= 6) continue;  // no subsection: "filter.<variable>"
    std::string name(key.substr(7, dot - 7));
    std::string variable(key.substr(dot + 1));
    Driver& d = drivers[name];
    if (userScope(k.scope)) {
      d.user[variable] = std::string(value);
    } else {
      d.repoSets = true;
      d.repoKeys[variable] = true;
    }
  }
  std::vector<std::string> out;
  auto set = [&](const std::string& name, std::string_view variable, std::string_view value) {
    out.push_back("-c");
    out.push_back(fmt::format("filter.{}.{}={}", name, variable, value));
  };
  for (const auto& [name, d] : drivers) {
    if (!d.repoSets) continue;
    // "-c" ends the key at the first "=": a driver named with one cannot be overridden, so the
    // read is refused rather than left to run the repository's program.
    if (name.find('=') != std::string::npos) {
      return base::Failf("repository filter {} cannot be switched off for reading", base::Quote(name));
    }
    // Every program key the repository sets gets the user's value, or none. An empty "process"
    // also stops the user's "clean" and "smudge" of the same name (git prefers a set process
    // command); that filter then does not run at all, which is the safe side.
    bool disabled = false;
    for (std::string_view variable : kProgramKeys) {
      auto user = d.user.find(variable);
      if (user != d.user.end()) {
        set(name, variable, user->second);
      } else if (d.repoKeys.contains(variable)) {
        set(name, variable, "");
        if (variable == "process") disabled = true;
      }
    }
    // A repository cannot make reads fail by requiring a filter that is switched off.
    auto required = d.user.find("required");
    if (required != d.user.end() && !disabled) {
      set(name, "required", required->second);
    } else {
      set(name, "required", "false");
    }
  }
  return out;
}

base::Result<std::vector<std::string>> ReadOverrides(const Runner& run) {
  auto listed = run(std::nullopt, FilterListingArgs());
  if (!listed) {
    // Exit status 1: no filter key at all.
    if (IsExitStatus1(listed.error())) return std::vector<std::string>{};
    return base::Fail(listed.error());
  }
  return FilterOverrides(*listed);
}

std::vector<std::string> NoHooksOptions() {
#ifdef _WIN32
  return {"-c", "core.hooksPath=NUL"};
#else
  return {"-c", "core.hooksPath=/dev/null"};
#endif
}

}  // namespace oskel::git
