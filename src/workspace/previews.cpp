// Previews of hunk and whole-file actions in a session: the request is checked against a fresh
// capture, and the exact text of the side the action changes is computed.
#include <algorithm>
#include <deque>
#include <mutex>

#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/hunks/hunks.h"
#include "workspace/capture_cache.h"
#include "workspace/git_index.h"
#include "workspace/git_runner.h"
#include "workspace/session_paths.h"
#include "workspace/store.h"

namespace workspace {
namespace {

constexpr int64_t kTextLimit = 2 << 20;
constexpr int64_t kPreviewLineLimit = 20000;

bool permitted(std::string_view view, std::string_view action) {
  return (view == "Unstaged" && (action == "Stage" || action == "Revert")) ||
         (view == "Staged" && action == "Unstage");
}

struct PreviewSide {
  bool exists = false;
  std::string text;
};

// Git's answers about objects named by a full object name (a commit or a tree, then a path):
// such an answer never changes, so a preview and the action that follows ask git once. At most
// kAnswerCount answers and kAnswerBytes bytes are kept, the oldest dropped first.
class ObjectAnswers {
 public:
  static constexpr size_t kAnswerCount = 64;
  static constexpr size_t kAnswerBytes = size_t{8} << 20;

  std::optional<std::string> Find(const std::string& key) {
    std::lock_guard lock(mu_);
    for (const auto& [k, v] : items_) {
      if (k == key) return v;
    }
    return std::nullopt;
  }
  void Put(const std::string& key, std::string value) {
    if (value.size() > kAnswerBytes) return;
    std::lock_guard lock(mu_);
    bytes_ += value.size();
    items_.emplace_back(key, std::move(value));
    while (items_.size() > kAnswerCount || bytes_ > kAnswerBytes) {
      bytes_ -= items_.front().second.size();
      items_.pop_front();
    }
  }

