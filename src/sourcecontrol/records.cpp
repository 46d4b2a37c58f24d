// Digests, index images, the recovery record writer and the two scope tests.
#include <algorithm>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "sourcecontrol/internal.h"
#include "sourcecontrol/records_platform.h"

namespace sourcecontrol {
namespace remote = oskel::remote;

namespace {

// The latest copy's name: the digest of root, one NUL byte and the git folder.
std::string latestName(const std::string& root, const std::string& gitDir) {
  // Without a separator, root "/a" with folder "/b/c" and root "/a/b" with folder "/c" would both
  // give "/a/b/c" and share one latest record. A path cannot contain NUL, so the joined key is
  // unambiguous.
  std::string key = root;
  key.push_back('\0');
  key += gitDir;
  return sum(key) + ".json";
}

}  // namespace

std::string sum(std::string_view data) { return base::Sha256Hex(data); }

std::string imageHash(const Image& image) {
  // The word cannot equal a hex digest, so a missing index never compares equal to an existing
  // empty one, whose zero bytes are hashed like any others.
  if (!image.Exists) return "missing";
  return sum(image.Data);
}

base::Result<Image> readIndex(const std::string& path) {
  auto info = oskel::vfs::Lstat(path);
  if (!info) {
    // A repository without an index is a valid state: it yields an image with Exists false and
    // Mode 0. Other lookup failures are returned as errors.
    if (base::Is(info.error(), base::kNotExist)) return Image{};
    return base::Fail(info.error());
  }
  if (info->kind != oskel::vfs::FileKind::kRegular) {
    return base::Fail("Git index is not a regular file");
  }
  Image image;
  image.Data = TRY(oskel::vfs::ReadFileLimit(path, kIndexLimit));
  image.Exists = true;
  // Bits above the low nine are dropped, so 04755 is kept as 0755.
  image.Mode = info->perm & 0777;
  return image;
}

base::Json imageJson(const Image& image) {
  base::Json j = base::Json::object();
  // An index is binary, so its bytes travel as Base64 text. Null marks a missing file, which keeps
  // it apart from an existing empty one, whose Data is an empty string.
  if (image.Exists) {
    j["Data"] = base::Base64Encode(image.Data);
  } else {
    j["Data"] = nullptr;
  }
  j["Exists"] = image.Exists;
  j["Mode"] = image.Mode;
  return j;
}

std::string summedImageText(const Image& summed) {
  std::string out = "{\"Data\":\"";
  // Data must already be a hex digest here: it goes between the quotes with neither Base64 nor
  // escaping. A missing image gives an empty string, where appendImageText gives null.
  if (summed.Exists) out += summed.Data;
  out += summed.Exists ? "\",\"Exists\":true,\"Mode\":" : "\",\"Exists\":false,\"Mode\":";
  out += std::to_string(summed.Mode);
  out += '}';
  return out;
}

void appendImageText(std::string& out, const Image& image) {
  out += "{\"Data\":";
  if (image.Exists) {
    // Base64 makes 4 characters of each started group of 3 bytes, so 10 bytes need 12 / 3 * 4 =
    // 16. The extra 40 cover the quotes, the two other members and a mode of up to ten digits, so
    // a large index is appended without regrowing the string.
    out.reserve(out.size() + (image.Data.size() + 2) / 3 * 4 + 40);
    out += '"';
    base::Base64EncodeTo(out, image.Data);
    out += '"';
  } else {
    out += "null";
  }
  out += image.Exists ? ",\"Exists\":true,\"Mode\":" : ",\"Exists\":false,\"Mode\":";
  out += std::to_string(image.Mode);
  out += '}';
}

std::string imageText(const Image& image, bool digest) {
  // The digest replaces the bytes in a temporary image, which keeps the text short however large
  // the index is.
  if (digest) return summedImageText(Image{image.Exists ? sum(image.Data) : "", image.Exists, image.Mode});
  std::string out;
  appendImageText(out, image);
  return out;
}

std::string withImageText(const base::Json& head, std::string_view key, const Image& image,
                          std::string_view tail) {
  return withImageJson(head, key, imageText(image, false), tail);
}

std::string withImageJson(const base::Json& head, std::string_view key, std::string_view image,
                          std::string_view tail) {
  // Head and key are serialised here, but image and tail are spliced in as they are: image must be
  // one complete JSON value, and tail must be empty or start with a comma. Head {"A":1}, key K,
  // image 2 and tail ,"B":3 give {"A":1,"K":2,"B":3}.
  std::string out = base::DumpJsonCompact(head);
  const std::string name = base::DumpJsonCompact(base::Json(std::string(key)));
  out.reserve(out.size() + name.size() + image.size() + tail.size() + 3);
  // "{...}" of at least one member: the image member goes where the closing brace was.
  out.pop_back();
  // An empty head "{}" has shrunk to "{" by now, and a comma after it would be invalid JSON.
  if (out.size() > 1) out += ',';
  out += name;
  out += ':';
  out += image;
  out += tail;
  out += '}';
  return out;
}

base::Result<Image> imageFromJson(const base::Json& value) {
  if (!value.is_object()) return base::Fail("json: recovery index is not an object");
  Image image;
  std::string data;
  TRY(base::Read(value, "Data", data));
  TRY(base::Read(value, "Exists", image.Exists));
  // Read into 64 bits so that the range test sees the real number: cast straight to 32 bits,
  // 4294967296 would pass as mode 0.
  int64_t mode = 0;
  TRY(base::Read(value, "Mode", mode));
  if (mode < 0 || mode > 0xffffffffll) return base::Fail("json: field Mode: out of range");
  image.Mode = static_cast<uint32_t>(mode);
  image.Data = TRY(base::Base64Decode(data));
  return image;
}

std::string cleanLocation(const std::string& p) {
  if (remote::Is(p)) {
    // The host is split off and put back unchanged; the path alone is cleaned, by POSIX rules
    // whatever the local platform is.
    auto s = remote::Split(p);
    return remote::Path(s.host, base::posixpath::Clean(s.path));
  }
  return base::filepath::Clean(p);
}

bool sameLocation(const std::string& a, const std::string& b) {
  // One remote side is enough to compare the cleaned spellings; two local paths are left to the
  // platform's own path comparison.
  if (remote::Is(a) || remote::Is(b)) return cleanLocation(a) == cleanLocation(b);
  return base::filepath::Equal(a, b);
}

std::string indexPath(const oskel::git::Repo& repo) {
  if (remote::Is(repo.Dir)) {
    auto s = remote::Split(repo.Dir);
    return remote::Path(s.host, base::posixpath::Join(s.path, "index"));
  }
  return base::filepath::Join(repo.Dir, "index");
}

Recorded failed(base::Error err, std::string path) {
  // Pass the path of a record already written, so that the caller's error still leads to it; an
  // empty path says none was.
  Recorded r;
  r.Value = std::move(path);
  r.Err = std::move(err);
  return r;
}

Recorded finishTransaction(IndexTransaction& tx, Recorded r, std::string_view what,
                           std::string_view pathWord) {
  // The transaction is closed even when the step has already failed. If closing fails too, the new
  // error carries both messages, with "<nil>" where nothing failed earlier, and the closing error
  // as its cause. The record path in r.Value is kept either way.
  auto closed = tx.close();
  if (!closed) {
    std::string earlier = r.Err ? r.Err->Message() : "<nil>";
    r.Err = base::Error(
        fmt::format("{}: {}; {} {}: {}", what, closed.error().Message(), pathWord, r.Value, earlier),
        closed.error());
  }
  return r;
}

Recorded finishLock(IndexTransaction& tx, Recorded r, std::string_view prefix) {
  // Works as finishTransaction does, except for the wording: the record path and the earlier
  // failure come before the closing one.
  auto closed = tx.close();
  if (!closed) {
    std::string earlier = r.Err ? r.Err->Message() : "<nil>";
    r.Err = base::Error(fmt::format("{} {}: {}: {}", prefix, r.Value, earlier, closed.error().Message()),
                        closed.error());
  }
  return r;
}

// ---- records ----

base::Status detail::TailFirstRecord::Finish(std::string_view head) {
  if (!file_.IsOpen()) return base::Fail("record file is not open");
  // A shorter head would leave a gap before the tail and a longer one would overwrite the tail's
  // first bytes. A refusal here leaves the file open, so it can still be closed and withdrawn.
  if (head.size() != headSize_) return base::Fail("record head does not fit its place");
  return file_.Finish(0, head);
}

Recorded Manager::saveRecord(const std::string& kind, const std::string& root, const std::string& gitDir,
                             const std::string& json) const {
  Recorded r = writeCheckpoint(kind, json);
  // The latest name moves only after the checkpoint is completely written and flushed. On a
  // failure it still leads to the previous record, while r may name a partly written checkpoint.
  if (!r.Ok()) return r;
  return pointLatest(kind, root, gitDir, std::move(r.Value), json);
}

base::Result<std::string> Manager::newCheckpointPath(const std::string& kind) const {
  // A relative folder would change meaning with the process's current directory.
  if (!base::filepath::IsAbs(Dir)) return base::Fail(base::Error("recovery directory must be absolute"));
  std::string folder = base::filepath::Join(Dir, kind);
  TRY(base::MakeDirAll(folder, 0700));
  return base::filepath::Join(folder, "checkpoint-" + base::ID() + ".json");
}

Recorded Manager::writeCheckpoint(const std::string& kind, const std::string& json) const {
  Recorded r;
  auto path = newCheckpointPath(kind);
  if (!path) {
    r.Err = path.error();
    return r;
  }
  std::string checkpoint = std::move(*path);
  // Created exclusively: a record file is never rewritten.
  auto created = detail::CreateExclusiveSynced(checkpoint, json, 0600);
  // Nothing was created, so the path stays empty and no caller can take another file for its own
  // and remove it.
  if (!created.Value) {
    r.Err = created.Err;
    return r;
  }
  // From here the file exists, so its path is returned even beside a write, flush or close error.
  r.Value = checkpoint;
  if (created.Err) r.Err = created.Err;
  return r;
}

Recorded Manager::pointLatest(const std::string& kind, const std::string& root, const std::string& gitDir,
                              std::string checkpoint, const std::string& json) const {
  Recorded r;
  // The checkpoint stays in the result when the latest name cannot be updated, as its file is
  // still on disk.
  r.Value = std::move(checkpoint);
  const std::string folder = base::filepath::Join(Dir, kind);
  if (auto st = detail::PointLatest(base::filepath::Join(folder, latestName(root, gitDir)), r.Value, json);
      !st) {
    r.Err = st.error();
  }
  return r;
}

void Manager::withdrawCheckpoint(const std::string& checkpoint) const {
  // An empty path means no file was created. A failed removal is ignored.
  if (!checkpoint.empty()) (void)base::Remove(checkpoint);
}

std::string Manager::journalPath(const oskel::git::Repo& repo) const {
  return base::filepath::Join(base::filepath::Join(Dir, "source-index"), latestName(repo.Root, repo.Dir));
}

std::string Manager::latestPath(const std::string& kind, const oskel::git::Repo& repo) const {
  return base::filepath::Join(base::filepath::Join(Dir, kind), latestName(repo.Root, repo.Dir));
}

bool Manager::HasUndo(const oskel::git::Repo* repo) const {
  if (repo == nullptr) return false;
  // Tests just that the latest index record is there; its content is not read.
  return static_cast<bool>(base::Stat(journalPath(*repo)));
}

// ---- scopes ----

bool isLocalRel(std::string_view rel) {
  if (rel.empty() || base::filepath::IsSeparator(rel[0])) return false;
#ifdef _WIN32
  // A colon names a drive or an alternate data stream there; a device name is not a file.
  if (rel.find(':') != std::string_view::npos) return false;
  for (const auto& part : base::Split(base::filepath::ToSlash(rel), "/")) {
    if (base::winpath::IsReservedName(part)) return false;
  }
#endif
  // Cleaning first exposes climbs hidden in the middle: "a/../../b" becomes "../b" and is refused,
  // while "a/.." becomes "." and passes as the folder itself.
  std::string clean = base::filepath::Clean(rel);
  if (clean == "..") return false;
  // The separator matters: "../x" leaves the folder, but "..x" is an ordinary name.
  if (clean.size() > 2 && clean[0] == '.' && clean[1] == '.' && base::filepath::IsSeparator(clean[2])) {
    return false;
  }
  return !base::filepath::IsAbs(clean);
}

base::Result<std::string> scopeRel(const std::string& scope, const std::string& path) {
  if (remote::Is(scope)) {
    auto s = remote::Split(scope);
    auto p = remote::Split(path);
    if (!p.remote || p.host != s.host) return base::Fail("path is on another host");
    return base::posixpath::Rel(base::posixpath::Clean(s.path), base::posixpath::Clean(p.path));
  }
  if (remote::Is(path)) return base::Fail("path is on another host");
  return base::filepath::Rel(base::filepath::Clean(scope), base::filepath::Clean(path));
}

bool SameScope(const std::string& scope, const std::string& path) {
  // The path comparison rules out the folder itself, however it is spelled.
  if (remote::Is(scope)) {
    return remote::Within(scope, path) && base::posixpath::Clean(remote::Split(scope).path) !=
                                              base::posixpath::Clean(remote::Split(path).path);
  }
  if (remote::Is(path)) return false;
  auto rel = scopeRel(scope, path);
  // A relative path of "." is the scope itself, which WithinScope accepts and this test does not.
  return rel && isLocalRel(*rel) && *rel != "." && rel->find('\0') == std::string::npos;
}

namespace {

#ifndef _WIN32
// Whether `rest` is a clean relative path of at least one name: no empty, "." or ".." name, no
// separator at either end, no NUL byte.
bool cleanNames(std::string_view rest) {
  if (rest.empty()) return false;
  size_t from = 0;
  while (true) {
    const size_t slash = rest.find('/', from);
    const std::string_view name = rest.substr(from, slash == std::string_view::npos ? slash : slash - from);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos)
      return false;
    // The last name has passed. For "a/" the loop runs once more and finds an empty name, so a
    // trailing slash is refused.
    if (slash == std::string_view::npos) return true;
    from = slash + 1;
  }
}

// Whether `path` is a clean local path below the clean absolute local `scope`: then it is inside
// without more ado, as the lexical relative path is the rest itself, which is local.
bool cleanBelow(std::string_view scope, std::string_view path) {
  if (scope.empty() || scope[0] != '/' || remote::Is(scope) || remote::Is(path)) return false;
  const bool top = scope.size() == 1;
  if (!top && !cleanNames(scope.substr(1))) return false;
  // Index of the first byte after the separator: 1 for "/", 5 for "/a/b". The length test keeps
  // path[rest - 1] in range, and the slash test tells "/a/b/c" from its sibling "/a/bcd".
  const size_t rest = top ? 1 : scope.size() + 1;
  if (path.size() <= rest || !path.starts_with(scope) || path[rest - 1] != '/') return false;
  return cleanNames(path.substr(rest));
}
#endif

}  // namespace

