// Upload and Download: one ssh process each, carrying one tar stream on its standard input or
// output.
#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "base/beneath.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/answer.h"
#include "oskel/remote/transfer.h"
#include "oskel/remote/transfer_archive.h"
#include "oskel/remote/transfer_gate.h"

namespace oskel::remote {
namespace {

// Extracts the archive into a staging folder inside the target (mode 0700, removed by the exit
// trap), with the archive's permission bits also for a user other than root ("-p"), then moves
// each source's entry to its free name, but only when the archive ended with the allowance
// (kAllowanceEntry), which this side writes after every source unless the upload was cancelled
// first. The archive fills standard input up to its end, so the host cannot wait for an answer
// there as the copy on the host does; the allowance is that answer, and a cancelled upload's
// archive never carries it: ssh dies, tar sees the input end (at an entry's border that is no
// error to it), and nothing is moved.
constexpr std::string_view kUploadScript =
    "dir=$1; shift\n"
    "if test -z \"$dir\"; then dir=$(mktemp -d \"${TMPDIR:-/tmp}/oskel-paste.XXXXXX\") || exit 1; fi\n"
    "stage=$(mktemp -d \"$dir/.oskel-paste.XXXXXX\") || exit 1\n"
    "trap 'rm -rf -- \"$stage\"' EXIT\n"
    "trap 'exit 1' HUP INT TERM PIPE\n"
    "tar -x -o -p $rec -f - -C \"$stage\" || exit 1\n"
    "test -d \"$stage/go\" || exit 1\n"
    "i=0\n"
    "for n do\n"
    "  d=; if test -d \"$stage/$i/$n\" && ! test -L \"$stage/$i/$n\"; then d=1; fi\n"
    "  free \"$n\" \"$d\"\n"
    "  place \"$stage/$i/$n\" || exit 1\n"
    "  printf '%s/%s\\0' \"$dir\" \"$name\" || exit 1\n"
    "  i=$((i+1))\n"
    "done\n";
static_assert(kAllowanceEntry == "go", "the upload script tests for the allowance by this name");

// Prepares the host for a large archive. Where the host is Linux and has perl (1031 is
// F_SETPIPE_SZ there; perl does not read the input), the standard input pipe grows from 64 KiB to
// 1 MiB: sshd then passes the archive on in large pieces instead of keeping what tar has not taken
// yet in its own channel buffer, which it grows by copying the whole buffer each time; on a large
// upload that copying was half of sshd's work. Where tar takes a record size (GNU tar, bsdtar),
// tar reads and writes 256 KiB at once instead of 10 KiB. Without either, nothing changes.
constexpr std::string_view kLargeArchive =
    "perl -e 'fcntl(STDIN, 1031, 1048576) if $^O eq \"linux\"' 2>/dev/null\n"
    "rec=; if tar -c -b 512 -f /dev/null -T /dev/null >/dev/null 2>&1; then rec='-b 512'; fi\n";

// Uploads from this size on prepare for a large archive; below it the start of the two processes
// costs more than it saves.
constexpr int64_t kLargeArchiveFrom = 1 << 20;

// Archives the source (folder $1, name $2) under its base name, in records of 64 KiB (tar's
// default of 10 KiB costs a third of the throughput through ssh). The folder and the name come
// split from this side, so that the host runs no process besides tar.
constexpr std::string_view kDownloadScript =
    "cd -- \"$1\" || exit 1\n"
    "COPYFILE_DISABLE=1; export COPYFILE_DISABLE\n"
    "exec tar -c -b 128 -f - -- \"$2\"\n";

// The buffers of the socket pair between a download's ssh and this process, and the most read
// from it at once.
constexpr int kStreamBuffer = 1 << 20;

base::Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::PathError("write", "ssh", errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

// A running script process whose standard error is read on a task of its own, keeping its end.
struct Running {
  std::unique_ptr<base::Child> child;
  Tail err;
  std::jthread err_reader;

  void CollectErr() {
    err_reader = std::jthread([this] {
      while (true) {
        auto more = child->ReadErr(16 * 1024);
        if (!more || more->empty()) return;
        err.Add(*more);
      }
    });
  }
};

// Starts the script's ssh with its standard input and output on one end of a socket pair, as scp
// and sftp connect to ssh: the pair's buffers hold many times what a pipe holds, so ssh keeps
// encrypting or decrypting while this side reads or writes the files, instead of stopping every
// 64 KiB. Returns this side's end.
base::Result<base::UniqueFd> startOnSocket(const base::Command& cmd, Running& run) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return base::Fail(base::PathError("socketpair", "", errno));
  }
  base::UniqueFd mine(pair[0]);
  base::UniqueFd theirs(pair[1]);
  int want = kStreamBuffer;
  for (int fd : {pair[0], pair[1]}) {
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &want, sizeof want);
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
  }
  base::StartOptions options;
  options.stdio_fd = theirs.Get();
  run.child = TRY(base::Start(cmd, options));
  // Only ssh holds the other end now, so its exit is the end of the stream.
  theirs.Reset();
  run.CollectErr();
  return mine;
}

