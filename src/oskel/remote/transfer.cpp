// The parts of transfers that need no archive code: progress, the shared free-name rule and move
// into place, the test hooks of the hand-over on the host, and the copy that runs entirely on the
// host (whose answer is read through answer.h).
#include "oskel/remote/transfer.h"

#include <functional>
#include <mutex>
#include <thread>

#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/answer.h"
#include "oskel/remote/transfer_gate.h"

namespace oskel::remote {

const std::string_view kFreeNameShell =
    "free() {\n"
    "  if ! test -e \"$dir/$1\" && ! test -L \"$dir/$1\"; then name=$1; return 0; fi\n"
    "  stem=$1; ext=\n"
    "  if test -z \"$2\"; then case $1 in ?*.*) stem=${1%.*}; ext=.${1##*.};; esac; fi\n"
    "  name=\"$stem copy$ext\"; k=2\n"
    "  while test -e \"$dir/$name\" || test -L \"$dir/$name\"; do\n"
    "    name=\"$stem copy $k$ext\"; k=$((k+1))\n"
    "  done\n"
    "}\n";

namespace {

// `put` moves the entry staged as "$stage/p/$name" to "$dir/$name" in the one form of mv that can
// neither move it into a folder that took the name meanwhile nor replace whatever took it: mv is
// given the target folder itself as its destination, so "$dir/$name" is the final path whatever
// appears there, as mv only ever moves into the folder it is given and never into a folder below
// it. With -i and no input, mv refuses rather than replaces an existing entry: GNU mv asks the
// kernel to rename without replacing, so that refusal is atomic; other mvs look before they
// rename, and in that short gap rename(2) can at worst replace an empty folder or a file, never
// move into one. mv -T alone would not do: it replaces an empty folder or a file that appears.
// An entry still staged afterwards stays there for the caller, and `put` reports "<target>: file
// exists". mv's own messages (the prompt among them) go to the file "$stage/e" and are shown only
// when mv failed for another reason. "$stage" must be on the file system of "$dir", so that the
// move is one rename.
// `place STAGED` first gives the staged entry STAGED the picked name inside the private folder
// "$stage/p" (empty between moves), then puts it.
constexpr std::string_view kPutHead = "put() {\n";
constexpr std::string_view kPutBody =
    "  mv -i -- \"$stage/p/$name\" \"$dir/\" </dev/null 2>\"$stage/e\"\n"
    "  s=$?\n"
    "  if test -e \"$stage/p/$name\" || test -L \"$stage/p/$name\"; then\n"
    "    if test -e \"$dir/$name\" || test -L \"$dir/$name\"; then\n"
    "      printf '%s/%s: file exists\\n' \"$dir\" \"$name\" >&2\n"
    "    else\n"
    "      cat -- \"$stage/e\" >&2\n"
    "    fi\n"
    "    return 1\n"
    "  fi\n"
    "  test \"$s\" = 0 || { cat -- \"$stage/e\" >&2; return 1; }\n"
    "}\n"
    "place() {\n"
    "  test -d \"$stage/p\" || mkdir -- \"$stage/p\" || return 1\n"
    "  mv -- \"$1\" \"$stage/p/$name\" || return 1\n"
    "  put\n"
    "}\n";

std::mutex place_hook_mu;
std::string place_hook;  // guarded by place_hook_mu

}  // namespace

std::string placeShell() {
  std::string shell(kPutHead);
  {
    std::lock_guard lock(place_hook_mu);
    shell += place_hook;
  }
  shell += kPutBody;
  return shell;
}

void onPlaceForTests(std::string shell) {
  if (!shell.empty() && !shell.ends_with('\n')) shell += '\n';
  std::lock_guard lock(place_hook_mu);
  place_hook = std::move(shell);
}

base::Error stoppedError(base::Error error, const Progress* progress) {
  if (progress && progress->Canceled()) return base::Error(base::kCanceled);
  return error;
}

base::Status stopped(base::Status status, const Progress* progress) {
  if (status) return status;
  return base::Fail(stoppedError(std::move(status).error(), progress));
}

base::Result<TransferScope> Conn::within(Progress* progress) {
  std::stop_token conn = TRY(live());
  struct Tie {
    std::stop_source derived;
    std::optional<std::stop_callback<std::function<void()>>> on_conn;
    std::optional<std::stop_callback<std::function<void()>>> on_progress;
  };
  auto tie = std::make_shared<Tie>();
  std::stop_source* derived = &tie->derived;
  tie->on_conn.emplace(conn, std::function<void()>([derived] { derived->request_stop(); }));
  if (progress) {
    tie->on_progress.emplace(progress->Token(), std::function<void()>([derived] { derived->request_stop(); }));
  }
  std::function<void()> release = [tie] {
    tie->on_progress.reset();
    tie->on_conn.reset();
    tie->derived.request_stop();
  };
  return TransferScope(conn, tie->derived.get_token(), std::move(release));
}

namespace {

// Copies each source into a staging folder inside the target, then moves the finished copy to
// its free name, but only once this side allows it: the script prints an empty piece and waits
// for "go" on its standard input. A cancelled copy's ssh dies without that answer, so the read
// ends the script, whose exit trap removes the staging folder with whatever was being copied.
// A write to the closed connection would not do as the check: it succeeds until sshd itself has
// noticed the end of the connection, which can come after the move.
constexpr std::string_view kCopyScript =
    "dir=$1; shift\n"
    "stage=$(mktemp -d \"$dir/.oskel-paste.XXXXXX\") || exit 1\n"
    "trap 'rm -rf -- \"$stage\"' EXIT\n"
    "trap 'exit 1' HUP INT TERM PIPE\n"
    "i=0\n"
    "for src do\n"
    "  cp -R -P -p -- \"$src\" \"$stage/$i\" || exit 1\n"
    "  d=; if test -d \"$stage/$i\" && ! test -L \"$stage/$i\"; then d=1; fi\n"
    "  b=$(basename -- \"$src\"; echo x); b=${b%??}\n"
    "  free \"$b\" \"$d\"\n"
    "  printf '\\0' || exit 1\n"
    "  IFS= read -r go || exit 1\n"
    "  test \"$go\" = go || exit 1\n"
    "  place \"$stage/$i\" || exit 1\n"
    "  printf '%s/%s\\0' \"$dir\" \"$name\" || exit 1\n"
    "  i=$((i+1))\n"
    "done\n";

std::mutex move_hook_mu;
std::function<void(bool)> move_hook;  // guarded by move_hook_mu

}  // namespace

void moveStep(bool allowed) {
  std::function<void(bool)> hook;
  {
    std::lock_guard lock(move_hook_mu);
    hook = move_hook;
  }
  if (hook) hook(allowed);
}

void onMoveForTests(std::function<void(bool allowed)> hook) {
  std::lock_guard lock(move_hook_mu);
  move_hook = std::move(hook);
}

Created Conn::CopyOnHost(const std::vector<std::string>& sources, const std::string& folder, Progress* progress) {
  Created created;
  std::string target = base::posixpath::Clean(folder);
  for (const auto& s : sources) {
    std::string source = base::posixpath::Clean(s);
    std::string prefix = source == "/" ? "/" : source + "/";
    if (target == source || target.starts_with(prefix)) {
      created.error = base::Error("a folder cannot be pasted into itself");
      return created;
    }
  }
  if (sources.empty()) return created;
  auto tie = within(progress);
  if (!tie) {
    created.error = tie.error();
    return created;
  }
  std::vector<std::string> args;
  args.push_back(target);
  args.insert(args.end(), sources.begin(), sources.end());
  std::string script = std::string(kFreeNameShell) + placeShell() + std::string(kCopyScript);

  MoveGate gate;
  std::stop_callback on_stop(tie->token, [&gate] { gate.Stop(); });
  base::Command cmd = command(gate.Token(), std::nullopt, script, args, true);
  std::string framing = std::move(*cmd.stdin_data);
  cmd.stdin_data.reset();
  auto started = base::Start(cmd);
  if (!started) {
    created.error = stoppedError(*judge(tie->token, base::Fail(started.error())).error, progress);
    return created;
  }
  base::Child& child = **started;
  Tail err;
  std::jthread err_reader([&] {
    while (true) {
      auto more = child.ReadErr(16 * 1024);
      if (!more || more->empty()) return;
      err.Add(*more);
    }
  });
  (void)child.Write(framing);  // a failure shows as the process's end

  // Standard output: an empty piece asks to move the next copy, any other piece names a moved one;
  // at most one of each per source. A host that says more is cut off.
  Pieces answer(2 * sources.size());
  size_t asked = 0;
  bool waiting = false;  // a move was allowed and its entry not yet named
  auto piece = [&](std::string_view p) {
    if (!p.empty()) {
      created.paths.push_back(base::posixpath::Clean(p));
      if (waiting && asked < sources.size()) gate.Settled();
      waiting = false;
      return true;
    }
    if (asked == sources.size()) return false;  // a request beyond the last source
    moveStep(false);
    if (!gate.Allow()) return true;  // the process is being killed
    ++asked;
    waiting = true;
    (void)child.Write("go\n");
    if (asked == sources.size()) child.CloseStdin();
    moveStep(true);
    return true;
  };
  while (true) {
    auto more = child.ReadOut(64 * 1024);
    if (!more || more->empty()) break;
    if (!answer.Feed(*more, piece)) {
      child.Kill();
      break;
    }
  }
  if (!answer.Rest().empty()) created.paths.push_back(base::posixpath::Clean(answer.Rest()));
  auto waited = child.Wait();
  err_reader.join();
  if (waited) waited->err = err.Text();
  ScriptResult r = judge(tie->token, std::move(waited));
  if (answer.Broken()) {
    created.error = stoppedError(base::Error(std::string(kBadAnswer)), progress);
  } else if (r.error) {
    created.error = stoppedError(std::move(*r.error), progress);
  }
  return created;
}

}  // namespace oskel::remote
