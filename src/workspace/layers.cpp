// The review layers of a session (Session: against the base snapshot; Staged: index against
// HEAD; Unstaged: work tree against the index, with untracked files) and the session diff text.
// Every file's text is bounded so that a runaway agent cannot make the review unbounded; a file
// outside the bounds still gets a record, with a note instead of text.
//
// Sections, in order:
// - helpers and the work-tree entry looked at (`look`, `readPreviewEntry`);
// - git for one read (`Reader`) and what one "git status" tells (`treeStatus`);
// - a reading after another: the untracked files from the changed paths (`untrackedSince`) and
//   the one-diff reading of an index at the base (`plainReading`);
// - sides read from git (`checkObjects`, `fetchBlobs`) and the layers' records
//   (`readSessionLayer`, `readLayer`) and key;
// - the session diff text (`trackedDiff`, `diffText`);
// - the store's readings (`Store::ReadLayers` and the others).
#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "base/crypto.h"
#include "base/file.h"
#include "base/json.h"
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "workspace/git_index.h"
#include "workspace/git_runner.h"
#include "workspace/session_paths.h"
#include "workspace/store.h"

namespace workspace {
namespace {

using oskel::review::Input;

constexpr int64_t kSideLimit = 2 << 20;
constexpr int64_t kLayerLimit = 8 << 20;
constexpr int64_t kLineLimit = 20000;
constexpr size_t kFileLimit = 2000;
constexpr int64_t kDiffLimit = 2 << 20;
constexpr int64_t kUntrackedDiffLimit = 1 << 20;

constexpr const char* kTooLargeNote = "File exceeds 2 MiB text preview limit";
constexpr const char* kLinesNote = "File exceeds 20,000-line preview limit";

const std::string_view kNul("\0", 1);

std::vector<std::string> names(std::string_view out) {
  std::vector<std::string> v;
  for (std::string& n : base::Split(out, kNul)) {
    if (!n.empty()) v.push_back(std::move(n));
  }
  return v;
}

std::vector<std::string> sortedUnion(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

bool textual(std::string_view s) { return s.find('\0') == std::string_view::npos && base::ValidUTF8(s); }
int64_t lines(std::string_view s) { return std::count(s.begin(), s.end(), '\n'); }
std::string lf(std::string_view s) { return base::ReplaceAll(s, "\r\n", "\n"); }

// An entry of the work tree as looked at without following links.
struct Look {
  bool exists = false;
  oskel::vfs::FileKind kind = oskel::vfs::FileKind::kOther;
  int64_t size = 0;
  base::FileIdentity identity;
};

base::Result<Look> look(const std::string& path) {
  Look l;
  if (oskel::remote::Is(path)) {
    auto fi = oskel::vfs::Lstat(path);
    if (!fi) {
      if (base::Is(fi.error(), base::kNotExist)) return l;
      return base::Fail(fi.error());
    }
    l.exists = true;
    l.kind = fi->kind;
    l.size = fi->size;
    return l;
  }
  auto st = base::Lstat(path);
  if (!st) {
    if (base::Is(st.error(), base::kNotExist)) return l;
    return base::Fail(st.error());
  }
  l.exists = true;
  l.kind = st->type == base::FileType::kRegular     ? oskel::vfs::FileKind::kRegular
           : st->type == base::FileType::kSymlink   ? oskel::vfs::FileKind::kSymlink
           : st->type == base::FileType::kDirectory ? oskel::vfs::FileKind::kDir
                                                    : oskel::vfs::FileKind::kOther;
  l.size = st->size;
  l.identity = st->identity;
  return l;
}

// The text of a work-tree entry already looked at: a link's target, or a regular file's bytes
// (locally at most 2 MiB plus one byte, from the same file that was looked at).
base::Result<std::string> readPreviewEntry(const std::string& path, const Look& l) {
  if (l.kind == oskel::vfs::FileKind::kSymlink) {
    std::string target = TRY(oskel::vfs::ReadlinkContext({}, path));
    if (static_cast<int64_t>(target.size()) > kSideLimit)
      return base::Fail("link text exceeds preview limit");
    return target;
  }
  if (l.kind != oskel::vfs::FileKind::kRegular) return base::Fail("non-regular file; text preview omitted");
  if (oskel::remote::Is(path)) return oskel::vfs::ReadFileLimit(path, kSideLimit);
  auto data = base::ReadFileLimit(path, kSideLimit + 1);
  if (!data && base::Is(data.error(), base::kTooLarge)) {
    // Larger than the bound: only the size matters to the caller.
    data = std::string(static_cast<size_t>(kSideLimit + 1), '\0');
  }
  if (!data) {
    if (data.error().Message().ends_with("not a regular file")) {
      return base::Fail("non-regular file; text preview omitted");
    }
    return base::Fail(data.error());
  }
  // The entry may have been swapped between looking and reading.
  auto now = base::Lstat(path);
  if (!now || !now->IsRegular() || now->identity != l.identity) {
    return base::Fail("non-regular file; text preview omitted");
  }
  return data;
}

// Git in the session folder for one read: the reading rule's options are listed once and given
// to every command of the read.
struct Reader {
  std::string folder;
  std::vector<std::string> rule;
  // A stop request ends the read: its git commands are ended and its loops over files stop at
  // the next file.
  std::stop_token stop;

  static base::Result<Reader> For(const std::string& folder, std::stop_token stop = {}) {
    if (stop.stop_requested()) return base::Fail(base::Error(base::kCanceled));
    return Reader{folder, TRY(readRule(folder)), std::move(stop)};
  }
  // With `limit` above 0 at most that many bytes of standard output are kept.
  base::Result<std::string> git(const std::vector<std::string>& args,
                                std::optional<std::string> input = std::nullopt, int64_t limit = 0) const {
    GitCall call;
    call.input = std::move(input);
    call.rule = rule;
    call.outputLimit = limit;
    call.stop = stop;
    return gitCall(folder, call, args);
  }
  // Canceled once a stop was requested: checked before each file.
  base::Status checkStop() const {
    if (stop.stop_requested()) return base::Fail(base::Error(base::kCanceled));
    return base::Ok();
  }
};

// The untracked, not ignored files: a walk of the whole work tree, so one reading lists them once
// and hands the list to every part that needs it.
base::Result<std::vector<std::string>> untrackedNames(const Reader& r) {
  return names(TRY(r.git({"ls-files", "--others", "--exclude-standard", "-z"})));
}

// What one "git status" run says of the work tree: the files each layer lists as changed and the
// untracked files, from one comparison of the work tree with the index and one walk of the tree
// (listing them apart compared and walked once for each list).
struct TreeStatus {
  std::string head;                              // the commit HEAD names; empty before the first commit
  std::vector<std::string> staged;               // the index against HEAD
  std::vector<std::string> unstaged;             // the work tree against the index
  std::vector<std::string> untracked;            // in git's path order
  std::map<std::string, std::string> indexName;  // the index's object name of each unstaged path
  // The lists above are exactly what "git diff --name-only" (with "--cached HEAD" for staged) and
  // "git ls-files --others" give: no unmerged path, submodule, rename or unknown record.
  bool exact = true;
  // Every changed path differs from HEAD in one of index and work tree only, so a path's work-tree
  // state against HEAD is known from the two lists (none changed in both, none added with intent).
  bool separate = true;
};

// `untracked` false: the untracked files are known already, and status does not walk the tree for
// them (the walk is most of what status costs in a large work tree).
base::Result<TreeStatus> treeStatus(const Reader& r, bool untracked = true) {
  std::string out = TRY(r.git({"status", "--porcelain=v2", "-z", "--branch", "--no-renames",
                               untracked ? "--untracked-files=all" : "--untracked-files=no"}));
  TreeStatus st;
  std::vector<std::string> records = base::Split(out, kNul);
  for (size_t i = 0; i < records.size(); ++i) {
    std::string_view rec = records[i];
    if (rec.empty()) continue;
    if (rec.starts_with("# branch.oid ")) {
      std::string_view head = rec.substr(13);
      st.head = head == "(initial)" ? "" : std::string(head);
      continue;
    }
    if (rec.starts_with("# ")) continue;
    if (rec.starts_with("? ")) {
      st.untracked.emplace_back(rec.substr(2));
      continue;
    }
    if (!rec.starts_with("1 ")) {
      // A rename record carries its original path as the next record.
      if (rec.starts_with("2 ")) ++i;
      st.exact = false;
      continue;
    }
    // "1 XY sub mH mI mW hH hI path": the path follows the eighth blank.
    size_t at = 0;
    for (int blanks = 0; blanks < 8 && at != std::string_view::npos; ++blanks) {
      at = rec.find(' ', at);
      if (at != std::string_view::npos) ++at;
    }
    if (at == std::string_view::npos || rec.size() < 9) {
      st.exact = false;
      continue;
    }
    const bool index = rec[2] != '.', tree = rec[3] != '.';
    if (!rec.substr(5).starts_with("N... ")) st.exact = false;  // a submodule
    if ((index && tree) || rec[3] == 'A') st.separate = false;
    std::string path(rec.substr(at));
    if (index) st.staged.push_back(path);
    if (tree) {
      // The eighth field, before the path: the index's object name.
      std::string_view fields = rec.substr(0, at - 1);
      st.indexName[path] = std::string(fields.substr(fields.rfind(' ') + 1));
      st.unstaged.push_back(std::move(path));
    }
  }
  std::sort(st.untracked.begin(), st.untracked.end());
  return st;
}

// The object names the index of the local work tree `dir` gives those of `paths` (sorted, each
// once) it holds, read in process; none when it cannot be read that way. A path held only in
// conflict stages maps to an empty name.
std::optional<std::map<std::string, std::string>> indexNames(const std::string& dir,
                                                             const std::vector<std::string>& paths) {
  std::optional<std::string> gitDir = localSessionGitDir(dir);
  if (!gitDir) return std::nullopt;
  auto bytes = base::ReadFile(base::filepath::Join(*gitDir, "index"));
  if (!bytes) return std::nullopt;
  // The name size is not known: only the right one frames the entries and extensions exactly.
  for (size_t hashSize : {size_t{20}, size_t{32}}) {
    auto walker = IndexWalker::open(*bytes, hashSize, false);
    if (!walker) continue;
    std::map<std::string, std::string> held;
    IndexEntryView e;
    while (walker->next(e)) {
      if (!std::binary_search(paths.begin(), paths.end(), e.path)) continue;
      std::string& name = held[std::string(e.path)];
      if (e.stage == 0) name = base::HexEncode(e.rawId);
    }
    if (walker->failure() || !walker->extensions(nullptr)) continue;
    return held;
  }
  return std::nullopt;
}

// The untracked files of a local session after the reading that left `before`, from the paths
// changed since (see ReadLayers): none when they cannot tell them. Nothing else changes what git
// lists as untracked: with no event in the git directory the index is the one `before` was read
// against, and with no ignore file changed so are the rules that leave files out. `names`
// receives the index's object names of the changed paths it holds, when it was read.
std::optional<std::vector<std::string>> untrackedSince(const Session& s, const LayersBasis& before,
                                                       const std::vector<std::string>& changed,
                                                       std::map<std::string, std::string>& names) {
  if (!before.valid || oskel::remote::Is(s.Dir)) return std::nullopt;
  std::vector<std::string> out = before.untracked;
  std::vector<std::string> present;  // still there and not untracked before: tracked, or new
  std::vector<std::string> asked;    // the paths whose index entries are looked up
  for (const std::string& path : changed) {
    auto rel = base::filepath::Rel(s.Dir, path);
    if (!rel || *rel == "." || *rel == ".." ||
        rel->starts_with(std::string("..") + base::filepath::kSeparator))
      return std::nullopt;
    std::string name = base::filepath::ToSlash(*rel);
    if (base::filepath::Base(*rel) == ".gitignore") return std::nullopt;
    auto st = base::Lstat(path);
    if (!st) {
      if (!base::Is(st.error(), base::kNotExist)) return std::nullopt;
      // Gone: no longer untracked. A folder that held untracked files is listed again.
      auto at = std::lower_bound(out.begin(), out.end(), name);
      if (at != out.end() && *at == name) out.erase(at);
      const std::string folder = name + "/";
      at = std::lower_bound(out.begin(), out.end(), folder);
      if (at != out.end() && at->starts_with(folder)) return std::nullopt;
      asked.push_back(std::move(name));
      continue;
    }
    if (st->type == base::FileType::kDirectory) return std::nullopt;
    if (std::binary_search(before.untracked.begin(), before.untracked.end(), name)) continue;
    present.push_back(name);
    asked.push_back(std::move(name));
  }
  if (asked.empty()) return out;
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  auto held = indexNames(s.Dir, asked);
  if (!held) return std::nullopt;
  // A file the index does not hold is new: whether git lists it depends on the ignore rules.
  for (const std::string& name : present)
    if (!held->contains(name)) return std::nullopt;
  names = std::move(*held);
  return out;
}

// A reading with nothing staged and HEAD at the session's base: the index is the base's tree, so
// the work tree against the index is the work tree against the base, and one git diff gives both
// the tracked diff text and the unstaged files (its raw records, read first) where a reading
// otherwise runs that diff and "git status" beside it.
struct PlainReading {
  std::string text;  // as trackedDiff gives it
  TreeStatus status;
};

// `known`: the index's object names of paths (those of `before` and of the changed paths), for
// the unstaged files' records. None when git's answer is not one this reading can take as it is
// (a conflict, a submodule, a file added with intent, a copy) or when git fails: the reading then
// asks git as ReadLayers does.
std::optional<PlainReading> plainReading(const Reader& r, const Session& s, const LayersBasis& before,
                                         const std::map<std::string, std::string>& known) {
  // The raw records come first: room for them beyond what the text may show.
  constexpr int64_t kRawRoom = 1 << 20;
  constexpr int64_t kLimit = kDiffLimit + 1 + kRawRoom;
  auto out =
      r.git({"diff", "--no-ext-diff", "--no-textconv", "--no-color", "--raw", "-z", "--patch-with-stat"},
            std::nullopt, kLimit);
  if (!out) return std::nullopt;
  PlainReading p;
  p.status.head = s.Base.Head;
  std::string_view rest = *out;
  while (rest.starts_with(':')) {
    // ":<old mode> <new mode> <old name> <new name> <status>" NUL <path> NUL
    const size_t fields = rest.find('\0');
    const size_t end = fields == std::string_view::npos ? fields : rest.find('\0', fields + 1);
    if (end == std::string_view::npos) return std::nullopt;
    std::vector<std::string> f = base::Fields(rest.substr(1, fields - 1));
    std::string path(rest.substr(fields + 1, end - fields - 1));
    rest.remove_prefix(end + 1);
    if (f.size() != 5 || (f[4] != "M" && f[4] != "D" && f[4] != "T") || f[0] == "160000" || f[1] == "160000")
      return std::nullopt;
    if (auto it = known.find(path); it != known.end() && !it->second.empty()) {
      p.status.indexName[path] = it->second;
    } else if (auto was = before.indexName.find(path); was != before.indexName.end()) {
      p.status.indexName[path] = was->second;
    }
    p.status.unstaged.push_back(std::move(path));
  }
  // What trackedDiff keeps of the text: one byte past the limit at most.
  const bool cut = static_cast<int64_t>(out->size()) >= kLimit;
  if (cut && static_cast<int64_t>(rest.size()) < kDiffLimit + 1) return std::nullopt;
  p.text = std::string(rest.substr(0, static_cast<size_t>(kDiffLimit + 1)));
  // With -z the stat and the patch are parted by a NUL instead of a blank line.
  if (size_t nul = p.text.find('\0'); nul != std::string::npos) {
    p.text[nul] = '\n';
  } else if (!p.text.empty() && !cut) {
    return std::nullopt;
  }
  if (p.text.empty()) p.text = "\n";
  return p;
}

// One side of a record: whether it exists, its size, its bytes once read, or the error that
// becomes the record's note.
struct Side {
  bool exists = false;
  int64_t size = 0;
  std::optional<std::string> text;
  std::optional<std::string> err;
};

Side gitText(const Reader& r, const std::string& name) {
  oskel::git::Runner run = [&](std::optional<std::string> input,
                               const std::vector<std::string>& args) -> base::Result<std::string> {
    // git's "no" answer (an absent object) is exit status 1, which the runner marks by identity.
    return r.git(args, std::move(input));
  };
  oskel::git::ObjectResult res = oskel::git::ReadObject(run, name, kSideLimit);
  Side s;
  s.exists = res.Value.exists;
  if (res.Err) {
    s.err = res.Err->Message();
  } else if (s.exists) {
    s.size = static_cast<int64_t>(res.Value.content.size());
    s.text = std::move(res.Value.content);
  }
  return s;
}

// What "cat-file --batch-check" says of one object name, before any content is fetched.
struct Checked {
  bool exists = false;
  int64_t size = 0;
  std::string oid;
  std::optional<std::string> err;
  bool single = false;  // read one by one through gitText instead
};

// Every object's existence, type and size with one git process. Names a batch cannot carry (a
// line break in the path), objects that are not blobs and any failure of the batch are read one
// by one through gitText later, so the results and messages are those of gitText.
std::map<std::string, Checked> checkObjects(const Reader& r, const std::vector<std::string>& objects) {
  std::map<std::string, Checked> out;
  std::vector<std::string> batchable;
  for (const std::string& name : objects) {
    if (out.contains(name)) continue;
    Checked& c = out[name];
    if (name.find('\n') != std::string::npos || name.find('\r') != std::string::npos) {
      c.single = true;
    } else {
      batchable.push_back(name);
    }
  }
  if (batchable.empty()) return out;
  std::string input;
  for (const std::string& n : batchable) input += n + "\n";
  auto checked = r.git({"cat-file", "--batch-check"}, std::move(input));
  std::vector<std::string> lines;
  if (checked) lines = base::Split(base::TrimSuffix(*checked, "\n"), "\n");
  if (!checked || lines.size() != batchable.size()) {
    for (const std::string& n : batchable) out[n].single = true;
    return out;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    Checked& c = out[batchable[i]];
    if (lines[i] == batchable[i] + " missing") continue;  // absent: exists false, no error
    std::vector<std::string> f = base::Fields(lines[i]);
    int64_t size = 0;
    if (f.size() != 3 || f[1] != "blob" || !base::ParseInt(f[2], size) || size < 0) {
      c.single = true;
      continue;
    }
    c.exists = true;
    c.size = size;
    c.oid = f[0];
    if (size > kSideLimit) c.err = "Git version exceeds 2 MiB preview limit";
  }
  return out;
}

// The contents of blobs by object id with one "cat-file --batch"; nullopt when the batch fails
// or its output does not parse (the caller then reads one by one).
std::optional<std::map<std::string, std::string>> fetchBlobs(const Reader& r,
                                                             const std::vector<std::string>& oids) {
  std::map<std::string, std::string> out;
  if (oids.empty()) return out;
  std::string input;
  for (const std::string& oid : oids) input += oid + "\n";
  auto contents = r.git({"cat-file", "--batch"}, std::move(input));
  if (!contents) return std::nullopt;
  std::string_view rest = *contents;
  for (const std::string& oid : oids) {
    size_t eol = rest.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;
    std::vector<std::string> f = base::Fields(rest.substr(0, eol));
    int64_t size = 0;
    if (f.size() != 3 || f[0] != oid || !base::ParseInt(f[2], size) || size < 0 ||
        eol + 1 + static_cast<size_t>(size) > rest.size()) {
      return std::nullopt;
    }
    out[oid] = std::string(rest.substr(eol + 1, static_cast<size_t>(size)));
    rest.remove_prefix(std::min(rest.size(), eol + 1 + static_cast<size_t>(size) + 1));
  }
  return out;
}

// A side from its check: fetched content when there is some, otherwise its size alone; a side to
// be read one by one is read now.
Side sideOf(const Reader& r, const std::string& name, const Checked& c,
            const std::map<std::string, std::string>& fetched) {
  if (c.single) return gitText(r, name);
  Side s{c.exists, c.size, std::nullopt, c.err};
  if (s.exists && !s.err) {
    if (auto it = fetched.find(c.oid); it != fetched.end()) s.text = it->second;
  }
  return s;
}

// The bytes of a side whose size alone was known, read now (one object, within 2 MiB).
void fill(const Reader& r, const std::string& name, Side& s) {
  if (!s.exists || s.text || s.err) return;
  Side read = gitText(r, name);
  s = std::move(read);
}

Input sentinel(const char* note) {
  Input in;
  in.Path = "[preview limit]";
  in.Note = note;
  return in;
}

// Gives the other layers' texts the session layer's buffer where the bytes are equal (an
// unstaged file's sides are mostly the session's), so that a text read twice is held once.
void shareLayerTexts(std::map<std::string, std::vector<Input>>& layers) {
  auto session = layers.find("Session");
  if (session == layers.end()) return;
  std::map<std::string_view, const Input*> byPath;
  for (const Input& in : session->second) byPath.emplace(in.Path, &in);
  for (auto& [name, list] : layers) {
    if (name == "Session") continue;
    for (Input& in : list) {
      auto it = byPath.find(in.Path);
      if (it == byPath.end()) continue;
      for (oskel::review::Text* side : {&in.Old, &in.New})
        for (const oskel::review::Text* seen : {&it->second->Old, &it->second->New})
          if (!side->empty() && *side == *seen) {
            *side = *seen;
            break;
          }
    }
  }
}

std::string recordKey(const Input& in) {
  return fmt::format("{} {} {} {} {} {}", base::Quote(in.Path), base::Quote(in.Old), base::Quote(in.New),
                     base::Quote(in.Note), in.OldExists, in.NewExists);
}

// The tracked files that differ from the session's base commit.
base::Result<std::vector<std::string>> sessionChanged(const Reader& r, const Session& s) {
  return names(TRY(r.git(
      {"diff", "--no-ext-diff", "--no-textconv", "--no-renames", "--name-only", "-z", s.Base.Head, "--"})));
}

// The git arguments that list a layer's changed files.
std::vector<std::string> layerListArgs(bool staged) {
  std::vector<std::string> args = {"diff",         "--no-ext-diff", "--no-textconv",
                                   "--no-renames", "--name-only",   "-z"};
  if (staged) {
    args.push_back("--cached");
    args.push_back("HEAD");
  }
  args.push_back("--");
  return args;
}

// `changed`: the tracked files that differ from the base (sessionChanged).
base::Result<std::vector<Input>> readSessionLayer(const Reader& r, const Session& s, std::string& key,
                                                  const std::vector<std::string>& untracked,
                                                  std::vector<std::string> changed) {
  std::vector<Input> out;
  int64_t total = 0;
  base::Sha256 h;
  for (const std::string& name : sortedUnion(std::move(changed), untracked)) {
    TRY(r.checkStop());
    if (out.size() == kFileLimit) {
      out.push_back(sentinel("More than 2000 changed files; remaining files omitted"));
      break;
    }
    Input in;
    in.Path = name;
    auto baseIt = s.Base.Files.find(name);
    in.OldExists = baseIt != s.Base.Files.end();
    const std::string_view old = in.OldExists ? baseIt->second.Data.view() : std::string_view();
    const int64_t oldSize = static_cast<int64_t>(old.size());
    if (oldSize + total > kLayerLimit) {
      Input only;
      only.Path = name;
      only.Note = "Session text preview exceeds 8 MiB limit";
      out.push_back(std::move(only));
      continue;
    }
    bool shown = false;
    auto loc = ResolveEntryPath(s.Dir, name);
    if (!loc) {
      in.Note = loc.error().Message();
    } else if (auto l = look(*loc); !l) {
      in.Note = l.error().Message();
    } else if (l->exists) {
      in.NewExists = true;
      if (l->kind != oskel::vfs::FileKind::kRegular && l->kind != oskel::vfs::FileKind::kSymlink) {
        in.Note = "Non-regular file; text preview omitted";
      } else if (l->size > kSideLimit) {
        in.Note = kTooLargeNote;
      } else if (l->size + total + oldSize > kLayerLimit) {
        in.Note = "Session text preview exceeds 8 MiB limit";
      } else if (auto text = readPreviewEntry(*loc, *l); !text) {
        in.Note = text.error().Message();
      } else if (static_cast<int64_t>(text->size()) > kSideLimit || oldSize > kSideLimit) {
        in.Note = kTooLargeNote;
      } else if (!textual(*text) || !textual(old)) {
        in.Note = "Binary or non-UTF-8 file; text preview omitted";
      } else if (lines(*text) > kLineLimit || lines(old) > kLineLimit) {
        in.Note = kLinesNote;
      } else {
        in.New = lf(*text);
        total += oldSize + static_cast<int64_t>(text->size());
        shown = true;
      }
    }
    if (in.Note.empty()) {
      if (oldSize <= kSideLimit && lines(old) <= kLineLimit && textual(old)) {
        in.Old = lf(old);
        if (!in.NewExists && !shown) total += oldSize;
      } else {
        in.Note = "Base version is binary or too large; text preview omitted";
        in.New.clear();
      }
    }
    h.Update(recordKey(in));
    out.push_back(std::move(in));
  }
  key = h.HexDigest();
  return out;
}

// Blobs whose bytes are known without asking git, by the name a layer reads them under (":0:<path>"):
// their object name and bytes.
struct KnownBlob {
  std::string oid;
  std::string_view bytes;
};
using KnownBlobs = std::map<std::string, KnownBlob>;

// Staged and Unstaged layers. Content is fetched from git in windows: consecutive records whose
// sides, if all were shown, would still fit the 8 MiB layer limit are read with one "cat-file
// --batch"; a record that might not fit starts the next window, once the records before it have
// added what they really show. Every side is sized first, so nothing beyond the limits is read
// and memory stays within a few times the layer limit whatever the session holds.
// `untracked`: the untracked files (the Unstaged layer shows them; Staged takes none).
// `listed`: the layer's changed files when already listed (layerListArgs), else listed here.
// `known`: blobs whose bytes need no git (each within the 2 MiB side limit).
base::Result<std::vector<Input>> readLayer(const Reader& r, const Session& s, const std::string& layer,
                                           const std::vector<std::string>& untracked = {},
                                           std::optional<std::vector<std::string>> listed = std::nullopt,
                                           const KnownBlobs& known = {}) {
  bool staged = layer == "Staged";
  std::vector<std::string> list = listed ? std::move(*listed) : names(TRY(r.git(layerListArgs(staged))));
  if (!staged)
    list = sortedUnion(std::move(list), untracked);
  else
    list = sortedUnion(std::move(list), {});
  const size_t count = std::min(list.size(), kFileLimit);
  // Index blobs are named by stage: ":0:<path>" is never read as a stage number of another path.
  auto oldName = [&](const std::string& name) { return (staged ? "HEAD:" : ":0:") + name; };
  auto newName = [&](const std::string& name) { return ":0:" + name; };
  std::vector<base::Result<std::string>> locs;
  std::vector<std::string> objects;
  for (size_t i = 0; i < count; ++i) {
    TRY(r.checkStop());
    locs.push_back(ResolveEntryPath(s.Dir, list[i]));
    if (!locs.back()) continue;
    if (!known.contains(oldName(list[i]))) objects.push_back(oldName(list[i]));
    if (staged && !known.contains(newName(list[i]))) objects.push_back(newName(list[i]));
  }
  std::map<std::string, Checked> checks = checkObjects(r, objects);
  std::map<std::string, std::string_view> knownBytes;  // by object name
  for (const auto& [name, blob] : known) {
    Checked& c = checks[name];
    c.exists = true;
    c.size = static_cast<int64_t>(blob.bytes.size());
    c.oid = blob.oid;
    knownBytes[blob.oid] = blob.bytes;
  }
  const Checked absent;
  auto check = [&](const std::string& name) -> const Checked& {
    auto it = checks.find(name);
    return it == checks.end() ? absent : it->second;
  };

  // What a record needs before any content is read.
  struct Plan {
    std::optional<Look> look;  // Unstaged: the work-tree entry
    std::optional<std::string> lookErr;
    bool decided = false;           // its note does not depend on the running total
    int64_t bytes = 0;              // both sides' sizes as far as known
    std::vector<std::string> oids;  // blobs to fetch when it is shown
  };
  auto plan = [&](size_t i) {
    Plan p;
    const std::string& name = list[i];
    if (!locs[i]) {
      p.decided = true;
      return p;
    }
    const Checked& o = check(oldName(name));
    int64_t a = o.exists && !o.single ? o.size : 0, b = 0;
    bool noted = o.err.has_value();
    if (o.exists && !o.single && !o.err) p.oids.push_back(o.oid);
    if (staged) {
      const Checked& n = check(newName(name));
      b = n.exists && !n.single ? n.size : 0;
      noted = noted || n.err.has_value();
      if (n.exists && !n.single && !n.err) p.oids.push_back(n.oid);
    } else if (auto l = look(*locs[i]); !l) {
      p.lookErr = l.error().Message();
      noted = true;
    } else {
      p.look = *l;
      if (l->exists) {
        if (l->kind != oskel::vfs::FileKind::kRegular && l->kind != oskel::vfs::FileKind::kSymlink)
          noted = true;
        b = l->size;
      }
    }
    p.bytes = a + b;
    p.decided = noted || a > kSideLimit || b > kSideLimit;
    if (p.decided) p.oids.clear();
    return p;
  };

  std::vector<Input> out;
  int64_t total = 0;
  auto finish = [&](size_t i, Plan& p, const std::map<std::string, std::string>& fetched) {
    const std::string& name = list[i];
    Input in;
    in.Path = name;
    if (!locs[i]) {
      in.Note = locs[i].error().Message();
      out.push_back(std::move(in));
      return;
    }
    const std::string& loc = *locs[i];
    Side old = sideOf(r, oldName(name), check(oldName(name)), fetched);
    in.OldExists = old.exists;
    if (old.err) in.Note = *old.err;
    Side now;
    if (staged) {
      now = sideOf(r, newName(name), check(newName(name)), fetched);
    } else if (p.lookErr) {
      now.err = p.lookErr;
    } else if (p.look->exists) {
      if (auto text = readPreviewEntry(loc, *p.look)) {
        now.exists = true;
        now.size = static_cast<int64_t>(text->size());
        now.text = std::move(*text);
      } else {
        now.err = text.error().Message();
      }
    }
    in.NewExists = now.exists;
    if (now.err) in.Note = *now.err;
    if (in.Note.empty()) {
      int64_t a = old.exists ? old.size : 0, b = now.exists ? now.size : 0;
      if (a > kSideLimit || b > kSideLimit) {
        in.Note = kTooLargeNote;
      } else if (a + b + total > kLayerLimit) {
        in.Note = "Layer exceeds 8 MiB text preview limit";
      } else {
        fill(r, oldName(name), old);
        if (staged) fill(r, newName(name), now);
        const std::string empty;
        const std::string& ot = old.text ? *old.text : empty;
        const std::string& nt = now.text ? *now.text : empty;
        if (old.err || now.err) {
          in.Note = old.err ? *old.err : *now.err;
        } else if (!textual(ot) || !textual(nt)) {
          in.Note = "Binary or non-UTF-8 file";
        } else if (lines(ot) > kLineLimit || lines(nt) > kLineLimit) {
          in.Note = kLinesNote;
        } else {
          in.Old = lf(ot);
          in.New = lf(nt);
          total += static_cast<int64_t>(ot.size() + nt.size());
        }
      }
    }
    out.push_back(std::move(in));
  };

  size_t i = 0;
  while (i < count) {
    std::vector<Plan> plans;
    std::vector<std::string> oids;
    int64_t optimistic = total;
    size_t j = i;
    for (; j < count; ++j) {
      TRY(r.checkStop());
      Plan p = plan(j);
      if (!p.decided && p.bytes + optimistic > kLayerLimit) {
        // Nothing fetched yet in this window: the running total is exact and the record gets the
        // layer note. Otherwise the records before it decide whether it fits.
        if (optimistic != total) break;
        p.oids.clear();
      } else if (!p.decided) {
        optimistic += p.bytes;
      }
      oids.insert(oids.end(), p.oids.begin(), p.oids.end());
      plans.push_back(std::move(p));
    }
    std::sort(oids.begin(), oids.end());
    oids.erase(std::unique(oids.begin(), oids.end()), oids.end());
    std::vector<std::string> ask;
    for (const std::string& oid : oids) {
      if (!knownBytes.contains(oid)) ask.push_back(oid);
    }
    // A failed batch leaves the map empty: every side is then read one by one.
    std::map<std::string, std::string> fetched =
        fetchBlobs(r, ask).value_or(std::map<std::string, std::string>{});
    for (const std::string& oid : oids) {
      if (auto it = knownBytes.find(oid); it != knownBytes.end())
        fetched.emplace(oid, std::string(it->second));
    }
    for (size_t k = 0; k < plans.size(); ++k) finish(i + k, plans[k], fetched);
    i = j;
  }
  if (list.size() > kFileLimit) out.push_back(sentinel("Remaining changed files omitted"));
  return out;
}

std::string layersKey(const std::map<std::string, std::vector<Input>>& layers) {
  base::Sha256 h;
  h.Update("{");
  bool firstLayer = true;
  for (const auto& [name, list] : layers) {
    if (!firstLayer) h.Update(",");
    firstLayer = false;
    h.Update(base::DumpJsonCompact(base::Json(name)));
    h.Update(":[");
    bool first = true;
    for (const Input& in : list) {
      if (!first) h.Update(",");
      first = false;
      base::Json o = base::Json::object();
      o["Path"] = in.Path;
      o["Old"] = in.Old;
      o["New"] = in.New;
      o["Note"] = in.Note;
      o["OldExists"] = in.OldExists;
      o["NewExists"] = in.NewExists;
      o["Layer"] = in.Layer;
      // Invalid UTF-8 cannot reach here: texts are shown only when valid.
      h.Update(base::DumpJsonCompact(o));
    }
    h.Update("]");
  }
  h.Update("}");
  return h.HexDigest();
}

// The session diff text. Every piece is read only as far as the 2 MiB result can show: git's
// output is cut after one byte more than the limit, and untracked files are no longer read once
// the text is past it, so memory stays bounded whatever the session holds.
//
// The tracked part is the stat, a blank line and the patch, from one git run ("--patch-with-stat"
// writes exactly that, so the work tree is compared once rather than once for each); without
// changes it is the blank line alone.
base::Result<std::string> trackedDiff(const Reader& r, const Session& s) {
  std::string text = TRY(
      r.git({"diff", "--no-ext-diff", "--no-textconv", "--no-color", "--patch-with-stat", s.Base.Head, "--"},
            std::nullopt, kDiffLimit + 1));
  if (text.empty()) text = "\n";
  return text;
}

// The session diff text from its tracked part and the untracked files.
base::Result<std::string> diffText(const Reader& r, const Session& s, std::string text,
                                   const std::vector<std::string>& untracked) {
  auto past = [&] { return static_cast<int64_t>(text.size()) > kDiffLimit; };
  if (!past()) {
    for (const std::string& name : untracked) {
      if (past()) break;
      TRY(r.checkStop());
      text += "\n+++ New file: " + name + "\n";
      // A name the path check refuses is shown as omitted rather than ending the whole diff: one
      // odd file must not blank the review of every other change.
      auto loc = ResolveEntryPath(s.Dir, name);
      if (!loc) {
        text += "[preview omitted: " + loc.error().Message() + "]\n";
        continue;
      }
      Look l = TRY(look(*loc));
      bool small = (l.kind == oskel::vfs::FileKind::kRegular || l.kind == oskel::vfs::FileKind::kSymlink) &&
                   l.size <= kUntrackedDiffLimit;
      if (!l.exists || !small) {
        text += "[preview omitted]\n";
        continue;
      }
      std::string data = TRY(readPreviewEntry(*loc, l));
      if (data.find('\0') != std::string::npos) {
        text += "[binary file]\n";
        continue;
      }
      for (const std::string& piece : base::Split(data, "\n")) {
        text += "+";
        text += piece;
        text += "\n";
        if (past()) break;
      }
    }
  }
  if (base::TrimSpace(text).empty()) return std::string("No changes in this session.");
  // The text grew by doubling while it was read; the view keeps it as long as the session shows
  // it, so it keeps only what it holds.
  if (past()) {
    constexpr std::string_view kTruncated = "\n[diff preview truncated]";
    text.resize(static_cast<size_t>(kDiffLimit));
    text.append(kTruncated);
  }
  text.shrink_to_fit();
  return text;
}

base::Result<std::string> diffText(const Reader& r, const Session& s) {
  std::string tracked = TRY(trackedDiff(r, s));
  std::vector<std::string> untracked;
  if (static_cast<int64_t>(tracked.size()) <= kDiffLimit) untracked = TRY(untrackedNames(r));
  return diffText(r, s, std::move(tracked), untracked);
}

}  // namespace

base::Result<std::string> Store::Diff(const Session& s) const {
  Reader r = TRY(Reader::For(s.Dir));
  return diffText(r, s);
}

base::Result<std::string> Store::ReadDiff(const Session& s) const {
  std::shared_lock lock(mu_);
  return Diff(s);
}

base::Result<Layers> Store::ReadReview(const Session& s) const {
  std::shared_lock lock(mu_);
  Reader r = TRY(Reader::For(s.Dir));
  Layers out;
  std::string tracked = TRY(trackedDiff(r, s));
  std::vector<std::string> untracked = TRY(untrackedNames(r));
  out.diff = TRY(diffText(r, s, std::move(tracked), untracked));
  out.layers["Session"] = TRY(readSessionLayer(r, s, out.key, untracked, TRY(sessionChanged(r, s))));
  return out;
}

Layers Store::UnchangedLayers() {
  Layers out;
  out.diff = "No changes in this session.";
  for (const char* name : {"Session", "Unstaged", "Staged"}) out.layers[name] = {};
  out.key = layersKey(out.layers);
  return out;
}

base::Result<Layers> Store::ReadLayers(const Session& s, std::stop_token stop) const {
  LayersBasis unused;
  return ReadLayers(s, std::move(stop), unused, nullptr);
}

base::Result<Layers> Store::ReadLayers(const Session& s, std::stop_token stop, LayersBasis& basis,
                                       const std::vector<std::string>* changed) const {
  const LayersBasis before = std::exchange(basis, LayersBasis{});
  std::shared_lock lock(mu_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // A session operation held the store: what it changed meanwhile may not be in `changed`.
    lock.lock();
    changed = nullptr;
  }
  Reader r = TRY(Reader::For(s.Dir, std::move(stop)));
  // The parts of a reading run side by side, each in its own git process, so a reading takes
  // about as long as its longest part, and as few parts as can tell it: the tracked diff and one
  // "git status", which lists the untracked files and, in the usual case, the changed files of
  // every layer. Then the layers' records, which then mostly need no git at all. What status
  // cannot tell exactly (unmerged paths, submodules, renames, a path changed both in the index and
  // in the work tree, a HEAD moved off the base) is asked of git's own listings; a HEAD already
  // moved (read without git for a local session) starts the session's list beside status.
  // (The tracked diff could wait for status and compare only the changed files, but on a busy
  // machine one more process in a row costs more than the comparison it saves.)
  // The tracked diff runs on while the layers are read: they need status alone. When the paths
  // changed since the last reading tell the untracked files, status does not walk the tree.
  // Failures are reported in the order the parts were read one after another before.
  using Names = base::Result<std::vector<std::string>>;
  base::Result<std::string> tracked = std::string();
  base::Result<std::vector<Input>> staged = std::vector<Input>{};
  base::Result<std::vector<Input>> session = std::vector<Input>{};
  base::Result<std::vector<Input>> unstaged = std::vector<Input>{};
  base::Result<TreeStatus> status = TreeStatus{};
  Names sessionNames = std::vector<std::string>{};
  std::optional<std::string> head;
  // The index file as this reading begins: a reading after one that began with another index
  // (staged, committed, checked out, whoever wrote it) is not told what changed.
  std::optional<IndexStamp> indexStamp;
  if (auto gitDir = localSessionGitDir(s.Dir)) {
    head = detachedHead(*gitDir);
    if (auto st = base::Lstat(base::filepath::Join(*gitDir, "index")))
      indexStamp = IndexStamp{st->identity, st->mtime_ns, st->size};
  }
  if (!indexStamp || !before.indexStamp || *indexStamp != *before.indexStamp) changed = nullptr;
  const bool atBase = head && !s.Base.Head.empty() && *head == s.Base.Head;
  // With nothing staged and HEAD at the base when `before` was read, and no change to either
  // since (no event in the git directory), one git diff can tell the tracked diff and the
  // unstaged files: the untracked files are then worked out before it, rather than beside it.
  const bool mayBePlain = changed && before.valid && before.indexAtBase && atBase;
  std::map<std::string, std::string> changedNames;
  std::optional<std::vector<std::string>> kept;
  if (mayBePlain) kept = untrackedSince(s, before, *changed, changedNames);
  std::optional<PlainReading> plain;
  if (kept && mayBePlain) plain = plainReading(r, s, before, changedNames);
  // Joined before the diff text is made (and by its destructor on an early return).
  std::jthread trackedJob;
  if (plain) {
    tracked = std::move(plain->text);
    status = std::move(plain->status);
    status->untracked = std::move(*kept);
  } else {
    trackedJob = std::jthread([&] { tracked = trackedDiff(r, s); });
    std::jthread sessionNamesJob;
    if (!atBase) sessionNamesJob = std::jthread([&] { sessionNames = sessionChanged(r, s); });
    if (changed && !mayBePlain) kept = untrackedSince(s, before, *changed, changedNames);
    status = treeStatus(r, !kept);
    if (status && kept) status->untracked = std::move(*kept);
  }
  Names untracked = status ? Names(status->untracked) : Names(base::Fail(status.error()));
  Names unstagedNames = std::vector<std::string>{};
  const bool exact = status && status->exact;
  // The index side of an unstaged file is most often the base's own bytes (the agent edited a file
  // it had not staged): when those bytes make the object the index names, git need not read it.
  KnownBlobs known;
  if (exact) {
    int64_t total = 0;
    for (const auto& [path, oid] : status->indexName) {
      auto it = s.Base.Files.find(path);
      if (it == s.Base.Files.end()) continue;
      std::string_view bytes = it->second.Data.view();
      if (static_cast<int64_t>(bytes.size()) > kSideLimit ||
          total + static_cast<int64_t>(bytes.size()) > kLayerLimit)
        continue;
      if (blobName(bytes, oid.size() / 2) != oid) continue;
      total += static_cast<int64_t>(bytes.size());
      known[":0:" + path] = KnownBlob{oid, bytes};
    }
  }
  {
    std::optional<std::vector<std::string>> stagedList;
    if (exact) stagedList = status->staged;
    std::jthread stagedJob([&] { staged = readLayer(r, s, "Staged", {}, std::move(stagedList)); });
    if (status && atBase) {
      if (exact && status->separate && status->head == s.Base.Head) {
        // HEAD is the base: a path differs from it when its index or its work tree does.
        sessionNames = sortedUnion(status->staged, status->unstaged);
      } else {
        sessionNames = sessionChanged(r, s);
      }
    }
    if (status) {
      if (exact) {
        unstagedNames = status->unstaged;
      } else {
        auto listed = r.git(layerListArgs(false));
        unstagedNames = listed ? Names(names(*listed)) : Names(base::Fail(listed.error()));
      }
    }
    if (untracked && sessionNames && unstagedNames) {
      std::jthread sessionJob([&] {
        std::string unused;
        session = readSessionLayer(r, s, unused, *untracked, std::move(*sessionNames));
      });
      unstaged = readLayer(r, s, "Unstaged", *untracked, std::move(*unstagedNames), known);
    }
  }
  if (trackedJob.joinable()) trackedJob.join();
  Layers out;
  if (!tracked) return base::Fail(tracked.error());
  if (!untracked) return base::Fail(untracked.error());
  out.diff = TRY(diffText(r, s, std::move(*tracked), *untracked));
  if (!sessionNames) return base::Fail(sessionNames.error());
  if (!session) return base::Fail(session.error());
  if (!unstagedNames) return base::Fail(unstagedNames.error());
  out.layers["Session"] = std::move(*session);
  if (!unstaged) return base::Fail(unstaged.error());
  out.layers["Unstaged"] = std::move(*unstaged);
  if (!staged) return base::Fail(staged.error());
  out.layers["Staged"] = std::move(*staged);
  shareLayerTexts(out.layers);
  out.key = layersKey(out.layers);
  basis.indexAtBase =
      atBase && exact && status->separate && status->staged.empty() && status->head == s.Base.Head;
  if (basis.indexAtBase) basis.indexName = std::move(status->indexName);
  basis.untracked = std::move(*untracked);
  basis.indexStamp = indexStamp;
  basis.valid = true;
  return out;
}

}  // namespace workspace
