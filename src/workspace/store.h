// The session store: the isolated agent sessions of the workbench, each a detached git worktree of
// a project repository with a base snapshot of HEAD, the index and every file taken when it was
// made. The store owns one root folder (the state directory) holding sessions.json, the local
// session worktrees ("worktrees") and the checkpoints written before every rollback and hunk
// action ("checkpoints"). Remote sessions keep their worktrees on the host below
// ".cache/pelko-code" in the remote home.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/file.h"
#include "oskel/linediff/linediff.h"
#include "oskel/review/review.h"

namespace workspace {

class CheckoutWatch;
class CaptureCache;
struct HeldCapture;

// Told of each part of a text read that the reading no longer needs to look at (the whole text once
// walked and the files' sizes known, then each file's text once decoded or checked): the text's
// holder may let its memory go.
using TextRelease = std::function<void(std::string_view part)>;

// The bytes of a captured file: a string of its own (held shared, so that copies of a snapshot do
// not copy contents), a view into a block shared by many files
// (the reader of checkpoints decodes every file into one block, placed in memory at once rather
// than a page fault at a time file by file), or the Base64 text of the bytes in a file as read
// (the store's sessions.json, checked when read), decoded the first time the bytes are asked for:
// opening the store then writes no memory for contents nobody looks at; or only the size and
// SHA-256 of a local file as a capture read it (OnFile), its bytes read from the file again when
// they are asked for and checked against the sum. Immutable except by assignment; copies share the
// block, the text and its decoding, or the file's sum.
using FileHash = std::array<char, 32>;
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(std::string s) {
    if (s.empty()) return;
    auto held = std::make_shared<const std::string>(std::move(s));
    view_ = *held;
    block_ = std::shared_ptr<const char>(held, held->data());
  }
  FileBytes(const char* s) : FileBytes(std::string(s)) {}
  FileBytes(std::string_view v, std::shared_ptr<const char> block) : block_(std::move(block)), view_(v) {}
  // Bytes held as Base64 text that a strict decoding already accepted (so that it decodes to `size`
  // bytes, and equal texts mean equal bytes); `keep` holds the memory of the text. `release`, when
  // given, lets the text's memory go (a mapped record's pages) once a reader is done with it.
  static FileBytes Encoded(std::string_view base64, size_t size, std::shared_ptr<const void> keep,
                           TextRelease release = nullptr);
  // The bytes of the local file at `path` (a whole path) as a capture read them, known by their
  // size and SHA-256 alone: nothing of them is held. Decode (and Copy) read the file again and
  // refuse, as kChangedSinceCapture, bytes that are no longer these.
  static FileBytes OnFile(std::string path, size_t size, const FileHash& sum);

  // The bytes. Bytes known by their sum (OnFile) are read from the file once and kept, unchecked
  // against the sum (this view has no way to refuse): whatever must be the captured bytes is read
  // through Decode or Copy instead.
  std::string_view view() const {
    if (encoded_) return encoded_->Bytes();
    if (file_) return file_->Bytes();
    return view_;
  }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const { return view().data(); }
  size_t size() const { return encoded_ ? encoded_->size : file_ ? file_->size : view().size(); }
  bool empty() const { return size() == 0; }
  // The SHA-256 of bytes known by their sum (OnFile); null for bytes held otherwise.
  const FileHash* Sum() const { return file_ ? &file_->sum : nullptr; }
  // Whether both hold the very same bytes by sharing them (one block, one text, one file's sum,
  // or both empty), told without reading or comparing any byte.
  bool Shares(const FileBytes& o) const;
  // The bytes as a string of their own: Decode's bytes, copied.
  base::Result<std::string> Copy() const;
  // The canonical Base64 text of the bytes when they are held as such (nothing to encode again).
  std::optional<std::string_view> Base64() const {
    if (encoded_) return encoded_->text;
    return std::nullopt;
  }
  // The bytes for one look, without keeping a decoding: bytes held as Base64 text and not decoded
  // yet are decoded into `scratch` (the view lives as long as it) and the text's memory is let go
  // (ReleaseText); bytes known by their sum are read from their file into `scratch` and checked.
  // A writer of many such files then holds one file's bytes at a time. Fails when the text no
  // longer decodes, or (kChangedSinceCapture) when the file no longer holds the bytes of its sum.
  base::Result<std::string_view> Decode(std::string& scratch) const;
  // Lets the memory of the Base64 text go where its holder allows, once a reader copied or decoded
  // it; the text reads the same when next looked at. Nothing for bytes held otherwise.
  void ReleaseText() const {
    if (encoded_ && encoded_->release) encoded_->release(encoded_->text);
  }

  // Bytes known by their sum compare by sums (the other side hashed when it has none), never by
  // reading their file.
  friend bool operator==(const FileBytes& a, const FileBytes& b);
  friend bool operator==(const FileBytes& a, std::string_view b);
  friend bool operator==(const FileBytes& a, const std::string& b) { return a == std::string_view(b); }
  friend bool operator==(const FileBytes& a, const char* b) { return a == std::string_view(b); }

