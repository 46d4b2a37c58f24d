// File operations on a host: each one shell script run through the command channel. Paths,
// names, sizes and stamps reach the scripts only as positional parameters and data only on
// standard input; the script texts are fixed.
#include <algorithm>
#include <charconv>

#include "base/clock.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location_detail.h"
#include "oskel/remote/transfer.h"

namespace oskel::remote {
namespace {

constexpr std::string_view kNoPosix = "the host did not answer as a POSIX shell does";
constexpr std::string_view kStatMarker = "\001oskel-stat\001\n";

// Lists the folder "$1": its name and a NUL, then "d name" or "f name" records (NUL-ended) and an
// empty record; or "!permission denied" / "!no such file or directory" instead of the entries.
constexpr std::string_view kListFunction =
    "list() {\n"
    "  printf '%s\\0' \"$1\"\n"
    "  if ! cd -- \"$1\" 2>/dev/null; then\n"
    "    if test -e \"$1\" || test -L \"$1\"; then printf '!permission denied\\0'\n"
    "    else printf '!no such file or directory\\0'; fi\n"
    "    return 0\n"
    "  fi\n"
    "  for e in * .*; do\n"
    "    case $e in .|..) continue;; esac\n"
    "    if test -d \"$e\"; then printf 'd %s\\0' \"$e\"\n"
    "    elif test -e \"$e\" || test -L \"$e\"; then printf 'f %s\\0' \"$e\"; fi\n"
    "  done\n"
    "  printf '\\0'\n"
    "}\n";

base::Error notExist(std::string_view op, std::string_view path) {
  return base::Error(fmt::format("{} {}: file does not exist", op, path), base::kNotExist);
}

FileKind kindOf(uint32_t raw) {
  switch (raw & 0xF000) {
    case 0x1000:
      return FileKind::kNamedPipe;
    case 0x2000:
      return FileKind::kCharDevice;
    case 0x4000:
      return FileKind::kDir;
    case 0x6000:
      return FileKind::kDevice;
    case 0xA000:
      return FileKind::kSymlink;
    case 0xC000:
      return FileKind::kSocket;
    default:
      return FileKind::kRegular;
  }
}

// One stat line's left part ("size time mode") into info; false when it does not parse.
bool parseLeft(std::string_view left, FileInfo& info) {
  std::vector<std::string> f = base::Fields(left);
  if (f.size() != 3) return false;
  int64_t size = 0;
  if (!base::ParseInt(f[0], size)) return false;
  uint32_t raw = 0;
  auto [p, ec] = std::from_chars(f[2].data(), f[2].data() + f[2].size(), raw, 16);
  if (ec != std::errc() || p != f[2].data() + f[2].size()) return false;
  info.size = size;
  info.perm = raw & 0777;
  info.kind = kindOf(raw);
  info.mtime_ns = parseTime(f[1]);
  info.stamp = f[0] + " " + f[1];
  return true;
}

// The first lines of every read script: a folder, a missing path and anything that is not a
// regular file once links are followed (a FIFO would block the reader, a device such as
// /dev/zero never ends) are refused before the file is opened, as local reads refuse them.
constexpr std::string_view kReadableCheck =
    "if test -d \"$1\"; then printf '%s: is a directory\\n' \"$1\" >&2; exit 1; fi\n"
    "if ! test -e \"$1\"; then printf '%s: No such file or directory\\n' \"$1\" >&2; exit 1; fi\n"
    "if ! test -f \"$1\"; then printf '%s: not a regular file\\n' \"$1\" >&2; exit 1; fi\n";

// Every read is bounded: the caller's limit, or the ceiling when it set none. The script sends at
// most one byte more, which tells "exactly the bound" from "more".
int64_t readBound(int64_t limit) { return limit > 0 ? std::min(limit, kReadCeiling) : kReadCeiling; }

// A failure of a read script: "open <path>: file does not exist" for a missing file.
base::Error readFailure(const base::Error& err, std::string_view path) {
  if (base::Is(err, base::kNotExist)) return notExist("open", path);
  return err;
}

}  // namespace

int64_t parseTime(std::string_view field) {
  std::string_view secs = field, frac;
  if (size_t dot = field.find('.'); dot != std::string_view::npos) {
    secs = field.substr(0, dot);
    frac = field.substr(dot + 1);
  }
  int64_t s = 0;
  if (!base::ParseInt(secs, s)) return 0;
  int64_t ns = 0;
  if (!frac.empty()) {
    std::string digits = (std::string(frac) + "000000000").substr(0, 9);
    if (!base::ParseInt(digits, ns) || ns < 0) ns = 0;
  }
  // Times past 2262 (a host may report any) saturate instead of overflowing.
  return base::SaturatingNanos(s, ns);
}

std::map<std::string, FileInfo> parseStat(std::string_view out, const std::vector<std::string>& known) {
  std::map<std::string, FileInfo> result;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    size_t bar = out.find('|', pos);
    if (bar == std::string_view::npos || (nl != std::string_view::npos && nl < bar)) {
      if (nl == std::string_view::npos) break;
      pos = nl + 1;
      continue;
    }
    size_t name_start = bar + 1;
    size_t name_end = out.find('\n', name_start);
    if (name_end == std::string_view::npos) name_end = out.size();
    // A name passed by the caller may itself hold line breaks: prefer the longest one that
    // stands here and ends a line.
    size_t best = std::string_view::npos;
    for (const auto& k : known) {
      size_t end = name_start + k.size();
      if (end > out.size() || out.compare(name_start, k.size(), k) != 0) continue;
      if (end != out.size() && out[end] != '\n') continue;
      if (best == std::string_view::npos || end > best) best = end;
    }
    if (best != std::string_view::npos) name_end = best;
    std::string name(out.substr(name_start, name_end - name_start));
    FileInfo info;
    if (parseLeft(out.substr(pos, bar - pos), info)) {
      info.name = base::posixpath::Base(name);
      result.insert_or_assign(name, std::move(info));
    }
    pos = name_end + 1;
  }
  return result;
}

