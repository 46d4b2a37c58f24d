// Connections to ssh hosts. There is exactly one Conn per host entry for the whole process: every
// part of the program reaches a host through it and shares its state, its probe result and its
// users count. A Conn holds no network connection: every operation starts one process of the
// system's ssh client that runs one POSIX shell script on the host and exits (a port forward keeps
// a sharing master of its own, forward.h; a Lister a kept shell, lister.h). "Connected" means
// that the probe script ran on the host and nobody has disconnected since; operations are refused
// in any other state.
//
// Locks: the registry mutex and each Conn's mutex are leaves; a Conn's mutex is held only for
// field access, never while a process or a callback runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/process.h"
#include "oskel/remote/answer.h"

namespace oskel::remote {

class Forward;
class Progress;

// What a copy created, in source order, with the error that ended it (none on success). A copy
// that fails part-way still names the entries it completed. `skipped` counts the entries of the
// sources' trees that did not arrive (see Uploaded and Downloaded): a copy that left something out
// succeeds, and says so there.
struct Created {
  std::vector<std::string> paths;
  std::optional<base::Error> error;
  int64_t skipped = 0;
};

// What an upload made: the created host paths in source order, and the number of local entries it
// left out because an archive does not carry their kind (devices, pipes, sockets).
struct Uploaded {
  std::vector<std::string> paths;
  int64_t skipped = 0;
};

// What a download left out of the host's tree: devices, pipes and sockets, entries behind links,
// hard links to no file that came before them, names outside the source. 0 when all arrived.
struct Downloaded {
  int64_t skipped = 0;
};

// What one transfer runs under: the connection's stop token when it started (a lost connection
// is judged against it), the token that ends also with the transfer's progress, and the tie
// between them, undone when this goes.
class TransferScope {
 public:
  TransferScope(std::stop_token used, std::stop_token token, std::function<void()> release)
      : used(std::move(used)), token(std::move(token)), release_(std::move(release)) {}
  TransferScope(TransferScope&& other) noexcept
      : used(std::move(other.used)),
        token(std::move(other.token)),
        release_(std::exchange(other.release_, nullptr)) {}
  TransferScope(const TransferScope&) = delete;
  TransferScope& operator=(const TransferScope&) = delete;
  TransferScope& operator=(TransferScope&&) = delete;
  ~TransferScope() {
    if (release_) release_();
  }
  std::stop_token used;
  std::stop_token token;

 private:
  std::function<void()> release_;
};

// Identity errors of the package.
inline constexpr base::ErrorKind kNotConnected{"not connected"};
inline constexpr base::ErrorKind kConnectionLost{"the connection was lost"};

enum class State { kOffline = 0, kConnecting = 1, kConnected = 2 };
// "offline", "connecting" or "connected" (any other value reads as "offline").
std::string_view StateText(State s);

// What the probe learned about a host.
struct Info {
  std::string home;    // physical path of the home folder
  std::string os;      // kernel name as uname prints it
  bool gnu = false;    // stat understands the GNU option syntax
  bool nanos = false;  // GNU stat prints nanosecond times
  bool git = false;
  bool rg = false;
  bool inotify = false;
};

enum class FileKind { kRegular, kDir, kSymlink, kNamedPipe, kDevice, kCharDevice, kSocket };

// File information of one path on a host, with the stamp that identifies this version of the file:
// the size and modification-time fields exactly as the host's stat printed them.
struct FileInfo {
  std::string name;  // POSIX base name of the path
  int64_t size = 0;
  uint32_t perm = 0;  // the nine permission bits
  FileKind kind = FileKind::kRegular;
  int64_t mtime_ns = 0;  // nanoseconds since the Unix epoch
  std::string stamp;
  bool IsDir() const { return kind == FileKind::kDir; }
};

struct DirEntry {
  std::string name;
  bool dir = false;  // links followed
  bool operator==(const DirEntry&) const = default;
};

struct DirList {
  std::vector<DirEntry> entries;
  std::optional<base::Error> err;  // set instead of entries when the folder was not listed
};

// The complete outcome of one script: what the caller's script printed, its standard error
// (trimmed, without the channel's own marker) and its exit status, plus the error the channel made
// of a failure (none on success).
struct ScriptResult {
  std::string out;
  std::string err;
  int exit_status = 0;
  std::optional<base::Error> error;
};

// The outcome of Run: the script's standard output on success, else the error with `output`
// holding what the script printed to standard output before it failed (empty when the process
// was killed by a cancellation or a disconnect, whose output is not collected).
struct RunResult : base::Result<std::string> {
  std::string output;
};

// The most a read with no limit of its own transfers from a host (1 GiB); more fails with
// base::kTooLarge, as a positive limit does.
inline constexpr int64_t kReadCeiling = int64_t{1} << 30;

// A prepared ssh process (not started) and the action that releases what CommandContext tied to
// it; call it once the process has ended.
struct PreparedCommand {
  base::Command command;
  std::function<void()> release;
};

// Runs a prepared command's release when the scope that started and waited for it ends, however
// it ends.
class ReleaseAtEnd {
 public:
  explicit ReleaseAtEnd(std::function<void()> release) : release_(std::move(release)) {}
  ~ReleaseAtEnd() {
    if (release_) release_();
  }
  ReleaseAtEnd(const ReleaseAtEnd&) = delete;
  ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;