 private:
  // Base64 text and its decoding, made once by whichever holder asks first.
  struct Pending {
    std::string_view text;
    size_t size = 0;
    std::shared_ptr<const void> keep;
    TextRelease release;
    mutable std::once_flag once;
    mutable std::string bytes;
    mutable std::atomic<bool> decoded{false};  // `bytes` made
    std::string_view Bytes() const;
  };
  // A local file's size and sum, and its bytes once view() read them.
  struct OnDisk {
    std::string path;
    size_t size = 0;
    FileHash sum{};
    mutable std::once_flag once;
    mutable std::string bytes;
    mutable std::atomic<bool> read{false};  // `bytes` read
    std::string_view Bytes() const;
  };
  std::shared_ptr<const char> block_;
  std::string_view view_;
  std::shared_ptr<const Pending> encoded_;
  std::shared_ptr<const OnDisk> file_;
};

// One captured file: its bytes and permission bits (0 to 0777).
struct File {
  FileBytes Data;
  uint32_t Mode = 0;
  bool operator==(const File&) const = default;
};

// One captured state of a worktree: HEAD, the tree of the index, and every tracked or untracked,
// not ignored file, keyed by its "/"-separated path.
struct Snapshot {
  std::string Head;
  std::string Index;
  std::map<std::string, File> Files;
  bool operator==(const Snapshot&) const = default;
};

// A snapshot's parts seen where they are: a snapshot, or a capture held with its files shared.
struct StateOf {
  const std::string& Head;
  const std::string& Index;
  const std::map<std::string, File>& Files;
  StateOf(const Snapshot& s) : Head(s.Head), Index(s.Index), Files(s.Files) {}  // NOLINT: a view of it
  StateOf(const std::string& head, const std::string& index, const std::map<std::string, File>& files)
      : Head(head), Index(index), Files(files) {}
};

// Where each file's Base64 text lies in a written text: its offset and length, in the order of the
// snapshot's files.
using TextSpans = std::vector<std::pair<size_t, size_t>>;

// A snapshot without its bytes: each file's size, permission bits and SHA-256. Two files with
// equal sums hold equal bytes (the same reliance on SHA-256 as a snapshot's digest), so the sums
// tell which files of another snapshot are the same without keeping any content.
struct FileSum {
  uint64_t Size = 0;
  uint32_t Mode = 0;
  FileHash Hash{};
  bool operator==(const FileSum&) const = default;
};
struct SnapshotSums {
  std::string Head;
  std::string Index;
  std::map<std::string, FileSum> Files;
  bool operator==(const SnapshotSums&) const = default;
};
// The SHA-256 of a file's bytes; bytes still held as Base64 text are decoded for the hashing alone
// (FileBytes::Decode) and not kept, and bytes known by their sum give it.
FileHash fileHash(const FileBytes& data);
// The SHA-256 of bytes.
FileHash hashBytes(std::string_view bytes);
// The SHA-256 of each file's bytes, in the order of the map; a `cache` gives the hash of bytes it
// holds without hashing them again.
std::vector<FileHash> fileHashes(const std::map<std::string, File>& files, CaptureCache* cache = nullptr);
// The sums of a snapshot, from the hashes of its files in map order (fileHashes).
SnapshotSums sumsOf(const Snapshot& s, const std::vector<FileHash>& hashes);
SnapshotSums sumsOf(const Snapshot& s, CaptureCache* cache = nullptr);

// diffFiles of the sums of `from` and the files of `to`, whose hashes in map order are `hashes`:
// a file of `to` is changed when `from` has no sum for its name or another size, bits or hash.
template <class Changed, class Removed>
void diffSums(const std::map<std::string, FileSum>& from, const std::map<std::string, File>& to,
              const std::vector<FileHash>& hashes, Changed&& changed, Removed&& removed) {
  auto a = from.begin();
  auto b = to.begin();
  size_t i = 0;
  while (a != from.end() || b != to.end()) {
    if (b == to.end() || (a != from.end() && a->first < b->first)) {
      removed(*a);
      ++a;
    } else if (a == from.end() || b->first < a->first) {
      changed(*b);
      ++b;
      ++i;
    } else {
      const FileSum& was = a->second;
      const File& now = b->second;
      if (was.Size != now.Data.size() || was.Mode != now.Mode || was.Hash != hashes[i]) changed(*b);
      ++a;
      ++b;
      ++i;
    }
  }
}

// One isolated agent session. The store and the workbench share these records; only `Backup`
// changes after creation, under the store's write lock.
struct Session {
  std::string ID;
  std::string Name;
  std::string Project;  // top folder of the repository (local path or remote location)
  std::string Dir;      // the session's worktree folder
  Snapshot Base;
  std::string Backup;  // full local path of the latest checkpoint, or empty
  int64_t Attention = 0;
  std::string Message;
};

// A new random identifier: 16 lower-case hexadecimal digits from 8 random bytes.
std::string ID();

// A previewed rollback (to the session's base) or restore (to the last checkpoint's Before).
struct Preview {
  std::string SessionID;
  std::string Digest;  // digest of the current state as previewed
  int64_t Files = 0;   // paths whose content or permission bits change, appear or go away
  bool Restoring = false;
  Snapshot Current;
  Snapshot Target;
};

// One hunk, file or everything to stage, unstage or revert, as the review showed it.
struct HunkRequest {
  std::string SessionID;
  std::string View;    // "Staged" or "Unstaged"
  std::string Path;    // "/"-separated; empty with Whole means every file
  std::string Action;  // "Stage", "Unstage" or "Revert"
  std::string Old;     // the two texts as shown (LF line endings)
  std::string New;
  oskel::linediff::Hunk Hunk;
  bool Whole = false;
};