std::map<std::string, DirList> parseDirs(std::string_view out) {
  std::vector<std::string> records = base::Split(out, std::string_view("\0", 1));
  std::map<std::string, DirList> result;
  size_t i = 0;
  while (i < records.size()) {
    if (records[i].empty()) {
      ++i;
      continue;
    }
    std::string folder = records[i++];
    DirList list;
    if (i < records.size() && records[i].starts_with("!")) {
      std::string_view why = std::string_view(records[i]).substr(1);
      if (why.starts_with("no such")) {
        list.err = notExist("open", folder);
      } else {
        list.err = base::Error(std::string(why));
      }
      ++i;
      result.insert_or_assign(folder, std::move(list));
      continue;
    }
    for (; i < records.size() && !records[i].empty(); ++i) {
      const std::string& r = records[i];
      size_t blank = r.find(' ');
      if (blank == std::string::npos) continue;
      list.entries.push_back(DirEntry{r.substr(blank + 1), r.substr(0, blank) == "d"});
    }
    result.insert_or_assign(folder, std::move(list));
  }
  return result;
}

std::string Conn::StatCommand(bool follow) const { return statCommand(Info(), follow); }

std::string statCommand(const remote::Info& info, bool follow) {
  std::string cmd = follow ? "stat -L " : "stat ";
  if (!info.gnu) {
    cmd += "-f '%z %Fm %Xp|%N'";
  } else if (info.nanos) {
    cmd += "-c '%s %.9Y %f|%n'";
  } else {
    cmd += "-c '%s %Y %f|%n'";
  }
  return cmd;
}

base::Result<FileInfo> Conn::Stat(const std::string& path) {
  std::string out = TRY(Run(std::nullopt, StatCommand(true) + " -- \"$1\" 2>/dev/null\nexit 0\n", {path}));
  auto infos = parseStat(out, {path});
  auto it = infos.find(path);
  if (it == infos.end()) return base::Fail(notExist("stat", path));
  return it->second;
}

base::Result<FileInfo> Conn::Lstat(const std::string& path) {
  std::string out = TRY(Run(std::nullopt, StatCommand(false) + " -- \"$1\" 2>/dev/null\nexit 0\n", {path}));
  auto infos = parseStat(out, {path});
  auto it = infos.find(path);
  if (it == infos.end()) return base::Fail(notExist("stat", path));
  return it->second;
}

