#include "workspace/store.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "physicalpath/physicalpath.h"
#include "workspace/capture_cache.h"
#include "workspace/git_index.h"
#include "workspace/git_runner.h"
#include "workspace/read_local.h"

namespace workspace {
namespace {

constexpr const char* kSessionsFile = "sessions.json";

bool badID(std::string_view id) { return id.find_first_of("/\\.") != std::string_view::npos; }

}  // namespace

std::string ID() { return base::ID(); }

Store::Store(std::string root, base::Clock& clock) : root_(std::move(root)), clock_(clock) {}

Store::~Store() = default;

CaptureCache* Store::captureCache(const Session& s) {
  if (oskel::remote::Is(s.Dir)) return nullptr;
  if (cache_ == nullptr || cache_->Folder() != s.Dir) cache_ = std::make_unique<CaptureCache>(s.Dir);
  return cache_.get();
}

base::Result<std::unique_ptr<Store>> Store::New(const std::string& root_in, base::Clock& clock) {
  boundAllocatorArenas();
  std::string root = TRY(base::filepath::Abs(root_in));
  TRY(base::MakeDirAll(root, 0700));
  std::unique_ptr<Store> st(new Store(root, clock));
  auto text = readWholeFile(base::filepath::Join(root, kSessionsFile));
  if (!text) {
    if (base::Is(text.error(), base::kNotExist)) return st;
    return base::Fail(text.error());
  }
  // File contents stay in the file's text, checked, until they are first used.
  auto held = std::make_shared<const WholeFile>(std::move(*text));
  // Its pages go once walked and each file's text once checked; a file's bytes, first asked for,
  // are read from the file again.
  auto list = decodeSessions(held->Text(), held, [&held](std::string_view part) { held->Release(part); });
  if (!list) {
    return base::Failw(list.error(), "cannot load {}: {}", base::filepath::Join(root, kSessionsFile),
                       list.error().Message());
  }
  st->sessions_ = std::move(*list);
  st->readLatestPointers();
  removeWriteDebris(base::filepath::Join(root, "checkpoints"), st->sessions_);
  return st;
}

std::vector<std::shared_ptr<Session>> Store::Sessions() const {
  std::shared_lock lock(mu_);
  return sessions_;
}

std::shared_ptr<Session> Store::SessionFor(const std::string& folder) const {
  std::shared_lock lock(mu_);
  bool remote = oskel::remote::Is(folder);
  for (const auto& s : sessions_) {
    if (remote != oskel::remote::Is(s->Dir)) continue;
    bool inside = remote ? oskel::remote::Within(s->Dir, folder) : base::filepath::Within(s->Dir, folder);
    if (inside) return s;
  }
  return nullptr;
}

base::Status Store::save(const Session* fresh, const FilesText* freshFiles, TextSpans* spans,
                         size_t* written) const {
  // A crash or power loss must leave the old or the new list, never a short file: start-up
  // stops on an unreadable sessions.json. The data is flushed before the rename.
  base::AtomicWriteOptions opt;
  opt.mode = 0600;
  opt.force_mode = true;
  opt.sync = true;
  return base::WriteFileAtomicWith(
      base::filepath::Join(root_, kSessionsFile),
      [&](const base::ChunkWriter& write) {
        TextSink sink(write);
        writeSessions(sink, sessions_, fresh, freshFiles, spans);
        base::Status st = sink.Finish();
        if (written != nullptr) *written = sink.Position();
        return st;
      },
      opt);
}

const SnapshotSums& Store::baseSums(const Session& s) {
  auto known = baseSums_.find(s.ID);
  if (known == baseSums_.end()) known = baseSums_.emplace(s.ID, sumsOf(s.Base)).first;
  return known->second;
}

void Store::holdBaseAsSaved(Session& s, const TextSpans& spans, size_t written) const {
  // A small base is not worth a mapping of its own (nor is its text mapped).
  constexpr int64_t kWorthHolding = 3 << 20;
  int64_t total = 0;
  for (const auto& [name, f] : s.Base.Files) {
    if (f.Data.Base64()) return;  // held as text already
    total += static_cast<int64_t>(f.Data.size());
  }
  if (spans.size() != s.Base.Files.size() || total < kWorthHolding) return;
  auto text = readWholeFile(base::filepath::Join(root_, kSessionsFile), false);
  // Only mapped pages go when let go; the text read into memory would hold more than the bytes.
  if (!text || !text->Mapped() || text->Text().size() != written) return;
  auto held = std::make_shared<const WholeFile>(std::move(*text));
  const WholeFile* file = held.get();  // lives as long as any file's `keep`
  const TextRelease release = [file](std::string_view part) { file->ReleaseRead(part); };
  const std::string_view all = held->Text();
  // Each span is the text of its file's bytes: its length is theirs encoded, and for the first and
  // last file and every 64th between (a few pages touched, not the whole text) the first and last
  // groups of four characters decode to the first and last bytes, which a span off by any offset
  // or length would fail. The text was written from these very bytes just now.
  constexpr size_t kLookEvery = 64;
  std::vector<std::string_view> texts;
  texts.reserve(spans.size());
  auto i = spans.begin();
  bool fits = true;
  for (const auto& [name, f] : s.Base.Files) {
    const size_t k = texts.size();
    const auto [at, size] = *i++;
    const size_t n = f.Data.size();
    if (at > all.size() || size > all.size() - at || size != (n + 2) / 3 * 4) {
      fits = false;
      break;
    }
    std::string_view t = all.substr(at, size);
    if (n > 0 && (k % kLookEvery == 0 || k + 1 == spans.size())) {
      char got[3];
      const std::string_view bytes = f.Data.view();
      const size_t head = std::min<size_t>(3, n), tail = n - (size / 4 - 1) * 3;
      if (!base::Base64DecodeInto(t.substr(0, 4), got) ||
          bytes.substr(0, head) != std::string_view(got, head) ||
          !base::Base64DecodeInto(t.substr(size - 4), got) ||
          bytes.substr(n - tail) != std::string_view(got, tail)) {
        fits = false;
        break;
      }
    }
    texts.push_back(t);
  }
  // What the checks touched goes again.
  held->Release(all);
  if (!fits) return;
  size_t k = 0;
  for (auto& [name, f] : s.Base.Files) {
    f.Data = FileBytes::Encoded(texts[k++], f.Data.size(), held, release);
  }
}

std::unique_ptr<FreshSave> Store::beginFreshSave(Session fresh) const {
  return std::make_unique<FreshSave>(base::filepath::Join(root_, kSessionsFile), sessions_, std::move(fresh));
}

FreshSave::FreshSave(std::string path, std::vector<std::shared_ptr<Session>> before, Session fresh)
    : path_(std::move(path)), before_(std::move(before)), fresh_(std::move(fresh)) {
  sink_ = std::make_unique<TextSink>([this](std::string_view piece) {
    {
      std::lock_guard lock(mu_);
      if (!stopped_) handed_.append(piece);
    }
    cv_.notify_one();
    return base::Ok();
  });
  files_.StreamTo(sink_.get());
  writer_ = std::jthread([this] {
    // As save writes it: the same file, mode and flushes.
    base::AtomicWriteOptions opt;
    opt.mode = 0600;
    opt.force_mode = true;
    opt.sync = true;
    opt.write_early = true;
    base::Status st = base::WriteFileAtomicWith(
        path_, [this](const base::ChunkWriter& out) { return write(out); }, opt);
    std::lock_guard lock(mu_);
    stopped_ = true;
    handed_.clear();
    result_ = std::move(st);
  });
}

FreshSave::~FreshSave() {
  if (writer_.joinable()) close(false);
}

base::Status FreshSave::write(const base::ChunkWriter& out) {
  {
    TextSink head(out);
    writeSessionsUpToFiles(head, before_, fresh_);
    TRY(head.Finish());
    head_ = head.Position();  // read once the writer has ended
  }
  std::string piece;
  for (;;) {
    bool last = false, complete = false;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !handed_.empty() || closed_; });
      piece.swap(handed_);
      last = closed_;
      complete = complete_;
    }
    if (!piece.empty()) TRY(out(piece));
    piece.clear();
    // Everything handed over before the close was taken with it.
    if (last) return complete ? base::Ok() : base::Fail("save of the new session dropped");
  }
}