struct HunkPreview {
  HunkRequest Request;
  std::string Digest;  // digest of the session as the preview captured it
  // The file's text the partial action makes, as worked out from the captured state: an apply
  // that finds the very same state (the same digest) takes it instead of working it out again.
  std::optional<std::string> Text;
};

// What a whole-file action puts in place of a path.
struct WholeTarget {
  std::string Data;
  uint32_t Mode = 0;
  bool Exists = false;
};

class TextSink;

// The members of a session's base "Files" object as sessions.json writes them, built a file at a
// time while a capture takes the files in the order of their names, so that saving a new session
// need not encode its files after the capture. It stands for a snapshot's files only when every
// one of them was added, in increasing byte order of names, each name valid UTF-8 (other names
// take another form), and the text stayed within kLimit; otherwise the files are encoded as usual.
class FilesText {
 public:
  static constexpr size_t kLimit = 32 << 20;
  // A file's member as Add writes it (without the comma between members); empty for a name that is
  // not valid UTF-8. Readers of the files make it beside the reading, on their own threads.
  static std::string Member(std::string_view name, std::string_view data, uint32_t mode);
  // Adds the next file, with its member text when Member made it already.
  void Add(const std::string& name, const File& f, std::string member = {});
  // Whether the text stands for exactly these files.
  bool Stands(const std::map<std::string, File>& files) const;
  // Writes the members, with commas between them.
  void WriteTo(TextSink& sink) const;
  // Hands each member to `sink` as it is added (with commas between them) instead of keeping it;
  // called before the first Add. Stands then tells whether the text written there stands.
  void StreamTo(TextSink* sink) { stream_ = sink; }
  // Where each file's Base64 text lies in the members as WriteTo writes them (from its start).
  const TextSpans& Spans() const { return spans_; }

 private:
  void drop();
  std::vector<std::string> members_;  // kept apart: written once, never joined
  TextSpans spans_;
  size_t count_ = 0;  // members added
  size_t size_ = 0;   // their bytes
  std::string last_;
  bool ok_ = true;
  TextSink* stream_ = nullptr;
};

// Saving sessions.json with a new session added at the end while its base files are still being
// taken: a thread writes the temporary file as the text comes (the sessions before it at once, then
// each file's member as the capture adds it to Files()) and has the system start writing it to
// disk, so that once the capture ends only the rest is left to write and flush. The text is
// writeSessions' of the list with the new session, byte for byte. Until Finish succeeds the old
// sessions.json stays as it is; dropped unfinished, the temporary file is removed.
class FreshSave {
 public:
  // `before`: the sessions listed ahead of the new one; `fresh`: the new session as far as known
  // (everything but its base files).
  FreshSave(std::string path, std::vector<std::shared_ptr<Session>> before, Session fresh);
  FreshSave(const FreshSave&) = delete;
  FreshSave& operator=(const FreshSave&) = delete;
  ~FreshSave();

  // The text of the new session's base files, added to by the capture.
  FilesText& Files() { return files_; }
  // When the files' text stands for the files of `fresh`, and `fresh` is otherwise the session
  // begun with: writes the rest, flushes the file and renames it over sessions.json. False (with
  // the temporary file removed) when the text does not stand or anything failed: the caller then
  // saves as usual, which reports any failure.
  bool Finish(const Session& fresh);
  // Once Finish succeeded: where each of the new session's base files' Base64 text lies in the
  // file written, and the file's size.
  TextSpans Spans() const;
  size_t Written() const { return written_; }

 private:
  base::Status write(const base::ChunkWriter& out);
  void close(bool complete);

  const std::string path_;
  const std::vector<std::shared_ptr<Session>> before_;
  const Session fresh_;
  std::mutex mu_;  // with cv_: guards the text handed to the writer and what it is told
  std::condition_variable cv_;
  std::string handed_;  // text handed over, not yet written
  bool closed_ = false, complete_ = false, stopped_ = false;
  base::Status result_ = base::Ok();  // the writer's, once joined
  size_t head_ = 0;                   // the text written before the new session's base files
  size_t written_ = 0;                // the whole text, once finished
  std::unique_ptr<TextSink> sink_;    // the capture's side: text handed over a chunk at a time
  FilesText files_;
  std::jthread writer_;  // last: ends before anything it uses
};

// The review layers of a session.
struct Layers {
  std::string diff;                                                 // the session diff text
  std::map<std::string, std::vector<oskel::review::Input>> layers;  // "Session", "Staged", "Unstaged"
  std::string key;                                                  // changes whenever any record changes
};

// Which index file a reading saw: its identity, stamp and size.
struct IndexStamp {
  base::FileIdentity identity;
  int64_t mtime_ns = 0;
  int64_t size = 0;
  bool operator==(const IndexStamp&) const = default;
};

// What one reading of a session leaves for the next one: its untracked files. A reader that knows
// every path changed since (a change monitor's events) lets the next reading take them from here
// instead of walking the whole work tree again.
struct LayersBasis {
  bool valid = false;                  // set by a reading that succeeded
  std::vector<std::string> untracked;  // "/"-separated, in byte order
  // Nothing was staged and HEAD was the base commit: a later reading told that neither changed
  // compares the work tree with the index alone. The index's object name of each unstaged file.
  bool indexAtBase = false;
  std::map<std::string, std::string> indexName;
  // The index file the reading began with (a local session's); a later one with another index file
  // reads everything.
  std::optional<IndexStamp> indexStamp;
};

