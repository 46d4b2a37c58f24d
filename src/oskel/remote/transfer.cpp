// The parts of transfers that need no archive code: progress, the result format of the transfer
// scripts, the shared free-name rule, and the copy that runs entirely on the host.
#include "oskel/remote/transfer.h"

#include "base/path.h"
#include "base/strings.h"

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

base::Error stoppedError(base::Error error, const Progress* progress) {
  if (progress && progress->Canceled()) return base::Error(base::kCanceled);
  return error;
}

base::Status stopped(base::Status status, const Progress* progress) {
  if (status) return status;
  return base::Fail(stoppedError(std::move(status).error(), progress));
}

std::vector<std::string> splitNul(std::string_view out) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start <= out.size()) {
    size_t end = out.find('\0', start);
    if (end == std::string_view::npos) end = out.size();
    if (end > start) paths.push_back(base::posixpath::Clean(out.substr(start, end - start)));
    start = end + 1;
  }
  return paths;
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
// its free name. An empty piece is written just before each move: on a closed connection that
// write fails and ends the script, so nothing is moved into place after a cancel; the exit trap
// removes the staging folder with whatever was being copied.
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
    "  mv -- \"$stage/$i\" \"$dir/$name\" || exit 1\n"
    "  printf '%s/%s\\0' \"$dir\" \"$name\" || exit 1\n"
    "  i=$((i+1))\n"
    "done\n";

}  // namespace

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
  std::string script = std::string(kFreeNameShell) + std::string(kCopyScript);
  ScriptResult r = run(tie->token, std::nullopt, script, args);
  created.paths = splitNul(r.out);
  if (r.error) created.error = stoppedError(std::move(*r.error), progress);
  return created;
}

}  // namespace oskel::remote