void FreshSave::close(bool complete) {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    complete_ = complete;
  }
  cv_.notify_one();
  writer_.join();
}

bool FreshSave::Finish(const Session& fresh) {
  const Session& f = fresh_;
  bool stands = files_.Stands(fresh.Base.Files) && fresh.ID == f.ID && fresh.Name == f.Name &&
                fresh.Project == f.Project && fresh.Dir == f.Dir && fresh.Base.Head == f.Base.Head &&
                fresh.Base.Index == f.Base.Index && fresh.Backup == f.Backup &&
                fresh.Attention == f.Attention && fresh.Message == f.Message;
  if (stands) {
    writeSessionsAfterFiles(*sink_, fresh, !fresh.Base.Files.empty());
    stands = bool(sink_->Finish());
  }
  close(stands);
  std::lock_guard lock(mu_);
  if (stands && result_) written_ = head_ + sink_->Position();
  return stands && result_;
}

TextSpans FreshSave::Spans() const {
  TextSpans out;
  out.reserve(files_.Spans().size());
  for (const auto& [at, size] : files_.Spans()) out.emplace_back(head_ + at, size);
  return out;
}

base::Result<std::string> Store::sessionDir(const std::string& project, const std::string& id) const {
  oskel::remote::SplitLocation loc = oskel::remote::Split(project);
  if (!loc.remote) return base::filepath::Join({root_, "worktrees", id});
  oskel::remote::Info info = oskel::remote::For(loc.host).Info();
  // Two stores with different roots on one machine never share remote worktree folders.
  std::string tag = base::Sha256Hex(root_).substr(0, 16);
  std::string path = base::posixpath::Join({info.home, ".cache/pelko-code", tag, "worktrees", id});
  return oskel::remote::Path(loc.host, path);
}

