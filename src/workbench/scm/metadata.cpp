// Stamps, digests and the reading of a repository's metadata.
#include "workbench/scm/metadata.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"

#ifndef _WIN32
#include <fcntl.h>

#include "base/beneath.h"
#include "base/file_at.h"
#endif

namespace pelko {

namespace fp = base::filepath;

std::string statStamp(const std::string& path, const base::FileStat* info) {
  if (info == nullptr) return base::Quote(path) + "/missing";
  uint32_t mode = info->mode;
  if (info->IsDir()) mode |= 1u << 31;
  return fmt::format("{}/{}/{}/{}", base::Quote(path), info->size, mode, info->mtime_ns);
}

std::string metadataHash(std::vector<std::string> stamps) {
  std::sort(stamps.begin(), stamps.end());
  base::Sha256 h;
  for (size_t i = 0; i < stamps.size(); ++i) {
    if (i > 0) h.Update("\n");
    h.Update(stamps[i]);
  }
  return h.Digest();
}

std::vector<std::string> metadataMarkers(const std::string& watched, const std::string& repoRoot) {
  std::vector<std::string> out;
  std::string dir = fp::Clean(watched);
  std::string root = fp::Clean(repoRoot);
  for (;;) {
    out.push_back(fp::Join(dir, ".git"));
    if (dir == root) break;
    std::string parent = fp::Dir(dir);
    if (parent == dir) break;  // the file-system root
    dir = std::move(parent);
  }
  return out;
}

namespace {

base::Status ended(const std::stop_token& ctx) {
  if (ctx.stop_requested()) return base::Fail(base::Error(base::kCanceled));
  return base::Ok();
}

// The stamp of a path, following links; a missing path is no error.
base::Result<std::string> stampPath(const std::stop_token& ctx, const std::string& path) {
  TRY(ended(ctx));
  auto st = base::Stat(path);
  if (!st) {
    if (base::Is(st.error(), base::kNotExist)) return statStamp(path, nullptr);
    return base::Fail(st.error());
  }
  return statStamp(path, &*st);
}

}  // namespace

// Stamps the sub-folders of `dir` (a real folder with the stamp given) and every real folder below
// them, depth first; entries that are links or files are skipped, an entry that vanished meanwhile
// is no error. With a cache, a folder whose stamp is the one it was listed with is not listed
// again (see RefsFolderCache).
struct RefsWalk {
  // A listing is trusted only for a folder last modified this long before it was listed: longer
  // than the coarsest modification-time tick of common file systems.
  static constexpr int64_t kRacyNs = 2'000'000'000;

  const std::stop_token& ctx;
  RefsFolderCache* cache;
  std::vector<std::string>& out;

  void begin() {
    if (cache == nullptr) return;
    ++cache->pass_;
    cache->listed_ = 0;
  }
  // Folders no longer met are forgotten.
  void end() {
    if (cache == nullptr) return;
    if (std::erase_if(cache->dirs_, [this](const auto& d) { return d.second.seen != cache->pass_; }) > 0) {
      ++cache->dirsVersion_;
    }
  }

  // Whether the folder and every folder below it are as they were when they were listed (by
  // size, mode and modification time, each listing trusted): then their stamps are the ones the
  // last full reading digested. Makes no string; an error or a vanished folder answers false.
  bool unchanged(const std::string& dir, const base::FileStat& info) {
    if (ctx.stop_requested()) return false;
    auto it = cache->dirs_.find(dir);
    if (it == cache->dirs_.end()) return false;
    const RefsFolderCache::Dir& d = it->second;
    if (d.size != info.size || d.mode != info.mode || d.mtimeNs != info.mtime_ns) return false;
    if (d.mtimeNs + kRacyNs >= d.listedNs) return false;
    if (d.children.empty()) return true;
#ifndef _WIN32
    base::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
#endif
    for (size_t i = 0; i < d.children.size(); ++i) {
#ifndef _WIN32
      auto st = base::LstatAt(fd.Get(), d.children[i], d.paths[i]);
#else
      auto st = base::Lstat(d.paths[i]);
#endif
      if (!st || !st->IsDir() || !unchanged(d.paths[i], *st)) return false;
    }
    return true;
  }

