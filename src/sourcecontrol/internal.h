// Pieces shared by the guarded operations: digests, index images, the record format and git's
// index lock. Included by the package and its tests only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "oskel/git/git.h"
#include "sourcecontrol/sourcecontrol.h"

namespace workspace {
class PathResolver;
}

namespace sourcecontrol {

// Lower-case hexadecimal SHA-256 of bytes.
std::string sum(std::string_view data);
// The digest of an image's bytes when it exists, else "missing".
std::string imageHash(const Image& image);

// Reads an index file (local or on an ssh host) without following a final link; a missing file
// is an image that does not exist.
base::Result<Image> readIndex(const std::string& path);

// The record form of an image: {"Data": base64 or null, "Exists": …, "Mode": …}.
base::Json imageJson(const Image& image);
base::Result<Image> imageFromJson(const base::Json& value);
// The compact text of imageJson, written directly (an index image is megabytes of base64, which
// needs no escaping); with digest, "Data" holds the image's digest instead (for signatures).
std::string imageText(const Image& image, bool digest);
// imageText without digest, appended to out.
void appendImageText(std::string& out, const Image& image);
// imageText with digest of an image whose "Data" already holds its digest (sum of its bytes).
std::string summedImageText(const Image& summed);
// The compact text of the object `head` with one more member, `key` holding imageText of the
// image, and then `tail` (more members, each led by a comma, or empty): the bytes DumpJsonCompact
// gives when the image is in the object as imageJson, without running the image's text through
// the JSON and HTML escapers.
std::string withImageText(const base::Json& head, std::string_view key, const Image& image,
                          std::string_view tail);
// The same with the image's text (imageText) made beforehand.
std::string withImageJson(const base::Json& head, std::string_view key, std::string_view imageText,
                          std::string_view tail);

// Whether a relative path stays below its base: not empty, not absolute, not ".." or below it,
// and on Windows without a colon or a reserved device name.
bool isLocalRel(std::string_view rel);

// The index file of a repository's git folder, local or remote.
std::string indexPath(const oskel::git::Repo& repo);

// The paths "git diff --name-only" lists of a local work tree (its index's entries whose working
// file differs, and unmerged paths), sorted and each once, found in process: the index read
// once, each file looked at, and only a file its look does not vouch for hashed. None wherever
// the answer could differ from git's (attribute files, conversions, links, submodules, special
// entries or index forms): the caller asks git then.
// With `seen`, the files it read are kept there by their "/"-separated names, each with the
// look taken before the reading (up to 16 MiB of bytes in all): a later look the first vouches
// for stands for reading the file again.
// With `clean`, each file it hashed and found to hold its entry's content is listed there with the
// look before the reading, when a later look can vouch for it. With `earlier` (such a list from
// a search moments before), a file whose entry names the same object and whose look the earlier
// one vouches for is taken as clean without hashing it again.
struct SeenFile {
  WorkingStamp look;
  Image image;
};
using SeenFiles = std::map<std::string, SeenFile, std::less<>>;
std::optional<std::vector<std::string>> UnstagedPaths(const oskel::git::Repo& repo, SeenFiles* seen = nullptr,
                                                      CleanLooks* clean = nullptr,
                                                      const CleanLooks* earlier = nullptr);

// A path (as git names it) whose records differ between two "ls-files --stage -z" listings, with
// the mode of its first record in each ("" where it has none).
struct IndexChange {
  std::string path, before, after;
  bool operator==(const IndexChange&) const = default;
};
// Every changed, added or removed path, once each, sorted.
std::vector<IndexChange> indexChanges(std::string_view before, std::string_view after);

// One entry of an index file: its path, mode, stage and object id (raw bytes, a view into the
// image the entry was read from).
struct IndexEntry {
  std::string_view path;  // a view into the image, or into Names of the entries (version 4)
  uint32_t mode = 0;
  int stage = 0;
  std::string_view id;
  bool intentToAdd = false;  // "add -N": no entry as far as a diff of the index is concerned
};
struct IndexEntries {
  std::vector<IndexEntry> List;
  std::string Names;  // the names a version 4 index spells by their shared prefixes
};
// The entries of an index image in file order, read from its bytes (versions 2 to 4, SHA-1 or
// SHA-256 ids); none for a split or sparse index or bytes that do not parse. A missing index has
// no entries. The entries view the image, which must outlive them.
std::optional<IndexEntries> ReadIndexEntries(const Image& image);
// indexChanges of the listings git would give for two images, read from their bytes; none when
// either cannot be read that way.
std::optional<std::vector<IndexChange>> IndexChangesOf(const Image& before, const Image& after);
// The same for the entries of two images read already.
std::vector<IndexChange> IndexChangesOf(IndexEntries before, IndexEntries after);
// Whether the image holds an entry of a conflict stage; none when it cannot be read.
std::optional<bool> HasUnmergedEntries(const Image& image);
// The same for the entries of an image read already.
bool HasUnmergedEntries(const IndexEntries& entries);
// What Repo::StagedPaths lists while HEAD is unborn ("diff --cached" against no commit: every
// entry of the index, in its order), read from the image's bytes: the absolute paths of `repo`.
// None when the image cannot be read that way or holds a conflict stage or an intent-to-add entry,
// which are left to git.
std::optional<std::vector<std::string>> UnbornStagedPaths(const oskel::git::Repo& repo, const Image& image);

// The paths for which SameScope(scope, path) is false, in their order (a clean local path below
// the scope is known inside at a glance).
std::vector<std::string> OutsideScope(const std::string& scope, const std::vector<std::string>& paths);

// A failed step, with the record path when one was written.
Recorded failed(base::Error err, std::string path = {});

// The lexical relative path from a scope (local or remote) to a path on the same side.
base::Result<std::string> scopeRel(const std::string& scope, const std::string& path);

// A location cleaned by the rules of its side, and the comparison of two such.
std::string cleanLocation(const std::string& p);
bool sameLocation(const std::string& a, const std::string& b);

// ---- working files ----

// The recovery limit of one working file or index blob.
inline constexpr int64_t kWorkingLimit = 16ll << 20;
// The largest commit message accepted (1 MiB).
inline constexpr size_t kMaxMessage = 1u << 20;
// The largest index file read or compared (64 MiB).
inline constexpr int64_t kIndexLimit = 64ll << 20;

// The working image of a path: absent when it does not exist, else the bytes and permission bits
// of a regular file within the limit.
base::Result<Image> readWorkingImage(const std::string& path);
// A look at a local path; none for a remote one or when the look fails (then the bytes are read).
// With `clock` (read before the look), the look carries it (base::FileLook); with `looker`, the
// look is taken through it (a thread's run of paths of one folder after another).
std::optional<WorkingStamp> stampWorking(const std::string& path, const base::FileClock* clock = nullptr,
                                         base::FolderLooker* looker = nullptr);
// readWorkingImage with a look at the path just before the bytes are read (none when remote).
// With `looked`, a look `stamp` holds is one the caller has just taken: the bytes are read on it
// rather than after another. A look taken here carries `clock` when given; with `looker`, the look
// and the read go through it.
base::Result<Image> readWorkingImageStamped(const std::string& path, std::optional<WorkingStamp>& stamp,
                                            bool looked = false, const base::FileClock* clock = nullptr,
                                            base::FolderLooker* looker = nullptr);
// A reading of the clock of the local folder `dir`'s file system, for looks taken after it; none
// for a remote folder or where it cannot be read (looks then keep to the wall clock window).
std::optional<base::FileClock> readLocalClock(const std::string& dir);

// Same mode and existence, and for an existing image the same bytes (what equal digests say).
bool sameWorkingImage(const Image& a, const Image& b);
// SHA-256 of "<exists>:<mode>:<image digest>".
std::string workingFingerprint(const Image& image);
// Writes an image back to a path below the scope (removes the file for an absent image), with
// exactly the image's mode. A local file is written through the temporary sibling
// ".<name>.pelko-<temp>-<12 hex digits>", `temp` being the id kept in the operation's record
// (".<name>.pelko-<random>" when empty), so that one left by a crash is known as this service's own.
// With a resolver of the scope (local scopes), the path is checked again through it: each folder on
// the way is looked at once more rather than resolved physically anew for every file of a group.
base::Status restoreWorkingImage(const std::string& scope, const std::string& path, const Image& image,
                                 std::string_view temp = {}, workspace::PathResolver* resolver = nullptr);
// A fresh id for the temporary files of one operation: 16 lowercase hexadecimal digits.
std::string newTempId();
// Removes the temporary files that the latest revert record of the repository names (a crash
// mid-write leaves them as untracked files): for each recorded local path, the regular files
// ".<name>.pelko-<temp>-<12 hex digits>" beside it. Nothing else is touched; failures are ignored.
void removeDiscardDebris(const std::string& latestRecord);
// The same for a record already read.
struct DiscardJournal;
void removeDiscardDebris(const DiscardJournal& record);

// The record of a revert of one file (Path, the hashes and images) or of a group (Files).
struct DiscardJournal {
  std::vector<DiscardFile> Files;
  std::string Root, Dir, Scope, Path, Head, Branch, Index, BeforeHash, AfterHash;
  Image Before, After;
  bool Complete = false;
  std::string Temp;  // the id in the names of the operation's temporary files (newTempId)