base::Result<std::map<std::string, FileInfo>> Conn::StatMany(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::map<std::string, FileInfo>{};
  std::string out = TRY(Run(std::nullopt, StatCommand(true) + " -- \"$@\" 2>/dev/null\nexit 0\n", paths));
  return parseStat(out, paths);
}

std::string listFoldersScript() { return std::string(kListFunction) + "for d do list \"$d\"; done\n"; }

base::Result<std::map<std::string, DirList>> Conn::ReadDirs(const std::vector<std::string>& folders) {
  if (folders.empty()) return std::map<std::string, DirList>{};
  std::string out = TRY(Run(std::nullopt, listFoldersScript(), folders));
  return parseDirs(out);
}

base::Result<std::vector<DirEntry>> Conn::ReadDir(const std::string& folder) {
  auto dirs = TRY(ReadDirs({folder}));
  auto it = dirs.find(folder);
  if (it == dirs.end()) return std::vector<DirEntry>{};
  if (it->second.err) return base::Fail(*it->second.err);
  return std::move(it->second.entries);
}

base::Result<std::string> Conn::ReadFile(const std::string& path, int64_t limit) {
  std::string script = std::string(kReadableCheck) + "exec head -c \"$2\" -- \"$1\"\n";
  const int64_t bound = readBound(limit);
  auto out = Run(std::nullopt, script, {path, std::to_string(bound + 1)});
  if (!out) return base::Fail(readFailure(out.error(), path));
  if (static_cast<int64_t>(out->size()) > bound) return base::Fail(base::kTooLarge);
  return std::move(*out);
}

base::Result<std::pair<FileInfo, std::string>> Conn::ReadFileInfo(const std::string& path, int64_t limit) {
  std::string script = std::string(kReadableCheck) + StatCommand(true) +
                       " -- \"$1\" || exit 1\n"
                       "exec head -c \"$2\" -- \"$1\"\n";
  const int64_t bound = readBound(limit);
  auto out = Run(std::nullopt, script, {path, std::to_string(bound + 1)});
  if (!out) return base::Fail(readFailure(out.error(), path));
  std::string sep = "|" + path + "\n";
  size_t cut = out->find(sep);
  if (cut == std::string::npos) return base::Fail(std::string(kNoPosix));
  auto infos = parseStat(out->substr(0, cut) + "|" + path, {path});
  auto it = infos.find(path);
  if (it == infos.end()) return base::Failf("could not stat {}", path);
  std::string content = out->substr(cut + sep.size());
  if (static_cast<int64_t>(content.size()) > bound) return base::Fail(base::kTooLarge);
  return std::pair<FileInfo, std::string>{it->second, std::move(content)};
}

base::Result<FileInfo> Conn::WriteFile(const std::string& path, std::string_view data) {
  return WriteFileIf(path, data, "");
}