struct Journal;

class Store {
 public:
  // Opens the store at `root` (made absolute, created with mode 0700). An unreadable or
  // malformed sessions.json is an error: start-up stops on it, and the file is never overwritten.
  ~Store();
  static base::Result<std::unique_ptr<Store>> New(const std::string& root,
                                                  base::Clock& clock = base::RealClock());

  const std::string& Root() const { return root_; }
  // The sessions in creation order.
  std::vector<std::shared_ptr<Session>> Sessions() const;
  // The session whose worktree holds `folder` (the worktree itself or a folder inside it).
  std::shared_ptr<Session> SessionFor(const std::string& folder) const;

  // Makes a session of the repository holding `project`: a detached worktree of HEAD, captured
  // as its base snapshot, registered in sessions.json.
  base::Result<std::shared_ptr<Session>> Create(const std::string& project, const std::string& name);
  // Records the current stamps of the worktree's unchanged files in its index ("git update-index
  // --refresh", following the reading rule). Git compares the stamps to the second: a file stamped
  // in the second the index was written in is read again by every status and diff, and a fresh
  // checkout's files all are, until the index is written again once that second has passed. Takes
  // git's index lock while it runs, and never runs beside a rollback or hunk action.
  base::Status RefreshIndex(const Session& s) const;

  // The Session, Staged and Unstaged layers, the session diff text and the layers' key. A stop
  // request ends the reading (a local session's git commands, and the loops over files at the
  // next file): it fails as canceled.
  base::Result<Layers> ReadLayers(const Session& s, std::stop_token stop = {}) const;
  // The same, after the reading that left `basis`, when `changed` lists every path of the
  // session folder that changed since then (absolute; none: not known). The untracked files are
  // then the basis's, corrected for the changed paths, whenever that tells them: a changed path
  // that went away is no longer untracked, and one that is still there keeps what it was or is a
  // file of the index. Anything else (a folder, an ignore file, a new file that git's ignore rules
  // must judge, another index file, a remote session) reads them as ReadLayers does, and so does a
  // reading that waited for a session operation to end. When, besides, nothing was staged and
  // HEAD was the base then and still is, one git diff of the work tree against the index gives the
  // tracked diff and the unstaged files. `basis` then holds this reading's.
  base::Result<Layers> ReadLayers(const Session& s, std::stop_token stop, LayersBasis& basis,
                                  const std::vector<std::string>* changed) const;
  // The reading ReadLayers gives of a session whose worktree is still its base (a fresh checkout of
  // HEAD, nothing changed since): "No changes in this session." and three empty layers, with their
  // key. A caller that has just made the session shows it before git is asked; the first real
  // reading then confirms or replaces it.
  static Layers UnchangedLayers();
  // The Session layer alone, with its own key.
  base::Result<Layers> ReadReview(const Session& s) const;
  // The session diff text alone.
  base::Result<std::string> ReadDiff(const Session& s) const;
  // The session diff text, without locking.
  base::Result<std::string> Diff(const Session& s) const;

  // Previews a rollback to the base (restoring false) or a restore of the state before the last
  // rollback, restore or hunk action (restoring true).
  base::Result<workspace::Preview> Preview(const Session& s, bool restoring);
  // Carries out a preview after capturing again; records a checkpoint before changing anything.
  base::Status Apply(Session& s, const workspace::Preview& preview);

  // Checks a hunk action against the session as it is now and returns it with the state's digest.
  base::Result<HunkPreview> PreviewHunk(const Session& s, const HunkRequest& request);
  // Stages, unstages or reverts what the preview names, under git's index lock.
  base::Status ApplyHunk(Session& s, const HunkPreview& preview);

  // For tests only: called at each step boundary of Apply and ApplyHunk ("captured" once a
  // rollback or restore has captured the session again, before its record is written; "prepare"
  // once a hunk action's index or text is computed, "checkpoint", "write"
  // with the path before each file is written or removed, "rename" with the path once its new
  // content is complete, "read-tree", "update-ref", "publish"),
  // with the store's write lock held.
  using StepHook = std::function<void(std::string_view step, std::string_view path)>;
  void SetStepHook(StepHook hook) { hook_ = std::move(hook); }