  base::Status walk(const std::string& dir, const std::string& stamp, const base::FileStat& info) {
    TRY(ended(ctx));
    std::vector<std::string> listing;
    const std::vector<std::string>* children = nullptr;
    RefsFolderCache::Dir* known = nullptr;
    if (cache != nullptr) {
      auto it = cache->dirs_.find(dir);
      if (it != cache->dirs_.end()) {
        known = &it->second;
        known->seen = cache->pass_;
        if (known->stamp == stamp && known->mtimeNs + kRacyNs < known->listedNs) children = &known->children;
      }
    }
    if (children == nullptr) {
      const int64_t listedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
      auto entries = base::ReadDir(dir);
      if (!entries) {
        if (base::Is(entries.error(), base::kNotExist)) return base::Ok();
        return base::Fail(entries.error());
      }
      for (const base::DirEntry& e : *entries) {
        if (e.type == base::FileType::kDirectory) listing.push_back(e.name);
      }
      if (cache != nullptr) {
        ++cache->listed_;
        if (known == nullptr) {
          known = &cache->dirs_[dir];
          ++cache->dirsVersion_;
        }
        known->stamp = stamp;
        known->size = info.size;
        known->mode = info.mode;
        known->mtimeNs = info.mtime_ns;
        known->listedNs = listedNs;
        known->children = listing;
        known->paths.clear();
        for (const std::string& name : listing) known->paths.push_back(fp::Join(dir, name));
        known->seen = cache->pass_;
      }
      children = &listing;
    }
    // The children are copied: walking them may add folders to the cache, which may move its
    // entries.
    const std::vector<std::string> names = *children;
#ifndef _WIN32
    // The children are stat'ed by name in the opened folder: the kernel looks up one name a child
    // instead of walking the whole path again.
    base::UniqueFd fd;
    if (!names.empty())
      fd = base::UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
#endif
    for (const std::string& name : names) {
      std::string child = fp::Join(dir, name);
      TRY(ended(ctx));
#ifndef _WIN32
      auto st = fd ? base::LstatAt(fd.Get(), name, child) : base::Lstat(child);
#else
      auto st = base::Lstat(child);
#endif
      if (!st) {
        if (base::Is(st.error(), base::kNotExist)) continue;
        return base::Fail(st.error());
      }
      if (!st->IsDir()) continue;
      std::string childStamp = statStamp(child, &*st);
      out.push_back(childStamp);
      TRY(walk(child, childStamp, *st));
    }
    return base::Ok();
  }
};

namespace {

// The reading on an ssh host: one shell on the host stamps every path with find's -printf (size,
// mode, type and modification time) and prints it with its digest's letter (H head, M marker,
// R refs), so a poll costs one round trip. A missing path is stamped "missing"; the refs folder
// is stamped through its link but walked only when it is a real folder.
constexpr std::string_view kRemoteStamps = R"sh(
stamp() {
  find -L "$2" -maxdepth 0 -printf "$1\t%p/%s/%m/%y/%T@\n" 2>/dev/null || printf '%s\t%s/missing\n' "$1" "$2"
}
common=$1; refs=$2; shift 2
kind=H
for p in "$@"; do
  if [ "$p" = "--" ]; then kind=M; continue; fi
  stamp $kind "$p"
done
stamp R "$common/packed-refs"
stamp R "$refs"
if [ -d "$refs" ] && [ ! -L "$refs" ]; then
  find -P "$refs" -mindepth 1 -type d -printf "R\t%p/%s/%m/%y/%T@\n"
fi
exit 0
)sh";

}  // namespace

