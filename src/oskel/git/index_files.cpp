// Regular index entries of many paths at once and their checked-out content: one listing of the
// index (none when the caller read the entries from the index bytes), one size check and one
// content read through "cat-file --batch", whatever the number of paths.
#include <map>

#include "base/strings.h"
#include "oskel/git/git.h"
#include "oskel/git/internal.h"
#include "oskel/remote/location.h"

namespace oskel::git {
namespace {

// Up to this many paths go to git as literal pathspecs; more list the whole index.
constexpr size_t kPathspecLimit = 64;

uint32_t checkoutMode(const std::string& mode, const std::string& root) {
  uint32_t perm = mode == "100755" ? 0755 : 0644;
#ifdef _WIN32
  if (!remote::Is(root)) perm = 0666;
#else
  (void)root;
#endif
  return perm;
}

// Parses "cat-file --batch" output: "<id> <type> <size>\n<content>\n" or "<name> missing\n".
base::Result<std::vector<std::string>> batchContents(std::string_view out, size_t count) {
  std::vector<std::string> contents;
  contents.reserve(count);
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string_view::npos) return base::Fail("git cat-file: short batch output");
    auto header = base::Fields(out.substr(pos, nl - pos));
    pos = nl + 1;
    int64_t size = 0;
    if (header.size() != 3 || !base::ParseInt(header[2], size) || size < 0 ||
        pos + static_cast<size_t>(size) + 1 > out.size()) {
      return base::Fail("git cat-file: unexpected batch output");
    }
    contents.emplace_back(out.substr(pos, static_cast<size_t>(size)));
    pos += static_cast<size_t>(size) + 1;
  }
  return contents;
}

}  // namespace

// What the index lists of one path: the fields (mode, id, stage) of its last record, and how many
// records it has (more than one: a conflict's stages).
struct Repo::Listed {
  std::vector<std::string> fields;
  int records = 0;
};

std::vector<base::Result<std::pair<std::string, std::string>>> Repo::RegularIndexFiles(
    const std::vector<std::string>& paths, int64_t limit) const {
  using Answer = base::Result<std::pair<std::string, std::string>>;
  std::vector<Answer> answers(paths.size(),
                              base::Fail("revert requires a regular file already in the index"));
  std::vector<std::string> rels(paths.size());
  std::map<std::string, Listed> listed;
  std::vector<std::string> args = {"--literal-pathspecs", "ls-files", "--stage", "-z"};
  bool some = false;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!Contains(paths[i])) {
      answers[i] = base::Fail("file is outside repository");
      continue;
    }
    rels[i] = Rel(paths[i]);
    listed[rels[i]];
    some = true;
  }
  if (!some) return answers;
  if (listed.size() <= kPathspecLimit) {
    args.push_back("--");
    for (const auto& [rel, unused] : listed) args.push_back(rel);
  }
  Output o = Run(std::nullopt, args);
  if (!o.Ok()) {
    for (auto& a : answers) a = base::Fail(o.Err->ToError());
    return answers;
  }
  for (const auto& rec : base::Split(o.Value, kNul)) {
    size_t tab = rec.find('\t');
    if (tab == std::string::npos) continue;
    auto it = listed.find(rec.substr(tab + 1));
    if (it == listed.end()) continue;
    ++it->second.records;
    it->second.fields = base::Fields(std::string_view(rec).substr(0, tab));
  }
  sizeChecked(paths, rels, listed, limit, answers);
  return answers;
}

std::vector<base::Result<std::pair<std::string, std::string>>> Repo::RegularIndexFilesOf(
    const std::vector<std::string>& paths, const std::vector<std::vector<IndexRecord>>& records,
    int64_t limit) const {
  using Answer = base::Result<std::pair<std::string, std::string>>;
  std::vector<Answer> answers(paths.size(),
                              base::Fail("revert requires a regular file already in the index"));
  if (records.size() != paths.size()) {
    for (auto& a : answers) a = base::Fail("index records do not match the paths");
    return answers;
  }
  std::vector<std::string> rels(paths.size());
  std::map<std::string, Listed> listed;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!Contains(paths[i])) {
      answers[i] = base::Fail("file is outside repository");
      continue;
    }
    rels[i] = Rel(paths[i]);
    Listed& l = listed[rels[i]];
    l = Listed{};
    // What "ls-files --stage" lists of the path: its records, the fields of the last one.
    for (const IndexRecord& r : records[i]) {
      ++l.records;
      l.fields = {r.mode, r.id, std::to_string(r.stage)};
    }
  }
  sizeChecked(paths, rels, listed, limit, answers);
  return answers;
}