base::Status Store::owned(const Session& s) const {
  if (oskel::remote::Is(s.Dir)) return ownedSSH(s);
  std::string want = base::filepath::Join({root_, "worktrees", s.ID});
  if (s.ID.empty() || badID(s.ID) || base::filepath::Clean(s.Dir) != want) {
    return base::Fail("session directory is not managed by pelko");
  }
  // A linked worktree's own ".git" file in the folder makes the folder its top; with a detached
  // HEAD read in the worktree's git folder, git need not be asked either question.
  std::optional<std::string> gitDir = localSessionGitDir(s.Dir);
  const bool known = gitDir && detachedHead(*gitDir);
  std::string physDir = TRY(physicalpath::Resolve(s.Dir));
  if (!known) {
    std::string top = TRY(workspace::Root(s.Dir));
    std::string physTop = TRY(physicalpath::Resolve(top));
    if (!base::filepath::Equal(physTop, physDir)) return base::Fail("worktree root changed");
  }
  std::string physRoot = TRY(physicalpath::Resolve(root_));
  if (!base::filepath::Equal(physDir, base::filepath::Join({physRoot, "worktrees", s.ID}))) {
    return base::Fail("managed worktree was redirected");
  }
  if (!known && Git(s.Dir, "symbolic-ref", "-q", "HEAD")) {
    return base::Fail("session switched to a named branch; rollback refused");
  }
  return base::Ok();
}