base::Result<std::string> remoteMetadataStamps(std::stop_token ctx, const oskel::git::Repo& repo,
                                               const std::string& watched) {
  namespace px = base::posixpath;
  const std::string dir = oskel::remote::Split(repo.Dir).path;
  const std::string common = oskel::remote::Split(repo.Common).path;
  const std::string root = oskel::remote::Split(repo.Root).path;
  std::vector<std::string> markers;
  for (std::string d = oskel::remote::Split(watched).path;;) {
    markers.push_back(px::Join(d, ".git"));
    if (d == root) break;
    std::string parent = px::Dir(d);
    if (parent == d) break;
    d = std::move(parent);
  }
  std::vector<std::string> args = {"-c",
                                   std::string(kRemoteStamps),
                                   "sh",
                                   common,
                                   px::Join(common, "refs"),
                                   px::Join(dir, "index"),
                                   px::Join(dir, "HEAD"),
                                   px::Join(dir, "logs/HEAD"),
                                   px::Join(common, "FETCH_HEAD")};
  args.push_back("--");  // the markers follow
  args.insert(args.end(), markers.begin(), markers.end());
  auto proc = TRY(oskel::vfs::CommandContext(ctx, watched, {}, std::nullopt, "sh", args));
  auto ran = base::Run(proc.command);
  if (proc.cleanup) proc.cleanup();
  if (!ran) return base::Fail(ran.error());
  if (!ran->Success()) return base::Failf("metadata stamps: exit status {}", ran->exit_code);
  return std::move(ran->out);
}

namespace {

base::Result<GitMetadata> readRemoteMetadata(std::stop_token ctx, const oskel::git::Repo& repo,
                                             const std::string& watched) {
  std::string out = TRY(remoteMetadataStamps(ctx, repo, watched));
  std::vector<std::string> head, refs, marker;
  for (std::string_view line : base::Split(out, "\n")) {
    if (line.size() < 2 || line[1] != '\t') continue;
    std::string stamp(line.substr(2));
    if (line[0] == 'R') {
      refs.push_back(std::move(stamp));
    } else {
      if (line[0] == 'M') marker.push_back(stamp);  // a marker counts for the head digest too
      head.push_back(std::move(stamp));
    }
  }
  TRY(ended(ctx));
  return GitMetadata{metadataHash(std::move(head)), metadataHash(std::move(refs)),
                     metadataHash(std::move(marker))};
}

}  // namespace

void RefsFolderCache::armWatch(const std::string& refsDir) {
  if (watchPause_ > 0) {
    --watchPause_;
    return;
  }
  if (!watch_) {
    if (!RefsWatch::Watches(refsDir)) {
      watchPause_ = kWatchRetry;
      return;
    }
    watch_ = std::make_unique<RefsWatch>();
  }
  // The same folders as at the last arm, and only events inside them since (a ref written, a
  // lock file made and renamed): the watches stand, nothing is listed.
  if (armedVersion_ == dirsVersion_ && watch_->rearm()) return;
  std::vector<std::string> paths;
  paths.reserve(dirs_.size());
  for (const auto& [path, dir] : dirs_) paths.push_back(path);
  if (!watch_->arm(paths, std::min(watchLimit_, RefsWatch::Budget()))) {
    watch_.reset();
    watchPause_ = kWatchRetry;
    armedVersion_ = 0;
    return;
  }
  armedVersion_ = dirsVersion_;
}

