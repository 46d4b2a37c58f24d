// Snapshots of a worktree and creating a session from the project's HEAD.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "workspace/git_runner.h"
#include "workspace/read_local.h"
#include "workspace/session_files.h"
#include "workspace/session_paths.h"
#include "workspace/store.h"

namespace workspace {
namespace {

std::string trim(const std::string& s) { return std::string(base::TrimSpace(s)); }

base::Error retainedSessionWorktree(const std::string& folder, const base::Error& cause) {
  return base::Error(fmt::format("session was not registered; worktree retained at {} for "
                                 "recovery (no files removed): {}",
                                 folder, cause.Message()),
                     cause);
}

}  // namespace

namespace {

// One name of a capture: where it is, and what looking at it found.
struct Item {
  std::string name, path;
  bool done = false;     // looked at (and read)
  bool missing = false;  // a tracked file deleted in the worktree
  uint32_t mode = 0;
  base::Result<std::string> data = std::string();
};

}  // namespace

base::Result<Snapshot> captureExpecting(const std::string& folder, const std::string& indexFile,
                                        const std::vector<std::string>* expected, bool complete) {
  auto git = [&](std::vector<std::string> args) {
    return gitInput(folder, std::nullopt, indexFile, args);
  };
  Snapshot s;
  // The git commands read independent things; they run at once, and the first failure in this
  // order is reported. A complete list of expected names stands for both listings.
  complete = complete && expected != nullptr && !oskel::remote::Is(folder);
  std::vector<std::vector<std::string>> commands = {{"rev-parse", "HEAD"}, {"write-tree"}};
  if (!complete) {
    commands.push_back({"ls-files", "-z", "--cached", "--others", "--exclude-standard"});
    commands.push_back({"ls-files", "--stage", "-z"});
  }
  std::vector<base::Result<std::string>> outs(commands.size(), std::string());
  std::vector<std::jthread> running;
  for (size_t i = 0; i < commands.size(); ++i) {
    running.emplace_back([&, i] { outs[i] = git(commands[i]); });
  }
  bool remote = oskel::remote::Is(folder);
  PathResolver resolver(folder);
  // A local file is read only if it is still the regular file looked at: one swapped for a link
  // meanwhile would otherwise bring bytes from outside the session into the snapshot.
  auto handle = [&](Item& it) {
    it.done = true;
    if (!remote && readLocalQuick(it.path, kSnapshotFileLimit, it.mode, *it.data)) return;
    auto e = lookEntry(it.path);
    if (!e) {
      it.data = base::Fail(e.error());
    } else if (!e->exists) {
      it.missing = true;
    } else if (!e->regular) {
      it.data = base::Fail(fmt::format("checkpoint only supports regular files: {}", it.name));
    } else if (e->size > kSnapshotFileLimit) {
      it.data = base::Fail(fmt::format("checkpoint file exceeds 16 MB: {}", it.name));
    } else {
      it.mode = e->mode;
      it.data = remote ? oskel::vfs::ReadFileLimit(it.path, kSnapshotFileLimit)
                       : readLocalLimit(it.path, kSnapshotFileLimit, e->identity);
      if (!it.data && it.data.error().Message() == kFileSwapped) {
        it.data = base::Fail(fmt::format("checkpoint only supports regular files: {}", it.name));
      }
    }
  };
  // Workers stop reading once the bytes read pass the total limit, so memory stays within the
  // limit plus one file per worker; what they left is handled below in order, where the limit
  // ends the capture.
  std::atomic<int64_t> read{0};
  std::vector<std::jthread> pool;
  auto readAhead = [&](std::vector<Item>& list) {
    size_t workers = remote ? 1 : std::min<size_t>({8, std::max(2u, std::thread::hardware_concurrency()),
                                                    std::max<size_t>(1, list.size() / 256)});
    if (workers <= 1) return;
    for (size_t w = 0; w < workers; ++w) {
      pool.emplace_back([&, w, workers] {
        for (size_t i = w; i < list.size() && read.load() <= kSnapshotTotalLimit; i += workers) {
          handle(list[i]);
          if (list[i].data) read += static_cast<int64_t>(list[i].data->size());
        }
      });
    }
  };
  // The files a fresh checkout wrote are resolved and read while git lists the worktree; each is
  // taken below where the listing names it, as if it had been handled there.
  std::vector<Item> early;
  std::unordered_map<std::string_view, Item*> earlyByName;
  if (expected != nullptr && !remote) {
    early.reserve(expected->size());
    for (const std::string& name : *expected) {
      auto path = resolver.Resolve(name);
      if (!path) break;  // the listing below meets it in its place
      early.push_back(Item{name, std::move(*path)});
    }
    for (Item& it : early) earlyByName.emplace(it.name, &it);
    readAhead(early);
  }
  running.clear();  // waits for git
  for (auto& o : outs) {
    if (!o) return base::Fail(o.error());
  }
  s.Head = trim(*outs[0]);
  s.Index = trim(*outs[1]);
  std::string names;
  if (complete) {
    // The listing git would give of a fresh checkout: the tracked files in index order, which is
    // the order of the commit's tree listing.
    for (const std::string& name : *expected) {
      names += name;
      names += '\0';
    }
  } else {
    names = std::move(*outs[2]);
    for (const std::string& rec : base::Split(*outs[3], std::string_view("\0", 1))) {
      if (rec.starts_with("160000 ")) return base::Fail("prototype checkpoints do not support submodules");
    }
  }
  // Every name is resolved in git's order up to the first refusal; then the entries are looked
  // at and read by several workers at once; then, in listing order, the first failure is
  // reported and sizes are added up, as if each file had been handled in turn.
  std::vector<Item> items;
  items.reserve(static_cast<size_t>(std::count(names.begin(), names.end(), '\0')) + 1);
  std::vector<Item*> order;
  std::optional<base::Error> refusal;  // ends the listing
  for (size_t at = 0, end = 0; at < names.size(); at = end + 1) {
    end = std::min(names.find('\0', at), names.size());
    std::string_view name(names.data() + at, end - at);
    if (name.empty()) continue;
    if (auto it = earlyByName.find(name); it != earlyByName.end()) {
      order.push_back(it->second);
      earlyByName.erase(it);  // a name listed twice is looked at again
      continue;
    }
    auto path = resolver.Resolve(std::string(name));
    if (!path) {
      refusal = path.error();
      break;
    }
    items.push_back(Item{std::string(name), std::move(*path)});
    order.push_back(&items.back());
  }
  readAhead(items);
  pool.clear();  // waits for the workers
  int64_t total = 0;
  for (Item* item : order) {
    Item& it = *item;
    if (!it.done) handle(it);
    if (it.missing) continue;
    if (!it.data) return base::Fail(it.data.error());
    total += static_cast<int64_t>(it.data->size());
    if (total > kSnapshotTotalLimit) return base::Fail("prototype checkpoint exceeds 64 MB");
    s.Files.emplace(std::move(it.name), File{std::move(*it.data), it.mode});
  }
  if (refusal) return base::Fail(*refusal);
  return s;
}

base::Result<Snapshot> captureIndex(const std::string& folder, const std::string& indexFile) {
  return captureExpecting(folder, indexFile, nullptr, false);
}

base::Result<Snapshot> Capture(const std::string& folder) { return captureIndex(folder, ""); }

std::string digest(const Snapshot& s) {
  // The hash of exactly the compact text appendSnapshot writes, fed a chunk at a time: a snapshot
  // near the limit would otherwise be built as one text of about 90 MB for every digest.
  base::Sha256 h;
  TextSink sink([&](std::string_view piece) {
    h.Update(piece);
    return base::Ok();
  });
  writeSnapshot(sink, s, 0, false);
  (void)sink.Finish();
  return h.HexDigest();
}

base::Result<std::string> checkpointHead(const std::string& top, std::vector<std::string>* paths) {
  auto head = Git(top, "rev-parse", "--verify", "HEAD^{commit}");
  if (!head) {
    return base::Failw(head.error(), "isolated sessions require an initial commit: {}",
                       head.error().Message());
  }
  std::string commit = trim(*head);
  std::string tree = TRY(Git(top, "ls-tree", "-r", "-l", "-z", "--full-tree", commit));
  int64_t total = 0;
  for (const std::string& rec : base::Split(tree, std::string_view("\0", 1))) {
    if (rec.empty()) continue;
    size_t tab = rec.find('\t');
    if (tab == std::string::npos) return base::Fail("invalid committed tree metadata");
    std::vector<std::string> f = base::Fields(std::string_view(rec).substr(0, tab));
    if (f.size() != 4) return base::Fail("invalid committed tree metadata");
    std::string path = rec.substr(tab + 1);
    const std::string& mode = f[0];
    if (paths != nullptr) paths->push_back(path);
    if (mode == "120000") {
      return base::Failf("cannot create isolated session: HEAD contains a symbolic link at {}; "
                         "session checkpoints support regular files only; use repository "
                         "Files/SCM instead",
                         base::Quote(path));
    }
    if (mode == "160000") {
      return base::Failf("cannot create isolated session: HEAD contains a submodule at {}; "
                         "session checkpoints support regular files only; use repository "
                         "Files/SCM instead",
                         base::Quote(path));
    }
    if (mode == "100644" || mode == "100755") {
      int64_t size = 0;
      if (f[1] != "blob" || !base::ParseInt(f[3], size) || size < 0 || f[3][0] == '-') {
        return base::Fail("invalid committed blob metadata");
      }
      if (size > kSnapshotFileLimit) {
        return base::Failf("session checkpoint file exceeds 16 MiB at {}; use repository Files/SCM instead",
                           base::Quote(path));
      }
      total += size;
      if (total > kSnapshotTotalLimit) {
        return base::Fail("session checkpoint exceeds 64 MiB in HEAD; use repository Files/SCM instead");
      }
      continue;
    }
    return base::Failf("session checkpoint does not support file mode {} at {}", mode, base::Quote(path));
  }
  return commit;
}

base::Result<std::shared_ptr<Session>> Store::Create(const std::string& project, const std::string& name) {
  std::unique_lock lock(mu_);
  std::string top = TRY(workspace::Root(project));
  std::vector<std::string> files;  // what the checkout writes
  // The checkout's reading rule is listed while HEAD is checked; a refusal of the check comes first.
  base::Result<std::vector<std::string>> rule = std::vector<std::string>{};
  base::Result<std::string> head = std::string();
  {
    std::jthread ruleJob([&] { rule = readRule(top); });
    head = checkpointHead(top, &files);
  }
  std::string commit = TRY(std::move(head));
  std::string id = ID();
  std::string dir = TRY(sessionDir(top, id));
  oskel::remote::SplitLocation loc = oskel::remote::Split(dir);
  auto added = rule ? addSessionWorktree(top, loc.remote ? loc.path : dir, commit, *rule)
                    : base::Status(std::unexpected(rule.error()));
  if (!added) {
    return base::Failw(added.error(), "session was not registered; inspect {} for a partial checkout: {}",
                       dir, added.error().Message());
  }
  // The worktree is a fresh checkout of a HEAD that checkpointHead passed (regular files only, no
  // submodule), in a folder nobody else has used: git's listing of it is the HEAD's file list.
  auto base = captureExpecting(dir, "", &files, true);
  if (!base) return base::Fail(retainedSessionWorktree(dir, base.error()));
  auto s = std::make_shared<Session>();
  s->ID = id;
  s->Name = name;
  s->Project = top;
  s->Dir = dir;
  s->Base = std::move(*base);
  sessions_.push_back(s);
  if (auto st = save(); !st) {
    sessions_.pop_back();
    return base::Fail(retainedSessionWorktree(dir, st.error()));
  }
  return s;
}

}  // namespace workspace
