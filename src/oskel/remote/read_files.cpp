// Bulk reads of small files: one ssh process that streams a tar archive of the wanted files.
#include <algorithm>
#include <set>

#include "base/strings.h"
#include "oskel/remote/conn.h"

namespace oskel::remote {
namespace {

// Keeps the regular files strictly smaller than the bound (links not followed) and archives them.
// Names are checked one by one in the shell so that any name, blanks and line breaks included,
// stays one argument.
constexpr std::string_view kScript =
    "cd -- \"$1\" || exit 1\n"
    "b=$2; shift 2\n"
    "n=$#\n"
    "for f do\n"
    "  if test -f \"$f\" && ! test -L \"$f\"; then\n"
    "    s=$(wc -c < \"$f\" 2>/dev/null) || continue\n"
    "    s=$(echo $s)\n"
    "    if test \"$s\" -lt \"$b\"; then set -- \"$@\" \"$f\"; fi\n"
    "  fi\n"
    "done\n"
    "shift $n\n"
    "test $# -gt 0 || exit 0\n"
    "COPYFILE_DISABLE=1; export COPYFILE_DISABLE\n"
    "exec tar -cf - \"$@\" 2>/dev/null\n";

// Pulls exact byte counts from a child's standard output.
class Stream {
 public:
  explicit Stream(base::Child& child) : child_(child) {}
  // Exactly n bytes; false at a premature end (or a read error, kept in err).
  bool Read(size_t n, std::string& out) {
    while (buf_.size() - pos_ < n) {
      auto more = child_.ReadOut(64 * 1024);
      if (!more) {
        err = more.error();
        return false;
      }
      if (more->empty()) return false;
      buf_.erase(0, pos_);
      pos_ = 0;
      buf_ += *more;
    }
    out.assign(buf_, pos_, n);
    pos_ += n;
    return true;
  }
  void Drain() {
    while (true) {
      auto more = child_.ReadOut(64 * 1024);
      if (!more || more->empty()) return;
    }
  }
  std::optional<base::Error> err;

 private:
  base::Child& child_;
  std::string buf_;
  size_t pos_ = 0;
};

std::string cString(std::string_view field) { return std::string(field.substr(0, field.find('\0'))); }

bool parseOctal(std::string_view field, uint64_t& out) {
  out = 0;
  bool any = false;
  for (char c : field) {
    if (c == '\0' || c == ' ') {
      if (any) break;
      continue;
    }
    if (c < '0' || c > '7') return false;
    out = out * 8 + static_cast<uint64_t>(c - '0');
    any = true;
  }
  return true;
}

// The "path" of a pax extended header, if any.
std::optional<std::string> paxPath(std::string_view data) {
  std::optional<std::string> path;
  while (!data.empty()) {
    size_t sp = data.find(' ');
    if (sp == std::string_view::npos) break;
    int64_t len = 0;
    if (!base::ParseInt(data.substr(0, sp), len) || len <= 0 || static_cast<size_t>(len) > data.size()) break;
    std::string_view record = data.substr(sp + 1, static_cast<size_t>(len) - sp - 1);
    if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
    if (record.starts_with("path=")) path = std::string(record.substr(5));
    data.remove_prefix(static_cast<size_t>(len));
  }
  return path;
}

// Reads the archive, handing requested regular files to `each`. A malformed archive is an error;
// the end of the stream or the end-of-archive block ends it.
std::optional<base::Error> readArchive(Stream& in, const std::set<std::string>& wanted, int64_t bound,
                                       const std::function<void(const std::string&, std::string)>& each) {
  std::optional<std::string> long_name;
  std::string header, data;
  while (true) {
    if (!in.Read(512, header)) return in.err;
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) return std::nullopt;
    std::string_view h = header;
    uint64_t size = 0;
    if (!parseOctal(h.substr(124, 12), size)) return base::Error("archive/tar: invalid header");
    char type = h[156];
    // Only files smaller than the bound were asked for; a larger entry is never read into memory.
    // Header records of long names stay small as well.
    if (size >= static_cast<uint64_t>(std::max<int64_t>(bound, 1 << 20))) {
      return base::Error("archive/tar: entry larger than the bound");
    }
    std::string name = cString(h.substr(0, 100));
    if (h.substr(257, 5) == "ustar") {
      std::string prefix = cString(h.substr(345, 155));
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    if (!in.Read(static_cast<size_t>((size + 511) / 512 * 512), data)) {
      return in.err ? in.err : std::optional<base::Error>(base::Error("unexpected EOF"));
    }
    data.resize(static_cast<size_t>(size));
    if (type == 'L') {
      long_name = cString(data);
      continue;
    }
    if (type == 'x') {
      long_name = paxPath(data);
      continue;
    }
    if (type == 'g') continue;
    if (long_name) {
      name = *long_name;
      long_name.reset();
    }
    if (name.starts_with("./")) name.erase(0, 2);
    if ((type == '0' || type == '\0') && wanted.count(name)) each(name, std::move(data));
  }
}

}  // namespace

base::Status Conn::ReadFiles(const std::string& folder, const std::vector<std::string>& names, int64_t bound,
                             const std::function<void(const std::string&, std::string)>& each) {
  if (names.empty()) return base::Ok();
  std::vector<std::string> args{folder, std::to_string(bound)};
  for (const auto& n : names) args.push_back("./" + n);
  std::stop_token used = TRY(live());
  base::Command cmd = TRY(Command(std::nullopt, kScript, args));
  auto child = TRY(base::Start(cmd));
  std::string in = std::move(*cmd.stdin_data);
  (void)child->Write(in);
  child->CloseStdin();
  Stream out(*child);
  std::set<std::string> wanted(names.begin(), names.end());
  std::optional<base::Error> tar_err = readArchive(out, wanted, bound, each);
  out.Drain();
  std::string err;
  while (true) {
    auto more = child->ReadErr(64 * 1024);
    if (!more || more->empty()) break;
    err += *more;
  }
  auto r = child->Wait();
  if (!r) return base::Fail(failure(used, base::Is(r.error(), base::kCanceled), -1, false, "", r.error()));
  if (r->exit_code != 0) {
    return base::Fail(failure(used, false, r->exit_code, false, std::string(base::TrimSpace(err)), std::nullopt));
  }
  if (tar_err) return base::Fail(*tar_err);
  return base::Ok();
}

}  // namespace oskel::remote