  // ---- used by the operations that change a session (caller holds the write lock) ----
  std::shared_mutex& Lock() const { return mu_; }
  // Writes sessions.json (atomically, flushed) from the list. With `fresh`, that session's base
  // files are written as `freshFiles` holds them when it stands for them (see FilesText); with
  // `spans` and `written`, where its base files' Base64 text went and the size of the file.
  base::Status save(const Session* fresh = nullptr, const FilesText* freshFiles = nullptr,
                    TextSpans* spans = nullptr, size_t* written = nullptr) const;
  // Once sessions.json, just written, holds a new session's base files at `spans` (the file being
  // `written` bytes long), the base's bytes are held as their text there: the file's pages, read
  // again when a file's bytes are asked for and let go once a reader is done with them (as a
  // store opened from the file holds them), rather than a copy of every file in memory.
  void holdBaseAsSaved(Session& s, const TextSpans& spans, size_t written) const;
  // The sums of the session's base, made once.
  const SnapshotSums& baseSums(const Session& s);
  // A save of the list with `fresh` added at the end, begun while its files are taken (FreshSave).
  std::unique_ptr<FreshSave> beginFreshSave(Session fresh) const;
  // The worktree folder a new session of `project` gets.
  base::Result<std::string> sessionDir(const std::string& project, const std::string& id) const;
  // Whether the session is this store's and intact.
  base::Status owned(const Session& s) const;
  // Whether git is idle (no merge, rebase, ... under way) in the session.
  base::Status sessionOperationIdle(const Session& s) const;
  // Writes a checkpoint of (before, after) for the session and points its Backup at it.
  // `beforeHashes`, when given, are the hashes of Before's files in map order (fileHashes);
  // `afterSums`, when given, After's sums: After's bytes are then only copied, never compared.
  base::Result<std::string> recordCheckpoint(Session& s, const Snapshot& before, const Snapshot& after,
                                             const std::vector<FileHash>* beforeHashes = nullptr,
                                             const SnapshotSums* afterSums = nullptr);
  // The After of a record begun before it is known: Before's part is worked out and written first
  // (its hashes, the record it is written against, its text), while the caller works After out;
  // then `await` gives After, or null for an action refused meanwhile: the record is then dropped
  // unwritten (nothing of it stays, and the records before it stand as they were). `changedBytes`
  // bounds the bytes of After's files that differ from Before's (the chain's bound is told from it).
  struct LateAfter {
    std::function<const Snapshot*()> await;
    int64_t changedBytes = 0;
    // Told the record's path as soon as it is chosen, before anything of it is written.
    std::function<void(const std::string&)> named = nullptr;
    // Called with After once the record's file has its name, before the checkpoints folder is
    // flushed: entries it makes in that folder are made durable by the same flush.
    std::function<void(const Snapshot&)> beside = nullptr;
  };
  base::Result<std::string> recordCheckpoint(Session& s, const Snapshot& before, const LateAfter& later,
                                             const std::vector<FileHash>* beforeHashes = nullptr);

 private:
  Store(std::string root, base::Clock& clock);
  base::Status ownedSSH(const Session& s) const;
  // What a rollback or restore starts from: the current state, its digest, and the state to
  // return to (the session's Base, or Before of the checkpoint held in `journal`).
  struct Plan {
    Snapshot current;
    std::string digest;
    std::vector<FileHash> hashes;  // of current's files (fileHashes)
    std::shared_ptr<const Journal> journal;
    const Snapshot* target = nullptr;
    const SnapshotSums* targetSums = nullptr;  // a restore's: Before's sums
  };
  // `like`: an earlier capture of the session (the preview's) whose bytes the capture shares, as
  // it shares the base's.
  base::Result<Plan> plan(const Session& s, bool restoring, const Snapshot* like = nullptr);
  // The checkpoint file decoded, reused while the file is unchanged.
  base::Result<std::shared_ptr<const Journal>> journal(const std::string& path);
  base::Status applyHunkLocal(Session& s, const HunkPreview& preview);
  // recordCheckpoint with After known (`after`) or to come (`later`).
  base::Result<std::string> record(Session& s, const Snapshot& before, const Snapshot* after,
                                   const LateAfter* later, const std::vector<FileHash>* beforeHashes,
                                   const SnapshotSums* afterSums);
  // Takes back the record `path` just written for an action that was then refused: the session's
  // pointer names `previous` again (durably) before the record goes, and Backup is `previous`.
  void withdrawRecord(Session& s, const std::string& path, const std::string& previous);
  base::Status applySSHHunk(Session& s, const HunkPreview& preview);
  // The file naming a session's latest checkpoint, and the reading of every session's at opening.
  std::string latestPointer(const std::string& id) const;
  void readLatestPointers();
  // The capture cache of a local session's worktree (one worktree at a time); null for a remote one.
  CaptureCache* captureCache(const Session& s);
  void step(std::string_view name, std::string_view path = {}) const {
    if (hook_) hook_(name, path);
  }

  std::string root_;
  base::Clock& clock_;
  // Lock order: taken before anything else of the store; nothing under it calls the workbench.
  mutable std::shared_mutex mu_;
  std::vector<std::shared_ptr<Session>> sessions_;
  StepHook hook_;
  std::shared_ptr<const Journal> journal_;  // the last checkpoint read, with its file's path and stat
  std::string journalPath_;
  base::FileStat journalStat_;
  std::unique_ptr<CaptureCache> cache_;
  // The checkpoint written last: the next one of its session is written against it while the
  // file is the one written (identity, size, time) and the chain is short enough.
  struct LastRecord {
    std::string path;
    std::string sessionID;
    SnapshotSums after;  // the record's After without its bytes: the next Before is told against it
    base::FileStat stat;
    int depth = 0;           // records before it in its chain
    int64_t chainBytes = 0;  // bytes of the files its chain's records after the whole one change
    // The file names of its chain, itself first, as written: what each record's "Previous" names.
    std::vector<std::string> chain;
  };
  // Removes the session's checkpoints outside the chains of its latest record and of the record
  // before (`previous`, a path; may be empty): older chains are unreachable from any undo, so a
  // session keeps at most two chains of records. A chain given (`latestChain`, `previousChain`:
  // names as LastRecord::chain) is not read again from the records' files.
  void pruneCheckpoints(const std::string& sessionID, const std::string& latest, const std::string& previous,
                        const std::vector<std::string>* latestChain = nullptr,
                        const std::vector<std::string>* previousChain = nullptr) const;
  std::optional<LastRecord> last_;
  // The whole record the chain of last_ starts from: once that chain is full, the next record is
  // written against it (a chain of two) rather than whole again, while what changed since it stays
  // within kCheckpointChainBytes and its file is the one written.
  std::optional<LastRecord> chainStart_;
  // The sums of each session's base (which never changes), made when a record first needs them.
  std::map<std::string, SnapshotSums> baseSums_;
};