std::atomic<bool> force_rename_fallback{false};

}  // namespace

void forceRenameFallbackForTests(bool on) { force_rename_fallback.store(on); }

base::Status renameNoReplace(const std::string& from, const std::string& to) {
  int code = EINVAL;
  if (!force_rename_fallback.load()) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return base::Ok();
    code = errno;
  }
  if (code != EINVAL && code != ENOSYS) return base::Fail(base::PathError("rename", to, code));
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return base::Fail(base::PathError("rename", from, errno));
  if (S_ISDIR(st.st_mode)) {
    if (::lstat(to.c_str(), &st) == 0) return base::Fail(base::PathError("rename", to, EEXIST));
    return base::Fail(base::Error(
        fmt::format("rename {}: the file system cannot move a folder without the risk of replacing an entry", to),
        base::kNotSupported));
  }
  // link() fails on an existing name and does not follow a link it is given.
  if (::link(from.c_str(), to.c_str()) != 0) return base::Fail(base::PathError("rename", to, errno));
  (void)::unlink(from.c_str());
  return base::Ok();
}

base::Result<Uploaded> Conn::Upload(const std::vector<std::string>& sources, const std::string& folder,
                                    Progress* progress) {
  if (sources.empty()) return Uploaded{};
  // The host names the target "<folder>/<name>" in its messages: not "dir//name" for "dir/".
  std::vector<std::string> args{folder.empty() ? folder : base::posixpath::Clean(folder)};
  int64_t total = 0;
  for (const auto& s : sources) {
    args.push_back(base::filepath::Base(s));
    total += TRY(treeSize(s));
  }
  if (progress) progress->SetTotal(total);
  TransferScope scope = TRY(within(progress));
  const std::stop_token& token = scope.token;
  const std::stop_token& used = scope.used;

  std::string script(kFreeNameShell);
  script += placeShell();
  script += total >= kLargeArchiveFrom ? kLargeArchive : "rec=\n";
  script += kUploadScript;
  // The one move of the upload is allowed when every source is in the archive: a stop before
  // that kills ssh, a stop after it is not acted on, as the upload is then complete.
  MoveGate gate;
  std::stop_callback on_stop(token, [&gate] { gate.Stop(); });
  base::Command cmd = command(gate.Token(), std::nullopt, script, args, false);
  std::string framing = std::move(*cmd.stdin_data);
  cmd.stdin_data.reset();
  Running run;
  auto started = startOnSocket(cmd, run);
  if (!started) return base::Fail(stoppedError(started.error(), progress));
  base::UniqueFd mine = std::move(*started);
  int fd = mine.Get();

  // The archive task: writing to ssh blocks while the host is behind, so `done` grows as the
  // host consumes the archive.
  std::optional<base::Error> archive_err;
  bool allowed = false;
  int64_t skipped = 0;
  std::jthread writer([&] {
    base::Status ok = writeAll(fd, framing);
    if (ok) {
      auto wrote = writeTar(
          sources,
          [&](std::string_view chunk) -> base::Status {
            TRY(writeAll(fd, chunk));
            if (progress) progress->Add(static_cast<int64_t>(chunk.size()));
            return base::Ok();
          },
          [&] {
            moveStep(false);
            allowed = gate.Allow();
            return allowed;
          });
      if (wrote) {
        skipped = *wrote;
        moveStep(true);
      } else {
        ok = base::Fail(wrote.error());
      }
    }
    if (!ok) {
      archive_err = ok.error();
      run.child->Kill();  // the host must not take a cut archive for a whole one
    }
    ::shutdown(fd, SHUT_WR);  // the end of ssh's standard input
  });
  // The answer is one path per source; a host that prints more is cut off, not listened to.
  std::vector<std::string> made;
  Pieces answer(sources.size());
  std::string buf(64 * 1024, '\0');
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bool fine = answer.Feed(std::string_view(buf.data(), static_cast<size_t>(n)), [&](std::string_view piece) {
      if (!piece.empty()) made.push_back(base::posixpath::Clean(piece));
      return true;
    });
    if (!fine) {
      run.child->Kill();
      break;
    }
  }
  if (!answer.Rest().empty()) made.push_back(base::posixpath::Clean(answer.Rest()));
  writer.join();
  mine.Reset();
  auto waited = run.child->Wait();
  run.err_reader.join();
  if (!waited) {
    bool canceled = base::Is(waited.error(), base::kCanceled);
    return base::Fail(stoppedError(failure(used, canceled, -1, false, "", waited.error()), progress));
  }
  if (answer.Broken()) return base::Fail(stoppedError(base::Error(std::string(kBadAnswer)), progress));
  // A script that ended well had the allowance and moved every source into place: the upload is
  // complete, also when a cancel or a late write error came after the allowance.
  if (waited->exit_code == 0 && allowed) return Uploaded{std::move(made), skipped};
  if (archive_err && !(progress && progress->Canceled())) return base::Fail(*archive_err);
  if (waited->exit_code != 0) {
    std::string err(base::TrimSpace(run.err.Text()));
    return base::Fail(stoppedError(failure(used, false, waited->exit_code, false, err, std::nullopt), progress));
  }
  return base::Fail(base::kCanceled);
}