base::Result<GitMetadata> readGitMetadata(std::stop_token ctx, const oskel::git::Repo& repo,
                                          const std::string& watched, RefsFolderCache* cache) {
  if (oskel::remote::Is(repo.Root)) return readRemoteMetadata(ctx, repo, watched);
  std::vector<std::string> head, refs, marker;
  for (const std::string& p : {fp::Join(repo.Dir, "index"), fp::Join(repo.Dir, "HEAD"),
                               fp::Join({repo.Dir, "logs", "HEAD"}), fp::Join(repo.Common, "FETCH_HEAD")}) {
    head.push_back(TRY(stampPath(ctx, p)));
  }
  for (const std::string& m : metadataMarkers(watched, repo.Root)) {
    std::string s = TRY(stampPath(ctx, m));
    head.push_back(s);
    marker.push_back(std::move(s));
  }
  const std::string packed = TRY(stampPath(ctx, fp::Join(repo.Common, "packed-refs")));
  refs.push_back(packed);
  // The refs folder itself: stamped through its link when it is one, but only a real folder is
  // walked, so a link pointing elsewhere (even at "/") is never followed.
  std::string refsDir = fp::Join(repo.Common, "refs");
  TRY(ended(ctx));
  auto lst = base::Lstat(refsDir);
  std::string top;
  if (lst) {
    top = TRY(stampPath(ctx, refsDir));
    refs.push_back(top);
    // An unchanged tree (the usual poll): the last full reading's refs digest again, without
    // stamping every folder, sorting the stamps and digesting them.
    if (lst->IsDir() && cache != nullptr && !cache->digest_.empty() && cache->packed_ == packed &&
        cache->top_ == top) {
      // The change watch: quiet since the folders were last found as listed, so they still are
      // (no stat of the 2,000 folders of a large repository, no lookup of their paths).
      if (cache->watch_ && cache->watch_->quiet()) {
        cache->listed_ = 0;
        ++cache->vouched_;
        TRY(ended(ctx));
        return GitMetadata{metadataHash(std::move(head)), cache->digest_, metadataHash(std::move(marker))};
      }
      // Watched before the stamps are checked: a change after the check is then reported, one
      // before it is seen by the check.
      cache->armWatch(refsDir);
      std::vector<std::string> none;
      RefsWalk w{ctx, cache, none};
      if (w.unchanged(refsDir, *lst)) {
        cache->listed_ = 0;
        TRY(ended(ctx));
        return GitMetadata{metadataHash(std::move(head)), cache->digest_, metadataHash(std::move(marker))};
      }
    }
    // A full reading: the kept digest no longer answers until this one is complete (a reading
    // that fails part-way may have listed folders again), and the watch no longer vouches, as it
    // watches the folders of the old listings (the next reading that finds every folder as this
    // one listed it watches them again).
    if (cache != nullptr) {
      cache->digest_.clear();
      if (cache->watch_) cache->watch_->suspend();
    }
    if (lst->IsDir()) {
      RefsWalk w{ctx, cache, refs};
      w.begin();
      TRY(w.walk(refsDir, statStamp(refsDir, &*lst), *lst));
      w.end();
    }
  } else if (!base::Is(lst.error(), base::kNotExist)) {
    return base::Fail(lst.error());
  }
  TRY(ended(ctx));
  GitMetadata out{metadataHash(std::move(head)), metadataHash(std::move(refs)),
                  metadataHash(std::move(marker))};
  if (cache != nullptr) {
    const bool walked = lst && lst->IsDir();
    cache->digest_ = walked ? out.refs : std::string();
    cache->packed_ = packed;
    cache->top_ = walked ? top : std::string();
  }
  return out;
}

TimedContext::TimedContext(std::stop_token parent, base::Clock& clock, base::Clock::Duration limit) {
  if (parent.stop_possible()) {
    link_.emplace(std::move(parent), std::function<void()>([this] { src_.request_stop(); }));
  }
  timer_ = std::jthread([this, &clock, limit](std::stop_token own) {
    // Wakes at the limit, or early when the object goes.
    if (clock.SleepFor(limit, own) && !src_.stop_requested()) {
      timedOut_ = true;
      src_.request_stop();
    }
  });
}

TimedContext::~TimedContext() {
  timer_.request_stop();
  if (timer_.joinable()) timer_.join();
  link_.reset();
}

}  // namespace pelko
