// Upload and Download: one ssh process each, carrying one tar stream on its standard input or
// output (transfer_stream.h).
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/answer.h"
#include "oskel/remote/transfer.h"
#include "oskel/remote/transfer_archive.h"
#include "oskel/remote/transfer_gate.h"
#include "oskel/remote/transfer_stream.h"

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

}  // namespace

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
  auto started = startStream(cmd, run);
  if (!started) return base::Fail(stoppedError(started.error(), progress));
  std::unique_ptr<SshStream> stream = std::move(*started);

  // The archive task: writing to ssh blocks while the host is behind, so `done` grows as the
  // host consumes the archive.
  std::optional<base::Error> archive_err;
  bool allowed = false;
  int64_t skipped = 0;
  std::jthread writer([&] {
    base::Status ok = stream->Write(framing);
    if (ok) {
      auto wrote = writeTar(
          sources,
          [&](std::string_view chunk) -> base::Status {
            TRY(stream->Write(chunk));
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
    stream->CloseWrite();
  });
  // The answer is one path per source; a host that prints more is cut off, not listened to.
  std::vector<std::string> made;
  Pieces answer(sources.size());
  std::string buf(64 * 1024, '\0');
  while (true) {
    auto n = stream->Read(buf.data(), buf.size());
    if (!n || *n == 0) break;
    bool fine = answer.Feed(std::string_view(buf.data(), *n), [&](std::string_view piece) {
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
  stream.reset();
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
    return base::Fail(
        stoppedError(failure(used, false, waited->exit_code, false, err, std::nullopt), progress));
  }
  return base::Fail(base::kCanceled);
}

base::Result<Downloaded> Conn::Download(const std::string& source, const std::string& target,
                                        Progress* progress) {
  if (base::Lstat(target))
    return base::Fail(base::Error(fmt::format("download {}: file exists", target), base::kExist));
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
  base::Command cmd =
      command(token, std::nullopt, kDownloadScript, {base::posixpath::Dir(cleaned), name}, false);
  std::string framing = std::move(*cmd.stdin_data);
  cmd.stdin_data.reset();
  Running run;
  auto started = startStream(cmd, run);
  if (!started) return base::Fail(stoppedError(started.error(), progress));
  std::unique_ptr<SshStream> stream = std::move(*started);
  base::Status wrote = stream->Write(framing);
  stream->CloseWrite();

  // One buffer for the whole stream, read into without clearing it first.
  std::string buffer;
  auto readSome = [&]() -> base::Result<std::string_view> {
    if (buffer.empty()) buffer.resize(kStreamBuffer);
    size_t n = TRY(stream->Read(buffer.data(), buffer.size()));
    return std::string_view(buffer.data(), n);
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
  stream.reset();
  auto waited = run.child->Wait();
  run.err_reader.join();
  if (!waited) {
    bool canceled = base::Is(waited.error(), base::kCanceled);
    return base::Fail(stoppedError(failure(used, canceled, -1, false, "", waited.error()), progress));
  }
  if (waited->exit_code > 0) {
    std::string err(base::TrimSpace(run.err.Text()));
    return base::Fail(
        stoppedError(failure(used, false, waited->exit_code, false, err, std::nullopt), progress));
  }
  if (!wrote) return base::Fail(stoppedError(wrote.error(), progress));
  if (!extracted) return base::Fail(stoppedError(extracted.error(), progress));
  if (progress && progress->Canceled()) return base::Fail(base::kCanceled);
  // Into place only while the target still does not exist: this rename never replaces.
  TRY(renameNoReplace(staged, target));
  return Downloaded{*extracted};
}

}  // namespace oskel::remote
