#include "workspace/rule_cache.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/git/git.h"

namespace workspace {
namespace {

// The variables git takes configuration files or entries from, besides those named "GIT_...".
constexpr std::string_view kConfigVars[] = {"HOME", "XDG_CONFIG_HOME"};

// The include conditions whose answer depends only on the git folder's path, the branch HEAD names
// or the configuration's own entries.
constexpr std::string_view kConditions[] = {"gitdir:", "gitdir/i:", "onbranch:", "hasconfig:remote.*.url:"};

// Nanoseconds since the Unix epoch of a wall time.
int64_t nanos(base::Clock::WallTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The files a listing read and their stamps, with whether every stamp can be trusted.
struct Stamps {
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<base::FileIdentity> present;  // of the files that exist
  bool sure = true;
  int64_t settledBefore = 0;  // a file changed at or after this time is not trusted

  // A configuration file (links followed, as git opens it): its stamp, or "-" when it is absent.
  void file(const std::string& path) {
    auto st = base::Stat(path);
    if (!st) {
      if (!base::Is(st.error(), base::kNotExist)) sure = false;
      files.emplace_back(path, "-");
      return;
    }
    if (st->mtime_ns >= settledBefore || st->ctime_ns >= settledBefore) sure = false;
    present.push_back(st->identity);
    files.emplace_back(path, stampText(*st));
  }
  // The ".git" entry of the work tree: a folder by its identity alone (its times move with every
  // lock file), a ".git" file like a configuration file.
  void dotGit(const std::string& path) {
    auto st = base::Lstat(path);
    if (!st || !(st->IsDir() || st->IsRegular())) {
      sure = false;
      return;
    }
    if (st->IsRegular()) return file(path);
    files.emplace_back(path, fmt::format("dir:{}:{}", st->identity.device, st->identity.inode));
  }
  static std::string stampText(const base::FileStat& st) {
    return fmt::format("{}:{}:{}:{}:{}:{}:{}", static_cast<int>(st.type), st.size, st.mtime_ns, st.ctime_ns,
                       st.mode, st.identity.device, st.identity.inode);
  }
  bool has(const base::FileIdentity& id) const {
    return std::find(present.begin(), present.end(), id) != present.end();
  }
};

// A path of a one-line file git reads ("gitdir: <path>" of a ".git" file, a "commondir" file),
// when git would take exactly these bytes: trailing line ends dropped, nothing else that git and
// the cache could read apart (other line ends, NUL, blanks at either end).
std::optional<std::string> onePath(std::string_view text) {
  while (text.ends_with('\n')) text.remove_suffix(1);
  if (text.empty() || text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos ||
      base::TrimSpace(text) != text) {
    return std::nullopt;
  }
  return std::string(text);
}

// The git folder git finds for the work tree whose top folder is `folder`: "<folder>/.git" itself,
// or the folder its ".git" file names.
std::optional<std::string> gitFolder(const std::string& folder) {
  std::string dot = base::filepath::Join(folder, ".git");
  auto st = base::Lstat(dot);
  if (!st) return std::nullopt;
  if (st->IsDir()) return dot;
  if (!st->IsRegular()) return std::nullopt;
  auto text = base::ReadFileLimit(dot, 4096);
  if (!text || !text->starts_with("gitdir: ")) return std::nullopt;
  auto path = onePath(std::string_view(*text).substr(8));
  if (!path) return std::nullopt;
  return base::filepath::Clean(base::filepath::IsAbs(*path) ? *path : base::filepath::Join(folder, *path));
}

// The folder shared by the worktrees of `gitDir`, as git reads its "commondir" file.
std::optional<std::string> sharedFolder(const std::string& gitDir) {
  std::string file = base::filepath::Join(gitDir, "commondir");
  auto text = base::ReadFileLimit(file, 4096);
  if (!text) {
    if (base::Is(text.error(), base::kNotExist)) return gitDir;
    return std::nullopt;
  }
  auto path = onePath(*text);
  if (!path) return std::nullopt;
  return base::filepath::Clean(base::filepath::IsAbs(*path) ? *path : base::filepath::Join(gitDir, *path));
}

// A path as git, running in `folder`, opens it.
std::string inFolder(const std::string& folder, const std::string& path) {
  return base::filepath::Clean(base::filepath::IsAbs(path) ? path : base::filepath::Join(folder, path));
}

// The environment part of the key: every "GIT_..." variable and those of kConfigVars, sorted, then
// the git program and its stamp. None when git is not found.
std::optional<std::string> environmentKey() {
  std::vector<std::string> entries;
  for (std::string& e : base::Environ()) {
    std::string_view name = base::EnvKey(e);
    bool wanted = name.starts_with("GIT_");
    for (std::string_view v : kConfigVars) wanted = wanted || name == v;
    if (wanted) entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end());
  auto git = base::LookPath("git");
  if (!git) return std::nullopt;
  auto st = base::Stat(*git);
  if (!st) return std::nullopt;
  std::string key;
  for (const std::string& e : entries) {
    key += e;
    key += '\0';
  }
  key += *git;
  key += '\0';
  key += Stamps::stampText(*st);
  return key;
}

// The system file's path as git names it: git hands it to the editor it is given.
std::optional<std::string> askSystemFile() {
  base::Command cmd;
  cmd.argv = {"git", "config", "--system", "--edit"};
  base::Env env = base::Environ();
  base::EnvSet(env, "GIT_EDITOR", "printf %s");
  cmd.env = std::move(env);
  cmd.dir = "/";
  auto ran = base::Run(cmd);
  if (!ran || !ran->Success() || ran->out.empty() || ran->out.find('\n') != std::string::npos) {
    return std::nullopt;
  }
  return std::move(ran->out);
}

// The global files git reads, as git finds them from the environment.
std::vector<std::string> globalFiles(const std::string& folder) {
  if (auto global = base::GetEnv("GIT_CONFIG_GLOBAL")) return {inFolder(folder, *global)};
  std::vector<std::string> out;
  auto home = base::GetEnv("HOME");
  if (home) out.push_back(inFolder(folder, *home + "/.gitconfig"));
  if (auto xdg = base::GetEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    out.push_back(inFolder(folder, *xdg + "/git/config"));
  } else if (home) {
    out.push_back(inFolder(folder, *home + "/.config/git/config"));
  }
  return out;
}

// The file an include names, resolved as git resolves it: "~/" from HOME, a relative path from
// the folder of the file holding it. None for what the cache does not resolve ("~user/",
// "%(prefix)/", an include outside a file).
std::optional<std::string> includeTarget(const std::string& folder, const oskel::git::ListedKey& k) {
  if (!k.valued || !k.origin.starts_with("file:")) return std::nullopt;
  std::string origin = inFolder(folder, k.origin.substr(5));
  const std::string& v = k.value;
  if (v == "~" || v.starts_with("~/")) {
    auto home = base::GetEnv("HOME");
    if (!home) return std::nullopt;
    return inFolder(folder, *home + v.substr(1));
  }
  if (v.starts_with("~") || v.starts_with("%(")) return std::nullopt;
  if (base::filepath::IsAbs(v)) return base::filepath::Clean(v);
  return base::filepath::Clean(base::filepath::Join(base::filepath::Dir(origin), v));
}

}  // namespace

bool RuleCache::holds(const Entry& e, const std::string& env) {
  if (e.env != env) return false;
  for (const auto& [path, stamp] : e.files) {
    std::string now;
    if (stamp.starts_with("dir:")) {
      auto st = base::Lstat(path);
      if (!st || !st->IsDir()) return false;
      now = fmt::format("dir:{}:{}", st->identity.device, st->identity.inode);
    } else if (auto st = base::Stat(path)) {
      now = Stamps::stampText(*st);
    } else {
      now = base::Is(st.error(), base::kNotExist) ? "-" : "?";
    }
    if (now != stamp) return false;
  }
  return true;
}

void RuleCache::SetKeeping(bool keep) {
  std::lock_guard lock(mu_);
  keeping_ = keep;
}

int64_t RuleCache::Listings() {
  std::lock_guard lock(mu_);
  return listings_;
}

base::Result<std::vector<std::string>> RuleCache::Options(const std::string& folder, const Lister& list) {
  const int64_t started = nanos(clock_.Now());
  std::optional<std::string> env = environmentKey();
  if (env) {
    // Checked outside the lock: readings of other work trees do not wait for these stamps.
    std::optional<Entry> kept;
    {
      std::lock_guard lock(mu_);
      auto it = entries_.find(folder);
      if (keeping_ && it != entries_.end()) kept = it->second;
    }
    if (kept && holds(*kept, *env)) return std::move(kept->options);
  }
  std::optional<std::string> systemFile;
  if (env) {
    {
      std::lock_guard lock(mu_);
      if (auto it = systemFiles_.find(*env); it != systemFiles_.end()) systemFile = it->second;
    }
    if (!systemFile) {
      systemFile = askSystemFile();
      std::lock_guard lock(mu_);
      if (systemFile) systemFiles_[*env] = *systemFile;
    }
  }
  {
    std::lock_guard lock(mu_);
    ++listings_;
  }
  std::vector<oskel::git::ListedKey> keys;
  auto listed = list(oskel::git::FilterIncludeListingArgs());
  if (listed) {
    keys = TRY(oskel::git::ParseOriginListing(*listed));
  } else if (!oskel::git::IsExitStatus1(listed.error())) {
    // Exit status 1 is no key at all.
    return base::Fail(listed.error());
  }
  std::vector<std::string> options = TRY(oskel::git::FilterOverrides(keys));
  // Nothing is kept without all that names the files: the environment, the system file's path and
  // the git folder.
  std::optional<std::string> gitDir = gitFolder(folder);
  std::optional<std::string> common = gitDir ? sharedFolder(*gitDir) : std::nullopt;
  if (!env || !systemFile || !common) return options;
  Stamps stamps;
  stamps.settledBefore = started - kSettledNs;
  stamps.dotGit(base::filepath::Join(folder, ".git"));
  stamps.file(base::filepath::Join(*gitDir, "commondir"));
  stamps.file(inFolder(folder, *systemFile));
  for (const std::string& f : globalFiles(folder)) stamps.file(f);
  stamps.file(base::filepath::Join(*common, "config"));
  stamps.file(base::filepath::Join(*gitDir, "config.worktree"));
  bool branchMatters = false;
  for (const oskel::git::ListedKey& k : keys) {
    // Every entry comes from a file (checked below, once every include is stamped) or, for a
    // filter key, from the command line (the environment, part of the key).
    if (!k.origin.starts_with("file:") &&
        !(k.origin == "command line:" && k.scope == "command" && k.key.starts_with("filter."))) {
      stamps.sure = false;
    }
    if (k.key.starts_with("filter.")) continue;
    if (k.key != "include.path") {
      // "includeif.<condition>.path"
      std::string_view condition = std::string_view(k.key).substr(10, k.key.size() - 15);
      bool known = false;
      for (std::string_view c : kConditions) known = known || condition.starts_with(c);
      if (!known) stamps.sure = false;
      if (condition.starts_with("onbranch:")) branchMatters = true;
    }
    // Included or not (its condition may change with the branch or the entries), the file is
    // stamped.
    auto target = includeTarget(folder, k);
    if (!target) {
      stamps.sure = false;
      continue;
    }
    stamps.file(*target);
  }
  if (branchMatters) stamps.file(base::filepath::Join(*gitDir, "HEAD"));
  // Each file an entry came from is one of those stamped.
  for (const oskel::git::ListedKey& k : keys) {
    if (!k.origin.starts_with("file:")) continue;
    auto id = base::IdentityOf(inFolder(folder, k.origin.substr(5)));
    if (!id || !stamps.has(*id)) stamps.sure = false;
  }
  if (!stamps.sure) return options;
  std::lock_guard lock(mu_);
  if (!keeping_) return options;
  if (entries_.size() >= kMostFolders) entries_.clear();
  entries_[folder] = Entry{*env, std::move(stamps.files), options};
  return options;
}

RuleCache& sharedRuleCache() {
  static RuleCache* cache = new RuleCache();
  return *cache;
}

}  // namespace workspace
