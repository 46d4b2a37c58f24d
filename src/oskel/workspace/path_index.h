// The Quick Open file index as one byte arena, and the ranker that matches a query against it.
//
// PathIndex keeps every path's bytes back to back with the offset where each ends, and beside
// them, per path, a mask of the lowered characters it holds and the fixed part of its score (the
// penalty for its file name's length and its folders). Ranking then reads one contiguous block,
// skips a path that lacks one of the query's characters without reading its bytes, places an
// ASCII query's characters by searching sixteen bytes at a time from the end, and decodes only
// for a query holding other characters.
//
// PathRanker gives exactly Fuzzy's result over the same paths (the same scores, order and
// positions) and keeps the rankings of the queries typed on with the paths each matched: a query
// whose characters contain an earlier one's in order can only match among those, so typing on
// scans fewer paths at every key, and deleting back to an earlier query takes its ranking. A
// ranking of the whole index goes in chunks to workers; each keeps its best in a bounded heap and
// places, but does not score, a path whose penalty keeps it out of the best. A single letter lists
// no matches (its mask bit is exact) and skips the paths whose penalty keeps them out. The ranking
// thread never sleeps on a worker: once no chunk is left it ranks again any chunk a worker still
// holds, and takes whichever result comes first.
//
// Both are plain values: one thread at a time, except that rank reads the index from its workers.
// A worker that lost a chunk may read the index and the ranker's lists after rank returned: the
// index must not change or go until the ranker's settle() (or its next reset or its end).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "oskel/workspace/workspace.h"

namespace oskel::workspace {

class PathIndex {
 public:
  PathIndex() = default;
  explicit PathIndex(const std::vector<std::string>& paths);

  // Room for `paths` more paths of `bytes` bytes in all.
  void reserve(size_t paths, size_t bytes);
  // Appends a path; false (and nothing kept) once the arena would pass 4 GiB.
  bool push_back(std::string_view path);
  // Appends the first `count` paths of `more` (at most all of them) with their facts as `more`
  // worked them out; false (and nothing kept) once the arena would pass 4 GiB.
  bool append(const PathIndex& more, size_t count);
  void clear();
  // Gives back the arrays' spare room (a listing grows them while it reads).
  void shrinkToFit();

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t i) const {
    uint32_t from = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_.data() + kPad + from, ends_[i] - from);
  }
  size_t length(size_t i) const { return ends_[i] - (i == 0 ? 0 : ends_[i - 1]); }
  bool contains(std::string_view path) const;
  std::vector<std::string> paths() const;

  // The paths' bytes, and the heap the index holds for them (arena, ends, masks, penalties).
  size_t pathBytes() const { return bytes_.empty() ? 0 : bytes_.size() - kPad; }
  size_t heapBytes() const;

  // A path's character mask: bit k for the lowered characters of class k (see charClass).
  uint32_t mask(size_t i) const { return masks_[i]; }
  // The class bit of one lowered character of a query or path.
  static uint32_t charBit(char32_t lowered);
  // Set in a path's mask when it holds a byte outside ASCII.
  static constexpr uint32_t kWide = 1u << 31;
  // A penalty that did not fit, a path that is not valid UTF-8 or one holding a character outside
  // ASCII that lowers into it (the Kelvin sign): scored the slow, exact way.
  static constexpr uint16_t kSlow = 0xFFFF;
  // Bytes before the first path, so that a block read backwards from any path stays in the arena.
  static constexpr size_t kPad = 16;
  uint16_t penalty(size_t i) const { return penalties_[i]; }
  // Asks the processor to bring path i's facts, or its bytes, into the cache.
  void prefetchFacts(size_t i) const {
    __builtin_prefetch(&ends_[i]);
    __builtin_prefetch(&masks_[i]);
    __builtin_prefetch(&penalties_[i]);
  }
  void prefetchBytes(size_t i) const { __builtin_prefetch(bytes_.data() + kPad + ends_[i] - 1); }

 private:
  std::string bytes_;
  std::vector<uint32_t> ends_;
  std::vector<uint32_t> masks_;
  std::vector<uint16_t> penalties_;
};