base::Status Store::ownedSSH(const Session& s) const {
  oskel::remote::SplitLocation dir = oskel::remote::Split(s.Dir);
  oskel::remote::SplitLocation project = oskel::remote::Split(s.Project);
  if (s.ID.empty() || badID(s.ID) || !project.remote || dir.host != project.host) {
    return base::Fail("remote session is not managed by this store");
  }
  auto want = sessionDir(s.Project, s.ID);
  if (!want || *want != s.Dir) return base::Fail("remote session is not managed by this store");
  std::string top = TRY(workspace::Root(s.Dir));
  if (top != s.Dir) return base::Fail("remote worktree root changed");
  TRY(oskel::remote::For(dir.host).Run(std::nullopt, "test \"$(cd -- \"$1\" && pwd -P)\" = \"$1\"",
                                       {dir.path}));
  if (Git(s.Dir, "symbolic-ref", "-q", "HEAD")) {
    return base::Fail("remote session switched to a named branch");
  }
  return base::Ok();
}

base::Status Store::sessionOperationIdle(const Session& s) const {
  if (auto gitDir = localSessionGitDir(s.Dir)) return oskel::git::EnsureIdleIn(*gitDir);
  std::stop_source background;
  oskel::git::Repo repo = TRY(oskel::git::Repo::OpenContext(background.get_token(), s.Dir));
  return repo.EnsureIdle();
}

void flushFolder(const std::string& dir) {
#ifndef _WIN32
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
#else
  (void)dir;
#endif
}

namespace {

// Replaces the pointer naming a session's latest checkpoint and makes it durable together with the
// record it names, which was renamed into the same folder just before (its data already flushed).
// On POSIX the pointer is a symbolic link whose target is the record's file name: a link's target
// is part of its entry, so one flush of the folder makes both renames and the name durable, where
// a file's bytes would need a flush of their own. Elsewhere it is a small file, written atomically
// and flushed.
base::Status writeLatestPointer(const std::string& pointer, const std::string& name) {
#ifdef _WIN32
  base::AtomicWriteOptions opt;
  opt.mode = 0600;
  opt.force_mode = true;
  return base::WriteFileAtomic(pointer, name, opt);
#else
  std::string temp = pointer + ".tmp";
  (void)::unlink(temp.c_str());  // one an interrupted write left
  TRY(base::Symlink(name, temp));
  if (auto st = base::Rename(temp, pointer); !st) {
    (void)::unlink(temp.c_str());
    return st;
  }
  flushFolder(base::filepath::Dir(pointer));
  return base::Ok();
#endif
}

}  // namespace

base::Result<std::string> Store::recordCheckpoint(Session& s, const Snapshot& before, const Snapshot& after,
                                                  const std::vector<FileHash>* givenHashes,
                                                  const SnapshotSums* givenAfterSums) {
  return record(s, before, &after, nullptr, givenHashes, givenAfterSums);
}

base::Result<std::string> Store::recordCheckpoint(Session& s, const Snapshot& before, const LateAfter& later,
                                                  const std::vector<FileHash>* givenHashes) {
  return record(s, before, nullptr, &later, givenHashes, nullptr);
}