 private:
  std::function<void()> release_;
};

// Writes `input` to the child's standard input from a thread of its own, then closes it: the host
// answers while it still reads its input, so writing it all before reading could stall both sides.
// The child outlives the thread (join it before the child goes).
std::jthread FeedInput(base::Child& child, std::string input);

// Reads the child's standard error to its end, keeping its last bytes (for the message of a
// failed command).
Tail ReadErrTail(base::Child& child);

class Conn {
 public:
  explicit Conn(std::string host);
  // Stops and joins the probe attempts still running.
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  const std::string& Host() const { return host_; }

  // The current state and the last connection error (none while connected or after an explicit
  // disconnect).
  std::pair<remote::State, std::optional<base::Error>> State() const;
  bool Connected() const;
  // A copy of the last successful probe result (kept after a disconnect).
  remote::Info Info() const;
  // Registers a callback called after every state change; returns the action that removes it.
  // Callbacks run in the task that made the change, with no lock held, and must return quickly.
  std::function<void()> Subscribe(std::function<void()> callback);
  void Acquire();
  // The last release (count at zero or below) disconnects.
  void Release();
  int Users() const;
  // Starts a connection attempt (a background probe) unless one is running or done.
  void Connect();
  // Goes offline at once, killing every process of the connection.
  void Disconnect();
  // The private temporary folder ("oskel-ssh-*"), empty until first needed.
  std::string PrivateDir() const;

  // ---- Command channel ----
  // Runs a script on the host and collects its output. Arguments reach the script as "$1",
  // "$2", ... byte for byte; `input` follows the script on standard input. A failure keeps the
  // output printed before it in `output`.
  RunResult Run(std::optional<std::string> input, std::string_view script,
                const std::vector<std::string>& args);
  // The same with standard error and exit status kept for callers that look for marker lines.
  ScriptResult RunScript(std::optional<std::string> input, std::string_view script,
                         const std::vector<std::string>& args);
  // A prepared process bound to the connection (killed when it goes away). The caller runs it and
  // interprets failures itself.
  base::Result<base::Command> Command(std::optional<std::string> input, std::string_view script,
                                      const std::vector<std::string>& args);
  // The same bound also to `stop`; the release action must be called once the process ended.
  base::Result<PreparedCommand> CommandContext(std::stop_token stop, std::optional<std::string> input,
                                               std::string_view script, const std::vector<std::string>& args);
  // Argument lists of interactive terminals in a host folder (empty when they cannot be prepared).
  std::vector<std::string> TerminalCommand(std::string_view folder);
  std::vector<std::string> TerminalRun(std::string_view folder, std::string_view command_line);

