// The branch lines of packed-refs files, read in process, with the answers they gave kept under
// the look at the file each came from.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "base/file.h"
#include "base/strings.h"
#include "oskel/git/internal.h"

namespace oskel::git {
namespace {

// The object id the packed-refs file at `path` (a regular file of `size` bytes) holds for `ref`,
// read whole: the id, empty when no line names it, none when the file cannot vouch (see
// PackedRef).
std::optional<std::string> parsePackedRef(const std::string& path, int64_t size, std::string_view ref) {
  constexpr int64_t kMaxPacked = 64 << 20;
  if (size > kMaxPacked) return std::nullopt;
  auto text = base::ReadFileLimit(path, kMaxPacked);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  if (rest.empty()) return std::string();
  if (!rest.starts_with("# pack-refs with:")) return std::nullopt;
  size_t end = rest.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string header = std::string(rest.substr(0, end)) + " ";
  if (header.find(" sorted ") == std::string::npos) return std::nullopt;
  rest.remove_prefix(end + 1);
  std::string found;
  while (!rest.empty()) {
    end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // git ends every line
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (line.starts_with('^')) continue;  // the peeled id of the tag above
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos || !IsFullObjectId(line.substr(0, sp))) return std::nullopt;
    if (line.substr(sp + 1) == ref) {
      if (!found.empty()) return std::nullopt;
      found = line.substr(0, sp);
    }
  }
  return found;
}

// One look (lstat) at a file and when it was taken. A later look that sees the same shows the
// file unchanged since, provided its last change lay well before this look: a write within the
// same tick of the file system's clock as the look would leave its times as they were (the racy
// rule, with the coarsest tick of common file systems).
struct FileLook {
  static constexpr int64_t kRacyNs = 2'000'000'000;
  base::FileStat stat;
  int64_t seenNs = 0;  // the wall clock just before the look

  bool vouches(const base::FileStat& now) const {
    const bool settled = stat.ctime_ns != 0 && std::max(stat.mtime_ns, stat.ctime_ns) + kRacyNs < seenNs;
    return settled && stat.type == now.type && stat.size == now.size && stat.mode == now.mode &&
           stat.mtime_ns == now.mtime_ns && stat.ctime_ns == now.ctime_ns && stat.identity == now.identity;
  }
};

int64_t wallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The answers packed-refs files gave, each under the look taken before its reading: a branch
// kept only in packed-refs is otherwise looked for in the whole file at every check of HEAD (a
// guarded write checks two or three times), and a repository with many refs holds megabytes there.
// Only the answer is kept, not the parse, so a large file costs no memory here; a few answers
// (paths and refs) are kept, the oldest replaced first.
class PackedAnswers {
 public:
  std::optional<std::string> find(const std::string& path, std::string_view ref, const base::FileStat& now) {
    std::lock_guard lock(mu_);
    for (const Answer& a : answers_) {
      if (a.path == path && a.ref == ref && a.look.vouches(now)) return a.id;
    }
    return std::nullopt;
  }
  void keep(const std::string& path, std::string_view ref, const FileLook& look, const std::string& id) {
    std::lock_guard lock(mu_);
    for (Answer& a : answers_) {
      if (a.path == path && a.ref == ref) {
        a.look = look;
        a.id = id;
        return;
      }
    }
    Answer fresh{path, std::string(ref), look, id};
    if (answers_.size() < kKept) {
      answers_.push_back(std::move(fresh));
    } else {
      answers_[next_] = std::move(fresh);
      next_ = (next_ + 1) % kKept;
    }
  }

 private:
  static constexpr size_t kKept = 8;
  struct Answer {
    std::string path, ref;
    FileLook look;
    std::string id;
  };
  std::mutex mu_;
  std::vector<Answer> answers_;
  size_t next_ = 0;
};

PackedAnswers& packedAnswers() {
  static PackedAnswers answers;
  return answers;
}

}  // namespace

std::optional<std::string> PackedRef(const std::string& path, std::string_view ref) {
  FileLook look;
  look.seenNs = wallNs();
  auto info = base::Lstat(path);
  if (!info) {
    if (base::Is(info.error(), base::kNotExist)) return std::string();
    return std::nullopt;
  }
  if (!info->IsRegular()) return std::nullopt;
  if (auto kept = packedAnswers().find(path, ref, *info)) return kept;
  look.stat = *info;
  auto id = parsePackedRef(path, info->size, ref);
  if (id) packedAnswers().keep(path, ref, look, *id);
  return id;
}

}  // namespace oskel::git
