// Quoting of dropped paths for terminals and the check of a dragged search match.
#include "workbench/files/filedrop.h"

#include "base/crypto.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/files/files.h"
#include "workbench/files/search.h"
#include "workbench/remote/remote.h"

namespace pelko {
namespace {

// The UTF-8 forms of the characters PowerShell treats as single quotes besides U+0027:
// U+2018, U+2019, U+201A and U+201B.
constexpr std::string_view kPowerShellQuotes[] = {"\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A",
                                                  "\xE2\x80\x9B"};

}  // namespace

// Walks bytes but takes a multi-byte quote whole. The path it's becomes 'it''s' followed by a
// blank; an empty list gives an empty string.
std::string quotePowerShellPaths(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& path : paths) {
    out += '\'';
    for (size_t i = 0; i < path.size();) {
      if (path[i] == '\'') {
        out += "''";
        ++i;
        continue;
      }
      bool quote = false;
      for (std::string_view q : kPowerShellQuotes) {
        // Near the end substr is merely shorter and compares unequal, so no read passes the end.
        if (std::string_view(path).substr(i, q.size()) == q) {
          out += q;
          out += q;
          i += q.size();
          quote = true;
          break;
        }
      }
      if (!quote) out += path[i++];
    }
    out += "' ";
  }
  return out;
}

std::string quoteDroppedTerminalPaths(const std::vector<std::string>& paths) {
  if constexpr (base::filepath::kSeparator == '\\') return quotePowerShellPaths(paths);
  return quoteTerminalPaths(paths);
}

std::string quoteWorkspaceTerminalPath(const std::string& path) {
  auto loc = oskel::remote::Split(path);
  // The shell that reads this path runs on the host, so POSIX quoting applies even when the window
  // runs under Windows.
  if (loc.remote) return quoteTerminalPaths({loc.path});
  return quoteDroppedTerminalPaths({path});
}

std::optional<std::pair<int64_t, int64_t>> searchDropRange(std::string_view text,
                                                           const SearchDropSelection& sel) {
  // Bounds come first because substr throws for a start past the end.
  if (sel.start < 0 || sel.start > sel.end || sel.end > static_cast<int64_t>(text.size()))
    return std::nullopt;
  base::Sha256 hash;
  hash.Update(text);
  if (hash.Digest() != sel.fingerprint) return std::nullopt;
  if (text.substr(sel.start, sel.end - sel.start) != sel.text) return std::nullopt;
  // Turns byte offsets into character positions. In "né x" the match "x" lies at bytes 4 to 5,
  // since é takes two bytes, and becomes characters 3 to 4.
  auto start = static_cast<int64_t>(base::RuneCount(text.substr(0, sel.start)));
  auto end = start + static_cast<int64_t>(base::RuneCount(text.substr(sel.start, sel.end - sel.start)));
  return std::pair{start, end};
}

// When the text no longer fits, the document stays open without a selection and a new search is
// scheduled.
void Files::selectSearchDrop(FileWorkspace& ws, const DocumentPtr& doc, const SearchDropSelection& sel) {
  if (!doc) return;
  if (auto range = searchDropRange(doc->Text(), sel)) {
    doc->Select(range->first, range->second);
    doc->Focus();
    return;
  }
  app_.setStatus("Search result changed; refreshing results.");
  app_.fileSearch().scheduleSearch(ws);
}

}  // namespace pelko
