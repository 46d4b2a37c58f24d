// Reading the two sides of one changed file for review, and the probe of a submodule's working
// folder. Blocking: called on background tasks only. Every refusal becomes the input's note, so
// the pane says why a file shows no text; working files are looked at without following links,
// and a path whose parent folders leave the root through a link is refused before any byte is
// read.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "physicalpath/physicalpath.h"
#include "workbench/scm/scm.h"
#include "workspace/git_objects.h"
#include "workspace/session_paths.h"

namespace pelko {

namespace git = oskel::git;
namespace vfs = oskel::vfs;

namespace {

// The text with every CR LF pair turned into LF (the line feeds stay as many). A text without a
// CR (the usual case, known from its scan) is moved as it is: no copy of a large file is made.
std::string toLF(std::string&& s, const base::TextScan& scan) {
  if (!scan.cr) return std::move(s);
  return base::ReplaceAll(s, "\r\n", "\n");
}

// One side read, or why it could not be, with the one pass over its bytes that tells a text
// from a binary file and counts its lines.
struct Side {
  std::string text;
  bool exists = false;
  std::optional<std::string> failure;
  std::optional<base::TextScan> scan;  // made as a regular file is read
};

std::string overFileLimit(int64_t limit) {
  return fmt::format("File exceeds {} MiB text preview limit", limit / (1024 * 1024));
}

// Working files read ahead of their own read (readSCMAhead), by path: each text with a look at
// its file taken before the read, which a look after the read vouched for. The file's own read
// (readWorkingFile) takes the text, once, when a look then still vouches for it too (the file is
// unchanged since: base::FileLook's rule, which a file changed within 2 s of the first look
// never passes), waiting for it while it is being read; otherwise it reads the file itself. A
// text no read took is freed as its read ahead's hold goes.
class WorkingAhead {
 public:
  struct Entry {
    std::string path;
    bool reading = true;  // under the lock, as the rest
    std::optional<base::FileLook> look;
    std::optional<Side> side;
  };

  // The claim of a read ahead of path; null while another one holds it.
  std::shared_ptr<Entry> claim(const std::string& path) {
    std::lock_guard lock(mu_);
    for (const auto& e : entries_) {
      if (e->path == path) return nullptr;
    }
    auto e = std::make_shared<Entry>();
    e->path = path;
    entries_.push_back(e);
    return e;
  }

  // The read ahead done: its text and the look before it, or nothing (no use to a later read).
  void finish(const std::shared_ptr<Entry>& e, const base::FileLook& look, std::optional<Side> side) {
    {
      std::lock_guard lock(mu_);
      e->reading = false;
      e->look = look;
      e->side = std::move(side);
      if (!e->side) std::erase(entries_, e);
    }
    cv_.notify_all();
  }

  // The claim ended by its hold: the text no read took, freed by the caller.
  std::optional<Side> release(const std::shared_ptr<Entry>& e) {
    std::lock_guard lock(mu_);
    std::erase(entries_, e);
    return std::exchange(e->side, std::nullopt);
  }

