// Staging one hunk of the editor's HEAD-versus-buffer comparison: the hunk is projected from HEAD
// coordinates onto the index text, which may already hold other staged edits of the file. When
// staged edits make that projection ambiguous, the plan covers every index-versus-buffer
// difference overlapping the hunk and must be confirmed before it is applied.
#include <algorithm>

#include "base/strings.h"
#include "sourcecontrol/internal.h"

namespace sourcecontrol {
using oskel::linediff::Hunk;

namespace {

constexpr int64_t kTextLimit = 64ll << 20;

std::vector<std::string> lines(std::string_view text) {
  return base::Split(base::ReplaceAll(text, "\r\n", "\n"), "\n");
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  return base::Join(parts, sep);
}

// Where boundary d of the HEAD side lands in the index text, given the staged hunks (HEAD
// against index); nullopt when staged edits make it ambiguous.
std::optional<int64_t> project(const std::vector<Hunk>& staged, int64_t d, bool start, bool pureInsertion) {
  int64_t offset = 0;
  for (const Hunk& s : staged) {
    if (s.ALen == 0 && s.A == d) {
      if (!pureInsertion) return std::nullopt;
      return start ? s.B : s.B + s.BLen;
    }
    if (s.A >= d) return d + offset;
    if (s.A + s.ALen <= d) {
      offset += s.BLen - s.ALen;
      continue;
    }
    if (s.ALen == s.BLen) return s.B + (d - s.A);
    return std::nullopt;
  }
  return d + offset;
}

bool overlapsNewSide(const Hunk& index, const Hunk& editor) {
  if (index.BLen > 0 && editor.BLen > 0) {
    return index.B < editor.B + editor.BLen && editor.B < index.B + index.BLen;
  }
  if (index.BLen == 0) return index.B >= editor.B && index.B <= editor.B + editor.BLen;
  return editor.B >= index.B && editor.B <= index.B + index.BLen;
}

}  // namespace

base::Result<Plan> Manager::PreviewEditorHunk(const oskel::git::Repo* repo, const std::string& scope,
                                              const std::string& path, const std::string& editorText,
                                              bool crlf, const std::vector<std::string>& headLines,
                                              const Hunk& hunk) const {
  if (repo == nullptr) return base::Fail("no Git repository");
  TRY(repo->EnsureIdle());
  if (static_cast<int64_t>(editorText.size()) > kTextLimit) {
    return base::Fail("editor text exceeds 64 MiB");
  }
  Plan plan = TRY(inspect(repo, scope, {path}, false, false));
  TRY(repo->CheckRegularIndexFile(path, kTextLimit));

  auto head = repo->ReadBlob("HEAD", path, kTextLimit);
  if (head.Err) return base::Fail(*head.Err);
  if (!head.Value.exists) return base::Fail("file has no HEAD version");
  if (lines(head.Value.content) != headLines) {
    return base::Fail("HEAD changed since editor comparison");
  }
  std::vector<std::string> editorLines = lines(editorText);
  auto editorHunks = oskel::linediff::Hunks(headLines, editorLines);
  if (std::find(editorHunks.begin(), editorHunks.end(), hunk) == editorHunks.end()) {
    return base::Fail("editor hunk changed");
  }
  auto indexRead = repo->ReadBlob("", path, kTextLimit);
  if (indexRead.Err) return base::Fail(*indexRead.Err);
  if (!indexRead.Value.exists) return base::Fail("file is not in the index");
  std::vector<std::string> indexLines = lines(indexRead.Value.content);
  auto staged = oskel::linediff::Hunks(headLines, indexLines);

  bool pureInsertion = hunk.ALen == 0;
  auto start = project(staged, hunk.A, true, pureInsertion);
  auto end = project(staged, hunk.A + hunk.ALen, false, pureInsertion);
  std::vector<Hunk> change;
  if (start && end) {
    if (*start < 0 || *end < *start || *end > static_cast<int64_t>(indexLines.size())) {
      return base::Fail("index hunk projection is invalid");
    }
    change.push_back(Hunk{*start, *end - *start, hunk.B, hunk.BLen});
  } else {
    for (const Hunk& h : oskel::linediff::Hunks(indexLines, editorLines)) {
      if (overlapsNewSide(h, hunk)) change.push_back(h);
    }
    if (change.empty()) return base::Fail(base::Error(kNoMatchingChanges));
    plan.editorExpanded_ = true;
    plan.editorBefore_ = join(indexLines, "\n");
  }
  std::vector<std::string> result = oskel::linediff::Apply(indexLines, editorLines, change);
  if (result == indexLines) return base::Fail(base::Error(kNoMatchingChanges));
  std::string text = join(result, crlf ? "\r\n" : "\n");
  if (static_cast<int64_t>(text.size()) > kTextLimit) {
    return base::Fail("staged text exceeds 64 MiB");
  }
  plan.text_ = std::move(text);
  return plan;
}

}  // namespace sourcecontrol
