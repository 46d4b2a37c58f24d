// ListAndRead: a listing and the reads it leads to in one ssh process. The host lists, this side
// chooses from the listing and sends the names back on the same standard input, and the host
// answers with tar archives of them: one connection set-up for a whole search, however many files
// it reads.
#include <map>
#include <thread>

#include "base/crypto.h"
#include "base/strings.h"
#include "oskel/remote/answer.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/tar_stream.h"

namespace oskel::remote {
namespace {

// "$1" the root, "$2" the separator, "$3" the caller's listing script (evaluated in a subshell,
// with its arguments as "$@"), then its arguments. The
// answer: the root's refusal ("R" and its text, empty when the root is a folder that is its own
// physical path, as ReadUnder checks it), NUL; what the listing printed; NUL, the separator, NUL;
// then "A" and, for the names that arrive NUL-separated on standard input, a tar archive of them
// (filled with NULs to its record size; tar takes the names from standard input itself, as GNU tar
// and bsdtar do, and never descends into a folder it is given); "E" and NUL once all were answered. Where the
// host has gzip, all that comes after "Z" in one gzip stream: archives of small files shrink to a fraction,
// and carrying them is most of the time of a search through ssh. Names are "./"-prefixed relative paths, so
// that none is taken for an option, and the archive therefore starts with ".". tar follows no link it is
// given, writing it as a link; a hard link to an earlier member it writes as such, and a name that is gone it
// reports on standard error only. Every process counts here: the host starts as few as it can.
constexpr std::string_view kListRead =
    "root=$1 sep=$2 list=$3; shift 3\n"
    "r=\n"
    "if ! test -d \"$root\"; then r=R\n"
    "elif ! cd -P -- \"$root\" 2>/dev/null; then r='Rthe folder cannot be entered'\n"
    "elif test \"$PWD\" != \"$root\"; then r='Rredirected remote workspace'\n"
    "fi\n"
    "printf '%s\\0' \"$r\"\n"
    "if cd -- \"$root\" 2>/dev/null; then (eval \"$list\") </dev/null; fi\n"
    "printf '\\0%s\\0' \"$sep\"\n"
    "COPYFILE_DISABLE=1; export COPYFILE_DISABLE\n"
    "printf A\n"
    "if command -v gzip >/dev/null 2>&1; then tar -c -b 128 --no-recursion --null -T - -f - | gzip -1\n"
    "else tar -c -b 128 --no-recursion --null -T - -f -; fi\n"
    "printf 'E\\0'\n";

// The most a listing may print (a folder of 200,000 files with long names fits many times).
constexpr size_t kMostListing = size_t{256} << 20;

constexpr std::string_view kLinkRefused = "remote symlink refused";
constexpr std::string_view kNotRegular = "remote file is missing or not regular";

}  // namespace

base::Status Conn::ListAndRead(std::stop_token stop, const std::string& root, std::string_view list,
                               const std::vector<std::string>& list_args, int64_t bound,
                               const std::function<std::vector<std::string>(std::string_view listing)>& pick,
                               const std::function<void(ListedItem)>& each) {
  // The separator between the listing and the reads: random, so that no listing holds it.
  const std::string sep = "oskel-" + base::HexEncode(base::RandomBytes(12));
  std::vector<std::string> args = {root, sep, std::string(list)};
  args.insert(args.end(), list_args.begin(), list_args.end());
  std::stop_token used = TRY(live());
  PreparedCommand prepared = TRY(CommandContext(stop, std::nullopt, kListRead, args));
  ReleaseAtEnd release(prepared.release);
  std::string framing = std::move(*prepared.command.stdin_data);
  prepared.command.stdin_data.reset();
  auto child = TRY(base::Start(prepared.command));
  Tail err;
  std::jthread err_reader([&child, &err] {
    while (true) {
      auto more = child->ReadErr(16 * 1024);
      if (!more || more->empty()) return;
      err.Add(*more);
    }
  });
  std::jthread writer;
  Stream out(*child);
  std::optional<base::Error> bad;  // a malformed answer
  bool complete = false;
  bool reading = false;  // "A" came: archives follow
  // Every chosen name, with whether it was answered.
  std::map<std::string, bool> chosen;

  auto answer = [&](ListedItem::Kind kind, const std::string& rel, std::string text) {
    auto it = chosen.find(rel);
    if (it == chosen.end() || it->second) return;
    it->second = true;
    each(ListedItem{kind, rel, std::move(text)});
  };

  if (!child->Write(framing)) {
    bad = base::Error(std::string(kBadAnswer));
  } else {
    std::string refusal, listing;
    const std::string end_of_listing = std::string(1, '\0') + sep + std::string(1, '\0');
    if (!out.CString(refusal, kMaxPiece) || !out.Until(end_of_listing, kMostListing, listing)) {
      bad = base::Error(std::string(kBadAnswer));
      child->CloseStdin();
    } else {
      std::vector<std::string> rels = pick(listing);
      if (!refusal.empty()) {
        // Nothing below a refused root is read: every chosen file is refused with it.
        each(ListedItem{ListedItem::Kind::kRootRefused, "", refusal.substr(1)});
        for (const auto& rel : rels) {
          if (chosen.emplace(rel, false).second) answer(ListedItem::Kind::kRefused, rel, refusal.substr(1));
        }
        child->CloseStdin();
      } else {
        std::string names;
        for (const auto& rel : rels) {
          if (!chosen.emplace(rel, false).second) continue;
          names += "./";
          names += rel;
          names += '\0';
        }
        writer = FeedInput(*child, std::move(names));
      }
      while (!complete && !bad) {
        if (!out.SkipNuls()) break;  // the filler after an archive
        char tag = 0;
        if (!out.Byte(tag)) break;
        if (tag == 'E') {
          complete = true;
        } else if (tag == 'A') {
          reading = true;
        } else if (reading && tag == '\x1f') {
          // A gzip stream (its first magic byte): the archive inflated as it comes.
          out.Unread();
          out.Gunzip();
        } else if (reading && tag == '.') {
          // The first byte of an archive's first header ("./name").
          out.Unread();
          bad = readMembers(
              out,
              [&](const Member& m) {
                if (!chosen.count(m.name)) return false;
                if (m.type == '1') return false;  // a hard link: left unread
                if (!m.Regular()) {
                  std::string_view why = m.type == '2' ? kLinkRefused : kNotRegular;
                  answer(ListedItem::Kind::kRefused, m.name, std::string(why));
                  return false;
                }
                if (m.size >= static_cast<uint64_t>(bound)) {
                  answer(ListedItem::Kind::kTooLarge, m.name, "");
                  return false;
                }
                return true;
              },
              [&](const Member& m, std::string data) {
                answer(ListedItem::Kind::kContent, m.name, std::move(data));
              });
        } else {
          bad = base::Error(std::string(kBadAnswer));
        }
      }
    }
  }
  if (bad) child->Kill();
  out.Drain();
  if (writer.joinable()) writer.join();
  auto r = child->Wait();
  err_reader.join();
  if (bad) return base::Fail(*bad);
  if (!r) return base::Fail(failure(used, base::Is(r.error(), base::kCanceled), -1, false, "", r.error()));
  if (r->exit_code != 0) {
    std::string text(base::TrimSpace(err.Text()));
    return base::Fail(failure(used, false, r->exit_code, false, text, std::nullopt));
  }
  if (!complete) return base::Fail(std::string(kBadAnswer));
  for (const auto& [rel, answered] : chosen) {
    if (!answered) each(ListedItem{ListedItem::Kind::kUnread, rel, ""});
  }
  return base::Ok();
}

}  // namespace oskel::remote