base::Result<std::string> Store::record(Session& s, const Snapshot& before, const Snapshot* knownAfter,
                                        const LateAfter* later, const std::vector<FileHash>* givenHashes,
                                        const SnapshotSums* givenAfterSums) {
  std::string folder = base::filepath::Join(root_, "checkpoints");
  std::string path = base::filepath::Join(folder, s.ID + "-" + ID() + ".json");
  TRY(base::MakeDirAll(folder, 0700));
  if (later != nullptr && later->named) later->named(path);
  base::AtomicWriteOptions opt;
  opt.mode = 0600;
  opt.force_mode = true;
  // The record's data is flushed before its rename; the folder once both the record and the
  // pointer naming it are in place (writeLatestPointer).
  opt.sync_folder = false;
  // Written a chunk at a time: two snapshots near the limit are about 180 MB of text.
  std::string created = base::FormatRFC3339Nano(clock_.Now());
  // Before is written against the session's latest record when this store wrote it and its file
  // is still the one written: an operation following another starts from about where it ended.
  PreviousRecord previous;
  int depth = 0;
  bool against = false;
  // Taken out first: whatever happens below, only a record written whole is written against.
  std::optional<LastRecord> was = std::exchange(last_, std::nullopt);
  int64_t chainBytes = 0;
  // The hashes of Before's files (to tell them against the previous record's sums) and of After's
  // (the sums kept for the next record instead of its bytes); After's files that are Before's very
  // bytes take Before's hashes.
  CaptureCache* cache = captureCache(s);
  const std::vector<FileHash> beforeHashes =
      givenHashes != nullptr && givenHashes->size() == before.Files.size() ? *givenHashes
                                                                           : fileHashes(before.Files, cache);
  auto sumsOfAfter = [&](const Snapshot& after) {
    if (givenAfterSums != nullptr) return *givenAfterSums;
    // One walk of both maps in order: each of After's files takes the hash it shares, and only the
    // rest are hashed (at once, through the cache).
    std::vector<FileHash> hashes(after.Files.size());
    std::vector<size_t> ownAt;
    Snapshot own{after.Head, after.Index, {}};
    auto b = before.Files.begin();
    size_t i = 0, k = 0;
    for (const auto& [name, f] : after.Files) {
      while (b != before.Files.end() && b->first < name) ++b, ++i;
      if (b != before.Files.end() && b->first == name && b->second.Data.Shares(f.Data)) {
        hashes[k++] = beforeHashes[i];
        continue;
      }
      // The base's very bytes (a rollback's After): its sums, made once for the session.
      // (Bytes held as text have no address to share: data() would decode them.)
      auto base = s.Base.Files.find(name);
      if (base != s.Base.Files.end() && !base->second.Data.Base64() && base->second.Data.Shares(f.Data) &&
          !f.Data.empty()) {
        const SnapshotSums& known = baseSums(s);
        if (auto sum = known.Files.find(name); sum != known.Files.end()) {
          hashes[k++] = sum->second.Hash;
          continue;
        }
      }
      ownAt.push_back(k++);
      own.Files.emplace_hint(own.Files.end(), name, f);
    }
    if (!ownAt.empty()) {
      const std::vector<FileHash> made = fileHashes(own.Files, cache);
      for (size_t m = 0; m < ownAt.size(); ++m) hashes[ownAt[m]] = made[m];
    }
    return sumsOf(after, hashes);
  };
  // Known at once, or once the late After came.
  std::optional<SnapshotSums> afterSums;
  if (knownAfter != nullptr) afterSums = sumsOfAfter(*knownAfter);
  // Whether `rec` may be written against: its file is still the one written, and the changes of
  // the chain it would then end (from Before's changes since it, and After's since Before) stay
  // within kCheckpointChainBytes past its own chain's.
  const LastRecord* writtenAgainst = nullptr;
  auto tryAgainst = [&](const LastRecord& rec) {
    auto st = base::Stat(rec.path);
    if (!st || st->identity != rec.stat.identity || st->size != rec.stat.size ||
        st->mtime_ns != rec.stat.mtime_ns) {
      return false;
    }
    // Reading a record holds every record of its chain at once: the changes a chain carries stay
    // within kCheckpointChainBytes, past which a record is written whole again.
    auto add = [](int64_t& n) {
      return [&n](const auto& f) { n += static_cast<int64_t>(f.second.Data.size()); };
    };
    int64_t sinceLast = 0, byThis = 0;
    diffSums(rec.after.Files, before.Files, beforeHashes, add(sinceLast), [](const auto&) {});
    if (later != nullptr) {
      // After is not known yet: the caller's bound of what it changes.
      byThis = later->changedBytes;
    } else if (givenAfterSums != nullptr) {
      // After's files that Before lacks or holds otherwise, told from the sums.
      const SnapshotSums beforeSums = sumsOf(before, beforeHashes);
      for (const auto& [name, sum] : afterSums->Files) {
        auto b = beforeSums.Files.find(name);
        if (b == beforeSums.Files.end() || b->second != sum) byThis += static_cast<int64_t>(sum.Size);
      }
    } else {
      diffFiles(before.Files, knownAfter->Files, add(byThis), [](const auto&) {});
    }
    int64_t bytes = rec.chainBytes + sinceLast + byThis;
    if (bytes > kCheckpointChainBytes) return false;
    previous = PreviousRecord{base::filepath::Base(rec.path), &rec.after, &beforeHashes};
    depth = rec.depth + 1;
    chainBytes = bytes;
    against = true;
    writtenAgainst = &rec;
    return true;
  };
  // The whole record the chain of the session's latest record starts from.
  std::optional<LastRecord> start = std::exchange(chainStart_, std::nullopt);
  if (was && was->sessionID == s.ID && was->path == s.Backup) {
    if (was->depth + 1 < kCheckpointChain) tryAgainst(*was);
    // A full chain (or one whose changes grew too large) is followed by a record written against
    // its whole first record: a chain of two, read as quickly, instead of Before written whole.
    if (!against && start && start->sessionID == s.ID && start->depth == 0 && start->path != was->path) {
      tryAgainst(*start);
    }
  }
  if (!against) chainBytes = 0;
  bool dropped = false;  // the late After never came
  // A late After's sums are kept for the next record alone (the record's text holds After's
  // bytes): they are made on a thread of their own while After's part is written and flushed,
  // rather than before it.
  std::jthread summing;
  const Snapshot* lateAfter = nullptr;
  auto written = base::WriteFileAtomicWith(
      path,
      [&](const base::ChunkWriter& write) -> base::Status {
        TextSink sink(write);
        writeJournalBefore(sink, before, against ? &previous : nullptr);
        const Snapshot* after = knownAfter;
        if (later != nullptr) {
          // Before's part is on its way to the disk (in chunks, for a record written whole) while
          // the caller works After out.
          sink.Flush();
          after = later->await();
          lateAfter = after;
          if (after == nullptr) {
            dropped = true;
            return base::Fail("the action was refused before its record was complete");
          }
          if (givenAfterSums == nullptr) {
            summing = std::jthread([&, after] { afterSums = sumsOfAfter(*after); });
          } else {
            afterSums = sumsOfAfter(*after);
          }
        }
        if (givenAfterSums == nullptr) {
          writeJournalAfter(sink, before, *after, s.ID, created);
        } else {
          const SnapshotSums beforeSums = sumsOf(before, beforeHashes);
          const JournalSums sums{&beforeSums, &*afterSums};
          writeJournalAfter(sink, before, *after, s.ID, created, &sums);
        }
        return sink.Finish();
      },
      opt);
  if (summing.joinable()) summing.join();
  if (!written) {
    // Nothing was written in the folder (the temporary file is gone): the records written before
    // still stand as they were, and the next record may be written against them.
    if (dropped) {
      last_ = std::move(was);
      chainStart_ = std::move(start);
    }
    return base::Fail(written.error());
  }
  // What the caller puts beside the record is made durable by the pointer's flush of the folder.
  if (later != nullptr && later->beside && lateAfter != nullptr) later->beside(*lateAfter);
  // The session's latest checkpoint is named by a pointer of its own rather than by writing
  // sessions.json (which holds the base snapshot's files) again.
  TRY(writeLatestPointer(latestPointer(s.ID), base::filepath::Base(path)));
  std::string previousBackup = std::exchange(s.Backup, path);
  // The chains this store wrote are known without reading a record: the new record's is itself
  // and the chain of the record it was written against; the previous record's is its own when it
  // is the one this store wrote last. A chain not known (none kept) is read from the files.
  std::vector<std::string> chain{base::filepath::Base(path)};
  if (against) {
    if (writtenAgainst != nullptr && !writtenAgainst->chain.empty()) {
      chain.insert(chain.end(), writtenAgainst->chain.begin(), writtenAgainst->chain.end());
    } else {
      chain.clear();
    }
  }
  const bool previousKnown = was && was->path == previousBackup && !was->chain.empty();
  pruneCheckpoints(s.ID, path, previousBackup, chain.empty() ? nullptr : &chain,
                   previousKnown ? &was->chain : nullptr);
  if (auto st = base::Stat(path)) {
    last_ = LastRecord{path, s.ID, std::move(*afterSums), *st, depth, chainBytes, std::move(chain)};
    // A whole record starts a chain; the others keep the start of theirs.
    if (depth == 0) {
      chainStart_ = last_;
    } else {
      chainStart_ = std::move(start);
    }
  }
  return path;
}

