// Snapshots of a worktree and creating a session from the project's HEAD.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/git/git.h"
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

// Looks at an entry and reads it. A local file is read only if it is still the regular file looked
// at: one swapped for a link meanwhile would otherwise bring bytes from outside the session into
// the snapshot.
void lookAndRead(Item& it, bool remote) {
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
}

// Runs `job` on every index below `count` with a few workers (none for fewer than `perWorker`).
template <typename Job>
void spread(size_t count, size_t perWorker, Job job) {
  const size_t workers = std::min<size_t>({8, std::max(2u, std::thread::hardware_concurrency()),
                                           std::max<size_t>(1, count / perWorker)});
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) job(i);
    return;
  }
  std::vector<std::jthread> pool;
  for (size_t w = 0; w < workers; ++w) {
    pool.emplace_back([&, w] {
      for (size_t i = w; i < count; i += workers) job(i);
    });
  }
}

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
  auto handle = [&](Item& it) { lookAndRead(it, remote); };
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

namespace {

// A file of HEAD as its tree lists it.
struct HeadFile {
  std::string path, oid;
  int64_t size = 0;
};

base::Result<std::string> checkHead(const std::string& top, std::vector<HeadFile>* files) {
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
    if (files != nullptr) files->push_back(HeadFile{path, f[2]});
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
      if (files != nullptr) files->back().size = size;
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

// The contents of HEAD's files as git stores them, in the order of `files`: views of one text read
// with a single "cat-file --batch" (buffered: written in large pieces rather than object by
// object). None when git fails or answers other than expected.
std::optional<std::vector<FileBytes>> headBlobs(const std::string& top, const std::vector<HeadFile>& files,
                                                const std::vector<std::string>& rule) {
  GitCall call;
  call.rule = rule;
  call.input = std::string();
  for (const HeadFile& f : files) {
    *call.input += f.oid;
    *call.input += '\n';
  }
  auto out = gitCall(top, call, {"cat-file", "--batch", "--buffer"});
  if (!out) return std::nullopt;
  auto text = std::make_shared<const std::string>(std::move(*out));
  std::shared_ptr<const char> block(text, text->data());
  std::vector<FileBytes> blobs;
  blobs.reserve(files.size());
  std::string_view rest = *text;
  for (const HeadFile& f : files) {
    const std::string header = fmt::format("{} blob {}\n", f.oid, f.size);
    const auto size = static_cast<size_t>(f.size);
    if (!rest.starts_with(header) || rest.size() < header.size() + size + 1 || rest[header.size() + size] != '\n') {
      return std::nullopt;
    }
    blobs.emplace_back(rest.substr(header.size(), size), block);
    rest.remove_prefix(header.size() + size + 1);
  }
  return blobs;
}

// The files whose checkout may have written other bytes than their blob in the same number: those
// with an ident, filter or working-tree-encoding attribute. (End-of-line conversion on checkout
// only ever adds carriage returns, which the compare of sizes sees.) Asked of git in `folder`,
// with `indexFile` and "--cached" when set. None when git cannot say.
std::optional<std::unordered_set<std::string>> convertedOnCheckout(const std::string& folder,
                                                                   const std::vector<HeadFile>& files,
                                                                   const std::vector<std::string>& rule,
                                                                   const std::string& indexFile = "") {
  GitCall call;
  call.rule = rule;
  call.indexFile = indexFile;
  call.input = std::string();
  for (const HeadFile& f : files) {
    *call.input += f.path;
    *call.input += '\0';
  }
  std::vector<std::string> args = {"check-attr", "-a", "-z", "--stdin"};
  if (!indexFile.empty()) args.push_back("--cached");
  auto out = gitCall(folder, call, args);
  if (!out) return std::nullopt;
  std::unordered_set<std::string> converted;
  std::vector<std::string> rec = base::Split(*out, std::string_view("\0", 1));
  if (!rec.empty() && rec.back().empty()) rec.pop_back();
  if (rec.size() % 3 != 0) return std::nullopt;
  for (size_t i = 0; i < rec.size(); i += 3) {
    const std::string& attr = rec[i + 1];
    const std::string& value = rec[i + 2];
    if ((attr == "ident" || attr == "filter" || attr == "working-tree-encoding") && value != "unset" &&
        value != "unspecified") {
      converted.insert(rec[i]);
    }
  }
  return converted;
}

// convertedOnCheckout of a fresh checkout of HEAD, asked of the project before the checkout is
// there: with an index holding only HEAD's attribute files, git finds what it would find in the
// new worktree (the other attribute sources are the repository's, shared by its worktrees). None
// when the project's worktree may have configuration of its own, which a new one would not share.
std::optional<std::unordered_set<std::string>> convertedInHead(const std::string& top,
                                                               const std::vector<HeadFile>& files,
                                                               const std::vector<std::string>& rule) {
  GitCall call;
  call.rule = rule;
  auto own = gitCall(top, call, {"config", "--type=bool", "--get", "extensions.worktreeConfig"});
  if (own ? trim(*own) != "false" : !base::Is(own.error(), oskel::git::kExitStatus1)) return std::nullopt;
  auto tmp = base::MakeTempDir(base::TempDir(), "pelko-attributes-*");
  if (!tmp) return std::nullopt;
  const std::string index = base::filepath::Join(*tmp, "index");
  std::string entries;
  for (const HeadFile& f : files) {
    if (f.path == ".gitattributes" || f.path.ends_with("/.gitattributes")) {
      entries += fmt::format("100644 {}\t{}", f.oid, f.path);
      entries += '\0';
    }
  }
  std::optional<std::unordered_set<std::string>> converted;
  // Without attribute files the index is never written: a missing index is an empty one. Writing
  // it runs no hook of the repository.
  GitCall fill;
  fill.rule = std::vector<std::string>{};
  fill.indexFile = index;
  fill.input = entries;
  std::vector<std::string> args = oskel::git::NoHooksOptions();
  args.insert(args.end(), rule.begin(), rule.end());
  args.insert(args.end(), {"update-index", "-z", "--index-info"});
  if (entries.empty() || gitCall(top, fill, args)) {
    converted = convertedOnCheckout(top, files, rule, index);
  }
  (void)base::RemoveAll(*tmp);
  return converted;
}

// The snapshot of a fresh local checkout of HEAD (a commit that checkHead passed, in a folder no
// one else has used), as captureExpecting gives it: a file the checkout wrote as its blob (a
// regular file of the blob's size with no conversion but end-of-line ones) is taken from `blobs`
// with its permission bits looked up; every other name is looked at and read as a capture does.
// `converted` is convertedOnCheckout's answer when already known.
base::Result<Snapshot> captureCheckout(const std::string& dir, const std::vector<HeadFile>& files,
                                       std::vector<FileBytes> blobs, const std::vector<std::string>& rule,
                                       std::optional<std::unordered_set<std::string>> converted) {
  std::vector<base::Result<std::string>> outs(2, std::string());
  std::vector<std::jthread> running;
  running.emplace_back([&] { outs[0] = gitInput(dir, std::nullopt, "", {"rev-parse", "HEAD"}); });
  running.emplace_back([&] { outs[1] = gitInput(dir, std::nullopt, "", {"write-tree"}); });
  if (!converted) running.emplace_back([&] { converted = convertedOnCheckout(dir, files, rule); });
  // Every name is resolved and looked at, up to the first refusal in HEAD's order. Workers take
  // runs of consecutive names (mostly whole folders), each with its own resolver: a name's verdict
  // does not depend on which resolver gives it.
  std::vector<Item> items(files.size());
  std::vector<int64_t> sizes(files.size(), -1);  // -1: not the plain file the fast way needs
  const size_t workers = std::min<size_t>({8, std::max(2u, std::thread::hardware_concurrency()),
                                           std::max<size_t>(1, files.size() / 256)});
  const size_t run = (files.size() + workers - 1) / workers;
  std::vector<std::optional<base::Error>> refusals(workers);
  std::vector<size_t> ends(workers);
  {
    std::vector<std::jthread> pool;
    for (size_t w = 0; w < workers; ++w) {
      pool.emplace_back([&, w] {
        PathResolver resolver(dir);
        const size_t end = std::min(files.size(), (w + 1) * run);
        size_t i = std::min(end, w * run);
        for (; i < end; ++i) {
          auto path = resolver.Resolve(files[i].path);
          if (!path) {
            refusals[w] = path.error();
            break;
          }
          items[i] = Item{files[i].path, std::move(*path)};
          int64_t size = 0;
          if (statLocalQuick(items[i].path, kSnapshotFileLimit, items[i].mode, size)) sizes[i] = size;
        }
        ends[w] = i;
      });
    }
  }
  std::optional<base::Error> refusal;
  for (size_t w = 0; w < workers; ++w) {
    if (refusals[w]) {
      refusal = refusals[w];
      items.resize(ends[w]);
      break;
    }
  }
  running.clear();  // waits for git
  for (auto& o : outs) {
    if (!o) return base::Fail(o.error());
  }
  // What cannot be taken from its blob is read now, as a capture reads it.
  std::vector<size_t> reads;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!converted || sizes[i] != files[i].size || converted->contains(items[i].name)) reads.push_back(i);
  }
  spread(reads.size(), 64, [&](size_t k) { lookAndRead(items[reads[k]], false); });
  Snapshot s;
  s.Head = trim(*outs[0]);
  s.Index = trim(*outs[1]);
  int64_t total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    Item& it = items[i];
    File file;
    if (it.done) {
      if (it.missing) continue;
      if (!it.data) return base::Fail(it.data.error());
      file = File{std::move(*it.data), it.mode};
    } else {
      file = File{std::move(blobs[i]), it.mode};
    }
    total += static_cast<int64_t>(file.Data.size());
    if (total > kSnapshotTotalLimit) return base::Fail("prototype checkpoint exceeds 64 MB");
    // HEAD's files come in the map's order (bytewise by path): each one goes at the end.
    s.Files.emplace_hint(s.Files.end(), std::move(it.name), std::move(file));
  }
  if (refusal) return base::Fail(*refusal);
  return s;
}

}  // namespace

