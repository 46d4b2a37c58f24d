// Porcelain v2 status with NUL-terminated records.
#include "base/strings.h"
#include "oskel/git/git.h"

namespace oskel::git {
namespace {

int64_t parseCount(std::string_view s) {
  int64_t v = 0;
  if (!base::ParseInt(s, v)) return 0;
  return v;
}

// Splits at single blanks into at most n fields; the last keeps its own blanks.
std::vector<std::string_view> splitN(std::string_view s, size_t n) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < n) {
    size_t sp = s.find(' ');
    if (sp == std::string_view::npos) break;
    out.push_back(s.substr(0, sp));
    s = s.substr(sp + 1);
  }
  out.push_back(s);
  return out;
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

Status ParseStatus(std::string_view out, const std::function<std::string(std::string_view)>& abs) {
  Status st;
  std::vector<std::string> recs = base::Split(out, std::string_view("\0", 1));
  for (size_t i = 0; i < recs.size(); ++i) {
    std::string_view rec = recs[i];
    if (rec.size() < 2) continue;
    char kind = rec[0];
    if (kind == '#') {
      std::string_view body = rec.substr(2);
      size_t sp = body.find(' ');
      std::string_view key = body.substr(0, sp);
      std::string_view value = sp == std::string_view::npos ? "" : body.substr(sp + 1);
      if (key == "branch.oid") {
        if (value != "(initial)") st.Head = value;
      } else if (key == "branch.head") {
        if (value != "(detached)") st.Branch = value;
      } else if (key == "branch.upstream") {
        st.Upstream = value;
      } else if (key == "branch.ab") {
        size_t b = value.find(' ');
        if (b != std::string_view::npos) {
          st.Ahead = parseCount(base::TrimPrefix(value.substr(0, b), "+"));
          st.Behind = parseCount(base::TrimPrefix(value.substr(b + 1), "-"));
        }
      }
      continue;
    }
    if (kind == '1' || kind == '2' || kind == 'u') {
      size_t pathField = kind == '1' ? 8 : kind == '2' ? 9 : 10;
      auto fields = splitN(rec, pathField + 1);
      if (fields.size() < pathField + 1 || fields[1].size() != 2) continue;
      Entry e;
      e.X = fields[1][0];
      e.Y = fields[1][1];
      if (fields[2].starts_with("S")) e.Sub = fields[2];
      e.Path = abs(fields[pathField]);
      if (kind == '2' && i + 1 < recs.size()) {
        e.Orig = abs(recs[i + 1]);
        ++i;
      }
      st.Entries.push_back(std::move(e));
      continue;
    }
    if (kind == '?') {
      Entry e;
      e.Path = abs(rec.substr(2));
      e.X = e.Y = '?';
      st.Entries.push_back(std::move(e));
    }
  }
  return st;
}

base::Result<Status> Repo::StatusWithin(const std::string& folder) const {
  if (!Contains(folder)) return base::Fail("folder is outside repository");
  Output o = Run(std::nullopt, {"--literal-pathspecs", "status", "--porcelain=v2", "-z", "--branch",
                                "--untracked-files=all", "--", Rel(folder)});
  if (!o.Ok()) return base::Fail(o.Err->ToError());
  git::Status st = ParseStatus(o.Value, [this](std::string_view p) { return Abs(p); });
  if (auto op = CurrentOperation()) st.Op = *op;
  return st;
}

}  // namespace oskel::git