bool WithinScope(const std::string& scope, const std::string& path) {
#ifndef _WIN32
  // The usual case at a glance (a status entry below the folder), without cleaning both paths and
  // making the relative one on each call; every other path takes the whole test.
  if (cleanBelow(scope, path)) return true;
#endif
  if (remote::Is(scope)) return remote::Within(scope, path);
  if (remote::Is(path)) return false;
  auto rel = scopeRel(scope, path);
  return rel && isLocalRel(*rel) && rel->find('\0') == std::string::npos;
}

std::vector<std::string> OutsideScope(const std::string& scope, const std::vector<std::string>& paths) {
  std::vector<std::string> outside;
#ifndef _WIN32
  // A clean local path below the clean scope is inside without more ado: SameScope's lexical
  // relative path is then the rest itself, which is local. Every other path is judged by SameScope.
  if (!remote::Is(scope) && base::filepath::IsAbs(scope)) {
    const std::string clean = base::filepath::Clean(scope);
    // The root already ends in a slash; a second one would match no clean path.
    const std::string prefix = clean == "/" ? clean : clean + "/";
    for (const std::string& p : paths) {
      if (p.starts_with(prefix) && !remote::Is(p) && cleanNames(std::string_view(p).substr(prefix.size()))) {
        continue;
      }
      // The scope folder itself lacks the prefix, so it comes here and is reported as outside.
      // Input order and duplicates are kept.
      if (!SameScope(scope, p)) outside.push_back(p);
    }
    return outside;
  }
#endif
  for (const std::string& p : paths) {
    if (!SameScope(scope, p)) outside.push_back(p);
  }
  return outside;
}

// ---- plan accessors ----

Plan Plan::ConfirmEditorStage() const {
  // The plan called on stays unconfirmed; the confirmation lives in the returned copy.
  Plan copy = *this;
  copy.editorConfirmed_ = true;
  return copy;
}

std::pair<std::string, std::string> Plan::EditorStageContents() const {
  if (!text_) return {};
  return {editorBefore_, *text_};
}

std::vector<std::string> CommitPlan::OutsidePreview(int n) const {
  // Must precede the cast: a negative n would turn into a huge size and return every path.
  if (n <= 0) return {};
  size_t k = std::min<size_t>(static_cast<size_t>(n), outsidePaths_.size());
  return std::vector<std::string>(outsidePaths_.begin(), outsidePaths_.begin() + k);
}

}  // namespace sourcecontrol