base::Result<Downloaded> Conn::Download(const std::string& source, const std::string& target, Progress* progress) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) return base::Fail(base::PathError("download", target, EEXIST));
  TransferScope scope = TRY(within(progress));
  const std::stop_token& token = scope.token;
  const std::stop_token& used = scope.used;

  // A fresh sibling of the target holds the tree until it is complete; it goes in every case.
  std::string parent = base::filepath::Dir(target);
  std::string stage = TRY(base::MakeTempDir(parent, ".pelko-download-*"));
  struct Remove {
    std::string path;
    ~Remove() { (void)base::RemoveAll(path); }
  } removed{stage};
  std::string staged = stage + "/" + base::filepath::Base(target);

  std::string cleaned = base::posixpath::Clean(source);
  std::string name = base::posixpath::Base(cleaned);
  base::Command cmd = command(token, std::nullopt, kDownloadScript, {base::posixpath::Dir(cleaned), name}, false);
  std::string framing = std::move(*cmd.stdin_data);
  cmd.stdin_data.reset();
  Running run;
  auto started = startOnSocket(cmd, run);
  if (!started) return base::Fail(stoppedError(started.error(), progress));
  base::UniqueFd& mine = *started;
  base::Status wrote = writeAll(mine.Get(), framing);
  ::shutdown(mine.Get(), SHUT_WR);  // the end of ssh's standard input

  // One buffer for the whole stream, read into without clearing it first.
  std::string buffer;
  auto readSome = [&]() -> base::Result<std::string_view> {
    if (buffer.empty()) buffer.resize(kStreamBuffer);
    while (true) {
      ssize_t n = ::read(mine.Get(), buffer.data(), buffer.size());
      if (n >= 0) return std::string_view(buffer.data(), static_cast<size_t>(n));
      if (errno != EINTR) return base::Fail(base::PathError("read", "ssh", errno));
    }
  };
  base::Result<int64_t> extracted = 0;
  if (wrote) {
    extracted = readTar(
        [&]() -> base::Result<std::string_view> {
          std::string_view chunk = TRY(readSome());
          if (progress) progress->Add(static_cast<int64_t>(chunk.size()));
          return chunk;
        },
        name, staged);
  }
  // A failed extraction ends the process; otherwise the rest of the stream is read and dropped.
  if (!extracted) run.child->Kill();
  while (true) {
    auto more = readSome();
    if (!more || more->empty()) break;
  }
  mine.Reset();
  auto waited = run.child->Wait();
  run.err_reader.join();
  if (!waited) {
    bool canceled = base::Is(waited.error(), base::kCanceled);
    return base::Fail(stoppedError(failure(used, canceled, -1, false, "", waited.error()), progress));
  }
  if (waited->exit_code > 0) {
    std::string err(base::TrimSpace(run.err.Text()));
    return base::Fail(stoppedError(failure(used, false, waited->exit_code, false, err, std::nullopt), progress));
  }
  if (!wrote) return base::Fail(stoppedError(wrote.error(), progress));
  if (!extracted) return base::Fail(stoppedError(extracted.error(), progress));
  if (progress && progress->Canceled()) return base::Fail(base::kCanceled);
  // Into place only while the target still does not exist: this rename never replaces.
  TRY(renameNoReplace(staged, target));
  return Downloaded{*extracted};
}

}  // namespace oskel::remote