// Who begins ranking a chunk of candidates: a pool helper that took it, the ranking thread that
// took it, or the ranking thread ranking again a chunk a helper holds.
enum class ChunkRole { helper, ranking, backup };
using ChunkHook = void (*)(ChunkRole role, size_t chunk);
// Tests only: calls `hook` (null: none) as each chunk begins, to hold a thread there.
void SetChunkHook(ChunkHook hook);

class PathRanker {
 public:
  PathRanker() = default;
  ~PathRanker() { settle(); }

  // Fuzzy(paths, query, limit) over the index. `version` names the index's contents: the kept
  // rankings are used only for the same index object, size and version.
  const std::vector<Match>& rank(const PathIndex& index, uint64_t version, std::string_view query, int limit);
  // The matches of the last ranking.
  const std::vector<Match>& matches() const { return matches_; }
  // Forgets the kept rankings (after settle).
  void reset();
  // Waits until no worker of an earlier ranking still reads the index or this ranker's lists: a
  // worker that lost a chunk to the ranking thread reads on until it ends that chunk. Call it
  // before the index ranked last changes or goes.
  void settle();
  // How many paths the last ranking scanned (its candidates: none when a kept ranking answered)
  // and how many it matched (counted when it listed them: not for a single letter).
  size_t scanned() const { return scanned_; }
  size_t matched() const { return matched_; }
  // How many chunks of the last ranking the ranking thread ranked again and published first.
  size_t backedUp() const { return backedUp_; }

 private:
  // One query ranked over the index: its lowered characters without spaces, its limit, its
  // matches and, when `listed`, every path it matched in path order.
  struct Level {
    std::u32string query;
    int limit = 0;
    bool listed = false;
    std::vector<uint32_t> survivors;
    std::vector<Match> matches;
  };
  void dropLevel(std::vector<Level>::iterator at);
  // Gives back what the rankings whose losing workers have ended held; `wait` waits for them.
  void collect(bool wait);

  const PathIndex* index_ = nullptr;
  uint64_t version_ = 0;
  size_t size_ = 0;
  // The rankings of the queries typed on: each query holds the ones below it in order. A key that
  // extends the top query ranks among the top listed matches; a key that deletes back to a kept
  // query takes its ranking; any other key drops the queries it does not hold.
  std::vector<Level> levels_;
  // Room kept between rankings: dropped lists for the next, and the chunks' matches (chunk c's
  // from c * kIndexChunk on).
  std::vector<std::vector<uint32_t>> spare_;
  std::vector<uint32_t> room_;
  std::vector<Match> matches_;
  // A ranking some of whose chunks the ranking thread published first: the losing workers may
  // still write their chunks' room and read the candidates, which stay here until they end.
  struct Straggling {
    std::shared_ptr<const void> job;  // the ranking's job, which its workers share
    std::vector<uint32_t> room;
    const uint32_t* from = nullptr;
    std::vector<std::vector<uint32_t>> lists;  // dropped lists that `from` points into
  };
  std::vector<Straggling> straggling_;
  std::vector<std::vector<uint32_t>> rooms_;  // rooms no worker writes any more
  std::vector<uint32_t> backup_;              // the ranking thread's own matches, chunk by chunk
  size_t scanned_ = 0;
  size_t matched_ = 0;
  size_t backedUp_ = 0;
};

// Index(folder) as a path index. In a local work tree it is built from git's names while git
// still writes them, instead of from a list of strings made once git has ended; in a work tree's
// top folder git lists only the untracked files, and the tracked ones are read from the index
// file meanwhile, with no second git for the deleted files.
PathIndex ListIndex(const std::string& folder);

// One path's score as score() gives it, by the index's fast loops; false when the lowered query
// does not occur in order. Tests compare it with score() on every kind of path.
bool scoreIndexed(const PathIndex& index, size_t i, const std::u32string& query, int64_t& out);

}  // namespace oskel::workspace
