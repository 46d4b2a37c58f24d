// The kept listing shell of a host.
#include "oskel/remote/lister.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/crypto.h"
#include "oskel/remote/location_detail.h"

namespace oskel::remote {
namespace {

// The shell's loop. A request is its tag, the number of lines that follow and those lines; the
// lines are joined back with their newlines and evaluated in a subshell (a script's exit, cd or
// set stays there), with no input and no error stream, and the tag and the exit status end the
// answer. Lines are read by the shell itself: nothing is read beyond the request.
constexpr std::string_view kShell =
    "while IFS= read -r k && IFS= read -r n; do\n"
    "  case $n in ''|*[!0-9]*) exit 1;; esac\n"
    "  s=\n"
    "  while test \"$n\" -gt 0; do\n"
    "    IFS= read -r l || exit 1\n"
    "    s=\"$s$l\n"
    "\"\n"
    "    n=$((n - 1))\n"
    "  done\n"
    "  (eval \"$s\") </dev/null 2>/dev/null\n"
    "  printf '%s %d\\n' \"$k\" \"$?\"\n"
    "done\n";

// The most a listing's answer may hold; more is refused as malformed.
constexpr size_t kMaxAnswer = size_t{256} << 20;

}  // namespace

ListerReply parseListerReply(std::string_view read, std::string_view tag, size_t from) {
  ListerReply r;
  if (tag.empty()) {
    r.kind = ListerReply::Kind::kMalformed;
    return r;
  }
  size_t at = read.find(tag, from);
  if (at == std::string_view::npos) return r;
  std::string_view rest = read.substr(at + tag.size());
  size_t nl = rest.find('\n');
  if (nl == std::string_view::npos) {
    // The trailer is still arriving, unless what came cannot begin one.
    bool could = rest.empty() ||
                 (rest[0] == ' ' && rest.size() <= 4 &&
                  std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }));
    if (!could) r.kind = ListerReply::Kind::kMalformed;
    return r;
  }
  std::string_view status = rest.substr(0, nl);
  int value = -1;
  if (status.size() < 2 || status.size() > 4 || status[0] != ' ' || nl + 1 != rest.size()) {
    r.kind = ListerReply::Kind::kMalformed;
    return r;
  }
  status.remove_prefix(1);
  auto [end, ec] = std::from_chars(status.data(), status.data() + status.size(), value);
  if (ec != std::errc() || end != status.data() + status.size() || value < 0 || value > 255) {
    r.kind = ListerReply::Kind::kMalformed;
    return r;
  }
  r.kind = ListerReply::Kind::kDone;
  r.out = std::string(read.substr(0, at));
  r.exit_status = value;
  return r;
}

Lister::Lister(Conn& conn) : c_(conn) {}

Lister::~Lister() {
  Close();
  std::lock_guard lock(mu_);
  drop();
}

void Lister::Close() {
  // The stop kills the shell; an idle one is also waited for here, a busy one by its listing.
  closed_.request_stop();
  std::unique_lock lock(mu_, std::try_to_lock);
  if (lock.owns_lock()) drop();
}

bool Lister::start() {
  auto prepared = c_.CommandContext(closed_.get_token(), std::nullopt, kShell, {});
  if (!prepared) return false;
  std::string loader = std::move(*prepared->command.stdin_data);
  prepared->command.stdin_data.reset();
  base::StartOptions options;
  options.pipe_stderr = false;
  auto child = base::Start(prepared->command, options);
  if (!child) {
    prepared->release();
    return false;
  }
  shell_ = std::move(*child);
  release_ = std::move(prepared->release);
  if (!shell_->Write(loader)) {
    drop();
    return false;
  }
  return true;
}

void Lister::drop() {
  if (shell_) {
    shell_->Kill();
    (void)shell_->Wait();
    shell_.reset();
  }
  if (release_) std::exchange(release_, nullptr)();
}

Lister::Asked Lister::ask(const std::string& script, std::string& out) {
  if (!shell_ && !start()) return Asked::kUnanswered;
  const std::string tag = base::HexEncode(base::RandomBytes(16));
  std::string request = tag;
  request += '\n';
  request += std::to_string(std::count(script.begin(), script.end(), '\n'));
  request += '\n';
  request += script;
  if (!shell_->Write(request)) {
    drop();
    return Asked::kUnanswered;
  }
  std::string got;
  size_t looked = 0;
  while (true) {
    auto more = shell_->ReadOut(64 * 1024);
    if (!more || more->empty()) {
      drop();
      return Asked::kUnanswered;
    }
    got += *more;
    ListerReply r = parseListerReply(got, tag, looked);
    // The tag may begin in the bytes already looked at and end in the new ones.
    looked = got.size() > tag.size() ? got.size() - tag.size() : 0;
    if (r.kind == ListerReply::Kind::kPartial) {
      if (got.size() > kMaxAnswer) {
        drop();
        return Asked::kMalformed;
      }
      continue;
    }
    if (r.kind == ListerReply::Kind::kMalformed) {
      drop();
      return Asked::kMalformed;
    }
    // A script that failed is asked again of a process of its own, for its error.
    if (r.exit_status != 0) return Asked::kUnanswered;
    out = std::move(r.out);
    return Asked::kAnswered;
  }
}

base::Result<std::vector<DirEntry>> Lister::ReadDir(const std::string& folder) {
  // A path the shell's line reading could not carry whole goes the usual way.
  if (folder.find('\0') != std::string::npos) return c_.ReadDir(folder);
  std::string script = "set -- " + Quote(folder) + "\n" + listFoldersScript();
  std::string out;
  Asked asked;
  {
    std::lock_guard lock(mu_);
    asked = closed_.stop_requested() ? Asked::kUnanswered : ask(script, out);
  }
  if (closed_.stop_requested()) return base::Fail(base::Error("the listing was closed", base::kCanceled));
  if (asked == Asked::kMalformed) return base::Fail("the host answered a folder listing malformed");
  if (asked == Asked::kUnanswered) return c_.ReadDir(folder);
  auto dirs = parseDirs(out);
  auto it = dirs.find(folder);
  if (it == dirs.end()) return base::Fail("the host answered a folder listing malformed");
  if (it->second.err) return base::Fail(*it->second.err);
  return std::move(it->second.entries);
}

}  // namespace oskel::remote