void Repo::sizeChecked(const std::vector<std::string>& paths, const std::vector<std::string>& rels,
                       std::map<std::string, Listed>& listed, int64_t limit,
                       std::vector<base::Result<std::pair<std::string, std::string>>>& answers) const {
  // Sizes of the regular stage-0 blobs, in one batch.
  std::vector<size_t> candidates;
  std::string input;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (rels[i].empty()) continue;
    const Listed& l = listed[rels[i]];
    if (l.records > 1) {
      answers[i] = base::Fail("resolve the unmerged index first");
      continue;
    }
    if (l.records == 1 && l.fields.size() == 3 && l.fields[2] == "0" &&
        (l.fields[0] == "100644" || l.fields[0] == "100755") &&
        l.fields[1].find_first_not_of('0') != std::string::npos) {
      candidates.push_back(i);
      input += l.fields[1] + "\n";
    }
  }
  if (candidates.empty()) return;
  Output sizes = Run(input, {"cat-file", "--batch-check=%(objectsize)"});
  std::vector<std::string> lines =
      sizes.Ok() ? base::Split(base::TrimRight(sizes.Value, "\n"), "\n") : std::vector<std::string>{};
  for (size_t k = 0; k < candidates.size(); ++k) {
    size_t i = candidates[k];
    if (!sizes.Ok()) {
      answers[i] = base::Fail(sizes.Err->ToError());
      continue;
    }
    int64_t n = 0;
    if (k >= lines.size() || !base::ParseInt(lines[k], n) || n < 0 || n > limit) {
      answers[i] = base::Fail("index file exceeds recovery size limit");
      continue;
    }
    const Listed& l = listed[rels[i]];
    answers[i] = std::pair{l.fields[0], l.fields[1]};
  }
}

base::Result<std::vector<std::pair<std::string, uint32_t>>> Repo::CheckoutIndexFiles(
    const std::vector<std::string>& paths, int64_t limit, bool userWrite) const {
  if (paths.empty()) return std::vector<std::pair<std::string, uint32_t>>{};
  auto answers = RegularIndexFiles(paths, limit);
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(paths.size());
  for (auto& a : answers) {
    if (!a) return base::Fail(a.error());
    entries.push_back(std::move(*a));
  }
  return CheckoutIndexEntries(paths, entries, limit, userWrite);
}

base::Result<std::vector<std::pair<std::string, uint32_t>>> Repo::CheckoutIndexEntries(
    const std::vector<std::string>& paths, const std::vector<std::pair<std::string, std::string>>& entries,
    int64_t limit, bool userWrite) const {
  std::vector<std::pair<std::string, uint32_t>> out;
  if (paths.empty()) return out;
  if (entries.size() != paths.size()) return base::Fail("index entries do not match the paths");
  std::string input;
  for (size_t i = 0; i < paths.size(); ++i) {
    // With --filters each line is "<object> <path>"; the path runs to the end of the line.
    std::string rel = Rel(paths[i]);
    if (rel.find('\n') != std::string::npos) {
      // A name with a line feed cannot go through the batch; read it alone.
      input.clear();
      break;
    }
    input += entries[i].second + " " + rel + "\n";
  }
  if (input.empty()) {
    for (const auto& p : paths) out.push_back(TRY(CheckoutIndexFile(p, limit, userWrite)));
    return out;
  }
  std::vector<std::string> args = {"cat-file", "--batch", "--filters"};
  Output o = userWrite ? RunWrite(input, args) : Run(input, args);
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  std::vector<std::string> contents = TRY(batchContents(o.Value, paths.size()));
  for (size_t i = 0; i < paths.size(); ++i) {
    if (static_cast<int64_t>(contents[i].size()) > limit) {
      return base::Fail("filtered index file exceeds recovery size limit");
    }
    out.emplace_back(std::move(contents[i]), checkoutMode(entries[i].first, Root));
  }
  return out;
}

}  // namespace oskel::git