base::Result<std::string> checkpointHead(const std::string& top, std::vector<std::string>* paths) {
  std::vector<HeadFile> files;
  std::string commit = TRY(checkHead(top, paths != nullptr ? &files : nullptr));
  for (HeadFile& f : files) paths->push_back(std::move(f.path));
  return commit;
}

base::Result<std::shared_ptr<Session>> Store::Create(const std::string& project, const std::string& name) {
  std::unique_lock lock(mu_);
  std::string top = TRY(workspace::Root(project));
  std::vector<HeadFile> files;  // what the checkout writes
  // The checkout's reading rule is listed while HEAD is checked; a refusal of the check comes first.
  base::Result<std::vector<std::string>> rule = std::vector<std::string>{};
  base::Result<std::string> head = std::string();
  {
    std::jthread ruleJob([&] { rule = readRule(top); });
    head = checkHead(top, &files);
  }
  std::string commit = TRY(std::move(head));
  std::string id = ID();
  std::string dir = TRY(sessionDir(top, id));
  oskel::remote::SplitLocation loc = oskel::remote::Split(dir);
  base::Status added = base::Ok();
  std::optional<std::vector<FileBytes>> blobs;
  std::optional<std::unordered_set<std::string>> converted;
  {
    // A local session's files are, mostly, HEAD's blobs as they are: git reads them, and tells
    // which files its checkout converts, while it checks them out.
    std::jthread fetch, attributes;
    if (rule && !loc.remote && !oskel::remote::Is(top)) {
      fetch = std::jthread([&] { blobs = headBlobs(top, files, *rule); });
      attributes = std::jthread([&] { converted = convertedInHead(top, files, *rule); });
    }
    added = rule ? addSessionWorktree(top, loc.remote ? loc.path : dir, commit, *rule)
                 : base::Status(std::unexpected(rule.error()));
  }
  if (!added) {
    return base::Failw(added.error(), "session was not registered; inspect {} for a partial checkout: {}",
                       dir, added.error().Message());
  }
  // The worktree is a fresh checkout of a HEAD that checkHead passed (regular files only, no
  // submodule), in a folder nobody else has used: git's listing of it is the HEAD's file list.
  base::Result<Snapshot> base = Snapshot{};
  if (blobs) {
    base = captureCheckout(dir, files, std::move(*blobs), *rule, std::move(converted));
  } else {
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const HeadFile& f : files) names.push_back(f.path);
    base = captureExpecting(dir, "", &names, true);
  }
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
