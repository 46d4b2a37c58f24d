// Bulk reads of small files: one ssh process that streams a tar archive of the wanted files;
// ReadUnder adds the containment check of every file and takes the names on standard input.
#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "base/strings.h"
#include "oskel/remote/answer.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/tar_stream.h"
#include "oskel/remote/under_check.h"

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

// Reads the archive, handing requested regular files to `each`. A malformed archive is an error;
// the end of the stream or the end-of-archive block ends it. A regular file of `bound` bytes or
// more is an error too, unless `large` is given: then its data is passed over and its name handed
// to `large`.
std::optional<base::Error> readArchive(Stream& in, const std::set<std::string>& wanted, int64_t bound,
                                       const std::function<void(const std::string&, std::string)>& each,
                                       const std::function<void(const std::string&)>& large = nullptr) {
  std::optional<base::Error> too_large;
  auto err = readMembers(
      in,
      [&](const Member& m) {
        if (!m.Regular() || !wanted.count(m.name)) return false;
        if (large && m.size >= static_cast<uint64_t>(bound)) {
          large(m.name);
          return false;
        }
        // Only files smaller than the bound were asked for; a larger one is never read into memory.
        if (m.size >= static_cast<uint64_t>(std::max<int64_t>(bound, 1 << 20))) {
          if (!too_large) too_large = base::Error("archive/tar: entry larger than the bound");
          return false;
        }
        return true;
      },
      [&](const Member& m, std::string data) { each(m.name, std::move(data)); });
  if (err) return err;
  return too_large;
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
  Tail err = ReadErrTail(*child);
  auto r = child->Wait();
  if (!r) return base::Fail(failure(used, base::Is(r.error(), base::kCanceled), -1, false, "", r.error()));
  if (r->exit_code != 0) {
    return base::Fail(
        failure(used, false, r->exit_code, false, std::string(base::TrimSpace(err.Text())), std::nullopt));
  }
  if (tar_err) return base::Fail(*tar_err);
  return base::Ok();
}

}  // namespace oskel::remote

