// The review layers of a session (Session: against the base snapshot; Staged: index against
// HEAD; Unstaged: work tree against the index, with untracked files) and the session diff text.
// Every file's text is bounded so that a runaway agent cannot make the review unbounded; a file
// outside the bounds still gets a record, with a note instead of text.
#include <algorithm>
#include <mutex>
#include <set>

#include "base/crypto.h"
#include "base/file.h"
#include "base/json.h"
#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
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
  l.kind = st->type == base::FileType::kRegular   ? oskel::vfs::FileKind::kRegular
           : st->type == base::FileType::kSymlink ? oskel::vfs::FileKind::kSymlink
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
    if (static_cast<int64_t>(target.size()) > kSideLimit) return base::Fail("link text exceeds preview limit");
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

struct Side {
  bool exists = false;
  std::string text;
  std::optional<std::string> err;
};

Side gitText(const std::string& folder, const std::string& name) {
  oskel::git::Runner run = [&](std::optional<std::string> input,
                               const std::vector<std::string>& args) -> base::Result<std::string> {
    // git's "no" answer (an absent object) is exit status 1, which the runner marks by identity.
    return gitInput(folder, std::move(input), "", args);
  };
  oskel::git::ObjectResult r = oskel::git::ReadObject(run, name, kSideLimit);
  Side s{r.read.exists, std::move(r.read.content), std::nullopt};
  if (r.err) s.err = r.err->Message();
  return s;
}

// Reads many sides from git with two git processes in all, instead of up to three per side:
// "cat-file --batch-check" gives every object's type and size, then "cat-file --batch" the
// contents of the blobs within the limit. Names a batch cannot carry (a line feed in the path),
// objects that are not blobs, and any failure of the batch go through gitText one by one, so the
// results and messages are those of gitText.
std::map<std::string, Side> gitTexts(const std::string& folder, const std::vector<std::string>& objects) {
  std::map<std::string, Side> out;
  std::vector<std::string> batchable, single;
  for (const std::string& name : objects) {
    if (out.contains(name)) continue;
    out[name] = Side{};
    (name.find('\n') == std::string::npos && name.find('\r') == std::string::npos ? batchable : single)
        .push_back(name);
  }
  struct Found {
    std::string name, oid;
  };
  std::vector<Found> blobs;
  if (!batchable.empty()) {
    std::string input;
    for (const std::string& n : batchable) input += n + "\n";
    auto checked = gitInput(folder, input, "", {"cat-file", "--batch-check"});
    std::vector<std::string> lines;
    if (checked) lines = base::Split(base::TrimSuffix(*checked, "\n"), "\n");
    if (!checked || lines.size() != batchable.size()) {
      single.insert(single.end(), batchable.begin(), batchable.end());
    } else {
      for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& name = batchable[i];
        if (lines[i] == name + " missing") continue;  // absent: exists false, no error
        std::vector<std::string> f = base::Fields(lines[i]);
        int64_t size = 0;
        if (f.size() != 3 || f[1] != "blob" || !base::ParseInt(f[2], size) || size < 0) {
          single.push_back(name);
          continue;
        }
        if (size > kSideLimit) {
          out[name] = Side{true, "", "Git version exceeds 2 MiB preview limit"};
          continue;
        }
        blobs.push_back({name, f[0]});
      }
    }
  }
  if (!blobs.empty()) {
    std::string input;
    for (const Found& b : blobs) input += b.oid + "\n";
    auto contents = gitInput(folder, input, "", {"cat-file", "--batch"});
    size_t pos = 0;
    bool ok = bool(contents);
    for (const Found& b : blobs) {
      if (!ok) {
        single.push_back(b.name);
        continue;
      }
      size_t eol = contents->find('\n', pos);
      std::vector<std::string> f =
          eol == std::string::npos ? std::vector<std::string>{} : base::Fields(std::string_view(*contents).substr(pos, eol - pos));
      int64_t size = 0;
      if (f.size() != 3 || f[0] != b.oid || !base::ParseInt(f[2], size) ||
          eol + 1 + static_cast<size_t>(size) > contents->size()) {
        ok = false;
        single.push_back(b.name);
        continue;
      }
      out[b.name] = Side{true, contents->substr(eol + 1, static_cast<size_t>(size)), std::nullopt};
      pos = eol + 1 + static_cast<size_t>(size) + 1;
    }
  }
  for (const std::string& name : single) out[name] = gitText(folder, name);
  return out;
}

Input sentinel(const char* note) {
  Input in;
  in.Path = "[preview limit]";
  in.Note = note;
  return in;
}

std::string recordKey(const Input& in) {
  return fmt::format("{} {} {} {} {} {}", base::Quote(in.Path), base::Quote(in.Old), base::Quote(in.New),
                     base::Quote(in.Note), in.OldExists, in.NewExists);
}

