// Porcelain v2 status with NUL-terminated records.
#include <algorithm>

#include "base/strings.h"
#include "oskel/git/git.h"

namespace oskel::git {
namespace {

int64_t parseCount(std::string_view s) {
  int64_t v = 0;
  if (!base::ParseInt(s, v)) return 0;
  return v;
}

// The offset just past the n-th single blank of rec, or npos when it has fewer. A byte loop: the
// fields before a path are a few bytes each, shorter than a library search call is worth.
size_t afterBlanks(std::string_view rec, size_t n) {
  if (n == 0) return 0;
  for (size_t i = 0; i < rec.size(); ++i) {
    if (rec[i] == ' ' && --n == 0) return i + 1;
  }
  return std::string_view::npos;
}

}  // namespace

bool Entry::Dirty() const { return Sub.size() == 4 && (Sub[2] == 'M' || Sub[3] == 'U'); }

bool Entry::Conflicted() const {
  return X == 'U' || Y == 'U' || (X == 'A' && Y == 'A') || (X == 'D' && Y == 'D');
}

bool Entry::Staged() const { return !Untracked() && !Conflicted() && X != '.'; }
bool Entry::Unstaged() const { return !Untracked() && !Conflicted() && Y != '.'; }

char Entry::Letter() const {
  if (Conflicted()) return 'C';
  if (Untracked()) return 'U';
  return Y != '.' ? Y : X;
}

bool Equal(const Status* a, const Status* b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

// The records are read in place as views of the output: no copy of each record, no list of
// fields, one string a path (a status of 10,000 changes is parsed in a fraction of the time
// splitting it into strings took).
void StatusParser::parse(std::string_view out, bool end) {
  std::string_view rest = out.substr(done_), rec;
  // The record at the front of rest, taken off it; short of the end, only once its NUL has come.
  auto next = [end, &rest](std::string_view& r) {
    if (rest.empty()) return false;
    const size_t z = rest.find('\0');
    if (z == std::string_view::npos && !end) return false;
    r = rest.substr(0, z);
    rest.remove_prefix(z == std::string_view::npos ? rest.size() : z + 1);
    return true;
  };
  while (next(rec)) {
    if (rec.size() < 2) {
      done_ = out.size() - rest.size();
      continue;
    }
    const char kind = rec[0];
    if (kind == '#') {
      std::string_view body = rec.substr(2);
      size_t sp = body.find(' ');
      std::string_view key = body.substr(0, sp);
      std::string_view value = sp == std::string_view::npos ? "" : body.substr(sp + 1);
      if (key == "branch.oid") {
        if (value != "(initial)") st_.Head = value;
      } else if (key == "branch.head") {
        if (value != "(detached)") st_.Branch = value;
      } else if (key == "branch.upstream") {
        st_.Upstream = value;
      } else if (key == "branch.ab") {
        size_t b = value.find(' ');
        if (b != std::string_view::npos) {
          st_.Ahead = parseCount(base::TrimPrefix(value.substr(0, b), "+"));
          st_.Behind = parseCount(base::TrimPrefix(value.substr(b + 1), "-"));
        }
      }
    } else if (kind == '1' || kind == '2' || kind == 'u') {
      // Fields at single blanks: kind, XY, submodule state, ..., and the path after the last
      // fixed field (it keeps its own blanks).
      const size_t pathField = kind == '1' ? 8 : kind == '2' ? 9 : 10;
      const size_t path = afterBlanks(rec, pathField);
      // With the path's blanks found, the first two are there too.
      const size_t xy = path == std::string_view::npos ? 0 : afterBlanks(rec, 1);
      const size_t sub = path == std::string_view::npos ? 0 : afterBlanks(rec, 2);
      if (path != std::string_view::npos && sub - xy == 3) {
        // A rename's source is the record after it: short of the end, the pair waits until both
        // are complete.
        std::string_view orig;
        const bool hasOrig = kind == '2' && next(orig);
        if (kind == '2' && !hasOrig && !end) return;
        Entry e;
        e.X = rec[xy];
        e.Y = rec[xy + 1];
        if (rec[sub] == 'S') e.Sub = rec.substr(sub, rec.find(' ', sub) - sub);
        e.Path = abs_(rec.substr(path));
        if (hasOrig) e.Orig = abs_(orig);
        st_.Entries.push_back(std::move(e));
      }
    } else if (kind == '?') {
      Entry e;
      e.Path = abs_(rec.substr(2));
      e.X = e.Y = '?';
      st_.Entries.push_back(std::move(e));
    }
    done_ = out.size() - rest.size();
  }
}

void StatusParser::Feed(std::string_view out) { parse(out, false); }

Status StatusParser::Finish(std::string_view out) {
  // Parsed at once: at most one entry a record.
  if (done_ == 0) st_.Entries.reserve(static_cast<size_t>(std::count(out.begin(), out.end(), '\0')) + 1);
  parse(out, true);
  done_ = 0;
  return std::move(st_);
}

Status ParseStatus(std::string_view out, const std::function<std::string(std::string_view)>& abs) {
  return StatusParser(abs).Finish(out);
}

base::Result<Status> Repo::StatusWithin(const std::string& folder) const {
  if (!Contains(folder)) return base::Fail("folder is outside repository");
  // The records are parsed as they arrive: git writes them last, over several milliseconds for
  // thousands of changes, and the parsing overlaps that instead of following git's exit.
  StatusParser parser([this](std::string_view p) { return Abs(p); });
  Output o = RunEnv({}, std::nullopt,
                    {"--literal-pathspecs", "status", "--porcelain=v2", "-z", "--branch",
                     "--untracked-files=all", "--", Rel(folder)},
                    0, [&parser](std::string_view out) { parser.Feed(out); });
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  git::Status st = parser.Finish(o.Value);
  if (auto op = CurrentOperation()) st.Op = *op;
  return st;
}

}  // namespace oskel::git
