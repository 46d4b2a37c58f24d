// Git objects written in process for a local repository: a blob or tree stored as a loose object
// (zlib-compressed, written to a temporary file and renamed into place, as git does), and the
// trees of an index built the way "git write-tree" builds them, reusing every folder's tree its
// cache-tree still records. Used only where the result is git's own: callers fall back on git
// whenever a setting could make git store different bytes or write objects differently.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/strings.h"
#include "workspace/git_index.h"

namespace workspace {

// The folder shared by every worktree of the repository whose git folder is `gitDir` (the one its
// "commondir" file names, or `gitDir` itself).
std::string commonDir(const std::string& gitDir);

// The object folder of the repository whose git folder is `gitDir` ("<common folder>/objects"),
// when objects may be written there in process: none when the repository's configuration (or the
// environment's) could change how git writes objects or which attributes apply (shared
// repository permissions, a second object format, included files, an attributes file named
// elsewhere).
std::optional<std::string> writableObjects(const std::string& gitDir);

// The attribute files git reads for every path of the repository whose git folder is `gitDir`,
// besides the work tree's own ".gitattributes": the shared folder's "info/attributes" (a linked
// worktree reads its repository's), the system's and the user's.
std::vector<std::string> outsideAttributeFiles(const std::string& gitDir);

// Whether git would store `text` for the work-tree file `path` byte for byte ("hash-object --path"):
// no attributes file could give the path a filter, an end-of-line rule or an encoding, and the
// text has no carriage return for an end-of-line setting to change. `top` is the work tree,
// `gitDir` its git folder.
bool storedAsIs(const std::string& top, const std::string& gitDir, const IndexFile& index,
                std::string_view path, std::string_view text);

// Stores an object of the given type ("blob", "tree") unless a loose object of that name exists;
// returns its raw name. The file is flushed to disk before it is renamed into place.
base::Result<std::string> writeObject(const std::string& objects, std::string_view type,
                                      std::string_view body, size_t hashSize);

// The bytes of the loose blob `hexId` in the object folder `objects`, inflated in process, when it
// holds at most `limit` bytes. None where git must answer instead: no loose object of that name
// (a packed one, or one in another repository's store), another type, a larger blob, or a file
// that is not a whole zlib stream (its check sum fails, bytes follow it) of exactly the bytes its
// header says. These are the checks git's own read of a loose object makes (it does not hash the
// object again either), so a corrupt object goes to git and gives git's error, never other text.
// With `scan`, the text is scanned as it is inflated (base::TextScanner), each piece while it is
// still in cache, instead of in a second pass over the whole text.
std::optional<std::string> readLooseBlob(const std::string& objects, std::string_view hexId, int64_t limit,
                                         base::TextScan* scan = nullptr);

// The blob that the index file `indexFile` names for `path` (relative, "/" separators) at stage
// 0, what "git cat-file blob :0:<path>" prints, read in process: the index walked (its check sum
// verified, SHA-1 or SHA-256) and the entry's loose object read as readLooseBlob does. None where
// git must answer: an index it cannot read or that is split or sparse, no single stage 0 entry of
// a file or link (a conflict, an entry added with intent to add, a submodule, a folder), or an
// object readLooseBlob leaves to git.
std::optional<std::string> readIndexBlob(const std::string& indexFile, const std::string& objects,
                                         std::string_view path, int64_t limit,
                                         base::TextScan* scan = nullptr);

// readLooseBlob's and readIndexBlob's text, shared: a large blob's text read again while a copy of
// it still lives, or within 10 s after the last one went, is the same text, taken instead of
// inflated again, as long as its loose object file is the same file, unchanged since (a
// rewritten, replaced or repacked object is read afresh or left to git). Null where
// readLooseBlob gives none.
std::shared_ptr<const std::string> readLooseBlobShared(const std::string& objects, std::string_view hexId,
                                                       int64_t limit, base::TextScan* scan = nullptr);
std::shared_ptr<const std::string> readIndexBlobShared(const std::string& indexFile,
                                                       const std::string& objects, std::string_view path,
                                                       int64_t limit, base::TextScan* scan = nullptr);
// The id (hex) of the blob readIndexBlob would read for `path`; none where it reads none.
std::optional<std::string> indexBlobId(const std::string& indexFile, std::string_view path);
// The bytes of the shared texts, held or resting (resting ones rest in base's kept-page store:
// base::RestBytes, base::GiveBackRested).
size_t SharedBlobBytes();

// The tree "git write-tree" would make of `index`, its folders' trees stored as objects. Every
// cache-tree record that is stale is built again from the entries (and the index's cache-tree
// updated with it); valid records are taken as they are. Refused for an index git would refuse or
// treat otherwise (conflicts, entries added with intent to add).
base::Result<std::string> writeTrees(IndexFile& index, const std::string& objects, size_t hashSize);

// The index file read in process, and the size of its object names: the trailing checksum tells
// which one the file was written with.
std::optional<IndexFile> readAnyIndex(const std::string& file, size_t& hashSize);

// Sets the entry of the tracked file `path` (relative to the work tree `top`) to `text` in the
// local index file `indexFile` without git, as "hash-object -w --path" then "update-index
// --cacheinfo" then "write-tree" would: the blob and the stale folders' trees stored as loose
// objects, the index written again with the entry's name changed, its stamp cleared and the
// cache-tree brought up to date. Returns the index's new tree, or none (with nothing changed)
// where git's own result could differ (a new path, a conflict, flags, attributes that may convert
// the text, settings that change how objects are written), so that git does the work.
// `known`, when given, is a parse of index bytes `knownBytes` with `knownHashSize`-byte names
// (a capture's): taken instead of parsing the file again when the file holds those very bytes.
// With `bytesOut`, the new index's bytes go there and `indexFile` stays as it was: a caller that
// puts them into a lock file of its own writes them once (a rename over the index file would also
// have the file system start writing its new bytes out at once).
base::Result<std::optional<std::string>> stageInProcess(const std::string& top, const std::string& indexFile,
                                                        const std::string& path, const std::string& text,
                                                        const IndexFile* known = nullptr,
                                                        std::string_view knownBytes = {},
                                                        size_t knownHashSize = 0,
                                                        std::string* bytesOut = nullptr);

}  // namespace workspace