  // The text read ahead for path while a look now still vouches for it.
  std::optional<Side> take(const std::string& path) {
    std::unique_lock lock(mu_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->path == path; });
    if (it == entries_.end()) return std::nullopt;
    std::shared_ptr<Entry> e = *it;
    cv_.wait(lock, [&] { return !e->reading; });
    if (!e->side) return std::nullopt;
    std::optional<Side> side = std::exchange(e->side, std::nullopt);
    std::erase(entries_, e);
    lock.unlock();
    auto now = base::LookAt(path, /*follow=*/false);
    if (!now || !e->look || !e->look->Vouches(*now)) return std::nullopt;
    return side;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;  // a read ahead done
  std::vector<std::shared_ptr<Entry>> entries_;
};

// Never destroyed: a loader's task may end at exit.
WorkingAhead& workingAhead() {
  static WorkingAhead& ahead = *new WorkingAhead;
  return ahead;
}

// The working file at path, looked at (info) without following links. A regular file's text is
// scanned as it is read (vfs::ReadFileLimit's scan), each piece while it is in cache; with
// `ahead`, the text read ahead of this read is taken where there is one (WorkingAhead).
Side readWorkingFile(const std::string& path, const base::Result<vfs::FileInfo>& info, int64_t limit,
                     bool ahead = true) {
  Side side;
  if (!info) {
    if (!base::Is(info.error(), base::kNotExist)) side.failure = info.error().Message();
  } else if (info->kind == vfs::FileKind::kSymlink) {
    auto target = vfs::Readlink(path);
    if (!target) {
      side.failure = target.error().Message();
    } else if (static_cast<int64_t>(target->size()) > limit) {
      side.failure = fmt::format("Symlink exceeds {}-byte preview limit", limit);
    } else {
      side.text = std::move(*target);
      side.exists = true;
    }
  } else if (info->kind != vfs::FileKind::kRegular) {
    side.failure = "Non-regular file; text preview omitted";
  } else if (info->size > limit) {
    side.failure = overFileLimit(limit);
  } else if (auto early = ahead ? workingAhead().take(path) : std::nullopt) {
    side = std::move(*early);
  } else {
    base::TextScan scan;
    auto data = vfs::ReadFileLimit(path, limit, &scan);
    if (!data) {
      side.failure = base::Is(data.error(), base::kTooLarge) ? overFileLimit(limit) : data.error().Message();
    } else {
      side.text = std::move(*data);
      side.exists = true;
      side.scan = scan;
    }
  }
  return side;
}

// Working files from this size on are read on a thread of their own while git writes the old
// side, so the two reads overlap instead of adding up; below it a thread costs more than it saves.
constexpr int64_t kOverlapBytes = 1 << 20;

// The object folder git children of a local repository read, where this process may read the
// same objects itself; none where git must answer (a remote repository, a stopped read, an object
// folder named by the program's environment, which git children inherit).
std::optional<std::string> localObjects(const git::Repo& repo, const std::string& path) {
  if (repo.Context().stop_requested() || oskel::remote::Is(repo.Root) || repo.Dir.empty() ||
      repo.Common.empty() || !repo.Contains(path) || base::GetEnv("GIT_OBJECT_DIRECTORY"))
    return std::nullopt;
  return base::filepath::Join(repo.Common, "objects");
}

// The index's blob of path read in process (workspace::readIndexBlobShared), scanned as it is
// inflated, for a local repository whose git children would read that same index and object
// folder: three git children fewer (rev-parse, the size, the blob), and a large blob's bytes
// neither piped nor scanned again. None where git must answer.
std::shared_ptr<const std::string> indexBlobInProcess(const git::Repo& repo, const std::string& path,
                                                      int64_t limit, base::TextScan& scan) {
  auto objects = localObjects(repo, path);
  if (!objects) return nullptr;
  // A handle bound to a temporary index names its own.
  std::string index = repo.IndexFile();
  if (index.empty()) {
    if (base::GetEnv("GIT_INDEX_FILE")) return nullptr;
    index = base::filepath::Join(repo.Dir, "index");
  }
  if (oskel::remote::Is(index)) return nullptr;
  return workspace::readIndexBlobShared(index, *objects, repo.Rel(path), limit, &scan);
}

// The blob of path at a revision ("@index": the index) within the limit, with its existence; with
// its scan when it was read in process, and then its text in `shared` (a large blob's text is
// shared with its other readers, workspace::readLooseBlobShared) instead of in the result. The
// index's blob is found in process; a revision's is named by git (its rev-parse) and then read
// in process the same way when it is a loose object, so that both sides of one blob (the HEAD
// side of a staged file, the index side of a changed one, the same blob) share one text.
base::Result<std::pair<std::string, bool>> readSide(const git::Repo& repo, const std::string& revision,
                                                    const std::string& path, int64_t limit,
                                                    std::optional<base::TextScan>& scan,
                                                    std::shared_ptr<const std::string>& shared) {
  base::TextScan scanned;
  if (revision == "@index") {
    if (auto text = indexBlobInProcess(repo, path, limit, scanned)) {
      scan = scanned;
      shared = std::move(text);
      return std::pair{std::string(), true};
    }
  }
  git::ObjectReader inProcess;
  std::optional<std::string> objects;
  if (revision != "@index") objects = localObjects(repo, path);
  if (objects) {
    inProcess = [&](const std::string& id) {
      shared = workspace::readLooseBlobShared(*objects, id, limit, &scanned);
      return shared != nullptr;
    };
  }
  git::ObjectResult r =
      repo.ReadBlob(revision == "@index" ? std::string() : revision, path, limit, inProcess);
  if (r.Err) return std::unexpected(*r.Err);
  if (shared) scan = scanned;
  return std::pair{std::move(r.Value.content), r.Value.exists};
}

// A working file from this size on is read ahead with its index side (readSCMAhead): the size
// from which a blob's text is shared, so that the file's own read takes the same text.
constexpr int64_t kAheadBytes = 8 << 20;

}  // namespace

std::shared_ptr<const void> readSCMAhead(const std::string& root, const git::Repo& repo,
                                         const git::Entry& entry, int64_t limit) {
  if (entry.Submodule() || entry.Y == '.' || oskel::remote::Is(entry.Path) ||
      !sourcecontrol::WithinScope(root, entry.Path))
    return nullptr;
  // The checks of the file's own read (readSCMEntry) before any byte of it is read.
  if (!workspace::ResolveEntryPath(root, scmRelative(root, entry.Path))) return nullptr;
  // The working file's size stands for the blob's too, which only its inflation would tell.
  auto info = vfs::Lstat(entry.Path);
  if (!info || info->kind != vfs::FileKind::kRegular || info->size < kAheadBytes || info->size > limit)
    return nullptr;
  // What the read ahead holds until its hold goes: the blob's shared text, and the working
  // file's text until a read takes it.
  struct Hold {
    std::shared_ptr<const std::string> blob;
    std::shared_ptr<WorkingAhead::Entry> working;
    ~Hold() {
      if (working) (void)workingAhead().release(working);
    }
  };
  auto hold = std::make_shared<Hold>();
  hold->working = workingAhead().claim(entry.Path);
  {
    // The working file read beside the blob's inflation, as the file's own read does.
    std::jthread work;
    if (hold->working) {
      work = std::jthread([&] {
        auto before = base::LookAt(entry.Path, /*follow=*/false);
        std::optional<Side> side;
        if (before && before->Exists && before->Settled()) {
          Side read = readWorkingFile(entry.Path, vfs::Lstat(entry.Path), limit, /*ahead=*/false);
          auto after = base::LookAt(entry.Path, /*follow=*/false);
          if (!read.failure && read.scan && after && before->Vouches(*after)) side = std::move(read);
        }
        workingAhead().finish(hold->working, before ? *before : base::FileLook{}, std::move(side));
      });
    }
    if (!entry.Untracked()) {
      base::TextScan scan;
      hold->blob = indexBlobInProcess(repo, entry.Path, limit, scan);
    }
  }
  if (!hold->blob && !hold->working) return nullptr;
  return hold;
}

base::Result<std::pair<std::string, bool>> readSCMWorkSubproject(const std::string& root,
                                                                 const git::Repo& repo,
                                                                 const std::string& path, bool dirty) {
  auto info = vfs::Lstat(path);
  if (!info) {
    if (base::Is(info.error(), base::kNotExist)) return std::pair{std::string(), false};
    return std::unexpected(info.error());
  }
  if (info->kind != vfs::FileKind::kDir)
    return base::Fail("submodule worktree is not an unredirected directory");
  auto work = [&]() -> base::Result<std::pair<std::string, bool>> {
    git::ObjectResult r = repo.WorkSubproject(path, dirty);
    if (r.Err) return std::unexpected(*r.Err);
    return std::pair{std::move(r.Value.content), r.Value.exists};
  };
  if (oskel::remote::Is(root)) return work();
  auto rel = base::filepath::Rel(root, path);
  if (!rel || *rel == ".." || rel->starts_with("../") || base::filepath::IsAbs(*rel)) {
    return base::Fail("submodule leaves selected folder");
  }
  auto physRoot = physicalpath::Resolve(root);
  if (!physRoot) return std::unexpected(physRoot.error());
  auto physPath = physicalpath::Resolve(path);
  if (!physPath) return std::unexpected(physPath.error());
  auto physRel = base::filepath::Rel(*physRoot, *physPath);
  // POSIX compares exactly; only the Windows build would agree ignoring case.
  if (!physRel || *physRel != *rel) return base::Fail("submodule worktree was redirected");
  return work();
}

oskel::review::Input readSCMEntry(const std::string& root, const git::Repo& repo, const std::string& oldPath,
                                  const std::string& newPath, const std::string& oldRevision,
                                  const std::string& newRevision, bool working,
                                  const std::optional<std::string>& buffer, int64_t limit,
                                  const git::Entry& entry, int64_t* lineFeeds) {
  if (lineFeeds != nullptr) *lineFeeds = 0;
  oskel::review::Input in;
  if (!sourcecontrol::WithinScope(root, newPath)) {
    in.Path = base::ReplaceAll(newPath, "\\", "/");
    in.Note = "File is outside the selected folder";
    return in;
  }
  in.Path = scmRelative(root, newPath);
  auto resolved = workspace::ResolveEntryPath(root, in.Path);
  if (!resolved) {
    in.Note = resolved.error().Message();
    return in;
  }
  std::string oldText, newText;
  // A large regular working file is read beside the old side (kOverlapBytes).
  std::optional<Side> work;
  std::jthread workReader;
  const bool plainWorking = working && !buffer && !entry.Submodule();
  std::optional<base::Result<vfs::FileInfo>> workInfo;
  if (plainWorking) {
    workInfo = vfs::Lstat(newPath);
    if (!oldRevision.empty() && *workInfo && (*workInfo)->kind == vfs::FileKind::kRegular &&
        (*workInfo)->size >= kOverlapBytes && (*workInfo)->size <= limit) {
      workReader = std::jthread([&] { work = readWorkingFile(newPath, *workInfo, limit); });
    }
  }
  std::optional<base::TextScan> oldScan;
  std::shared_ptr<const std::string> oldShared, newShared;
  if (!oldRevision.empty()) {
    auto side = readSide(repo, oldRevision, oldPath, limit, oldScan, oldShared);
    if (!side) {
      in.Note = side.error().Message();
      return in;
    }
    oldText = std::move(side->first);
    in.OldExists = side->second;
  }
  bool fromBuffer = false;
  std::optional<std::string> failure;
  std::optional<base::TextScan> newScan;
  if (working) {
    if (buffer) {
      if (static_cast<int64_t>(buffer->size()) > limit) {
        failure = fmt::format("Buffer exceeds {} MiB text preview limit", limit / (1024 * 1024));
      } else {
        newText = *buffer;
        in.NewExists = true;
        fromBuffer = true;
      }
    } else if (entry.Submodule()) {
      bool dirty =
          (entry.Sub.size() > 2 && entry.Sub[2] == 'M') || (entry.Sub.size() > 3 && entry.Sub[3] == 'U');
      auto sub = readSCMWorkSubproject(root, repo, newPath, dirty);
      if (!sub) {
        failure = sub.error().Message();
      } else if (static_cast<int64_t>(sub->first.size()) > limit) {
        failure = fmt::format("Submodule exceeds {}-byte preview limit", limit);
      } else {
        newText = std::move(sub->first);
        in.NewExists = sub->second;
      }
    } else {
      if (workReader.joinable()) {
        workReader.join();
      } else {
        work = readWorkingFile(newPath, *workInfo, limit);
      }
      if (work->failure) {
        failure = std::move(work->failure);
      } else {
        newText = std::move(work->text);
        in.NewExists = work->exists;
        newScan = work->scan;
      }
    }
  } else if (!newRevision.empty()) {
    auto side = readSide(repo, newRevision, newPath, limit, newScan, newShared);
    if (!side) {
      failure = side.error().Message();
    } else {
      newText = std::move(side->first);
      in.NewExists = side->second;
    }
  }
  if (failure) {
    in.Note = *failure;
    return in;
  }
  if (!oldScan) oldScan = base::ScanText(oldText);
  if (!newScan) newScan = base::ScanText(newText);
  // A shared text that needs no line-ending change is taken as it is; one that does is copied.
  auto side = [](std::string& text, std::shared_ptr<const std::string>& shared, const base::TextScan& scan,
                 oskel::review::Text& to) {
    if (shared && !scan.cr) {
      to = oskel::review::Text(std::move(shared));
      return;
    }
    if (shared) text = *shared;
    to = toLF(std::move(text), scan);
  };
  auto binary = [](const base::TextScan& scan) { return scan.nul || !scan.utf8; };
  if (binary(*oldScan) || binary(*newScan)) {
    in.Note = "Binary or non-UTF-8 file; text preview omitted";
    return in;
  }
  side(oldText, oldShared, *oldScan, in.Old);
  side(newText, newShared, *newScan, in.New);
  if (lineFeeds != nullptr) *lineFeeds = static_cast<int64_t>(oldScan->lineFeeds + newScan->lineFeeds);
  if (fromBuffer && in.OldExists && in.NewExists && in.Old == in.New)
    in.Note = "Open editor buffer matches the index.";
  return in;
}

}  // namespace pelko