base::Result<FileInfo> Conn::WriteFileIf(const std::string& path, std::string_view data,
                                         std::string_view expected_stamp) {
  std::string stat = StatCommand(true);
  // The temporary sibling is the only file written; the target is replaced by one rename, and
  // when no temporary file can be made the write fails rather than touching the target.
  std::string script =
      "t=$1\n"
      "{ test ! -L \"$t\" && test ! -d \"$t\"; } || exit 1\n"
      "d=${t%/*}; test -n \"$d\" || d=/\n"
      "tmp=$(mktemp \"$d/.pelko-write.XXXXXX\") || exit 1\n"
      "trap 'rm -f -- \"$tmp\"' EXIT\n"
      "if test -f \"$t\"; then cp -p -- \"$t\" \"$tmp\" || exit 1; fi\n"
      "cat > \"$tmp\" || exit 1\n"
      "n=$(wc -c < \"$tmp\") || exit 1\n"
      "n=$(echo $n)\n"
      "if test \"$n\" != \"$2\"; then echo 'the file did not arrive whole' >&2; exit 1; fi\n"
      "if test -n \"$3\"; then\n"
      "  if ! test -f \"$t\"; then echo 'oskel: changed since read' >&2; exit 3; fi\n"
      "  s=$(" +
      stat +
      " -- \"$t\" | sed -n '1s/^\\([^ ]*\\) \\([^ ]*\\) .*/\\1 \\2/p')\n"
      "  if test \"$s\" != \"$3\"; then echo 'oskel: changed since read' >&2; exit 3; fi\n"
      "fi\n"
      "{ test ! -L \"$t\" && test ! -d \"$t\"; } || exit 1\n"
      "mv -f -- \"$tmp\" \"$t\" || exit 1\n" +
      stat + " -- \"$t\"\n";
  ScriptResult r =
      RunScript(std::string(data), script, {path, std::to_string(data.size()), std::string(expected_stamp)});
  if (r.error) {
    if (r.err.find("oskel: changed since read") != std::string::npos) {
      return base::Fail("the file changed on the host since it was read");
    }
    return base::Fail(std::move(*r.error));
  }
  auto infos = parseStat(r.out, {path});
  auto it = infos.find(path);
  if (it == infos.end()) return base::Failf("could not stat {} once written", path);
  return it->second;
}

// Renames "$1" to "$2" only as that name itself, so that an entry taking the name between the
// check and the move is neither entered (mv would move into a folder) nor replaced: the source is
// first moved to the new name inside a private folder made beside the target, on its file system,
// and then put into the target's folder with `put` (transfer.h). A refused put moves the entry
// back to its old name the same way, and the script fails with "<target>: file exists". Should
// the old name have been taken too, the entry stays in the private folder, which is then kept and
// named in the error, rather than be removed or replace anything. A failing first mv (a missing
// source) reports mv's own message; whatever it left staged, as a move between file systems may,
// is put at the new name as plain mv would have left it there. A folder given a name below itself
// goes to mv as it is: mv refuses that in every case, with its own message. The exit trap returns
// an entry still staged (the script may also end by a signal) and removes the private folder only
// when it holds nothing of the entry any more.
constexpr std::string_view kRenameScript =
    "if test \"$1\" = \"$2\"; then\n"
    "  if test -e \"$1\" || test -L \"$1\"; then exit 0; fi\n"
    "  printf '%s: No such file or directory\\n' \"$1\" >&2; exit 1\n"
    "fi\n"
    "if test -e \"$2\" || test -L \"$2\"; then printf '%s: file exists\\n' \"$2\" >&2; exit 1; fi\n"
    "case $2 in \"$1\"/*) if test -d \"$1\" && ! test -L \"$1\"; then exec mv -- \"$1\" \"$2\"; fi;; esac\n"
    "src=$1; dir=${2%/*}; name=${2##*/}\n"
    "stage=$(mktemp -d \"$dir/.oskel-rename.XXXXXX\") || exit 1\n"
    "back() {\n"
    "  test -e \"$stage/p/$name\" || test -L \"$stage/p/$name\" || return 0\n"
    "  b=${src##*/}\n"
    "  if test \"$b\" != \"$name\"; then mv -- \"$stage/p/$name\" \"$stage/p/$b\" || b=$name; fi\n"
    "  mv -i -- \"$stage/p/$b\" \"${src%/*}/\" </dev/null 2>/dev/null\n"
    "  if test -e \"$stage/p/$b\" || test -L \"$stage/p/$b\"; then\n"
    "    printf '%s: file exists; the entry was kept as %s\\n' \"$src\" \"$stage/p/$b\" >&2\n"
    "    return 1\n"
    "  fi\n"
    "}\n"
    "trap 'back && rm -rf -- \"$stage\"' EXIT\n"
    "trap 'exit 1' HUP INT TERM PIPE\n"
    "mkdir -- \"$stage/p\" || exit 1\n"
    "mv -- \"$1\" \"$stage/p/$name\"; m=$?\n"
    "if test -e \"$stage/p/$name\" || test -L \"$stage/p/$name\"; then put || exit 1; fi\n"
    "exit \"$m\"\n";

