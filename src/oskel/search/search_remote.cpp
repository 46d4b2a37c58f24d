// Search of a folder on an ssh host: one ssh process lists the folder (the file index of
// workspace::Index) and the files too large to search, this side chooses the candidates, and the
// same process streams them back as tar archives while workers here search what has arrived. The
// number of ssh processes does not grow with the number of files.
#include <algorithm>
#include <set>
#include <thread>

#include "base/channel.h"
#include "base/crypto.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/search/search_internal.h"
#include "oskel/vfs/vfs.h"
#include "oskel/workspace/workspace.h"

namespace oskel::search::detail {
namespace {

// find's arguments for the index where it is a walk (workspace::remoteIndexArgs: the skipped
// folders pruned, every file printed), each file too large to search also printed as "L" and its
// name in the same walk. The index's parser passes over these pieces, which start with no "./".
std::vector<std::string> walkArgs() {
  std::vector<std::string> args = {"("};
  const auto& names = workspace::SkippedNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) args.push_back("-o");
    args.push_back("-name");
    args.push_back(names[i]);
  }
  for (const char* a : {")", "-prune", "-o", "-type", "f", "-print0", "-size"}) args.push_back(a);
  args.push_back("+" + std::to_string(kMaxSearchBytes) + "c");
  for (const char* a : {"-exec", "printf", "L%s\\0", "{}", "+"}) args.push_back(a);
  return args;
}

// The listing: the file index (workspace's script as "$2", walkArgs after it), the separator "$1"
// between NULs, and in a git work tree, whose index is git's listing, the files too large to
// search in the folders a walk would visit, each as "L" and its name. (A file of git's listing inside a
// skipped folder is not looked at; should it be too large, it is passed over when it arrives.)
std::string listScript() {
  std::string script =
      "sep=$1 idx=$2; shift 2\n"
      "(eval \"$idx\")\n"
      "printf '\\0%s\\0' \"$sep\"\n"
      // A work tree has ".git" here or above: looked for with the shell alone, as every process
      // started on the host counts in the time of a search.
      "d=$PWD; while test -n \"$d\" && ! test -e \"$d/.git\"; do d=${d%/*}; done\n"
      "if test -n \"$d\" || test -e /.git; then\n"
      "  find . \\(";
  const auto& names = workspace::SkippedNames();
  for (size_t i = 0; i < names.size(); ++i) {
    script += i > 0 ? " -o -name " : " -name ";
    script += remote::Quote(names[i]);
  }
  script += " \\) -prune -o -type f -size +" + std::to_string(kMaxSearchBytes) +
            "c -exec printf 'L%s\\0' {} + 2>/dev/null\n"
            "fi\n";
  return script;
}

// The index and the large files of what listScript printed; no index when git's listing failed.
struct Listing {
  std::optional<std::vector<std::string>> index;
  std::set<std::string> large;
};

Listing parseListing(std::string_view out, const std::string& sep) {
  Listing l;
  std::string cut_at = std::string(1, '\0') + sep + std::string(1, '\0');
  size_t cut = out.find(cut_at);
  std::string_view index = out.substr(0, cut);
  l.index = workspace::parseRemoteIndex(index);
  // The large files, marked "L", among the walk's names or after the separator (git's names
  // are never looked at: one of them may start so).
  bool walked = index.starts_with(std::string_view("W\0", 2));
  size_t at = walked || cut == std::string_view::npos ? 0 : cut + cut_at.size();
  while (at < out.size()) {
    size_t end = out.find('\0', at);
    if (end == std::string_view::npos) end = out.size();
    std::string_view piece = out.substr(at, end - at);
    if (piece.starts_with("L./")) l.large.emplace(piece.substr(3));
    at = end + 1;
  }
  return l;
}

// A file to search: its bytes as they came from the host, or an open buffer.
struct Work {
  std::string rel;
  std::string data;
  const std::string* buffer = nullptr;
};

// Batches of files waiting for a worker. Bounded, so that reading stops while the workers are
// behind and at most this many batches wait in memory.
constexpr size_t kWaiting = 16;
// A batch is handed over once it holds this many files or bytes (one file of up to 4 MiB may pass
// the byte bound): thousands of small files then cost a few hundred hand-overs and wake-ups, not
// one each, which was most of the time of a search of many small files.
constexpr size_t kBatchFiles = 64;
constexpr size_t kBatchBytes = size_t{1} << 20;

}  // namespace