 private:
  std::mutex mu_;
  std::deque<std::pair<std::string, std::string>> items_;
  size_t bytes_ = 0;
};

ObjectAnswers& answers() {
  static ObjectAnswers a;
  return a;
}

// "ls-tree" of one path in a tree or commit, its answer kept when the tree is named by its object
// name.
base::Result<std::string> lsTreePath(const std::string& folder, const std::string& tree,
                                     const std::string& path, bool nul) {
  const bool fixed = fullObjectName(tree);
  std::string key = std::string(nul ? "ls-tree -z" : "ls-tree") + '\0' + tree + '\0' + path;
  if (fixed) {
    if (auto kept = answers().Find(key)) return std::move(*kept);
  }
  std::vector<std::string> args{"--literal-pathspecs", "ls-tree"};
  if (nul) args.push_back("-z");
  args.insert(args.end(), {tree, "--", path});
  std::string out = TRY(Git(folder, args));
  if (fixed) answers().Put(key, out);
  return out;
}

// One side of a file from git, within the text limit.
base::Result<PreviewSide> gitSide(const std::string& folder, const std::string& name) {
  const bool fixed = fullObjectName(std::string_view(name).substr(0, name.find(':')));
  std::string key = std::string("blob") + '\0' + name;
  if (fixed) {
    if (auto kept = answers().Find(key)) {
      return PreviewSide{(*kept)[0] == '1', kept->substr(1)};
    }
  }
  oskel::git::Runner run = [&](std::optional<std::string> input,
                               const std::vector<std::string>& args) -> base::Result<std::string> {
    return gitInput(folder, std::move(input), "", args);
  };
  oskel::git::ObjectResult r = oskel::git::ReadObject(run, name, kTextLimit);
  if (r.Err) return base::Fail(*r.Err);
  if (fixed) answers().Put(key, (r.Value.exists ? "1" : "0") + r.Value.content);
  return PreviewSide{r.Value.exists, std::move(r.Value.content)};
}

// The limits and line-ending rules a side of a partial action must meet.
base::Status checkText(std::string_view t) {
  if (static_cast<int64_t>(t.size()) > kTextLimit ||
      std::count(t.begin(), t.end(), '\n') > kPreviewLineLimit || t.find('\0') != std::string_view::npos ||
      !base::ValidUTF8(t)) {
    return base::Fail("hunk exceeds text preview limits");
  }
  if (t.find('\r') == std::string_view::npos) return base::Ok();
  size_t pairs = 0;
  for (size_t i = t.find("\r\n"); i != std::string_view::npos; i = t.find("\r\n", i + 2)) ++pairs;
  if (pairs != static_cast<size_t>(std::count(t.begin(), t.end(), '\n'))) {
    return base::Fail("mixed line endings: partial operation refused");
  }
  if (base::ReplaceAll(t, "\r\n", "").find('\r') != std::string::npos) {
    return base::Fail("unsupported carriage return");
  }
  return base::Ok();
}

bool endsWithLF(std::string_view t) { return !t.empty() && t.back() == '\n'; }

std::string treeRecord(std::string_view out) {
  size_t nul = out.find('\0');
  return std::string(nul == std::string_view::npos ? out : out.substr(0, nul));
}

}  // namespace

base::Result<WholeTarget> wholeFileTarget(const Session& s, const StateOf& snap, const HunkRequest& r,
                                          bool confirmed) {
  if (r.Action == "Stage") {
    if (auto it = snap.Files.find(r.Path); it != snap.Files.end()) {
      return WholeTarget{TRY(it->second.Data.Copy()), it->second.Mode, true};
    }
  }
  const std::string& tree = r.Action == "Unstage" ? snap.Head : snap.Index;
  std::string out = TRY(lsTreePath(s.Dir, tree, r.Path, true));
  std::string rec = treeRecord(out);
  if (rec.empty()) {
    if (r.Action == "Stage") return base::Fail("file is absent from both index and worktree");
    if (r.Action == "Revert" && !snap.Files.contains(r.Path)) return base::Fail("file no longer exists");
    return WholeTarget{};
  }
  size_t tab = rec.find('\t');
  std::vector<std::string> f = base::Fields(std::string_view(rec).substr(0, tab));
  if (tab == std::string::npos || f.size() != 3 || (f[0] != "100644" && f[0] != "100755")) {
    return base::Fail("whole-file action requires a regular Git file");
  }
  if (r.Action != "Revert") return WholeTarget{"", 0, true};
  std::string sizeText = TRY(Git(s.Dir, "cat-file", "-s", f[2]));
  int64_t size = 0;
  if (!base::ParseInt(base::TrimSpace(sizeText), size) || size < 0 || size > kSnapshotFileLimit) {
    return base::Fail("whole-file target exceeds 16 MiB recovery limit");
  }
  // What git's own checkout would write: the blob with the work tree's filters applied. Only a
  // confirmed action lets the repository's own filters run (an empty reading rule).
  GitCall call;
  if (confirmed) call.rule = std::vector<std::string>{};
  std::string content =
      TRY(gitCall(s.Dir, call, {"cat-file", "--filters", "--path=" + r.Path, tree + ":" + r.Path}));
  if (static_cast<int64_t>(content.size()) > kSnapshotFileLimit) {
    return base::Fail("filtered whole-file target exceeds 16 MiB recovery limit");
  }
  int64_t total = static_cast<int64_t>(content.size());
  for (const auto& [p, file] : snap.Files) {
    if (p != r.Path) total += static_cast<int64_t>(file.Data.size());
  }
  if (total > kSnapshotTotalLimit) return base::Fail("restored worktree exceeds 64 MiB recovery limit");
  // The index entry's own bits, as git's checkout gives them (never 0666).
  return WholeTarget{std::move(content), f[0] == "100755" ? 0755u : 0644u, true};
}

base::Result<std::optional<std::string>> hunkText(const Session& s, const StateOf& snap,
                                                  const HunkRequest& r) {
  if (r.SessionID != s.ID) return base::Fail("hunk belongs to another session");
  if (!permitted(r.View, r.Action)) return base::Fail("invalid hunk action for this Git layer");
  if (r.Whole && r.Path.empty()) {
    if (r.Action == "Revert") return base::Fail("whole-worktree revert requires the group preview");
    return std::optional<std::string>();
  }
  TRY(ResolvePath(s.Dir, r.Path));
  if (r.Whole) {
    WholeTarget t = TRY(wholeFileTarget(s, snap, r));
    return std::optional<std::string>(std::move(t.Data));
  }
  bool staged = r.View == "Staged";
  PreviewSide oldSide = TRY(gitSide(s.Dir, (staged ? snap.Head : snap.Index) + ":" + r.Path));
  if (!oldSide.exists) return base::Fail("partial actions require an existing tracked file");
  auto file = snap.Files.find(r.Path);
  if (file == snap.Files.end()) return base::Fail("partial actions require an existing working file");
  std::string newText;
  if (staged) {
    PreviewSide newSide = TRY(gitSide(s.Dir, snap.Index + ":" + r.Path));
    if (!newSide.exists) return base::Fail("index file missing");
    newText = std::move(newSide.text);
  } else {
    // The capture's bytes, read again where it kept only their sum (refused if they moved).
    newText = TRY(file->second.Data.Copy());
  }
  for (const std::string& tree : {snap.Head, snap.Index}) {
    std::string out = TRY(lsTreePath(s.Dir, tree, r.Path, false));
    if (!out.empty() && !out.starts_with("100644 ") && !out.starts_with("100755 ")) {
      return base::Fail("partial actions require regular Git files");
    }
  }
  TRY(checkText(oldSide.text));
  TRY(checkText(newText));
  std::string oldLF = base::ReplaceAll(oldSide.text, "\r\n", "\n");
  std::string newLF = base::ReplaceAll(newText, "\r\n", "\n");
  if (oldLF != r.Old || newLF != r.New) return base::Fail("hunk changed; refresh the diff");
  if (endsWithLF(oldLF) != endsWithLF(newLF)) {
    return base::Fail("EOF newline changes require a whole-file operation");
  }
  std::string result = TRY(oskel::hunks::Apply(oldLF, newLF, r.Hunk, r.Action != "Stage"));
  const std::string& reference = r.Action == "Stage" ? oldSide.text : newText;
  if (reference.find("\r\n") != std::string::npos) result = base::ReplaceAll(result, "\n", "\r\n");
  return std::optional<std::string>(std::move(result));
}

base::Result<HunkPreview> Store::PreviewHunk(const Session& s, const HunkRequest& request) {
  std::unique_lock lock(mu_);
  TRY(owned(s));
  TRY(sessionOperationIdle(s));
  CaptureCache* cache = captureCache(s);
  // Files the session has not changed share the base's bytes. A capture the cache takes from the
  // one it held is looked at where the cache holds it, not copied into a snapshot (2,000 entries)
  // that would be let go again at once: the action takes Before from the cache's capture.
  std::shared_ptr<const HeldCapture> held;
  Snapshot snap =
      TRY(captureExpecting(s.Dir, "", nullptr, false, {}, nullptr, {}, nullptr, cache, &s.Base, &held));
  const StateOf state = held != nullptr ? StateOf(held->head, held->tree, *held->snapFiles) : StateOf(snap);
  std::optional<std::string> text = TRY(hunkText(s, state, request));
  if (request.Whole) text.reset();  // a whole-file action works its target out when applied
  return HunkPreview{request, held != nullptr ? digest(*held, *cache) : digest(snap, cache), std::move(text)};
}

}  // namespace workspace