base::Status Conn::Rename(const std::string& from, const std::string& to) {
  TRY(Run(std::nullopt, placeShell() + std::string(kRenameScript), {from, to}));
  return base::Ok();
}

base::Status Conn::Remove(const std::string& path) {
  TRY(Run(std::nullopt, "exec rm -rf -- \"$1\"\n", {path}));
  return base::Ok();
}

base::Status Conn::MkdirAll(const std::string& path) {
  TRY(Run(std::nullopt, "exec mkdir -p -- \"$1\"\n", {path}));
  return base::Ok();
}

base::Status Conn::Create(const std::string& path) {
  constexpr std::string_view script =
      "if test -e \"$1\" || test -L \"$1\"; then printf '%s: file exists\\n' \"$1\" >&2; exit 1; fi\n"
      "d=${1%/*}; test -n \"$d\" || d=/\n"
      "mkdir -p -- \"$d\" || exit 1\n"
      "set -C\n"
      ": > \"$1\"\n";
  TRY(Run(std::nullopt, script, {path}));
  return base::Ok();
}

base::Result<Conn::LookResult> Conn::Look(const std::vector<std::string>& folders,
                                          const std::vector<std::string>& paths) {
  LookResult result;
  if (folders.empty() && paths.empty()) return result;
  std::string script = std::string(kListFunction) +
                       "nd=$1; shift\n"
                       "i=0\n"
                       "for d do\n"
                       "  test \"$i\" -lt \"$nd\" || break\n"
                       "  i=$((i+1))\n"
                       "  list \"$d\"\n"
                       "done\n"
                       "printf '\\001oskel-stat\\001\\n'\n"
                       "shift \"$nd\"\n"
                       "if test $# -gt 0; then " +
                       StatCommand(true) + " -- \"$@\" 2>/dev/null; fi\n" + "exit 0\n";
  std::vector<std::string> args;
  args.push_back(std::to_string(folders.size()));
  args.insert(args.end(), folders.begin(), folders.end());
  args.insert(args.end(), paths.begin(), paths.end());
  std::string out = TRY(Run(std::nullopt, script, args));
  // The listing's records end with NUL bytes, so the marker stands at the start or after a NUL
  // (a name holding the marker text cannot be taken for it).
  size_t cut;
  if (out.starts_with(kStatMarker)) {
    cut = 0;
  } else {
    cut = out.find(std::string("\0", 1) + std::string(kStatMarker));
    if (cut == std::string::npos) return base::Fail(std::string(kNoPosix));
    ++cut;
  }
  result.dirs = parseDirs(std::string_view(out).substr(0, cut));
  result.infos = parseStat(std::string_view(out).substr(cut + kStatMarker.size()), paths);
  return result;
}

base::Result<std::map<std::string, FileInfo>> Conn::StatUnder(const std::vector<std::string>& paths,
                                                              const std::string& folder) {
  return StatUnderContext({}, paths, folder);
}

base::Result<std::map<std::string, FileInfo>> Conn::StatUnderContext(std::stop_token stop,
                                                                     const std::vector<std::string>& paths,
                                                                     const std::string& folder) {
  std::string stat = StatCommand(true);
  std::string script =
      "f=$1; shift\n"
      "if test $# -gt 0; then " +
      stat +
      " -- \"$@\" 2>/dev/null; fi\n"
      "find \"$f\" -type d -exec " +
      stat +
      " {} + 2>/dev/null\n"
      "exit 0\n";
  std::vector<std::string> args{folder};
  args.insert(args.end(), paths.begin(), paths.end());
  std::stop_token used = TRY(live());
  PreparedCommand p = TRY(CommandContext(stop, std::nullopt, script, args));
  auto r = base::Run(p.command);
  p.release();
  if (!r || r->exit_code != 0) {
    if (stop.stop_requested()) return base::Fail(base::kCanceled);
    if (!r) return base::Fail(failure(used, base::Is(r.error(), base::kCanceled), -1, false, "", r.error()));
    return base::Fail(
        failure(used, false, r->exit_code, false, std::string(base::TrimSpace(r->err)), std::nullopt));
  }
  return parseStat(r->out, paths);
}

}  // namespace oskel::remote