void searchOnHost(std::stop_token stop, const HostSearch& s) {
  auto located = remote::Lookup(s.folder);
  if (!located) return;
  // Ends the host's process on cancellation and once the result is full.
  std::stop_source quit;
  std::stop_callback on_stop(stop, [&quit] { quit.request_stop(); });
  auto quitting = [&] { return quit.stop_requested() || s.halt->load(); };

  base::Channel<std::vector<Work>> work(kWaiting);
  // The batch being filled, on the calling thread (every send below runs there).
  std::vector<Work> batch;
  size_t batch_bytes = 0;
  auto flush = [&] {
    if (batch.empty()) return;
    (void)work.Send(std::move(batch), quit.get_token());
    batch = {};
    batch_bytes = 0;
  };
  auto send = [&](Work w) {
    batch_bytes += w.data.size();
    batch.push_back(std::move(w));
    if (batch.size() >= kBatchFiles || batch_bytes >= kBatchBytes) flush();
  };
  std::vector<std::jthread> workers;
  // The workers end once the channel is closed and empty, on every way out.
  struct Close {
    base::Channel<std::vector<Work>>& work;
    std::vector<std::jthread>& workers;
    ~Close() {
      work.Close();
      workers.clear();
    }
  } close{work, workers};
  size_t procs = std::max(1u, std::thread::hardware_concurrency());
  for (size_t k = 0; k < std::min(procs, static_cast<size_t>(kMaxWorkers)); ++k) {
    workers.emplace_back([&] {
      std::string converted;
      while (auto got = work.Receive()) {
        for (Work& w : *got) {
          if (quitting()) break;  // drained without searching
          std::string path = joinRel(s.folder, s.folder_clean, w.rel);
          std::optional<SearchFile> f;
          if (w.buffer) {
            f = searchText(std::move(path), w.rel, *w.buffer, *s.re, s.fq, kMatcherLimit, false, s.groups,
                           stop, s.deferred);
          } else if (auto text = diskText(w.data, converted)) {
            f = searchText(std::move(path), w.rel, *text, *s.re, s.fq, kMatcherLimit, false, s.groups, stop,
                           s.deferred);
          }
          if (f) s.merge(std::move(*f));
          if (s.halt->load()) quit.request_stop();
        }
      }
    });
  }

  // The candidates, the index and the open buffers it lacks, filtered as Run filters them: open
  // buffers go to the workers at once, files on disk to the host unless they are too large.
  std::vector<std::string> on_disk;
  auto choose = [&](std::vector<std::string> index, const std::set<std::string>& large) {
    std::vector<std::string> sorted = index;
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [rel, text] : *s.buffers) {
      if (!std::binary_search(sorted.begin(), sorted.end(), rel)) index.push_back(rel);
    }
    std::sort(index.begin(), index.end());
    on_disk.clear();
    for (const std::string& rel : index) {
      if (quitting()) break;
      auto buf = s.buffers->find(rel);
      if (buf != s.buffers->end() && static_cast<int64_t>(buf->second.size()) > kMaxSearchBytes) continue;
      if (s.excluded(rel)) continue;
      if (buf != s.buffers->end()) {
        send(Work{rel, {}, &buf->second});
      } else if (!large.count(rel)) {
        on_disk.push_back(rel);
      }
    }
    return on_disk;
  };

  // Files whose answer is still to come by reads of their own (checked as one batch).
  std::set<std::string> answered;
  std::vector<std::string> unread;
  auto readChecked = [&](const std::vector<std::string>& rels) {
    if (rels.empty() || quitting()) return;
    std::vector<std::string> paths;
    for (const auto& rel : rels) paths.push_back(joinRel(s.folder, s.folder_clean, rel));
    (void)vfs::ReadManyUnder(quit.get_token(), s.folder, paths, kMaxSearchBytes,
                             [&](size_t i, vfs::CheckedRead r) {
                               if (r.refused) {
                                 s.skip();
                               } else if (r.data) {
                                 send(Work{rels[i], std::move(*r.data), nullptr});
                               }
                             });
  };

  const std::string sep = "oskel-" + base::HexEncode(base::RandomBytes(12));
  std::vector<std::string> list_args = {sep, std::string(workspace::remoteIndexScript())};
  for (auto& a : walkArgs()) list_args.push_back(std::move(a));
  bool listed = false;
  auto st = located->conn->ListAndRead(
      quit.get_token(), located->path, listScript(), list_args, kMaxSearchBytes + 1,
      [&](std::string_view out) {
        listed = true;
        Listing l = parseListing(out, sep);
        // git's listing failed: the walk, in a process of its own.
        return choose(l.index ? std::move(*l.index) : workspace::remoteWalk(s.folder), l.large);
      },
      [&](remote::Conn::ListedItem item) {
        using Kind = remote::Conn::ListedItem::Kind;
        answered.insert(item.rel);
        switch (item.kind) {
          case Kind::kRootRefused:
            break;  // every candidate is refused with it
          case Kind::kRefused:
            s.skip();
            break;
          case Kind::kTooLarge:
            break;
          case Kind::kContent:
            send(Work{std::move(item.rel), std::move(item.text), nullptr});
            break;
          case Kind::kUnread:
            unread.push_back(std::move(item.rel));
            break;
        }
      });
  if (!st && !quitting()) {
    // A host whose tools could not list or read in one go: the index and reads of their own.
    if (!listed) choose(workspace::Index(s.folder), {});
    for (const auto& rel : on_disk) {
      if (!answered.count(rel)) unread.push_back(rel);
    }
  }
  flush();
  readChecked(unread);
  flush();
}

}  // namespace oskel::search::detail