void Store::withdrawRecord(Session& s, const std::string& path, const std::string& previous) {
  // The next record is written whole.
  last_.reset();
  chainStart_.reset();
  std::string folder = base::filepath::Join(root_, "checkpoints");
  std::string pointer = latestPointer(s.ID);
  if (!previous.empty() && base::filepath::Dir(previous) == folder) {
    if (!writeLatestPointer(pointer, base::filepath::Base(previous))) return;  // it names the record still
  } else {
    if (!base::Remove(pointer)) return;
    flushFolder(folder);
  }
  s.Backup = previous;
  (void)base::Remove(path);
}

namespace {

// The file names of the chain a record in `folder` ends: itself, then each record it is written
// against, read from the start of each file ({"Previous":"<name>", ...). A name that cannot be
// read ends the chain.
void recordChain(const std::string& folder, std::string name, std::vector<std::string>& out) {
  for (int i = 0; i <= kCheckpointChain && !name.empty(); ++i) {
    if (name.find_first_of("/\\") != std::string::npos) return;
    out.push_back(name);
    std::ifstream in(base::filepath::Join(folder, name), std::ios::binary);
    if (!in) return;
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    constexpr std::string_view kPrevious = "{\"Previous\":\"";
    if (!head.starts_with(kPrevious)) return;
    size_t end = head.find('"', kPrevious.size());
    if (end == std::string::npos) return;
    // Record names are plain ("<session>-<id>.json"): no escapes to undo.
    name = head.substr(kPrevious.size(), end - kPrevious.size());
  }
}

}  // namespace