  // ---- File operations (host paths: absolute, cleaned) ----
  base::Result<FileInfo> Stat(const std::string& path);
  base::Result<FileInfo> Lstat(const std::string& path);
  // Paths that cannot be stat'ed are absent.
  base::Result<std::map<std::string, FileInfo>> StatMany(const std::vector<std::string>& paths);
  base::Result<std::vector<DirEntry>> ReadDir(const std::string& folder);
  base::Result<std::map<std::string, DirList>> ReadDirs(const std::vector<std::string>& folders);
  // At most `limit` bytes (0 or less: kReadCeiling); more fails with base::kTooLarge. Only
  // regular files (links followed) are read: anything else is refused ("<path>: not a regular
  // file") before it is opened, so a FIFO cannot block and a device cannot stream forever.
  base::Result<std::string> ReadFile(const std::string& path, int64_t limit);
  // Content and stat in one process, with the same limit and refusals.
  base::Result<std::pair<FileInfo, std::string>> ReadFileInfo(const std::string& path, int64_t limit);
  base::Result<FileInfo> WriteFile(const std::string& path, std::string_view data);
  // Replaces the file atomically on the host, keeping its mode; with a non-empty expected stamp the
  // write is refused ("the file changed on the host since it was read") unless the file is still
  // that version. A symbolic link or folder target is refused.
  base::Result<FileInfo> WriteFileIf(const std::string& path, std::string_view data,
                                     std::string_view expected_stamp);
  // One file of RewriteUnder: a host path below the root, the bytes it must still hold, and the
  // bytes it gets.
  struct Rewrite {
    std::string path;
    std::string expected;
    std::string data;
  };
  // Rewrites many files below `root` in one process, each atomically (a temporary sibling with the
  // file's mode, then one rename) and only while it passes ResolveUnder's check (its refusal
  // otherwise) and still holds exactly `expected` bytes (else "the file changed on the host since
  // it was read"). The outcome of each file, in order. The whole batch travels as one archive on
  // standard input, so callers keep batches to tens of megabytes.
  std::vector<base::Status> RewriteUnder(const std::string& root, const std::vector<Rewrite>& files);
  // Never replaces an existing target, and never moves into a folder at `to`: an entry that takes
  // the name while the rename runs makes it fail with "<to>: file exists", and stays untouched.
  base::Status Rename(const std::string& from, const std::string& to);
  base::Status Remove(const std::string& path);
  base::Status MkdirAll(const std::string& path);
  base::Status Create(const std::string& path);
  // Reads the regular files among `names` (in `folder`) that are strictly smaller than `bound`
  // bytes, as one tar stream; `each` gets every one's name and content in archive order. Folders,
  // links and larger files are skipped.
  base::Status ReadFiles(const std::string& folder, const std::vector<std::string>& names, int64_t bound,
                         const std::function<void(const std::string&, std::string)>& each);
  // One answer of ReadUnder.
  struct UnderItem {
    enum class Kind {
      kRootRefused,  // the root failed its check (text: the refusal, empty without one); nothing follows
      kRefused,      // the path failed its check (text: the refusal, empty without one)
      kAccepted,     // the path passed its check; its content, or kTooLarge, may follow
      kTooLarge,     // an accepted file of `bound` bytes or more
      kContent,      // an accepted file's content (text)
    };
    Kind kind;
    std::string path;
    std::string text;
  };
  // The containment check of ResolveUnder (the root is an existing folder that is its own physical
  // path; no link from a path up to the root; a regular file that is no link) and then the read of
  // every accepted file smaller than `bound` bytes, for many host paths (absolute, clean, below
  // `root`) in one process. The paths travel NUL-separated on standard input. `each` gets every
  // answer as it arrives, a path's check before its content. A file that changes between its check
  // and its read, or is a hard link of an earlier one, may lack its content.
  base::Status ReadUnder(std::stop_token stop, const std::string& root, const std::vector<std::string>& paths,
                         int64_t bound, const std::function<void(UnderItem)>& each);
  // One answer of LookUnder, for the path at `index` of the request.
  struct LookedItem {
    enum class Kind {
      kRefused,   // the containment check failed (error: its refusal)
      kMissing,   // no entry at the path
      kOther,     // an entry that is no regular file (links not followed); info only
      kTooLarge,  // a regular file of more than `limit` bytes; info only
      kContent,   // a regular file: info and its bytes (text)
      kUnread,    // a regular file that changed while it was read or could not be read: a read
                  // of its own gives the answer
    };
    Kind kind;
    FileInfo info;
    std::string text;
    std::optional<base::Error> error;
  };
  // For many host paths below `root` in one process: the root's check of ReadUnder, then for each
  // path the check of ResolveUnder with missing entries allowed (no link from the path up to the
  // root), its lstat facts, and the bytes of a regular file of at most `limit` bytes. The paths
  // travel NUL-separated on standard input; the answer is one record per path, in order, each
  // byte count announced before the bytes, and parsed strictly: a malformed, short or oversized
  // answer fails the whole call and `each` is called for none of the paths. Once the contents kept
  // pass `total` bytes, the files that follow are passed over as kUnread.
  base::Status LookUnder(std::stop_token stop, const std::string& root, const std::vector<std::string>& paths,
                         int64_t limit, int64_t total,
                         const std::function<void(size_t index, LookedItem)>& each);
  // One answer of ListAndRead, for a file named relative to the root.
  struct ListedItem {
    enum class Kind {
      kRootRefused,  // the root failed ReadUnder's check (text: the refusal); nothing is read,
                     // every chosen file is refused with the same text
      kRefused,      // not a regular file (text: "remote symlink refused" for a link, else
                     // "remote file is missing or not regular")
      kTooLarge,     // a regular file of `bound` bytes or more; its data was passed over
      kContent,      // the file's content (text)
      kUnread,       // chosen but not in the archive (gone meanwhile, or a hard link of an earlier
                     // file where the host's tar cannot copy one): a read of its own may get it
    };
    Kind kind;
    std::string rel;
    std::string text;
  };
  // In one process: checks `root` as ReadUnder does, runs the script `list` (with `list_args`) in
  // it and hands all it printed to `pick`, which chooses the files to read (relative, "/"-separated
  // names below the root); then reads them as one stream of tar archives. `each` gets every
  // answer as it arrives, on the calling thread; every chosen file gets exactly one. The read
  // follows no link: a chosen name that is a link is refused. Whatever the listing leaves out is
  // the caller's: a listing from a walk that does not follow links (find, git's own) has no path
  // through a linked folder, and one that names the large files lets `pick` pass them over.
  base::Status ListAndRead(std::stop_token stop, const std::string& root, std::string_view list,
                           const std::vector<std::string>& list_args, int64_t bound,
                           const std::function<std::vector<std::string>(std::string_view listing)>& pick,
                           const std::function<void(ListedItem)>& each);
  struct LookResult {
    std::map<std::string, DirList> dirs;
    std::map<std::string, FileInfo> infos;
  };
  // Lists folders and stats paths in one process.
  base::Result<LookResult> Look(const std::vector<std::string>& folders,
                                const std::vector<std::string>& paths);
  // Stats the paths and every folder below `folder` (not behind links) in one process.
  base::Result<std::map<std::string, FileInfo>> StatUnder(const std::vector<std::string>& paths,
                                                          const std::string& folder);
  base::Result<std::map<std::string, FileInfo>> StatUnderContext(std::stop_token stop,
                                                                 const std::vector<std::string>& paths,
                                                                 const std::string& folder);

