// Copies into the explorer and the explorer's clipboard: the checks a copy destination and its
// sources pass before anything is written, the process-wide record of a copy that held remote
// entries, and the clipboard seam the explorer reads and writes through.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "navo/transfer/transfer.h"

namespace pelko {

// The probe names resolved below a folder to check it as a copy target or a download source;
// never created.
inline constexpr std::string_view kCopyTargetProbe = ".pelko-copy-target";
inline constexpr std::string_view kDownloadSourceProbe = ".pelko-download-source";

// Checks a copy destination and the names the sources would take there, below root: the
// destination resolves inside root (no ".git" element, no link or redirection on the way) and is
// a folder; each source is an absolute local path or a remote location whose base name resolves
// below the destination. The first failure is returned.
base::Status validateCopyDestination(const std::string& root, const std::string& destination,
                                     const std::vector<std::string>& sources);

// The copy of the process that held remote locations: the text it wrote to the clipboard and its
// full list of paths. Replaced by every such copy, never cleared; any thread.
struct RemoteClipboard {
  void store(std::string text, std::vector<std::string> paths);
  // The stored paths when the clipboard's plain text still equals the stored text exactly.
  std::vector<std::string> match(const std::string& clipboardText);

 private:
  std::mutex mu_;
  std::string text_;
  std::vector<std::string> paths_;
};
RemoteClipboard& remoteClipboard();

// How the explorer reaches the system clipboard: the window's services unless a test injects its
// own functions.
struct ClipboardAccess {
  std::function<base::Result<navo::transfer::Data>(const std::vector<navo::transfer::Format>&)> readData;
  std::function<base::Result<std::string>()> readText;
  std::function<base::Status(const navo::transfer::Data&)> writeData;
  std::function<base::Status(std::string_view)> writeText;
};

}  // namespace pelko