void Store::pruneCheckpoints(const std::string& sessionID, const std::string& latest,
                             const std::string& previous, const std::vector<std::string>* latestChain,
                             const std::vector<std::string>* previousChain) const {
  std::string folder = base::filepath::Join(root_, "checkpoints");
  std::vector<std::string> keep;
  if (latestChain != nullptr) {
    keep = *latestChain;
  } else {
    recordChain(folder, base::filepath::Base(latest), keep);
  }
  if (!previous.empty() && base::filepath::Dir(previous) == folder) {
    if (previousChain != nullptr) {
      keep.insert(keep.end(), previousChain->begin(), previousChain->end());
    } else {
      recordChain(folder, base::filepath::Base(previous), keep);
    }
  }
  auto entries = base::ReadDir(folder);
  if (!entries) return;
  // Only this session's records ("<id>-<record id>.json"); its pointer and other sessions' stay.
  const std::string prefix = sessionID + "-";
  for (const auto& e : *entries) {
    if (!e.name.starts_with(prefix) || !e.name.ends_with(".json")) continue;
    if (std::find(keep.begin(), keep.end(), e.name) != keep.end()) continue;
    (void)base::Remove(base::filepath::Join(folder, e.name));
  }
}

std::string Store::latestPointer(const std::string& id) const {
  return base::filepath::Join({root_, "checkpoints", id + ".latest"});
}

void Store::readLatestPointers() {
  for (const auto& s : sessions_) {
    if (s->ID.empty() || badID(s->ID)) continue;
    // A link's target (never followed), or the text of a pointer written as a file.
    auto name = base::ReadLink(latestPointer(s->ID));
    if (!name) name = base::ReadFileLimit(latestPointer(s->ID), 4096);
    if (!name) continue;
    // Only a checkpoint of this session in the checkpoints folder; anything else is ignored, and
    // the Backup sessions.json names stands.
    const std::string prefix = s->ID + "-";
    if (!name->starts_with(prefix) || !name->ends_with(".json") ||
        name->find_first_of("/\\") != std::string::npos || name->find('\0') != std::string::npos) {
      continue;
    }
    s->Backup = base::filepath::Join({root_, "checkpoints", *name});
  }
}

}  // namespace workspace