  // The stat command for this host ("stat [-L ]<format>").
  std::string StatCommand(bool follow) const;

  // ---- Transfers (transfer.h; host paths absolute) ----
  // Copies local files and folder trees into a host folder as one tar stream, never over anything:
  // a taken name gets a free " copy" name. An empty folder means a new folder under the host's
  // temporary folder. Returns the created host paths in source order (none when it fails). The
  // host moves the sources into place only once the whole archive has arrived with this side's
  // allowance at its end: a cancel before that leaves nothing, one after it is not acted on.
  base::Result<Uploaded> Upload(const std::vector<std::string>& sources, const std::string& folder,
                                Progress* progress);
  // Copies one host file or folder tree to exactly `target`, which must not exist. The tree is
  // extracted into a fresh sibling of the target and moved into place only while the target still
  // does not exist; on failure or cancellation nothing is left behind. Modes lose the umask; a hard
  // link to a file earlier in the tree arrives as a copy of it.
  base::Result<Downloaded> Download(const std::string& source, const std::string& target, Progress* progress);
  // Copies host entries into a host folder on the host under free names.
  Created CopyOnHost(const std::vector<std::string>& sources, const std::string& folder, Progress* progress);

  // ---- Port forwards (forward.h) ----
  // The forward of a host port (1 to 65535), new or existing.
  base::Result<std::shared_ptr<remote::Forward>> Forward(int port);
  std::vector<std::shared_ptr<remote::Forward>> Forwards() const;
  // The local port of the forward of a host port, 0 when there is none.
  int LocalPort(int port) const;