// ---- snapshots ----
// Up to two earlier snapshots of a worktree (an earlier capture, the session's base) whose bytes a
// capture shares.
struct Like {
  const Snapshot* first = nullptr;
  const Snapshot* second = nullptr;
  Like() = default;
  Like(const Snapshot* a, const Snapshot* b = nullptr) : first(a), second(b) {}
};
// Captures a worktree: HEAD, the index tree and every file, within the snapshot limits. With a
// `cache` of the same local worktree, a file whose stamp has not moved since the cache kept it is
// taken from there unread, and every file read is offered to it. With `like`, a file read that
// holds the very bytes and bits one of them holds for its name (bytes still held as Base64 text
// are not looked at) shares them, and what was read is let go at once: a capture that confirms
// another, or of files the session has not changed, holds no second copy of them.
base::Result<Snapshot> Capture(const std::string& folder, CaptureCache* cache = nullptr, Like like = {});
// The same with every git command reading `indexFile` (when not empty) instead of the index.
base::Result<Snapshot> captureIndex(const std::string& folder, const std::string& indexFile,
                                    CaptureCache* cache = nullptr, Like like = {});
// Whether a capture of `folder` with `indexFile` (as captureIndex) would now give the state of the
// capture `was` that `cache` still holds, told without building a snapshot: HEAD and the index's
// bytes are the held ones, the untracked listing's names are, and every file's stamp is the one
// settled when held (a file not settled is read again and must hold the held bytes and bits). The
// capture made so is held in its place. False when anything differs or is out of the ordinary
// (another capture held meanwhile, a remote folder): a capture then gives the answer.
bool HeldStill(const std::string& folder, const std::string& indexFile, CaptureCache& cache,
               const HeldCapture& was);
// captureIndex of a fresh checkout: `expected` (when not null) names the files the checkout wrote,
// which are read while git lists the worktree. Same results and refusals as captureIndex. With
// `complete` (a local checkout of a commit that checkpointHead passed, which no one else has
// touched), `expected` is git's whole listing in its order and git is not asked to list; `head`
// (when not empty) is then the commit checked out, and git is not asked for HEAD either; `tree`
// (when not empty, with `head`) is the tree the checkout's index names, the commit's own tree, and
// git is not asked to write the index's tree. With a
// `watch` of that checkout (complete only), the capture runs while git still writes: files are read
// as the watch lets them, git is asked once the watch ended, and when the watch was disturbed the
// result cannot stand (the caller captures again). With `text` (complete only), each file taken is
// added to it as well. `like` as for Capture (not with `text`).
base::Result<Snapshot> captureExpecting(const std::string& folder, const std::string& indexFile,
                                        const std::vector<std::string>* expected, bool complete = false,
                                        const std::string& head = {}, CheckoutWatch* watch = nullptr,
                                        const std::string& tree = {}, FilesText* text = nullptr,
                                        CaptureCache* cache = nullptr, Like like = {},
                                        std::shared_ptr<const HeldCapture>* shared = nullptr);
// With `shared` (and a cache), a capture the cache can take from the capture it held is not copied
// into the snapshot returned (which is then empty): `*shared` is set to the capture held, whose
// files are the capture's. Left null otherwise, and the snapshot is the capture.
// SHA-256 (hex) naming a snapshot: equal snapshots, and only they, have equal digests. It hashes
// HEAD, the index tree and each file's name, bits and SHA-256, every field with its length; a
// `cache` gives the hash of bytes it holds without hashing them again.
std::string digest(const Snapshot& s, CaptureCache* cache = nullptr);
// The same from the hashes of its files in map order (fileHashes); a `cache` remembers it.
std::string digest(const Snapshot& s, const std::vector<FileHash>& hashes, CaptureCache* cache);
// The digest of the state a capture held by `cache` took (its HEAD, tree and files), made once
// while it is the capture held.
std::string digest(const HeldCapture& held, CaptureCache& cache);
// Checks that HEAD holds only regular files within the limits and returns its commit id; with
// `paths`, the paths of its files are appended there. With `commit` (what HEAD names, as
// "rev-parse --verify HEAD^{commit}" gave it), that commit is checked without asking again.
base::Result<std::string> checkpointHead(const std::string& top, std::vector<std::string>* paths = nullptr,
                                         const std::string& commit = {});

// The paths of both states whose bytes or permission bits differ (or that only one has).
int64_t changedFiles(const Snapshot& current, const Snapshot& target);

// The refusal of applyFiles when a file no longer holds what the capture saw (its message names
// the file and the checkpoint).
inline constexpr base::ErrorKind kChangedSinceCapture{"file changed since the capture"};

