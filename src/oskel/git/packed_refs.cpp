// The branch lines of packed-refs files, read in process, with the answers they gave kept under
// the look at the file each came from.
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

// The answers packed-refs files gave, each under the look taken before its reading: a branch
// kept only in packed-refs is otherwise looked for in the whole file at every check of HEAD (a
// guarded write checks two or three times), and a repository with many refs holds megabytes there.
// Only the answer is kept, not the parse, so a large file costs no memory here; a few answers
// (paths and refs) are kept, the oldest replaced first.
class PackedAnswers {
 public:
  std::optional<std::string> find(const std::string& path, std::string_view ref, const base::FileLook& now) {
    std::lock_guard lock(mu_);
    for (const Answer& a : answers_) {
      if (a.path == path && a.ref == ref && a.look.Vouches(now)) return a.id;
    }
    return std::nullopt;
  }
  void keep(const std::string& path, std::string_view ref, const base::FileLook& look,
            const std::string& id) {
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
    base::FileLook look;  // taken before the read that gave the answer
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
  // The look comes before the read: an answer is kept under what the file was when it was read
  // (base::FileLook's racy rule covers a change within the look's tick).
  auto look = base::LookAt(path, /*follow=*/false);
  if (!look) return std::nullopt;
  if (!look->Exists) return std::string();
  if (!look->Stat.IsRegular()) return std::nullopt;
  if (auto kept = packedAnswers().find(path, ref, *look)) return kept;
  auto id = parsePackedRef(path, look->Stat.size, ref);
  if (id) packedAnswers().keep(path, ref, *look, *id);
  return id;
}

}  // namespace oskel::git