 private:
  friend void Shutdown();
  friend class remote::Forward;

  // Closes every port forward (the last Release, Shutdown).
  void stopForwards();
  // The stop token of one transfer: it ends with the connection and with the progress's
  // cancellation; not connected fails with kNotConnected.
  base::Result<TransferScope> within(Progress* progress);

  // The connection's stop token when connected, else kNotConnected.
  base::Result<std::stop_token> live();
  base::Command command(std::stop_token stop, std::optional<std::string> input, std::string_view script,
                        const std::vector<std::string>& args, bool mark_exit) const;
  ScriptResult run(std::stop_token stop, std::optional<std::string> input, std::string_view script,
                   const std::vector<std::string>& args);
  // The outcome of a script process started by command(..., true) and run under `stop`.
  ScriptResult judge(std::stop_token stop, base::Result<base::ProcessResult> r);
  base::Error failure(std::stop_token used, bool canceled, int exit_status, bool ran,
                      const std::string& stderr_text, const std::optional<base::Error>& process_error);
  void dial(std::shared_ptr<std::stop_source> attempt);
  base::Result<std::string> socket();
  void notify();

  const std::string host_;
  mutable std::mutex mu_;
  remote::State state_ = remote::State::kOffline;
  std::optional<base::Error> err_;
  remote::Info info_;
  std::string dir_;
  std::shared_ptr<std::stop_source> ctx_;
  int users_ = 0;
  std::map<int, std::function<void()>> subs_;
  int next_sub_ = 1;
  std::vector<std::shared_ptr<remote::Forward>> forwards_;  // creation order, one per host port

  // One probe attempt's task; a stop request ends its probe. Declared last, so that the tasks are
  // stopped and joined before the fields they use go.
  struct Attempt {
    std::jthread thread;
    std::atomic<bool> finished{false};
  };
  std::mutex
      attempts_mu_;  // guards attempts_; a leaf (held while a finished task is joined, which is at once)
  std::list<std::unique_ptr<Attempt>> attempts_;
};

// The registered Conn of a host entry, created offline when missing. Never removed.
Conn& For(std::string_view host);
// For a remote location its Conn and host path; nullopt for a local path.
struct Located {
  Conn* conn = nullptr;
  std::string path;
};
std::optional<Located> Lookup(std::string_view location);
// Whether the location is remote and its Conn is connected.
bool IsConnected(std::string_view location);
// Disconnects every connection and deletes its private folder (at exit).
void Shutdown();

// Single-quotes text for a POSIX shell.
std::string Quote(std::string_view text);

// The error made of a script that ran and failed: its text is the last line of the trimmed
// standard error, or "exit status N" when there is none; it carries base::kNotExist when standard
// error contains "No such file or directory".
base::Error ScriptError(const std::string& stderr_text, int exit_status);

// Parsers of the host's output, exposed for tests.
std::map<std::string, FileInfo> parseStat(std::string_view out, const std::vector<std::string>& known = {});
std::map<std::string, DirList> parseDirs(std::string_view out);
int64_t parseTime(std::string_view field);
// The stat command for a host's stat flavour: BSD syntax unless `gnu`, nanoseconds when `nanos`.
std::string statCommand(const remote::Info& info, bool follow);
// Parses the probe's standard output.
base::Result<remote::Info> parseProbe(std::string_view out);

}  // namespace oskel::remote
