// The pieces of a search that the search on a host shares with the local one. Package-internal.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "oskel/search/search.h"

namespace oskel::search::detail {

// One file's findings before they join the result.
struct SearchFile {
  TextFingerprint fingerprint;
  std::string path;
  std::string rel;
  std::vector<Match> matches;
};

// Go's filepath.IsLocal: not empty, not absolute, not above the folder, no reserved device name.
bool isLocalRel(const std::string& rel);
// The folder joined with a relative path ("/"-separated).
std::string joinRel(const std::string& folder, bool folder_clean, const std::string& rel);
// The matches of a searched text; none when it has none (unless keep_empty) and none once `stop`
// is requested, which is looked at between matches, also within one long line. A text with
// matches is hashed at once, unless `deferred` (the bytes the search may still keep for later
// hashes, shared by its workers) has room for it: then it is kept and hashed when asked.
std::optional<SearchFile> searchText(std::string path, const std::string& rel, std::string_view text,
                                     const re2::RE2& re, const FoldQuery& fq, int64_t limit, bool keep_empty,
                                     bool want_groups, std::stop_token stop = {},
                                     std::atomic<int64_t>* deferred = nullptr);
// The searched text of bytes read from disk: none when binary; else the bytes themselves, or
// their copy in `converted` with CR LF turned into LF.
std::optional<std::string_view> diskText(const std::string& data, std::string& converted);

// What the search of a folder on a host takes from Run: the query, the candidate filter, and where
// findings and refusals go (both safe to call from several threads; `halt` is set once the
// result is full).
struct HostSearch {
  std::string folder;
  bool folder_clean = false;
  const std::map<std::string, std::string>* buffers = nullptr;
  const re2::RE2* re = nullptr;
  FoldQuery fq;
  bool groups = false;
  std::function<bool(const std::string& rel)> excluded;
  std::function<void(SearchFile)> merge;
  std::function<void()> skip;
  std::atomic<bool>* halt = nullptr;
  std::atomic<int64_t>* deferred = nullptr;  // room for texts kept for later hashes
};

// Searches the files of a folder on a host (search_remote.cpp).
void searchOnHost(std::stop_token stop, const HostSearch& s);

// A file's bytes after a replacement: the new bytes (line ends as the file had them), the number
// of replacements, and whether the file used CR LF.
struct DiskReplacement {
  std::string data;
  int64_t count = 0;
  bool crlf = false;
};
// Steps 2 to 6 of ReplaceFile on the bytes read from disk.
base::Result<DiskReplacement> replaceBytes(std::string_view raw, std::string_view tmpl, int64_t sel,
                                           const File& file, const Options& opts);
// ReplaceFile on this machine: reads, checks and rewrites the file through handles opened from the
// folder without following links (replace_local_*.cpp).
base::Result<int64_t> replaceLocal(const std::string& folder, std::string_view tmpl, int64_t sel,
                                   const File& file, const Options& opts);
// replaceLocal for many files of the folder, each with its own outcome, in order. On POSIX the
// files go a batch at a time: all read, checked and written to temporaries (on several threads),
// the temporaries flushed together, then, file by file under the path's write lock, the check that
// the file is still the version read and the rename, then each folder flushed once; the next batch
// is read and written while the last one is flushed and renamed, when their descriptors fit.
std::vector<base::Result<int64_t>> replaceLocalFiles(const std::string& folder, std::string_view tmpl,
                                                     const std::vector<FileReplace>& files,
                                                     const Options& opts);
// For tests: called by replaceLocal after the bytes read passed their checks, before the rewrite
// (on the thread that rewrites the file).
void SetReplaceCheckedHookForTests(std::function<void()> hook);
#if !defined(_WIN32)
// For tests: called once a batch's temporaries are flushed, before the first of its renames.
void SetReplaceStagedHookForTests(std::function<void()> hook);
#endif
// ReplaceFiles in a folder on a host (replace_remote.cpp).
std::vector<base::Result<int64_t>> replaceOnHost(const std::string& folder, std::string_view tmpl,
                                                 const std::vector<FileReplace>& files, const Options& opts);

}  // namespace oskel::search::detail