  std::string json() const;
  static base::Result<DiscardJournal> parse(std::string_view text);
};

// The commit names found in an operation's metadata (files naming commits and todo lists),
// sorted and distinct.
std::vector<std::string> operationReferences(const std::map<std::string, Image>& metadata);

// Git's index lock held while a guarded change works on a temporary index beside the real one.
class IndexTransaction {
 public:
  virtual ~IndexTransaction() = default;
  // Ends the transaction; called exactly once in every outcome.
  virtual base::Status close() = 0;
  // Makes the temporary index hold the image.
  virtual base::Status prepare(const Image& image) = 0;
  // Makes the real index equal to the image (removes it when the image does not exist).
  virtual base::Status publish(const Image& image) = 0;
  // The location of the temporary index, for InIndex and readIndex.
  virtual std::string temp() const = 0;
};

// Takes git's index lock of the repository; mode is the permission bits for the published index
// (0644 when zero).
base::Result<std::unique_ptr<IndexTransaction>> lockIndex(const oskel::git::Repo& repo, uint32_t mode);
// The same with a given token (lockIndex takes a fresh ID).
base::Result<std::unique_ptr<IndexTransaction>> lockIndexToken(const oskel::git::Repo& repo, uint32_t mode,
                                                               const std::string& token);

// ---- staging every change of a scope ----

// What staging every change of a scope into a transaction's temporary index gave.
struct StagedScope {
  Image Before;            // the index as it was (and still is: nothing is published)
  std::string BeforeText;  // imageText of Before, for the record
  // Before's entries, read from its bytes while git stages (they view Before's bytes); none when
  // they cannot be read that way.
  std::optional<IndexEntries> BeforeEntries;
  Image Next;  // the temporary index after git staged the scope
  std::string Head, Branch;
  std::vector<IndexChange> Changes;  // the entries that differ between Before and Next
  bool Changed = false;              // some entry differs and each changed path passed (examineStaged)
  // The text of the record of the change from Before to Next.
  std::string journal(const oskel::git::Repo& repo) const;
};
// Stages every change of the scope into the temporary index of `tx` (prepared here from the real
// index) and, with `list`, lists the entries that changed; writes no record and publishes nothing.
// `out` is filled in place: its entries view its own images.
base::Status stageScopeInto(const oskel::git::Repo& repo, const std::string& scope, IndexTransaction& tx,
                            StagedScope& out, bool list = true);
// Lists the entries that differ between Before and Next of a staged scope into its Changes.
base::Status listScopeChanges(const oskel::git::Repo& repo, IndexTransaction& tx, StagedScope& staged);
// Examines each changed entry as a preview examines a selected path and reads HEAD again, which
// must not have moved; sets Changed when there is a change and all of it passed.
base::Status examineStaged(const oskel::git::Repo& repo, const std::string& scope, StagedScope& staged);
// The record of an index change whose before-image is given as its imageText.
std::string indexJournalText(const oskel::git::Repo& repo, const std::string& head, const std::string& branch,
                             const std::string& after, std::string_view beforeText);
// Publishes `next` once its record is saved: nothing when a stop was asked for, and a failed
// publication names the record.
Recorded publishRecorded(const oskel::git::Repo& repo, IndexTransaction& tx, const Image& next,
                         Recorded saved);

// Closes the transaction and folds a failing close into the result:
// "<what>: <close failure>; <pathWord> <record path>: <earlier error or <nil>>".
Recorded finishTransaction(IndexTransaction& tx, Recorded r, std::string_view what,
                           std::string_view pathWord);

// Closes the transaction and folds a failing close into the result:
// "<prefix> <record path>: <earlier error or <nil>>: <close failure>".
Recorded finishLock(IndexTransaction& tx, Recorded r, std::string_view prefix);

// The local variant (platform file).
base::Result<std::unique_ptr<IndexTransaction>> lockLocalIndex(const std::string& index,
                                                               const std::string& token, uint32_t mode);

}  // namespace sourcecontrol
