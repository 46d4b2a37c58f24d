// Revert of one tracked working file to its index content and the undo of the latest revert; also
// the working-file routines shared with the group revert and the continue and abort: a working
// file read as an image, image comparison, fingerprints, and writing an image back.
#include <algorithm>
#include <map>
#include <set>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "sourcecontrol/internal.h"
#include "workspace/session_paths.h"

namespace sourcecontrol {
namespace remote = oskel::remote;
namespace vfs = oskel::vfs;
using oskel::git::Repo;

namespace {

constexpr int64_t kRecordReadLimit = 64ll << 20;
constexpr uint32_t kMaxMode = 0777;

constexpr std::string_view kChmodScript = "chmod \"$1\" \"$2\"";
constexpr std::string_view kRemoveScript = "test ! -L \"$1\" && test -f \"$1\" && rm -- \"$1\"";

std::string parentOf(const std::string& path) {
  if (remote::Is(path)) {
    auto s = remote::Split(path);
    return remote::Path(s.host, base::posixpath::Dir(s.path));
  }
  return base::filepath::Dir(path);
}

base::Result<Image> imageMember(const base::Json& obj, std::string_view key) {
  const base::Json* v = base::Member(obj, key);
  if (v == nullptr) return Image{};
  return imageFromJson(*v);
}

// A valid image of a record: within the limit, a mode of at most 0777, no data when absent.
bool validImage(const Image& image) {
  return static_cast<int64_t>(image.Data.size()) <= kWorkingLimit && image.Mode <= kMaxMode &&
         (image.Exists || image.Data.empty());
}

}  // namespace

// ---- working files ----

namespace {

// The bytes of a regular working file of at most the recovery limit, as an image with `mode`.
// Both callers looked at the file first (a regular file within the limit), so a local one is read
// without vfs's own look before the read: one stat less per file, of the 20,000 a large continue
// or abort reads. The read itself still refuses a file that grew past the limit.
base::Result<Image> readBoundedImage(const std::string& path, uint32_t mode,
                                     base::FolderLooker* looker = nullptr) {
  Image image;
  auto read = [&]() -> base::Result<std::string> {
    if (remote::Is(path)) return vfs::ReadFileLimit(path, kWorkingLimit);
    vfs::ReadLock lock(path);
    return looker != nullptr ? looker->ReadLimit(path, kWorkingLimit)
                             : base::ReadFileLimit(path, kWorkingLimit);
  };
  auto data = read();
  if (!data) {
    if (base::Is(data.error(), base::kTooLarge)) {
      return base::Fail("working file exceeds 16 MiB recovery limit");
    }
    return base::Fail(data.error());
  }
  image.Data = std::move(*data);
  image.Exists = true;
  image.Mode = mode & 0777;
  return image;
}

}  // namespace

base::Result<Image> readWorkingImage(const std::string& path) {
  auto info = vfs::Lstat(path);
  if (!info) {
    if (base::Is(info.error(), base::kNotExist)) return Image{};
    return base::Fail(info.error());
  }
  if (info->kind != vfs::FileKind::kRegular) {
    return base::Fail("revert recovery requires a regular working file");
  }
  if (info->size > kWorkingLimit) return base::Fail("working file exceeds 16 MiB recovery limit");
  return readBoundedImage(path, info->perm);
}

std::optional<WorkingStamp> stampWorking(const std::string& path, const base::FileClock* clock,
                                         base::FolderLooker* looker) {
  if (remote::Is(path)) return std::nullopt;
  auto look = looker != nullptr ? looker->Look(path, clock) : base::LookAt(path, /*follow=*/false, clock);
  if (!look) return std::nullopt;
  return *look;
}

std::optional<base::FileClock> readLocalClock(const std::string& dir) {
  if (remote::Is(dir)) return std::nullopt;
  auto clock = base::ReadFileClock(dir);
  if (!clock) return std::nullopt;
  return *clock;
}

base::Result<Image> readWorkingImageStamped(const std::string& path, std::optional<WorkingStamp>& stamp,
                                            bool looked, const base::FileClock* clock,
                                            base::FolderLooker* looker) {
  // The look comes first: a change during the read leaves the stamp older than the file.
  if (!looked || !stamp) stamp = stampWorking(path, clock, looker);
  if (!stamp) return readWorkingImage(path);
  // The look answers what readWorkingImage's own would (absent, not a regular file, too large,
  // the mode), so the file is looked at once rather than twice: a file replaced between the look
  // and the read is met as it would be between that look and the read.
  if (!stamp->Exists) return Image{};
  if (!stamp->Stat.IsRegular()) return base::Fail("revert recovery requires a regular working file");
  if (stamp->Stat.size > kWorkingLimit) return base::Fail("working file exceeds 16 MiB recovery limit");
  return readBoundedImage(path, stamp->Stat.mode, looker);
}

bool sameWorkingImage(const Image& a, const Image& b) {
  // The bytes themselves are compared rather than their digests (what imageHash equality means:
  // an absent image is "missing" whatever its data): the same answer without hashing both sides
  // at every one of the several comparisons a group makes of each file.
  if (a.Mode != b.Mode || a.Exists != b.Exists) return false;
  return !a.Exists || a.Data == b.Data;
}

std::string workingFingerprint(const Image& image) {
  return sum(fmt::format("{}:{}:{}", image.Exists ? "true" : "false", image.Mode, imageHash(image)));
}

std::string newTempId() { return base::HexEncode(base::RandomBytes(8)); }

namespace {

bool validTempId(std::string_view id) {
  return id.size() == 16 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

void removeDiscardDebris(const std::string& latestRecord) {
  auto text = vfs::ReadFileLimit(latestRecord, kRecordReadLimit);
  if (!text) return;
  auto record = DiscardJournal::parse(*text);
  if (record) removeDiscardDebris(*record);
}

void removeDiscardDebris(const DiscardJournal& record) {
  if (!validTempId(record.Temp)) return;
  std::vector<std::string> paths;
  if (!record.Path.empty()) paths.push_back(record.Path);
  for (const auto& f : record.Files) paths.push_back(f.Path);
  // Each folder is listed once for all the recorded files it holds (a group of thousands of files
  // in a few folders would otherwise list every folder once per file).
  std::map<std::string, std::set<std::string>> folders;  // folder -> recorded names in it
  for (const std::string& path : paths) {
    if (remote::Is(path) || !base::filepath::IsAbs(path)) continue;
    folders[base::filepath::Dir(path)].insert(base::filepath::Base(path));
  }
  base::RemoveOperationTemps(folders, record.Temp);
}

base::Status restoreWorkingImage(const std::string& scope, const std::string& path, const Image& image,
                                 std::string_view temp, workspace::PathResolver* resolver) {
  std::string rel = TRY(scopeRel(scope, path));
  std::string slashRel = remote::Is(scope) ? rel : base::filepath::ToSlash(rel);
  std::string resolved = resolver != nullptr && !remote::Is(scope)
                             ? TRY(resolver->Recheck(slashRel))
                             : TRY(workspace::ResolvePath(scope, slashRel));
  if (cleanLocation(resolved) != cleanLocation(path)) return base::Fail("recovery path changed");
  auto located = remote::Lookup(path);
  if (image.Exists) {
    TRY(vfs::MkdirAll(parentOf(path)));
    if (!located) {
      // Replaced atomically with exactly the image's mode. The file is not flushed on its own:
      // the record written before holds its content durably (git's checkout does not flush
      // either), and a flush per file would dominate a group of thousands.
      base::AtomicWriteOptions options;
      options.temp_pattern = temp.empty() ? "." + base::filepath::Base(path) + ".pelko-*"
                                          : base::OperationTempPattern(path, temp);
      options.mode = image.Mode & 0777;
      options.force_mode = true;
      options.sync = false;
      // Swapped in rather than renamed over: no writeback forced per file (see lazy_replace).
      options.lazy_replace = true;
      // The temporary file gets exactly the image's bits before it takes the name (force_mode), so
      // no chmod by name follows: one path lookup less per file, and never a change of bits on a
      // file someone put in the place meanwhile.
      return base::WriteFileAtomic(path, image.Data, options);
    }
    TRY(vfs::WriteFile(path, image.Data, image.Mode & 0777));
    // An existing file keeps its old bits through the write; set exactly the image's mode.
    {
      TRY(located->conn->Run(std::nullopt, kChmodScript,
                             {fmt::format("{:o}", image.Mode & 0777), located->path}));
      return base::Ok();
    }
    return base::Chmod(path, image.Mode & 0777);
  }
  if (located) {
    TRY(located->conn->Run(std::nullopt, kRemoveScript, {located->path}));
    return base::Ok();
  }
  return vfs::RemoveFile(path);
}

// ---- the record ----

namespace {

// The record's JSON is written straight into one string, in the key order and with the escaping
// of base::DumpJsonCompact (strings go through it one by one), so that a group of thousands of
// files builds no document tree: that tree took several times the size of the text it gave.
void appendString(std::string& out, const std::string& v) { out += base::DumpJsonCompact(base::Json(v)); }

}  // namespace

std::string DiscardJournal::json() const {
  // Reserved from above so that the text is never moved while it grows (a move holds the old
  // and the new buffer at once, and a doubling leaves up to half of the new one unused): the
  // keys and fixed fields of one file take under 256 bytes, a path's escaping at most 6 bytes
  // per byte is rare enough to be left to the growth.
  size_t size = 512;
  for (const auto& f : Files) {
    size += 256 + f.Path.size() + f.BeforeHash.size() + f.AfterHash.size() +
            (f.Before.Data.size() + 2) / 3 * 4 + (f.After.Data.size() + 2) / 3 * 4;
  }
  std::string out;
  out.reserve(size);
  out.push_back('{');
  if (!Files.empty()) {
    out += "\"Files\":[";
    for (size_t i = 0; i < Files.size(); ++i) {
      const DiscardFile& f = Files[i];
      if (i > 0) out.push_back(',');
      out += "{\"Path\":";
      appendString(out, f.Path);
      out += ",\"BeforeHash\":";
      appendString(out, f.BeforeHash);
      out += ",\"AfterHash\":";
      appendString(out, f.AfterHash);
      out += ",\"Before\":";
      appendImageText(out, f.Before);
      out += ",\"After\":";
      appendImageText(out, f.After);
      out.push_back('}');
    }
    out += "],";
  }
  for (auto [key, value] : {std::pair{"Root", &Root},
                            {"Dir", &Dir},
                            {"Scope", &Scope},
                            {"Path", &Path},
                            {"Head", &Head},
                            {"Branch", &Branch},
                            {"Index", &Index},
                            {"BeforeHash", &BeforeHash},
                            {"AfterHash", &AfterHash}}) {
    out += fmt::format("\"{}\":", key);
    appendString(out, *value);
    out.push_back(',');
  }
  out += "\"Before\":";
  appendImageText(out, Before);
  out += ",\"After\":";
  appendImageText(out, After);
  out += Complete ? ",\"Complete\":true" : ",\"Complete\":false";
  if (!Temp.empty()) {
    out += ",\"Temp\":";
    appendString(out, Temp);
  }
  out.push_back('}');
  return out;
}

base::Result<DiscardJournal> DiscardJournal::parse(std::string_view text) {
  base::Json j = TRY(base::ParseJson(text));
  if (!j.is_object()) return base::Fail("json: recovery record is not an object");
  DiscardJournal r;
  for (auto [key, out] : {std::pair{"Root", &r.Root},
                          {"Dir", &r.Dir},
                          {"Scope", &r.Scope},
                          {"Path", &r.Path},
                          {"Head", &r.Head},
                          {"Branch", &r.Branch},
                          {"Index", &r.Index},
                          {"BeforeHash", &r.BeforeHash},
                          {"AfterHash", &r.AfterHash}}) {
    TRY(base::Read(j, key, *out));
  }
  TRY(base::Read(j, "Complete", r.Complete));
  if (base::Member(j, "Temp") != nullptr) TRY(base::Read(j, "Temp", r.Temp));
  r.Before = TRY(imageMember(j, "Before"));
  r.After = TRY(imageMember(j, "After"));
  if (const base::Json* files = base::Member(j, "Files")) {
    if (!files->is_array()) return base::Fail("json: field Files: not an array");
    for (const auto& fj : *files) {
      if (!fj.is_object()) return base::Fail("json: field Files: not an object");
      DiscardFile f;
      TRY(base::Read(fj, "Path", f.Path));
      TRY(base::Read(fj, "BeforeHash", f.BeforeHash));
      TRY(base::Read(fj, "AfterHash", f.AfterHash));
      f.Before = TRY(imageMember(fj, "Before"));
      f.After = TRY(imageMember(fj, "After"));
      r.Files.push_back(std::move(f));
    }
  }
  return r;
}

// ---- one file ----

base::Result<DiscardPlan> Manager::PreviewDiscard(const Repo* repo, const std::string& scope,
                                                  const std::string& path) const {
  if (repo == nullptr) return base::Fail("no Git repository");
  removeDiscardDebris(latestPath("source-discard", *repo));
  TRY(repo->EnsureIdle());
  DiscardPlan plan;
  plan.plan_ = TRY(inspect(repo, scope, {path}, false, false));
  TRY(repo->CheckRegularIndexFile(path, kWorkingLimit));
  plan.before_ = TRY(readWorkingImage(path));
  return plan;
}

Recorded Manager::Discard(const Repo* repo, const DiscardPlan& plan) {
  std::lock_guard lock(mu_);
  const Plan& p = plan.plan_;
  if (repo == nullptr || !sameLocation(repo->Root, p.root_) || !sameLocation(repo->Dir, p.dir_) ||
      p.paths_.size() != 1) {
    return failed(base::Error("revert belongs to another repository"));
  }
  auto locked = lockIndex(*repo, p.index_.Mode);
  if (!locked) return failed(locked.error());
  IndexTransaction& tx = **locked;
  const std::string& path = p.paths_.front();
  const std::string& scope = p.request_.Scope;

  auto unchanged = [&]() -> base::Result<bool> {
    auto again = PreviewDiscard(repo, scope, path);
    if (!again) return base::Fail(again.error());
    return again->plan_.signature_ == p.signature_ && sameWorkingImage(again->before_, plan.before_);
  };

  auto body = [&]() -> Recorded {
    auto same = unchanged();
    if (!same) return failed(same.error());
    if (!*same) return failed(base::Error("file, HEAD, branch or index changed since revert preview"));
    if (auto st = tx.prepare(p.index_); !st) return failed(st.error());
    auto view = repo->InIndex(tx.temp());
    if (!view) return failed(view.error());
    auto checkout = view->CheckoutIndexFile(path, kWorkingLimit, true);
    if (!checkout) return failed(checkout.error());
    DiscardJournal record;
    record.Root = repo->Root;
    record.Dir = repo->Dir;
    record.Scope = scope;
    record.Path = path;
    record.Head = p.head_;
    record.Branch = p.branch_;
    record.Index = imageHash(p.index_);
    record.Before = plan.before_;
    record.After = Image{std::move(checkout->first), true, checkout->second};
    record.BeforeHash = workingFingerprint(record.Before);
    record.AfterHash = workingFingerprint(record.After);
    record.Temp = newTempId();
    Recorded draft = saveRecord("source-discard", repo->Root, repo->Dir, record.json());
    if (!draft.Ok()) return draft;
    same = unchanged();
    if (!same) return failed(same.error(), draft.Value);
    if (!*same) {
      return failed(base::Error("file or repository changed during revert preparation"), draft.Value);
    }
    if (repo->Context().stop_requested()) return failed(base::Error(base::kCanceled), draft.Value);
    if (auto st = restoreWorkingImage(scope, path, record.After, record.Temp); !st) {
      return failed(base::Error(fmt::format("file restore failed; inspect file and recovery {}: {}",
                                            draft.Value, st.error().Message()),
                                st.error()),
                    draft.Value);
    }
    record.Complete = true;
    Recorded final = saveRecord("source-discard", repo->Root, repo->Dir, record.json());
    if (!final.Ok()) {
      return failed(base::Error(fmt::format("file restored; final record failed, draft {}: {}", draft.Value,
                                            final.Err->Message()),
                                *final.Err),
                    draft.Value);
    }
    return final;
  };
  return finishLock(tx, body(), "revert lock cleanup; recovery");
}

bool Manager::HasDiscardUndo(const Repo* repo) const {
  if (repo == nullptr) return false;
  return static_cast<bool>(base::Stat(latestPath("source-discard", *repo)));
}

Recorded Manager::UndoDiscard(const Repo* repo, const std::string& scope, const TrashFunc& trash) {
  std::lock_guard lock(mu_);
  if (repo == nullptr) return failed(base::Error("no Git repository"));
  // The latest record is read and decoded once, for its debris and for the undo.
  auto text = vfs::ReadFileLimit(latestPath("source-discard", *repo), kRecordReadLimit);
  if (!text) return failed(text.error());
  auto parsed = DiscardJournal::parse(*text);
  if (!parsed) return failed(parsed.error());
  DiscardJournal& record = *parsed;
  removeDiscardDebris(record);
  if (!record.Files.empty()) return undoDiscardBatch(*repo, record, scope, trash);

  if (record.Root != repo->Root || record.Dir != repo->Dir || !record.Complete ||
      !validImage(record.Before) || !validImage(record.After)) {
    return failed(base::Error("invalid or incomplete file recovery record; inspect the saved checkpoint"));
  }
  if (workingFingerprint(record.Before) != record.BeforeHash ||
      workingFingerprint(record.After) != record.AfterHash) {
    return failed(base::Error("file recovery checksum mismatch"));
  }
  if (!repo->Contains(scope) || !SameScope(scope, record.Path)) {
    return failed(base::Error("file recovery is outside this folder; open its repository to review it"));
  }
  if (auto st = repo->EnsureIdle(); !st) return failed(st.error());
  auto first = inspect(repo, record.Scope, {record.Path}, false, false);
  if (!first) return failed(first.error());
  auto locked = lockIndex(*repo, first->index_.Mode);
  if (!locked) return failed(locked.error());
  IndexTransaction& tx = **locked;

  auto check = [&]() -> base::Status {
    Plan now = TRY(inspect(repo, record.Scope, {record.Path}, false, false));
    if (now.head_ != record.Head || now.branch_ != record.Branch || imageHash(now.index_) != record.Index) {
      return base::Fail("HEAD, branch or index changed after file revert; undo refused");
    }
    Image current = TRY(readWorkingImage(record.Path));
    if (!sameWorkingImage(current, record.After)) {
      return base::Fail("file changed after revert; undo refused");
    }
    return repo->EnsureIdle();
  };

  auto body = [&]() -> Recorded {
    if (auto st = check(); !st) return failed(st.error());
    DiscardJournal undo = record;
    std::swap(undo.Before, undo.After);
    std::swap(undo.BeforeHash, undo.AfterHash);
    undo.Complete = false;
    undo.Temp = newTempId();
    Recorded draft = saveRecord("source-discard", repo->Root, repo->Dir, undo.json());
    if (!draft.Ok()) return draft;
    if (auto st = check(); !st) return failed(st.error(), draft.Value);
    if (repo->Context().stop_requested()) return failed(base::Error(base::kCanceled), draft.Value);
    if (auto st = restoreWorkingImage(record.Scope, record.Path, record.Before, undo.Temp); !st) {
      return failed(
          base::Error(fmt::format("file recovery failed; record {}: {}", draft.Value, st.error().Message()),
                      st.error()),
          draft.Value);
    }
    undo.Complete = true;
    Recorded final = saveRecord("source-discard", repo->Root, repo->Dir, undo.json());
    if (!final.Ok()) {
      return failed(base::Error(fmt::format("file recovered; final record failed, draft {}: {}", draft.Value,
                                            final.Err->Message()),
                                *final.Err),
                    draft.Value);
    }
    return final;
  };
  return finishLock(tx, body(), "file recovery lock cleanup; record");
}

}  // namespace sourcecontrol