// Writes target over a folder that holds current: every path whose bytes or bits differ between
// the two, sorted, is checked first (no folder or link where a file goes); then, just before each file is
// written or removed, it must still hold its captured bytes and mode, or the files already written are put
// back and the call fails naming the file and the checkpoint. `step` is called with "write" and the
// path before each file, and with "rename" once a file's new content is complete, before it takes
// the file's name. A local file's temporary sibling is named after the operation of `checkpoint`
// ("<session>-<16 hex digits>.json"), and the paths are recorded in "<session>-<id>.writes" beside
// it while the writes are under way.
using StepFunction = std::function<void(std::string_view step, std::string_view path)>;
// With `paths` (those that differ, sorted, as told by the caller from sums), the two states' bytes
// are not compared, and target's files held as Base64 text are written a file at a time
// (FileBytes::Decode).
// With `writesRecorded` (and `paths`), recordWrites wrote the record of those paths already.
base::Status applyFiles(const std::string& folder, const Snapshot& current, const Snapshot& target,
                        const std::string& checkpoint, const StepFunction& step = {},
                        const std::vector<std::string>* paths = nullptr, bool writesRecorded = false);
// The record of the paths a local applyFiles under `checkpoint` writes, made beforehand (and
// flushed) by a caller that has it written beside other work: "<stem>.writes" beside
// "<stem>.json". dropWrites removes it again where applyFiles is then not called.
// A short record is a symbolic link whose target is the record's text: a link's target is part of
// its entry, so the folder's flush alone makes it durable, where a file's bytes need one of their
// own. `flushFolder` false leaves the folder's flush to the caller, who flushes it before the
// writes begin (a record made while the checkpoint's own entries are put in place).
base::Status recordWrites(const std::string& checkpoint, const std::vector<std::string>& paths,
                          bool flushFolder = true);
void dropWrites(const std::string& checkpoint);
// Flushes a folder's entries to disk (nothing on Windows). Some file systems refuse fsync on
// folders; the entries are in place all the same, so that is not a failure.
void flushFolder(const std::string& dir);
// The paths whose bytes or bits differ between `current` (its files' hashes in map order: `hashes`)
// and the state of `target`'s sums, sorted.
std::vector<std::string> changedPaths(const Snapshot& current, const std::vector<FileHash>& hashes,
                                      const SnapshotSums& target);
// Removes what writes killed midway left (a process killed mid-write): for each ".writes" record in
// the checkpoints folder of a local session of the list, the temporary siblings of its paths that
// its operation's names mark as its own, then the record. No other file is touched.
void removeWriteDebris(const std::string& checkpoints, const std::vector<std::shared_ptr<Session>>& sessions);

// The text the changed side of a hunk action will hold (none for a whole-work-tree stage or
// unstage), from a snapshot of the session.
base::Result<std::optional<std::string>> hunkText(const Session& s, const StateOf& snap,
                                                  const HunkRequest& request);
// What a whole-file action puts in place. A preview only reads, so a checkout filter named by the
// repository's own configuration does not run; once the user has confirmed (`confirmed`), the
// target is what git's own checkout writes, filters included.
base::Result<WholeTarget> wholeFileTarget(const Session& s, const StateOf& snap, const HunkRequest& request,
                                          bool confirmed = false);

// Reads a checkpoint file's Before, After and SessionID.
struct Journal {
  Snapshot Before;
  Snapshot After;
  std::string SessionID;
  // Read for After's sums alone (afterSums below): After's sums, and After holds only its HEAD and
  // index tree, no files.
  std::optional<SnapshotSums> AfterSums;
  // Read for a restore (readCheckpoint with `afterSums`): Before's sums, and Before's files of the
  // record itself still held as its Base64 text (decoded when asked for, or a file at a time by
  // FileBytes::Decode), so that telling and writing them never holds all of Before's bytes.
  std::optional<SnapshotSums> BeforeSums;
};
// Reads a checkpoint whole, with the previous records it is written against. With `afterSums`, the
// bytes of After's own files are checked and hashed but not kept (see Journal::AfterSums): what a
// restore needs to tell the session against After, without holding a second state's bytes; and
// Before's own files are checked and hashed and kept as the record's text (Journal::BeforeSums).
base::Result<Journal> readCheckpoint(const std::string& path, bool afterSums = false);
// The most records in a chain of checkpoints each written against the one before.
inline constexpr int kCheckpointChain = 16;
// The most bytes of changed files the records of a chain after its whole first one carry.
inline constexpr int64_t kCheckpointChainBytes = 8 << 20;

inline constexpr int64_t kSnapshotFileLimit = 16 << 20;
inline constexpr int64_t kSnapshotTotalLimit = 64 << 20;

// ---- the file formats ----
// sessions.json text of a list of sessions.
std::string encodeSessions(const std::vector<std::shared_ptr<Session>>& list);
base::Result<std::vector<std::shared_ptr<Session>>> decodeSessions(std::string_view text);
// The same reading of a text that `keep` holds in memory for as long as any record needs it: file
// contents are checked now (same results and errors) and kept as their Base64 text, decoded when
// first asked for.
base::Result<std::vector<std::shared_ptr<Session>>> decodeSessions(std::string_view text,
                                                                   std::shared_ptr<const void> keep,
                                                                   const TextRelease& release = nullptr);