base::Result<std::vector<Input>> readSessionLayer(const Session& s, std::string& key) {
  std::vector<std::string> changed = names(TRY(Git(s.Dir, "diff", "--no-ext-diff", "--no-textconv",
                                                    "--no-renames", "--name-only", "-z", s.Base.Head, "--")));
  std::vector<std::string> untracked = names(TRY(Git(s.Dir, "ls-files", "--others", "--exclude-standard", "-z")));
  std::vector<Input> out;
  int64_t total = 0;
  base::Sha256 h;
  for (const std::string& name : sortedUnion(std::move(changed), untracked)) {
    if (out.size() == kFileLimit) {
      out.push_back(sentinel("More than 2000 changed files; remaining files omitted"));
      break;
    }
    Input in;
    in.Path = name;
    auto baseIt = s.Base.Files.find(name);
    in.OldExists = baseIt != s.Base.Files.end();
    const std::string empty;
    const std::string& old = in.OldExists ? baseIt->second.Data : empty;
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

base::Result<std::vector<Input>> readLayer(const Session& s, const std::string& layer) {
  bool staged = layer == "Staged";
  std::vector<std::string> args = {"diff", "--no-ext-diff", "--no-textconv", "--no-renames", "--name-only", "-z"};
  if (staged) {
    args.push_back("--cached");
    args.push_back("HEAD");
  }
  args.push_back("--");
  std::vector<std::string> list = names(TRY(Git(s.Dir, args)));
  if (!staged) list = sortedUnion(std::move(list), names(TRY(Git(s.Dir, "ls-files", "--others", "--exclude-standard", "-z"))));
  else list = sortedUnion(std::move(list), {});
  std::vector<Input> out;
  int64_t total = 0;
  if (list.size() > kFileLimit) list.resize(kFileLimit + 1);  // the one past the limit: the sentinel
  // Every side to read from git, read together.
  std::vector<base::Result<std::string>> locs;
  std::vector<std::string> objects;
  for (size_t i = 0; i < list.size() && i < kFileLimit; ++i) {
    locs.push_back(ResolveEntryPath(s.Dir, list[i]));
    if (!locs.back()) continue;
    objects.push_back((staged ? "HEAD:" : ":0:") + list[i]);
    if (staged) objects.push_back(":0:" + list[i]);
  }
  std::map<std::string, Side> sides = gitTexts(s.Dir, objects);
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& name = list[i];
    if (out.size() == kFileLimit) {
      out.push_back(sentinel("Remaining changed files omitted"));
      break;
    }
    Input in;
    in.Path = name;
    if (!locs[i]) {
      in.Note = locs[i].error().Message();
      out.push_back(std::move(in));
      continue;
    }
    const std::string* loc = &*locs[i];
    Side old = sides[(staged ? "HEAD:" : ":0:") + name];
    in.OldExists = old.exists;
    if (old.err) in.Note = *old.err;
    Side now;
    if (staged) {
      now = sides[":0:" + name];
    } else if (auto l = look(*loc); !l) {
      now.err = l.error().Message();
    } else if (l->exists) {
      auto text = readPreviewEntry(*loc, *l);
      if (text) {
        now.exists = true;
        now.text = std::move(*text);
      } else {
        now.err = text.error().Message();
      }
    }
    in.NewExists = now.exists;
    if (now.err) in.Note = *now.err;
    if (in.Note.empty()) {
      int64_t a = static_cast<int64_t>(old.text.size()), b = static_cast<int64_t>(now.text.size());
      if (a > kSideLimit || b > kSideLimit) {
        in.Note = kTooLargeNote;
      } else if (a + b + total > kLayerLimit) {
        in.Note = "Layer exceeds 8 MiB text preview limit";
      } else if (!textual(old.text) || !textual(now.text)) {
        in.Note = "Binary or non-UTF-8 file";
      } else if (lines(old.text) > kLineLimit || lines(now.text) > kLineLimit) {
        in.Note = kLinesNote;
      } else {
        in.Old = lf(old.text);
        in.New = lf(now.text);
        total += a + b;
      }
    }
    out.push_back(std::move(in));
  }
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

}  // namespace

base::Result<std::string> Store::Diff(const Session& s) const {
  std::string stat = TRY(Git(s.Dir, "diff", "--no-ext-diff", "--no-textconv", "--stat", s.Base.Head, "--"));
  std::string patch = TRY(Git(s.Dir, "diff", "--no-ext-diff", "--no-textconv", "--no-color", s.Base.Head, "--"));
  std::string text = stat + "\n" + patch;
  for (const std::string& name : names(TRY(Git(s.Dir, "ls-files", "--others", "--exclude-standard", "-z")))) {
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
    }
  }
  if (base::TrimSpace(text).empty()) return std::string("No changes in this session.");
  if (static_cast<int64_t>(text.size()) > kDiffLimit) {
    return text.substr(0, kDiffLimit) + "\n[diff preview truncated]";
  }
  return text;
}

base::Result<std::string> Store::ReadDiff(const Session& s) const {
  std::shared_lock lock(mu_);
  return Diff(s);
}

base::Result<Layers> Store::ReadReview(const Session& s) const {
  std::shared_lock lock(mu_);
  Layers out;
  out.diff = TRY(Diff(s));
  out.layers["Session"] = TRY(readSessionLayer(s, out.key));
  return out;
}

base::Result<Layers> Store::ReadLayers(const Session& s) const {
  std::shared_lock lock(mu_);
  Layers out;
  out.diff = TRY(Diff(s));
  std::string unused;
  out.layers["Session"] = TRY(readSessionLayer(s, unused));
  out.layers["Unstaged"] = TRY(readLayer(s, "Unstaged"));
  out.layers["Staged"] = TRY(readLayer(s, "Staged"));
  out.key = layersKey(out.layers);
  return out;
}

}  // namespace workspace
