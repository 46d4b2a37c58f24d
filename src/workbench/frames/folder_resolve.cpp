/*
 * Turns a folder path into one physical location, refuses it unless it is a directory outside git
 * metadata, and asks git whether HEAD resolves there. Remote and local paths reach their location
 * by separate routes, then meet at the same checks, which therefore judge the resolved location
 * and not the text the user typed. No state is kept between calls.
 */
#include "workbench/frames/folder_resolve.h"

#include "base/path.h"
#include "oskel/git/git.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "physicalpath/physicalpath.h"
#include "workbench/frames/folder_identity.h"
#include "workspace/git_runner.h"

namespace pelko {

namespace {

// The script that gives a host folder's physical path; the folder arrives as "$1".
constexpr std::string_view kPhysicalFolderScript = "cd -- \"$1\" && pwd -P";

}  // namespace

std::string hostPhysicalPath(std::string_view output) {
  // "/srv/a \n" gives "/srv/a " with its blank; of two final line feeds the first stays, as part
  // of the folder name.
  if (output.ends_with('\n')) output.remove_suffix(1);
  return std::string(output);
}

std::string sshURL(std::string_view host, std::string_view hostPath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "ssh://";
  out += host;
  // The bytes are read unsigned because a negative char would make c >> 4 index outside kHex; byte
  // 0xC3 takes kHex[12] and kHex[3] and becomes "%C3".
  for (unsigned char c : hostPath) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

base::Result<std::string> resolveFolderLocation(const std::string& path) {
  std::string location;
  if (oskel::remote::Is(path)) {
    auto located = oskel::remote::Lookup(path);
    if (!located) return base::Fail("not a remote location");
    auto out = located->conn->Run(std::nullopt, kPhysicalFolderScript, {located->path});
    if (!out) return base::Fail(out.error());
    location = oskel::remote::Path(oskel::remote::HostOf(path), hostPhysicalPath(*out));
  } else {
    std::string abs = TRY(base::filepath::Abs(path));
    location = TRY(physicalpath::Resolve(abs));
  }
  auto info = TRY(oskel::vfs::Stat(location));
  if (!info.IsDir()) return base::Fail("choose a folder");
  if (hasGitElement(location)) return base::Fail("Git metadata is protected");
  return location;
}

base::Result<FolderResolution> resolveFolder(const std::string& path) {
  FolderResolution out;
  out.folder = TRY(resolveFolderLocation(path));
  out.repository = workspace::Git(out.folder, "rev-parse", "--verify", "HEAD").has_value();
  return out;
}

bool readFolderHead(std::stop_token stop, const std::string& folder) {
  if (stop.stop_requested()) return false;
  auto repo = oskel::git::Repo::OpenContext(stop, folder);
  if (!repo || stop.stop_requested()) return false;
  // The stop is asked again after Head(), so a request that arrives during that call still gives
  // false.
  return !repo->Head().empty() && !stop.stop_requested();
}

}  // namespace pelko
