// The pure parts of the status bar: which optional items fit the bar's width, and the texts of
// sizes, line counts, positions and the platform. The bar never wraps: items are hidden in a
// fixed order, computed before the bar is built.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "oskel/git/git.h"

namespace pelko {

// Which optional items are shown this frame, in the order the fit hides them.
struct StatusVisibility {
  bool encoding = false;
  bool folder = false;
  bool lines = false;
  bool eol = false;
  bool indent = false;
  bool language = false;
  bool branchLabel = false;
  bool platform = false;
  bool bytes = false;
  bool terminal = false;
  bool operator==(const StatusVisibility&) const = default;
};

// What the bar says about the text document in front.
struct DocumentStatus {
  std::string Position{};
  std::string Indentation{};
  std::string LineEndings{};
  std::string Language{};
  int64_t Lines = 0;
  int64_t Selected = 0;
};

// What the bar says about the image or terminal in front; all empty when neither is.
struct StatusSupplement {
  std::string imageSize{};
  std::string imageBytes{};
  std::string imageZoom{};
  std::string terminalDir{};
  std::string terminalGrid{};
};

// The width of a text as one span at the bar's font size.
using StatusMeasure = std::function<float(std::string_view)>;

// The flags of one frame: every optional item that has a text is shown, then, while the needed
// width exceeds width, the earliest remaining one is hidden. Each item costs its measured text
// plus 14; reserve is the room kept for the status line.
StatusVisibility statusFit(const DocumentStatus* doc, std::string_view vim, std::string_view folder,
                           std::string_view branchLabel, float width, float reserve,
                           std::string_view platform, const StatusSupplement& sup,
                           const StatusMeasure& measure);

// The branch name and label of a folder's parsed Git status: the branch, or for a detached head
// the first 7 characters of its commit; with an upstream, " ↓" and the behind count and " ↑" and
// the ahead count, each when above 0. Both empty without a name.
std::pair<std::string, std::string> statusBranchOf(const oskel::git::Status& st);

// The room kept for the status line: min(120, width/4) when it has text, else 0.
float statusReserve(float width, std::string_view status);

// "999 B", "1.0 KB", "1.0 MB" (decimal units).
std::string statusSizeText(int64_t bytes);
// "1 line", else "%d lines".
std::string statusLineCount(int64_t lines);
// "Ln %d, Col %d".
std::string statusPosition(int64_t line, int64_t column);
// The name of the system the program runs on, as the platform item shows it: "linux" or "windows".
std::string_view statusSystemName();
// The platform item: the translated "LOCAL", " · " and the system's name (this system's unless
// given); for a remote folder "SSH · " and the host.
std::string statusPlatform(std::string_view localWord, std::string_view sshHost,
                           std::string_view system = statusSystemName());

}  // namespace pelko