// Appends a snapshot object (compact) as written in sessions.json and checkpoints.
void appendSnapshot(std::string& out, const Snapshot& s, int indent_level, bool indent);

// Serialised text on its way to a file or a hash: collected in `buf` and, with a drain, handed
// over in pieces of about kChunk bytes (a snapshot near the limit is never held as one text, and
// the same buffer is reused). Without a drain everything stays in `buf`.
class TextSink {
 public:
  static constexpr size_t kChunk = 1 << 20;
  TextSink() = default;
  explicit TextSink(std::function<base::Status(std::string_view)> drain) : drain_(std::move(drain)) {}
  std::string buf;
  // Hands the buffer to the drain once it holds a chunk (or now, with force). After a failure of
  // the drain, text is dropped and Finish returns that failure.
  void Flush(bool force = false);
  // Appends text, a chunk at a time.
  void Append(std::string_view text);
  // Appends the Base64 text of the data, a slice at a time.
  void Base64(std::string_view data);
  // The same for a file's bytes; bytes still held as Base64 text are copied as they are.
  void Base64(const FileBytes& data);
  base::Status Finish();
  // The offset in the whole text of the next byte appended.
  size_t Position() const { return drained_ + buf.size(); }

 private:
  std::function<base::Status(std::string_view)> drain_;
  size_t drained_ = 0;  // bytes handed to the drain
  base::Status status_ = base::Ok();
};
// With `files` (indented at a session's level only), the members of "Files" are written as it
// holds them when it stands for them. With `spans`, where each file's Base64 text went.
void writeSnapshot(TextSink& sink, const Snapshot& s, int indent_level, bool indent,
                   const FilesText* files = nullptr, TextSpans* spans = nullptr);
// With `fresh`, that session's base files are written as `freshFiles` holds them (writeSnapshot),
// and with `freshSpans`, where each of its base files' Base64 text went.
void writeSessions(TextSink& sink, const std::vector<std::shared_ptr<Session>>& list,
                   const Session* fresh = nullptr, const FilesText* freshFiles = nullptr,
                   TextSpans* freshSpans = nullptr);
// writeSessions of `before` and then `fresh`, in two parts: up to the first member of fresh's base
// files, and after the last (`anyFiles`: whether there is one). Between them go the members as a
// FilesText that stands for fresh's files writes them.
void writeSessionsUpToFiles(TextSink& sink, const std::vector<std::shared_ptr<Session>>& before,
                            const Session& fresh);
void writeSessionsAfterFiles(TextSink& sink, const Session& fresh, bool anyFiles);
// Walks the files of two snapshots side by side, in name order (both maps are sorted): `changed`
// gets each file of `to` that `from` lacks or holds otherwise, `removed` each file of `from` that
// `to` lacks. One pass over both, where a lookup of every name in the other map would cost a
// search each (a record's writing walks every file of two near-limit snapshots).
template <class Changed, class Removed>
void diffFiles(const std::map<std::string, File>& from, const std::map<std::string, File>& to,
               Changed&& changed, Removed&& removed) {
  auto a = from.begin();
  auto b = to.begin();
  while (a != from.end() || b != to.end()) {
    if (b == to.end() || (a != from.end() && a->first < b->first)) {
      removed(*a);
      ++a;
    } else if (a == from.end() || b->first < a->first) {
      changed(*b);
      ++b;
    } else {
      if (a->second != b->second) changed(*b);
      ++a;
      ++b;
    }
  }
}

// A checkpoint file's content as written by the store, and its reader.
// The record a checkpoint's Before is written against: its file name (in the same folder) and the
// sums of its After. `beforeHashes`, when given, are the hashes of Before's files in map order
// (fileHashes), made once by the caller; otherwise the writer makes them.
struct PreviousRecord {
  std::string name;
  const SnapshotSums* after = nullptr;
  const std::vector<FileHash>* beforeHashes = nullptr;
};
// With `sums` (Before's and After's), After's changes are told from them, without comparing bytes.
struct JournalSums {
  const SnapshotSums* before = nullptr;
  const SnapshotSums* after = nullptr;
};
void writeJournal(TextSink& sink, const Snapshot& before, const Snapshot& after, const std::string& sessionID,
                  const std::string& created, const PreviousRecord* previous = nullptr,
                  const JournalSums* sums = nullptr);
// writeJournal in its two parts: Before's, which needs nothing of After, then the rest.
void writeJournalBefore(TextSink& sink, const Snapshot& before, const PreviousRecord* previous = nullptr);
void writeJournalAfter(TextSink& sink, const Snapshot& before, const Snapshot& after,
                       const std::string& sessionID, const std::string& created,
                       const JournalSums* sums = nullptr);
// Reads the previous record a checkpoint names (by file name), for decodeJournal.
using PreviousReader = std::function<base::Result<Journal>(const std::string& name)>;
// With `afterSums` and `keep` (holding `text` for as long as any file needs it), Before's own files
// stay as their Base64 text there, checked and hashed (Journal::BeforeSums); `release` is then
// also what lets each such text go once a reader is done with it (FileBytes::ReleaseText).
base::Result<Journal> decodeJournal(std::string_view text, const PreviousReader& readPrevious = nullptr,
                                    const TextRelease& release = nullptr, bool afterSums = false,
                                    std::shared_ptr<const void> keep = nullptr);

}  // namespace workspace