namespace oskel::remote {
namespace {

// ReadUnder's script: "$1" the root, "$2" the bound, "$3" the per-batch script below; the host
// paths arrive NUL-separated on standard input and reach the per-batch script as arguments
// through xargs, so no name is ever parsed by a shell. The root is checked once as ResolveUnder
// checks it ("R" and the refusal, then nothing more); "E" ends a complete answer.
constexpr std::string_view kUnderScript =
    "root=$1 b=$2\n"
    "test -d \"$root\" || { printf 'R\\0'; exit 0; }\n"
    "phys=$(cd -- \"$root\" 2>&1 && pwd -P) || { printf 'R%s\\0' \"$phys\"; exit 0; }\n"
    "if test \"$phys\" != \"$root\"; then printf 'Rredirected remote workspace\\0'; exit 0; fi\n"
    "xargs -0 sh -c \"$3\" sh \"$root\" \"$b\" && printf 'E\\0'\n";

// One batch of paths: the containment check of each path as ResolveUnder makes it (no link from
// the path up to the root; a regular file that is not a link), answered by "V<path>\0<refusal>\0"
// (an empty refusal accepts it, "-" is a refusal without a message); then, for the accepted
// files, "L<path>\0" for every one of `$2` bytes or more and "A" followed by a tar archive of the
// others (links not followed). The accepted files are kept as a list of references ("${3}") that
// one eval turns into the new arguments: appending each to "$@" would copy the list every time.
std::string underBatch() {
  return std::string(kUnderShell) +
         "root=$1 b=$2; shift 2\n"
         "i=0 keep=\n"
         "for p do\n"
         "  i=$((i+1))\n"
         "  under \"$p\" \"$root\"\n"
         "  printf 'V%s\\0%s\\0' \"$p\" \"$v\"\n"
         "  test -n \"$v\" || keep=\"$keep \\\"\\${$i}\\\"\"\n"
         "done\n"
         "eval \"set -- $keep\"\n"
         "test $# -gt 0 || exit 0\n"
         "COPYFILE_DISABLE=1; export COPYFILE_DISABLE\n"
         "find \"$@\" -prune -type f \\( -size -\"$b\"c -exec sh -c 'printf A; exec tar -cf - -b 1 -- "
         "\"$@\"' sh {} + "
         "-o -exec printf 'L%s\\0' {} + \\) 2>/dev/null\n"
         "exit 0\n";
}

// The name a host path has inside an archive: tar drops the leading "/".
std::string memberName(const std::string& path) { return path.starts_with("/") ? path.substr(1) : path; }

}  // namespace

base::Status Conn::ReadUnder(std::stop_token stop, const std::string& root,
                             const std::vector<std::string>& paths, int64_t bound,
                             const std::function<void(UnderItem)>& each) {
  if (paths.empty()) return base::Ok();
  std::string input;
  std::set<std::string> wanted;
  std::map<std::string, std::string> by_member;
  for (const auto& p : paths) {
    input += p;
    input += '\0';
    std::string m = memberName(p);
    wanted.insert(m);
    by_member.emplace(std::move(m), p);
  }
  std::stop_token used = TRY(live());
  PreparedCommand prepared =
      TRY(CommandContext(stop, std::move(input), kUnderScript, {root, std::to_string(bound), underBatch()}));
  ReleaseAtEnd release(prepared.release);
  auto child = TRY(base::Start(prepared.command));
  std::jthread writer = FeedInput(*child, std::move(*prepared.command.stdin_data));
  Stream out(*child);
  auto content = [&](const std::string& member, std::string data) {
    each(UnderItem{UnderItem::Kind::kContent, by_member[member], std::move(data)});
  };
  auto large = [&](const std::string& member) {
    each(UnderItem{UnderItem::Kind::kTooLarge, by_member[member], ""});
  };
  bool complete = false, ended = false;
  std::optional<base::Error> bad;  // a malformed answer
  std::string path, text;
  while (!complete && !ended && !bad) {
    char tag = 0;
    if (!out.Byte(tag)) {
      ended = true;
    } else if (tag == '\0') {
      // the padding after an archive
    } else if (tag == 'E') {
      complete = true;
    } else if (tag == 'A') {
      bad = readArchive(out, wanted, bound, content, large);
    } else if (tag == 'R' || tag == 'V' || tag == 'L') {
      if (!out.CString(path, kMaxPiece) || (tag == 'V' && !out.CString(text, kMaxPiece))) {
        ended = true;
      } else if (tag == 'R') {
        each(UnderItem{UnderItem::Kind::kRootRefused, "", std::move(path)});
        complete = true;
      } else if (!wanted.count(memberName(path))) {
        bad = base::Error(std::string(kBadAnswer));
      } else if (tag == 'L') {
        each(UnderItem{UnderItem::Kind::kTooLarge, path, ""});
      } else {
        bool accepted = text.empty();
        each(UnderItem{accepted ? UnderItem::Kind::kAccepted : UnderItem::Kind::kRefused, path,
                       text == "-" ? std::string() : std::move(text)});
      }
    } else {
      bad = base::Error(std::string(kBadAnswer));
    }
  }
  if (bad) child->Kill();
  out.Drain();
  Tail err = ReadErrTail(*child);
  writer.join();
  auto r = child->Wait();
  if (bad) return base::Fail(*bad);
  if (!r) return base::Fail(failure(used, base::Is(r.error(), base::kCanceled), -1, false, "", r.error()));
  if (r->exit_code != 0) {
    return base::Fail(
        failure(used, false, r->exit_code, false, std::string(base::TrimSpace(err.Text())), std::nullopt));
  }
  if (!complete) return base::Fail(std::string(kBadAnswer));
  return base::Ok();
}

}  // namespace oskel::remote
