// Continue and abort of a merge, rebase, cherry-pick or revert that git stopped. The preview
// journals everything the git command may change (index, the operation's files in the git folder,
// the working files the status lists and those a commit named by the operation holds outside the
// index; for a command that only resets to HEAD or commits, the untracked files and those a reset
// writes) and signs it; the apply re-reads and compares, writes a draft record, runs git and writes
// a final record that says how it ended.
#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "base/base64.h"
#include "base/json.h"
#include "base/parallel.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "sourcecontrol/internal.h"
#include "sourcecontrol/records_platform.h"
#include "workspace/read_local.h"
#include "workspace/session_paths.h"

namespace sourcecontrol {
namespace remote = oskel::remote;
namespace vfs = oskel::vfs;
using oskel::git::Repo;

namespace {

constexpr size_t kMaxMetadata = 4096;
constexpr int64_t kMaxTotal = 64ll << 20;
constexpr size_t kMaxOperationPaths = 20000;
// Room left after the final record's early text for its last members, so that they join it in place.
constexpr size_t kFinalTailRoom = 1024;
// Working files are read by this many threads at most on a local repository.
constexpr size_t kReaders = 8;

constexpr std::string_view kMetadataNames[] = {
    "HEAD",         "ORIG_HEAD",       "AUTO_MERGE",       "MERGE_HEAD",  "MERGE_MSG",
    "MERGE_MODE",   "MERGE_AUTOSTASH", "CHERRY_PICK_HEAD", "REVERT_HEAD", "REBASE_HEAD",
    "rebase-merge", "rebase-apply",    "sequencer"};

std::string inFolder(const std::string& folder, std::string_view rel) {
  if (remote::Is(folder)) {
    auto s = remote::Split(folder);
    return remote::Path(s.host, base::posixpath::Join(s.path, rel));
  }
  return base::filepath::Join(folder, base::filepath::FromSlash(rel));
}

bool isHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// The parts of a journal's text that hold its images: the same for the draft and final records.
struct JournalParts {
  std::string index, metadata, files;
};

// How a journal's images are written: their bytes (the record), their digests (the signature), or
// their digests from images that already hold them in place of their bytes (a re-check's plan).
enum class Form { kBytes, kDigest, kSummed };

std::string formImageText(const Image& image, Form form) {
  return form == Form::kSummed ? summedImageText(image) : imageText(image, form == Form::kDigest);
}

// An image with its bytes replaced by their digest.
void sumImage(Image& image) {
  if (image.Exists) image.Data = sum(image.Data);
}

// Appends a map key's JSON text: the key as it is between quotes when it holds only characters
// the JSON writer leaves as they are (printable ASCII but the quote, the backslash and the three
// it escapes for HTML), else the writer's own text. Paths are nearly always the first kind, and
// copying them skips a JSON value and a string made for each of 20,000 names.
void appendKey(std::string& out, const std::string& key) {
  const bool plain = std::all_of(key.begin(), key.end(), [](char c) {
    return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  });
  if (!plain) {
    out += base::DumpJsonCompact(base::Json(key));
    return;
  }
  out += '"';
  out += key;
  out += '"';
}

// Appends an image's text in `form`; the bytes' text (imageText's) is written in place.
void appendImage(std::string& out, const Image& image, Form form) {
  if (form != Form::kBytes) {
    out += formImageText(image, form);
    return;
  }
  appendImageText(out, image);
}

// A map's JSON text, written entry by entry: an ordered JSON object looks keys up linearly, which
// would make 20,000 files quadratic.
std::string mapText(const std::map<std::string, Image>& m, Form form) {
  std::vector<const std::pair<const std::string, Image>*> entries;
  entries.reserve(m.size());
  for (const auto& e : m) entries.push_back(&e);
  // Images that already hold their digests need no work each: their text goes straight in.
  // Otherwise a few threads each write a run of entries into one text of their own (no string per
  // entry: small allocations from several threads at once cost more than the encoding), joined
  // in key order.
  const size_t parts = form == Form::kSummed ? 1 : base::ThreadsFor(entries.size(), 512, kReaders);
  std::vector<std::string> texts(parts);
  base::ForChunks(entries.size(), parts, [&](size_t begin, size_t end, size_t part) {
    std::string& t = texts[part];
    size_t size = 0;
    for (size_t i = begin; i < end; ++i) {
      const Image& image = entries[i]->second;
      const size_t data = form == Form::kBytes ? (image.Data.size() + 2) / 3 * 4 : 64;
      size += entries[i]->first.size() + data + 48;
    }
    t.reserve(size);
    for (size_t i = begin; i < end; ++i) {
      if (i > 0) t += ',';
      appendKey(t, entries[i]->first);
      t += ':';
      appendImage(t, entries[i]->second, form);
    }
  });
  size_t size = 2;
  for (const auto& t : texts) size += t.size();
  std::string out;
  out.reserve(size);
  out += '{';
  for (auto& t : texts) {
    out += t;
    t = {};
  }
  out += '}';
  return out;
}

JournalParts journalParts(const OperationJournal& o, Form form) {
  return JournalParts{formImageText(o.Index, form), mapText(o.Metadata, form), mapText(o.Files, form)};
}

// The journal's JSON text up to the members a command's end decides (through its images), keys in
// declaration order, with `reserve` bytes more room; with `parts` (journalParts of the same
// images), its images as they hold them.
std::string journalHead(const OperationJournal& o, Form form, const JournalParts* parts, size_t reserve = 0) {
  auto str = [](const std::string& v) { return base::DumpJsonCompact(base::Json(v)); };
  std::optional<JournalParts> own;
  if (parts == nullptr) parts = &own.emplace(journalParts(o, form));
  std::string t = "{";
  t.reserve(parts->index.size() + parts->metadata.size() + parts->files.size() + 1024 + reserve);
  t += "\"Root\":" + str(o.Root) + ",\"Dir\":" + str(o.Dir) + ",\"Head\":" + str(o.Head);
  t += ",\"Branch\":" + str(o.Branch) + ",\"Message\":" + str(o.Message);
  t += ",\"Operation\":" + str(o.Operation) + ",\"Abort\":" + (o.Abort ? "true" : "false");
  // The images' text is appended in place (each can be megabytes).
  t += ",\"Index\":";
  t += parts->index;
  t += ",\"Metadata\":";
  t += parts->metadata;
  t += ",\"Files\":";
  t += parts->files;
  return t;
}

// The rest of the journal's text after journalHead: the members a command's end decides.
std::string journalTail(const OperationJournal& o) {
  auto str = [](const std::string& v) { return base::DumpJsonCompact(base::Json(v)); };
  auto boolean = [](bool v) { return std::string(v ? "true" : "false"); };
  std::string t = ",\"Ran\":" + boolean(o.Ran) + ",\"Complete\":" + boolean(o.Complete);
  t += ",\"Stopped\":" + boolean(o.Stopped) + ",\"AfterHead\":" + str(o.AfterHead);
  t += ",\"AfterBranch\":" + str(o.AfterBranch) + ",\"Error\":" + str(o.Error) + "}";
  return t;
}

// The journal's JSON text, keys in declaration order; with `parts` (journalParts of the same
// images), its images as they hold them.
std::string journalText(const OperationJournal& o, Form form, const JournalParts* parts = nullptr) {
  std::string tail = journalTail(o);
  std::string t = journalHead(o, form, parts, tail.size());
  t += tail;
  return t;
}

// The digest of the working files' part of the signature's text (their map, images by digest).
std::string filesDigest(const OperationJournal& o, bool summed) {
  return sum(mapText(o.Files, summed ? Form::kSummed : Form::kDigest));
}

// The signature: every field, images by digest, keys in a fixed order, one newline at the end, the
// files' map standing as its digest (`files`, filesDigest of the same journal); the same whether
// the images hold their bytes or (`summed`) their digests.
std::string operationSignature(const OperationJournal& o, bool summed, const std::string& files) {
  const Form form = summed ? Form::kSummed : Form::kDigest;
  JournalParts parts{formImageText(o.Index, form), mapText(o.Metadata, form),
                     base::DumpJsonCompact(base::Json(files))};
  return sum(journalText(o, form, &parts) + "\n");
}

// Collects one metadata name (relative to the git folder, "/"-separated) and what lies below it.
base::Status collectMetadata(const std::string& gitDir, const std::string& name, OperationJournal& journal,
                             int64_t& total) {
  std::string path = inFolder(gitDir, name);
  auto info = vfs::Lstat(path);
  if (!info) {
    if (base::Is(info.error(), base::kNotExist)) return base::Ok();
    return base::Fail(info.error());
  }
  if (journal.Metadata.size() >= kMaxMetadata) {
    return base::Fail("Git operation metadata exceeds 4096 entries");
  }
  if (info->kind == vfs::FileKind::kSymlink) {
    return base::Fail("linked Git operation metadata is not supported");
  }
  if (info->kind == vfs::FileKind::kDir) {
    auto entries = TRY(vfs::ReadDir(path));
    if (entries.size() + journal.Metadata.size() > kMaxMetadata) {
      return base::Fail("Git operation metadata exceeds 4096 files");
    }
    journal.Metadata[name + "/"] = Image{"", true, info->perm & 0777};
    for (const auto& e : entries) TRY(collectMetadata(gitDir, name + "/" + e.name, journal, total));
    return base::Ok();
  }
  if (info->kind != vfs::FileKind::kRegular || info->size > kWorkingLimit) {
    return base::Fail("Git operation metadata is not a bounded regular file");
  }
  Image image;
  image.Data = TRY(vfs::ReadFileLimit(path, kWorkingLimit));
  image.Exists = true;
  image.Mode = info->perm & 0777;
  total += static_cast<int64_t>(image.Data.size());
  if (total > kMaxTotal) return base::Fail("operation recovery exceeds 64 MiB");
  journal.Metadata[name] = std::move(image);
  return base::Ok();
}

// Whether a rebase's todo list holds no command: only blank lines and "#" comments. A comment
// character set to another one makes its comments read as commands here, which only takes the
// whole listing.
bool todoIsEmpty(std::string_view todo) {
  for (const auto& line : base::Split(todo, "\n")) {
    std::string_view t = base::TrimSpace(line);
    if (!t.empty() && t[0] != '#') return false;
  }
  return true;
}

// Whether a rebase's continue only commits the index: the merge backend's folder alone
// ("rebase-apply" would apply its remaining patches), no autostash to apply at its end (it writes
// the files it holds), and a todo list with no command left (a pick, an exec, a reset, anything,
// would write files). `present` answers whether a name relative to the git folder exists (none
// when that cannot be told) and `todo` gives the todo list's bytes.
template <typename Present, typename Todo>
bool rebaseOnlyCommits(Present present, Todo todo) {
  if (present("rebase-merge") != true) return false;
  for (std::string_view name : {"rebase-apply", "rebase-merge/autostash", "sequencer", "MERGE_AUTOSTASH"}) {
    if (present(name) != false) return false;
  }
  std::optional<std::string> text = todo();
  return text && todoIsEmpty(*text);
}

// Whether the command resets to HEAD or commits the index, and so writes no working file other
// than those whose index entry differs from HEAD's (an abort) or none at all (a continue, a
// commit): a merge's abort or continue, a single cherry-pick's or revert's (no sequencer folder,
// whose picks would write the files of the commits they name, and whose abort returns to the
// commit it started on), and a rebase's continue on its last pick (rebaseOnlyCommits). An
// autostash of a merge is applied after either, writing the files it holds, so it takes the whole
// listing too. A rebase's abort resets every tracked file to the commit it started on.
bool resetsOrCommits(const Repo& repo, const oskel::git::Op& op, bool abort) {
  auto present = [&](std::string_view name) -> std::optional<bool> {
    auto info = vfs::Lstat(inFolder(repo.Dir, name));
    if (info) return true;
    if (base::Is(info.error(), base::kNotExist)) return false;
    return std::nullopt;
  };
  if (op == "rebase") {
    if (abort) return false;
    return rebaseOnlyCommits(present, [&]() -> std::optional<std::string> {
      auto text = vfs::ReadFileLimit(inFolder(repo.Dir, "rebase-merge/git-rebase-todo"), kWorkingLimit);
      if (!text) return std::nullopt;
      return std::move(*text);
    });
  }
  for (std::string_view name : {"sequencer", "MERGE_AUTOSTASH"}) {
    if (present(name) != false) return false;
  }
  return true;
}

// Whether the metadata read holds what resetsOrCommits decided on before it was read.
bool stillResetsOrCommits(const OperationJournal& j) {
  if (j.Metadata.contains("sequencer/") || j.Metadata.contains("MERGE_AUTOSTASH")) return false;
  if (j.Operation != "rebase") return true;
  return !j.Abort && rebaseOnlyCommits(
                         [&](std::string_view name) -> std::optional<bool> {
                           return j.Metadata.contains(std::string(name)) ||
                                  j.Metadata.contains(std::string(name) + "/");
                         },
                         [&]() -> std::optional<std::string> {
                           auto it = j.Metadata.find("rebase-merge/git-rebase-todo");
                           if (it == j.Metadata.end() || !it->second.Exists) return std::nullopt;
                           return it->second.Data;
                         });
}

// Replaces the git folder's MERGE_MSG, which the continue commits with, keeping its permission
// bits. Locally the file is not flushed: git reads it back at once, flushes none of its own
// files of an operation, and the draft record, flushed before this, holds the message and the
// file as they were, which is what a recovery after a crash puts back. The flush would only
// wait on the disk (most of the write's time).
base::Status writeMessage(const std::string& gitDir, const std::string& text) {
  const std::string path = inFolder(gitDir, "MERGE_MSG");
  if (remote::Is(gitDir)) {
    auto written = vfs::WriteFile(path, text, 0600);
    if (!written) return base::Fail(written.error());
    return base::Ok();
  }
  base::AtomicWriteOptions options;
  options.temp_pattern = ".MERGE_MSG.pelko-*";
  options.mode = 0600;
  if (auto st = base::Stat(path)) options.mode = st->mode & 0777;
  options.force_mode = true;
  options.sync = false;
  return base::WriteFileAtomic(path, text, options);
}

}  // namespace

// Commit names the operation's metadata mentions: the first field of the files that name
// commits, and the commit of each todo line that picks one.
std::vector<std::string> operationReferences(const std::map<std::string, Image>& metadata) {
  static const std::set<std::string, std::less<>> kHeads = {
      "ORIG_HEAD",        "orig-head",   "MERGE_HEAD",      "REBASE_HEAD", "REVERT_HEAD",
      "CHERRY_PICK_HEAD", "stopped-sha", "original-commit", "onto",        "head"};
  static const std::set<std::string, std::less<>> kTodos = {"todo", "done", "git-rebase-todo"};
  static const std::set<std::string, std::less<>> kPicks = {
      "pick", "reword", "edit", "squash", "fixup", "drop", "revert", "p", "r", "e", "s", "f", "d"};
  std::set<std::string> found;
  auto candidate = [&](std::string_view c) {
    if (c.size() >= 7 && c.size() <= 64 && isHex(c)) found.insert(std::string(c));
  };
  for (const auto& [name, image] : metadata) {
    if (name.ends_with("/")) continue;
    std::string last = name.substr(name.rfind('/') + 1);
    bool heads = kHeads.contains(last);
    bool todos = kTodos.contains(last);
    if (!heads && !todos) continue;
    for (const auto& line : base::Split(image.Data, "\n")) {
      auto fields = base::Fields(line);
      if (heads) {
        if (!fields.empty()) candidate(fields[0]);
        continue;
      }
      if (fields.size() < 2) continue;
      bool option = fields[1] == "-C" || fields[1] == "-c";
      if (kPicks.contains(fields[0])) {
        if (!option) {
          candidate(fields[1]);
        } else if (fields.size() > 2) {
          candidate(fields[2]);
        }
      } else if ((fields[0] == "merge" || fields[0] == "m") && option && fields.size() > 2) {
        candidate(fields[2]);
      }
    }
  }
  return {found.begin(), found.end()};
}

base::Result<OperationPlan> Manager::PreviewOperation(const Repo* repo, const oskel::git::Op& op, bool abort,
                                                      const std::string& message) const {
  return previewOperation(repo, op, abort, message, nullptr, false);
}

base::Result<OperationPlan> Manager::previewOperation(const Repo* repo, const oskel::git::Op& op, bool abort,
                                                      const std::string& message,
                                                      const OperationPlan* earlier, bool sameSet) const {
  if (repo == nullptr) return base::Fail("no Git repository");
  if (earlier == nullptr) sameSet = false;
  // The readers below allocate every file's image on threads of their own: bounded arenas let the
  // memory they free be found again by the next allocation instead of staying with its thread.
  workspace::boundAllocatorArenas();
  // A re-check keeps no second copy of the bytes: each image's bytes give way to their digest as
  // soon as they are counted against the limit.
  const bool summed = earlier != nullptr;
  // The file system's clock, read before any working file is looked at: each look below at a file
  // last changed before this reading vouches for the file on the next look, however recent the
  // change (base::FileLook). Files an operation wrote a moment ago are then taken on their looks
  // by the apply's checks instead of being read and hashed again. The reading is taken in the git
  // folder (git writes there all the time; a work tree gets no event); a file on another volume
  // keeps to the wall clock window.
  const std::optional<base::FileClock> clock = readLocalClock(repo->Dir);
  const base::FileClock* fileClock = clock ? &*clock : nullptr;
  // Every git child that does not depend on another's answer starts at once (git takes no optional
  // locks here, so they never contend): the paths a status lists, the slowest by far, run while the
  // identity and HEAD (one child), the operation, the index and its unmerged entries and the
  // metadata are looked at in turn. Their failures are still looked at in the order the steps come
  // in; a refusal waits for the children already started.
  // The files the search for changed files read, with their looks: the readers below take them
  // on a look that vouches for them. Declared before the job that fills it, so it outlives it.
  SeenFiles seenFiles;
  CleanLooks cleanFiles;  // filled by the same job, for the plan
  std::future<base::Result<std::vector<std::string>>> changedJob;
  // Decided before the metadata is read, and held against it once read.
  const bool resetOrCommit = !sameSet && resetsOrCommits(*repo, op, abort);
  if (resetOrCommit) {
    // The paths such a command may write or that stand in its way: the untracked ones and, for an
    // abort, those staged (HEAD against the index, unmerged ones included). The changes of tracked
    // files whose index entry is HEAD's are kept by a reset that keeps local changes, and a commit
    // writes no file, so the files are not compared with the index at all (the walk that costs a
    // status most of its time), nor are the trees of the commits the metadata names listed.
    changedJob = std::async(std::launch::async, [repo, abort] {
      return repo->OperationChangedPaths({}, oskel::git::ChangedLists{.staged = abort, .changed = false});
    });
  } else if (!sameSet) {
    // The changed files are found in process where that gives git's answer: right after an
    // operation wrote them, every file is racy and git would hash them all on one thread. A
    // preview keeps the looks of the files it hashed and found clean; a re-check that walks again
    // (a rebase's abort) takes a file on such a look rather than hashing it once more.
    const CleanLooks* earlierClean = earlier != nullptr ? &earlier->clean_ : nullptr;
    CleanLooks* clean = earlier == nullptr ? &cleanFiles : nullptr;
    changedJob = std::async(std::launch::async, [repo, &seenFiles, clean, earlierClean] {
      return repo->OperationChangedPaths([repo, &seenFiles, clean, earlierClean] {
        return UnstagedPaths(*repo, &seenFiles, clean, earlierClean);
      });
    });
  }
  // The index is read at once, beside the children: a continue looks for unmerged entries in the
  // bytes read (what "ls-files --unmerged" would list), and a command whose named commits' trees
  // are listed takes the index's names from them (what "ls-files --cached" would list), without a
  // child reading the same index again and listing it. git is asked only when the bytes cannot be
  // framed here (a split or sparse index, or an index that cannot be read), and its answer stands.
  const bool listsIndex = !sameSet && !resetOrCommit;
  // A re-check keeps the index's digest alone: it is worked out here too, beside the child below.
  struct IndexRead {
    base::Result<Image> image;
    int64_t size = 0;  // the bytes the image stands for
    std::optional<bool> unmerged;
    std::optional<std::vector<std::string>> names;
    std::optional<WorkingStamp> look;  // the look before the reading (local only)
    std::string digest;                // of the bytes
  };
  auto readJob = std::async(std::launch::async, [repo, abort, listsIndex, summed, earlier, fileClock] {
    const std::string path = indexPath(*repo);
    // The look comes first: a change during the read leaves it older than the file.
    std::optional<WorkingStamp> look = stampWorking(path, fileClock);
    // A re-check whose look shows the index as the earlier plan's look did takes the earlier
    // bytes on it (their digest, size and mode): the index is neither read nor hashed again, and
    // holds no unmerged entry, as the earlier plan found (it was refused otherwise). The same rule
    // as for the working files; a rewrite through index.lock is another file (identity).
    if (earlier != nullptr && !listsIndex && look && earlier->indexLook_ &&
        earlier->indexLook_->Vouches(*look)) {
      const Image& kept = earlier->before_.Index;
      IndexRead r{Image{kept.Exists ? earlier->indexDigest_ : "", kept.Exists, kept.Mode}};
      r.size = earlier->indexSize_;
      r.unmerged = false;
      r.look = std::move(look);
      r.digest = earlier->indexDigest_;
      return r;
    }
    IndexRead r{readIndex(path)};
    r.look = std::move(look);
    if (!r.image) return r;
    r.size = static_cast<int64_t>(r.image->Data.size());
    r.digest = sum(r.image->Data);
    auto entries = !abort || listsIndex ? ReadIndexEntries(*r.image) : std::nullopt;
    if (entries) {
      r.unmerged = HasUnmergedEntries(*entries);
      if (listsIndex) {
        // Each entry's name, a conflict's once per stage, as git lists them.
        r.names.emplace();
        r.names->reserve(entries->List.size());
        for (const IndexEntry& e : entries->List) r.names->emplace_back(e.path);
      }
    }
    entries.reset();  // its views are of the bytes that give way to their digest
    if (summed && r.image->Exists) r.image->Data = r.digest;
    return r;
  });
  // The identity and HEAD come from one child.
  auto [again, head, branch] = TRY(repo->ReopenWithHead());
  if (!sameLocation(again.Root, repo->Root) || !sameLocation(again.Dir, repo->Dir)) {
    return base::Fail("repository identity changed");
  }
  oskel::git::Op current = TRY(repo->CurrentOperation());
  if (current.empty() || current != op) return base::Fail("Git operation changed; refresh its state");
  IndexRead read = readJob.get();
  if (!abort) {
    bool unmerged = read.unmerged.value_or(false);
    if (!read.unmerged) {
      auto o = repo->Run(std::nullopt, {"ls-files", "--unmerged", "-z"});
      if (!o.Ok()) return base::Fail(o.Err->ToError());
      unmerged = !o.Value.empty();
    }
    if (unmerged) return base::Fail("resolve conflicts and stage the files before continuing");
  }
  if (message.size() > kMaxMessage) return base::Fail("commit message exceeds 1 MiB");
  auto lock = vfs::Lstat(inFolder(repo->Dir, "index.lock"));
  if (lock) return base::Fail("git index is busy");
  if (!base::Is(lock.error(), base::kNotExist)) return base::Fail(lock.error());

  OperationPlan plan;
  plan.summed_ = summed;
  OperationJournal& j = plan.before_;
  j.Root = repo->Root;
  j.Dir = repo->Dir;
  j.Operation = op;
  j.Abort = abort;
  j.Message = std::string(base::TrimSpace(message));
  j.Head = head;
  j.Branch = branch;
  j.Index = TRY(std::move(read.image));
  plan.indexLook_ = std::move(read.look);
  plan.indexDigest_ = std::move(read.digest);
  plan.indexSize_ = read.size;
  int64_t total = read.size;
  for (std::string_view name : kMetadataNames) {
    TRY(collectMetadata(repo->Dir, std::string(name), j, total));
  }

  // A sequencer, an autostash or a rebase's command that came between the decision and the
  // reading would make the listed paths too few.
  if (resetOrCommit && !stillResetsOrCommits(j)) {
    return base::Fail("Git operation changed; refresh its state");
  }

  // The trees of the commits the metadata names are listed at the same time; failures are
  // looked at in the order the steps come in.
  std::vector<std::future<base::Result<std::vector<std::string>>>> treeJobs;
  for (const auto& name :
       sameSet || resetOrCommit ? std::vector<std::string>{} : operationReferences(j.Metadata)) {
    treeJobs.push_back(
        std::async(std::launch::async, [repo, name] { return repo->OperationTreePaths(name); }));
  }
  // The metadata's commits are taken: its bytes may give way to their digests (the index's did).
  if (summed) {
    for (auto& [name, image] : j.Metadata) sumImage(image);
  }

  // The touched working paths, by location (the earlier plan's own paths, with `sameSet`, are
  // taken below as they are).
  std::set<std::string> touched;
  std::vector<std::string> changed = sameSet ? std::vector<std::string>{} : TRY(changedJob.get());
  plan.clean_ = std::move(cleanFiles);
  // The names come sorted and below one root, so their locations come in order too: each goes in
  // at the end.
  // A command that resets or commits lists git's names alone, sorted: they are taken below as
  // they are rather than through their locations and back.
  if (!resetOrCommit) {
    for (const auto& p : changed) touched.emplace_hint(touched.end(), repo->Abs(p));
  }
  std::vector<std::string> indexList;
  if (listsIndex) indexList = read.names ? std::move(*read.names) : TRY(repo->OperationIndexPaths());
  // POSIX names compare exactly; backslashes are part of a name there. git lists the index in the
  // byte order of its names, which is std::string's: a name is looked up by a binary search in the
  // listing rather than in a tree of copies of 20,000 names (sorted first should git's order ever
  // be another).
  if (!std::is_sorted(indexList.begin(), indexList.end())) std::sort(indexList.begin(), indexList.end());
  auto inIndex = [&](const std::string& p) {
    return std::binary_search(indexList.begin(), indexList.end(), p);
  };
  for (auto& job : treeJobs) {
    std::vector<std::string> tree = TRY(job.get());
    for (const auto& p : tree) {
      if (p.empty() || inIndex(p)) continue;
      std::string resolved = TRY(workspace::ResolvePath(repo->Root, p));
      auto info = vfs::Lstat(resolved);
      if (info) {
        touched.insert(resolved);
      } else if (!base::Is(info.error(), base::kNotExist)) {
        return base::Fail(info.error());
      }
    }
  }
  if (touched.size() + (resetOrCommit ? changed.size() : 0) > kMaxOperationPaths) {
    return base::Fail("operation recovery exceeds 20000 paths");
  }
  std::optional<workspace::PathResolver> resolver;
  if (!remote::Is(repo->Root)) resolver.emplace(repo->Root);
  // A re-check of the earlier plan's set on a local repository looks at every file first, on a
  // few threads (each with a resolver of its own for its run of paths): when every look vouches
  // for the earlier one, the files are the earlier plan's and so is the digest of their text, and
  // the plan is made without listing them again (no image copied, no map built). Any other answer
  // takes the whole reading below, which meets each failure where it always did.
  if (sameSet && resolver && !earlier->vouched_) {
    struct Seen {
      const std::string* slash;
      const WorkingStamp* look;
    };
    std::vector<Seen> seen;
    seen.reserve(earlier->before_.Files.size());
    auto look = earlier->looks_.begin();
    bool each = true;
    for (const auto& [slash, image] : earlier->before_.Files) {
      while (look != earlier->looks_.end() && look->first < slash) ++look;
      if (look == earlier->looks_.end() || look->first != slash) {
        each = false;
        break;
      }
      seen.push_back(Seen{&slash, &look->second});
    }
    std::atomic<bool> vouches{each};
    if (each) {
      base::ForChunks(seen.size(), base::ThreadsFor(seen.size(), 256, kReaders),
                      [&](size_t begin, size_t end, size_t) {
                        workspace::PathResolver own(repo->Root);
                        // The paths come sorted, a folder's files together: each run is looked
                        // at through its open folder.
                        base::FolderLooker looker;
                        for (size_t i = begin; i < end && vouches.load(std::memory_order_relaxed); ++i) {
                          auto resolved = own.Resolve(*seen[i].slash);
                          auto now = resolved ? looker.Look(*resolved) : base::Result<base::FileLook>();
                          if (!resolved || !now || !seen[i].look->Vouches(*now)) vouches = false;
                        }
                      });
    }
    if (vouches.load()) {
      // A look vouches for the size too: the bytes the files stand for are the earlier ones.
      for (const Seen& f : seen) total += f.look->Exists ? f.look->Stat.size : 0;
      if (total > kMaxTotal) return base::Fail("operation recovery exceeds 64 MiB");
      plan.vouched_ = true;
      plan.filesDigest_ = earlier->filesDigest_;
      plan.signature_ = operationSignature(j, summed, plan.filesDigest_);
      return plan;
    }
  }
  // Working files are read in sorted order of their paths. On a local repository a few threads
  // read ahead; they stop once the bytes read pass the total limit, so memory stays within the
  // limit plus one file per thread. The fold below goes in order, reads what they left, and
  // meets every failure and the limit exactly where a one-by-one reading would.
  struct Working {
    std::string slash, resolved;
    std::optional<base::Result<Image>> image;
    std::optional<WorkingStamp> look;
    int64_t size = 0;  // the bytes the image stands for
    // The earlier plan's look at the path and the image it kept, when it has both.
    const WorkingStamp* seen = nullptr;
    const Image* kept = nullptr;
    // Or the bytes the search for changed files read after the look `seen`, taken as they are.
    Image* own = nullptr;
  };
  // A file whose look the earlier plan's vouches for keeps the bytes read then (their digest in a
  // re-check); any other is read. The look vouches for the size too.
  std::atomic<size_t> vouched{0};
  auto readOne = [&](Working& f, base::FolderLooker& looker) {
    if (f.seen != nullptr && f.own != nullptr) {
      f.look = stampWorking(f.resolved, fileClock, &looker);
      if (f.look && f.seen->Vouches(*f.look)) {
        f.size = static_cast<int64_t>(f.own->Data.size());
        if (summed) sumImage(*f.own);
        f.image = std::move(*f.own);
        return;
      }
    }
    if (f.seen != nullptr && f.kept != nullptr) {
      f.look = stampWorking(f.resolved, fileClock, &looker);
      if (f.look && f.seen->Vouches(*f.look)) {
        ++vouched;
        const Image& k = *f.kept;
        if (earlier->summed_) {
          f.size = f.look->Exists ? f.look->Stat.size : 0;
          f.image = k;
        } else {
          f.size = static_cast<int64_t>(k.Data.size());
          f.image = Image{k.Exists ? sum(k.Data) : "", k.Exists, k.Mode};
        }
        return;
      }
    }
    // A look taken above, which did not vouch for the earlier bytes, is the look before this read.
    f.image = readWorkingImageStamped(f.resolved, f.look, /*looked=*/f.look.has_value(), fileClock, &looker);
    if (*f.image) {
      f.size = static_cast<int64_t>((*f.image)->Data.size());
      if (summed) sumImage(**f.image);
    }
  };
  std::vector<Working> files;
  files.reserve(sameSet ? earlier->before_.Files.size() : touched.size());
  // The earlier plan's paths passed the checks below when it was made and are in the same order
  // (relative names sort as their locations do): each one's place is resolved again, without the
  // round trip through its location.
  // Its looks are keyed the same way, so both are walked side by side rather than looked up.
  if (sameSet) {
    auto look = earlier->looks_.begin();
    for (const auto& [slash, image] : earlier->before_.Files) {
      std::string resolved =
          resolver ? TRY(resolver->Resolve(slash)) : TRY(workspace::ResolvePath(repo->Root, slash));
      Working& f = files.emplace_back(Working{slash, std::move(resolved)});
      f.kept = &image;
      while (look != earlier->looks_.end() && look->first < slash) ++look;
      if (look != earlier->looks_.end() && look->first == slash) f.seen = &look->second;
    }
  }
  // git's names are relative, "/"-separated and below the root; each one's place is resolved
  // (the resolver refuses a name that would leave the root or enter the git folder).
  if (resetOrCommit) files.reserve(changed.size());
  for (auto& name : resetOrCommit ? changed : std::vector<std::string>{}) {
    std::string resolved =
        resolver ? TRY(resolver->Resolve(name)) : TRY(workspace::ResolvePath(repo->Root, name));
    files.emplace_back(Working{std::move(name), std::move(resolved)});
  }
  for (const auto& p : touched) {
    auto rel = scopeRel(repo->Root, p);
    if (!rel || !isLocalRel(*rel) || *rel == ".") return base::Fail("operation path leaves repository");
    std::string slash = remote::Is(repo->Root) ? *rel : base::filepath::ToSlash(*rel);
    std::string resolved =
        resolver ? TRY(resolver->Resolve(slash)) : TRY(workspace::ResolvePath(repo->Root, slash));
    Working& f = files.emplace_back(Working{std::move(slash), std::move(resolved)});
    if (earlier != nullptr) {
      auto seen = earlier->looks_.find(f.slash);
      auto kept = earlier->before_.Files.find(f.slash);
      if (seen != earlier->looks_.end() && kept != earlier->before_.Files.end()) {
        f.seen = &seen->second;
        f.kept = &kept->second;
      }
    }
    if (f.seen == nullptr) {
      if (auto read = seenFiles.find(f.slash); read != seenFiles.end()) {
        f.seen = &read->second.look;
        f.own = &read->second.image;
      }
    }
  }
  {
    // Read ahead on a few threads until the bytes pass the limit; whatever is left unread (and
    // every file of a small set) is read in order below, where the limit is enforced.
    std::atomic<int64_t> read{total};
    const size_t workers = resolver ? base::ThreadsFor(files.size(), 256, kReaders) : 1;
    // The threads take blocks of sorted paths in turn (files of uneven size balance out), each
    // block looked at and read through its open folders.
    constexpr size_t kBlock = 64;
    if (workers > 1) {
      base::ForEachIndex((files.size() + kBlock - 1) / kBlock, workers, [&](size_t b) {
        base::FolderLooker looker;
        for (size_t i = b * kBlock; i < std::min(files.size(), (b + 1) * kBlock); ++i) {
          if (read.load() > kMaxTotal) return;
          readOne(files[i], looker);
          if (*files[i].image) read += files[i].size;
        }
      });
    }
  }
  base::FolderLooker looker;
  for (auto& f : files) {
    if (!f.image) readOne(f, looker);
    auto& image = *f.image;
    if (!image) {
      return base::Failw(image.error(), "checkpoint {}: {}", f.slash, image.error().Message());
    }
    total += f.size;
    if (total > kMaxTotal) return base::Fail("operation recovery exceeds 64 MiB");
    if (f.look) plan.looks_.emplace_hint(plan.looks_.end(), f.slash, *f.look);
    j.Files.emplace_hint(j.Files.end(), std::move(f.slash), std::move(*image));
  }
  // The listings and the reading's scratch go before the signature's text is made.
  files = {};
  seenFiles = {};
  touched = {};
  changed = {};
  indexList = {};
  // Every file of the earlier plan's set taken on its look holds the earlier plan's image in the
  // same order: the files' text is the earlier one, and so is its digest (no text made, no bytes
  // hashed). Any file read again makes the text anew.
  const bool allVouched =
      sameSet && vouched.load() == j.Files.size() && j.Files.size() == earlier->before_.Files.size();
  plan.filesDigest_ = allVouched ? earlier->filesDigest_ : filesDigest(j, summed);
  plan.signature_ = operationSignature(j, summed, plan.filesDigest_);
  return plan;
}

OperationOutcome Manager::ApplyOperation(const Repo* repo, const OperationPlan& plan) {
  std::lock_guard lock(mu_);
  OperationOutcome out;
  auto fail = [&](base::Error err, std::string path = {}) {
    out.Value.Recovery = std::move(path);
    out.Err = std::move(err);
    return out;
  };
  const OperationJournal& before = plan.before_;
  if (repo == nullptr || !sameLocation(repo->Root, before.Root) || !sameLocation(repo->Dir, before.Dir)) {
    return fail(base::Error("operation belongs to another repository"));
  }
  // Both comparisons, before and after the draft, look at the state (identity, operation, HEAD and
  // branch, the index's bytes, the operation's files in the git folder) and at each file the
  // preview recorded, taking a file on its look when the look before vouches for it. The first
  // walks the work tree again (a status) only for a rebase's abort: that resets every tracked file
  // to the original commit, local changes included, so a file edited since the preview outside its
  // paths would be lost unrecorded. Every other command, with the same index bytes, HEAD and
  // operation files, writes only paths the preview found (what the index stages and what the named
  // commits hold) and keeps a change elsewhere: a commit writes no file, a merge's or
  // cherry-pick's abort keeps local changes (a reset that keeps them), and further picks refuse
  // to overwrite a local change or an untracked file. The second never walks (moments later, it
  // looks at what the first found).
  const bool walkFirst = before.Abort && before.Operation == "rebase";
  std::optional<OperationPlan> checked;
  auto same = [&](bool again) -> base::Status {
    // A first comparison that took every file on the plan's looks holds no files of its own: the
    // second takes them on the plan's looks again (unchanged since those, as they were then).
    const OperationPlan* earlier = again && !checked->vouched_ ? &*checked : &plan;
    OperationPlan now = TRY(
        previewOperation(repo, before.Operation, before.Abort, before.Message, earlier, again || !walkFirst));
    if (now.signature_ != plan.signature_) {
      return base::Fail("HEAD, index, files or Git operation changed since preview");
    }
    checked = std::move(now);
    return base::Ok();
  };
  // The images are the same in the draft and the final record: their text is made once, from the
  // plan's, and the record holds the other fields alone (no second copy of every file's bytes).
  OperationJournal record;
  record.Root = before.Root;
  record.Dir = before.Dir;
  record.Head = before.Head;
  record.Branch = before.Branch;
  record.Message = before.Message;
  record.Operation = before.Operation;
  record.Abort = before.Abort;
  record.Ran = before.Ran;
  record.Complete = before.Complete;
  record.Stopped = before.Stopped;
  record.AfterHead = before.AfterHead;
  record.AfterBranch = before.AfterBranch;
  record.Error = before.Error;
  // The draft comes from the plan alone: its text is made and its file written and flushed while
  // the first comparison runs. The file is named as the latest record only once that comparison
  // passed; when it refuses, the file is withdrawn and no record is left.
  struct Draft {
    JournalParts images;
    std::string json;
    Recorded written;
  };
  auto draftJob = std::async(std::launch::async, [&] {
    Draft d{journalParts(before, Form::kBytes), {}, {}};
    d.json = journalText(record, Form::kBytes, &d.images);
    d.written = writeCheckpoint("source-operations", d.json);
    return d;
  });
  base::Status first = same(false);
  Draft drafted = draftJob.get();
  if (!first) {
    withdrawCheckpoint(drafted.written.Value);
    return fail(first.error());
  }
  if (!drafted.written.Ok()) return fail(*drafted.written.Err, drafted.written.Value);
  const JournalParts& images = drafted.images;
  Recorded draft =
      pointLatest("source-operations", repo->Root, repo->Dir, drafted.written.Value, drafted.json);
  drafted.json = {};
  if (!draft.Ok()) return fail(*draft.Err, draft.Value);
  if (auto st = same(true); !st) return fail(st.error(), draft.Value);
  if (repo->Context().stop_requested()) return fail(base::Error(base::kCanceled), draft.Value);
  // The final record differs from the draft only in the members after its images, which the
  // command's end decides: its text up to them, nearly all of it, is written into a new record file
  // and flushed while git runs, and after git only those members are written after it and flushed
  // (PartedRecord): the megabytes of a large index leave the path after the command. When the early
  // write or the finish fails, that file is withdrawn and the record is written whole after all.
  struct FinalAhead {
    const Manager& m;
    detail::PartedRecord file;
    std::string path, text;  // the file and the text written into it
    bool ready = false, used = false;
    ~FinalAhead() {
      file.Close();
      if (!used && !path.empty()) m.withdrawCheckpoint(path);
    }
  } finalAhead{*this};
  // Joined before finalAhead goes, on every way out. It reads the members before the images alone,
  // which stay as they are; the ones after them are set below while it runs.
  std::jthread writeAhead([&] {
    std::string text = journalHead(record, Form::kBytes, &images, kFinalTailRoom);
    auto path = newCheckpointPath("source-operations");
    if (!path) return;
    auto created = finalAhead.file.Create(*path, 0, text, 0600);
    if (created.Value) finalAhead.path = std::move(*path);
    if (!created.Ok()) return;
    finalAhead.text = std::move(text);
    finalAhead.ready = true;
  });
  if (!before.Abort && before.Operation != "rebase" && !before.Message.empty()) {
    if (auto written = writeMessage(repo->Dir, before.Message + "\n"); !written) {
      return fail(written.error(), draft.Value);
    }
  }
  base::Status command = before.Abort ? repo->Abort(before.Operation) : repo->Continue(before.Operation);
  record.Ran = true;
  auto remaining = repo->CurrentOperation();
  std::optional<base::Error> stateErr;
  if (remaining) {
    out.Value.Remaining = *remaining;
  } else {
    stateErr = remaining.error();
  }
  if (!before.Abort && !command && remaining && *remaining == before.Operation) {
    if (auto st = repo->Status()) {
      out.Value.Conflicts = std::any_of(st->Entries.begin(), st->Entries.end(),
                                        [](const oskel::git::Entry& e) { return e.Conflicted(); });
    }
  }
  record.Stopped = out.Value.Conflicts;
  record.Complete = command && remaining && remaining->empty();
  if (auto hb = repo->HeadAndBranch()) {
    record.AfterHead = hb->first;
    record.AfterBranch = hb->second;
  }
  if (!command) record.Error = command.error().Message();
  if (stateErr) record.Error += "; state read: " + stateErr->Message();
  writeAhead.join();
  Recorded final;
  if (std::string tail = journalTail(record);
      finalAhead.ready && finalAhead.file.Finish(finalAhead.text.size(), tail)) {
    finalAhead.used = true;
    finalAhead.text += tail;
    final = pointLatest("source-operations", repo->Root, repo->Dir, finalAhead.path, finalAhead.text);
  } else {
    final =
        saveRecord("source-operations", repo->Root, repo->Dir, journalText(record, Form::kBytes, &images));
  }
  if (!final.Ok()) {
    out.Value.Recovery = draft.Value;
    out.Err = base::Error(fmt::format("Git operation ran; final record failed; inspect recovery {}: {}",
                                      draft.Value, final.Err->Message()),
                          *final.Err);
    return out;
  }
  out.Value.Recovery = final.Value;
  if (stateErr) {
    out.Err = *stateErr;
  } else if (!command && !out.Value.Conflicts) {
    out.Err = base::Error(
        fmt::format("Git operation stopped; recovery {}: {}", final.Value, command.error().Message()),
        command.error());
  }
  return out;
}

}  // namespace sourcecontrol
