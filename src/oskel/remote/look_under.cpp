// LookUnder: the check, the lstat facts and the bytes of many host paths in one ssh process, in
// a framed answer that is parsed strictly.
#include <charconv>
#include <thread>

#include "base/strings.h"
#include "oskel/remote/answer.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/look_answer.h"
#include "oskel/remote/tar_stream.h"

namespace oskel::remote {
namespace {

// "$1" the root, "$2" the byte limit, "$3" the per-batch script; the host paths arrive
// NUL-separated on standard input and reach the batch script as arguments through xargs, so no
// name is ever parsed by a shell. The root is checked as ResolveUnder checks it ("R" and the
// refusal, NUL-ended, then nothing more); "E" ends a complete answer.
constexpr std::string_view kLookScript =
    "root=$1 b=$2\n"
    "test -d \"$root\" || { printf 'R\\0'; exit 0; }\n"
    "phys=$(cd -- \"$root\" 2>&1 && pwd -P) || { printf 'R%s\\0' \"$phys\"; exit 0; }\n"
    "if test \"$phys\" != \"$root\"; then printf 'Rredirected remote workspace\\0'; exit 0; fi\n"
    "xargs -0 sh -c \"$3\" sh \"$root\" \"$b\" && printf 'E\\n'\n";

// One record per path, in order, each a line: "S" (a link on the way up to the root), "X" (not
// below the root), "M" (missing), "N <stat>" (no regular file), "L <stat>" (more than "$2" bytes),
// "U <stat>" (not readable), or "F <stat>" followed by exactly the announced size's bytes and the
// line "T <status of the read> <stat after it>". `<stat>` is the left part of the stat command's
// line ("size time mode"); a file that shrank while it was read is padded with NULs up to the
// announced size, and its stat after the read then tells it apart.
std::string lookBatch(const std::string& stat) {
  return "root=$1 b=$2; shift 2\n"
         "exec 3>&1\n"
         "for p do\n"
         "  c=$p v=\n"
         "  while test \"$c\" != \"$root\"; do\n"
         "    if test -L \"$c\"; then v=S; break; fi\n"
         "    case $c in */*) ;; *) v=X; break;; esac\n"
         "    d=${c%/*}; test -n \"$d\" || d=/\n"
         "    if test \"$d\" = \"$c\"; then v=X; break; fi\n"
         "    c=$d\n"
         "  done\n"
         "  if test -n \"$v\"; then printf '%s\\n' \"$v\"; continue; fi\n"
         "  s=$(" +
         stat +
         " -- \"$p\" 2>/dev/null) || s=\n"
         "  s=${s%%\\|*}\n"
         "  if test -z \"$s\"; then printf 'M\\n'; continue; fi\n"
         "  if ! test -f \"$p\" || test -L \"$p\"; then printf 'N %s\\n' \"$s\"; continue; fi\n"
         "  z=${s%% *}\n"
         "  if test \"$z\" -gt \"$b\"; then printf 'L %s\\n' \"$s\"; continue; fi\n"
         "  if ! test -r \"$p\"; then printf 'U %s\\n' \"$s\"; continue; fi\n"
         "  printf 'F %s\\n' \"$s\"\n"
         "  r=$( { { head -c \"$z\" -- \"$p\" 2>/dev/null 4>&-; echo $? >&4; head -c \"$z\" /dev/zero 4>&-; "
         "} | "
         "head -c \"$z\" >&3 4>&-; } 4>&1 )\n"
         "  t=$(" +
         stat +
         " -- \"$p\" 2>/dev/null) || t=\n"
         "  printf 'T %s %s\\n' \"${r:-1}\" \"${t%%\\|*}\"\n"
         "done\n";
}

// The longest record line ("T", a status and a stat line).
constexpr size_t kMaxLine = 256;

// A stat line's left part; false when it does not parse.
bool parseFacts(std::string_view left, FileInfo& info) {
  auto infos = parseStat(std::string(left) + "|x", {"x"});
  auto it = infos.find("x");
  if (it == infos.end()) return false;
  info = std::move(it->second);
  info.name.clear();
  return true;
}

}  // namespace

std::optional<LookAnswer> ReadLookAnswer(Stream& out, size_t count, int64_t limit, int64_t total, bool& cut) {
  using LookedItem = Conn::LookedItem;
  cut = false;
  LookAnswer answer;
  answer.items.reserve(count);
  int64_t kept = 0;  // bytes of contents kept
  char tag = 0;
  if (!out.Byte(tag)) {
    cut = true;
    return std::nullopt;
  }
  if (tag == 'R') {
    std::string text;
    if (!out.CString(text, kMaxPiece)) return std::nullopt;
    answer.rootRefused = ScriptError(std::string(base::TrimSpace(text)), 1);
    if (out.Byte(tag)) return std::nullopt;  // nothing follows
    return answer;
  }
  out.Unread();
  std::string line;
  for (size_t i = 0; i < count; ++i) {
    if (!out.Until("\n", kMaxLine, line)) {
      cut = true;
      return std::nullopt;
    }
    if (line.empty()) return std::nullopt;
    LookedItem item{LookedItem::Kind::kMissing, {}, {}, std::nullopt};
    const char t = line[0];
    std::string_view rest = std::string_view(line).substr(1);
    if (t == 'S' || t == 'X' || t == 'M') {
      if (!rest.empty()) return std::nullopt;
      item.kind = t == 'M' ? LookedItem::Kind::kMissing : LookedItem::Kind::kRefused;
      if (t == 'S') item.error = ScriptError("remote symlink refused", 1);
      if (t == 'X') item.error = ScriptError("", 1);
      answer.items.push_back(std::move(item));
      continue;
    }
    if (!rest.starts_with(' ') || !parseFacts(rest.substr(1), item.info)) return std::nullopt;
    const bool regular = item.info.kind == FileKind::kRegular;
    if (t == 'N') {
      if (regular) return std::nullopt;
      item.kind = LookedItem::Kind::kOther;
    } else if (t == 'L') {
      if (!regular || item.info.size <= limit) return std::nullopt;
      item.kind = LookedItem::Kind::kTooLarge;
    } else if (t == 'U') {
      if (!regular) return std::nullopt;
      item.kind = LookedItem::Kind::kUnread;
    } else if (t == 'F') {
      if (!regular || item.info.size < 0 || item.info.size > limit) return std::nullopt;
      const bool keep = total <= 0 || kept + item.info.size <= total;
      if (keep ? !out.Read(static_cast<size_t>(item.info.size), item.text)
               : !out.Skip(static_cast<uint64_t>(item.info.size))) {
        cut = true;
        return std::nullopt;
      }
      if (keep) kept += item.info.size;
      if (!out.Until("\n", kMaxLine, line)) {
        cut = true;
        return std::nullopt;
      }
      if (!line.starts_with("T ")) return std::nullopt;
      std::string_view trailer = std::string_view(line).substr(2);
      size_t blank = trailer.find(' ');
      if (blank == std::string_view::npos) return std::nullopt;
      int status = 0;
      auto [end, ec] = std::from_chars(trailer.data(), trailer.data() + blank, status);
      if (ec != std::errc() || end != trailer.data() + blank) return std::nullopt;
      // Read whole and unchanged (the same stat facts after the read), or left to a read of its
      // own.
      FileInfo after;
      std::string_view facts = trailer.substr(blank + 1);
      item.kind = keep && status == 0 && !facts.empty() && parseFacts(facts, after) &&
                          after.stamp == item.info.stamp && after.perm == item.info.perm &&
                          after.kind == item.info.kind
                      ? LookedItem::Kind::kContent
                      : LookedItem::Kind::kUnread;
      if (item.kind == LookedItem::Kind::kUnread) item.text.clear();
    } else {
      return std::nullopt;
    }
    answer.items.push_back(std::move(item));
  }
  if (!out.Until("\n", kMaxLine, line)) {
    cut = true;
    return std::nullopt;
  }
  if (line != "E") return std::nullopt;
  char extra = 0;
  if (out.Byte(extra)) return std::nullopt;  // nothing after the end
  return answer;
}

base::Status Conn::LookUnder(std::stop_token stop, const std::string& root,
                             const std::vector<std::string>& paths, int64_t limit, int64_t total,
                             const std::function<void(size_t, LookedItem)>& each) {
  if (paths.empty()) return base::Ok();
  if (limit < 0) limit = 0;
  std::string input;
  for (const auto& p : paths) {
    if (p.find('\0') != std::string::npos) return base::Fail("a host path holds a NUL byte");
    input += p;
    input += '\0';
  }
  std::stop_token used = TRY(live());
  PreparedCommand prepared = TRY(CommandContext(
      stop, std::move(input), kLookScript, {root, std::to_string(limit), lookBatch(StatCommand(false))}));
  ReleaseAtEnd release(prepared.release);
  auto child = TRY(base::Start(prepared.command));
  std::jthread writer = FeedInput(*child, std::move(*prepared.command.stdin_data));
  Stream out(*child);
  bool cut = false;  // the answer ended early (the process failed or the connection went)
  std::optional<LookAnswer> answer = ReadLookAnswer(out, paths.size(), limit, total, cut);
  const bool good = answer.has_value();
  if (!good) child->Kill();
  out.Drain();
  Tail err = ReadErrTail(*child);
  writer.join();
  auto r = child->Wait();
  if (!r) return base::Fail(failure(used, base::Is(r.error(), base::kCanceled), -1, false, "", r.error()));
  if (r->exit_code != 0 && (good || cut)) {
    return base::Fail(
        failure(used, false, r->exit_code, false, std::string(base::TrimSpace(err.Text())), std::nullopt));
  }
  if (!good) {
    if (stop.stop_requested()) return base::Fail(base::kCanceled);
    return base::Fail(std::string(kBadAnswer));
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    if (answer->rootRefused) {
      each(i, LookedItem{LookedItem::Kind::kRefused, {}, {}, answer->rootRefused});
    } else {
      each(i, std::move(answer->items[i]));
    }
  }
  return base::Ok();
}

}  // namespace oskel::remote
