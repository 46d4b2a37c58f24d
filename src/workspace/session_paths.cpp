#include "workspace/session_paths.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "physicalpath/physicalpath.h"

namespace workspace {
namespace {

// Windows cannot name a file with ":" (drive prefixes, alternate data streams) or "\\" (a
// separator); on POSIX both are ordinary characters of a file name and are accepted.
constexpr bool kWindowsNames = base::filepath::kSeparator == '\\';

bool escapes(const std::string& rel) {
  return rel == ".." || rel.starts_with(std::string("..") + base::filepath::kSeparator);
}

// The verdicts of folders already examined during one operation (see PathResolver): an empty
// error means the folder and every folder above it up to the root passed.
using FolderVerdicts = std::map<std::string, std::optional<base::Error>>;

base::Result<std::string> resolveLocal(const std::string& root_in, const std::string& phys_root,
                                       const std::string& rel, FolderVerdicts* seen,
                                       std::map<std::string, base::FileIdentity>* identities = nullptr) {
  if (rel.empty() || !base::filepath::VolumeName(rel).empty() ||
      (kWindowsNames && rel.find('\\') != std::string::npos)) {
    return base::Fail("unsafe checkpoint path");
  }
  for (const auto& part : base::Split(rel, "/")) {
    if (part == "." || part == ".." || base::EqualFoldASCII(part, ".git") ||
        (kWindowsNames && part.find(':') != std::string::npos)) {
      return base::Fail("unsafe checkpoint path");
    }
  }
  std::string root = base::filepath::Clean(root_in);
  std::string joined = base::filepath::Join(root, base::filepath::FromSlash(rel));
  auto inside = base::filepath::Rel(root, joined);
  if (!inside || escapes(*inside)) return base::Fail("path escapes session");

  // Every existing folder between the entry and the root must be a plain folder that is,
  // physically, where its name says.
  std::vector<std::string> passed;  // existing folders found sound on this walk
  // Folders passed on a walk share the verdict of the folders above them.
  auto remember = [&](const std::optional<base::Error>& verdict) {
    if (seen == nullptr) return;
    for (const std::string& d : passed) (*seen)[d] = verdict;
  };
  for (std::string dir = base::filepath::Dir(joined); !base::filepath::Equal(dir, root);) {
    if (seen != nullptr) {
      if (auto it = seen->find(dir); it != seen->end()) {
        if (std::optional<base::Error> verdict = it->second) {
          remember(verdict);
          return base::Fail(*verdict);
        }
        break;  // this folder and all above it passed earlier in this operation
      }
    }
    auto refuse = [&](base::Error err) -> base::Result<std::string> {
      if (seen != nullptr) (*seen)[dir] = err;
      remember(err);
      return base::Fail(std::move(err));
    };
    auto st = base::Lstat(dir);
    if (!st) {
      if (!base::Is(st.error(), base::kNotExist)) return base::Fail(st.error());
    } else {
      if (st->type == base::FileType::kSymlink) return refuse(base::Error("symlink parent refused"));
      std::string phys = TRY(physicalpath::Resolve(dir));
      auto by_phys = base::filepath::Rel(phys_root, phys);
      if (!by_phys || escapes(*by_phys)) return refuse(base::Error("redirected parent refused"));
      std::string by_name = TRY(base::filepath::Rel(root, dir));
      if (!base::EqualFoldASCII(*by_phys, by_name)) return refuse(base::Error("redirected parent refused"));
      passed.push_back(dir);
      if (identities != nullptr) (*identities)[dir] = st->identity;
    }
    std::string parent = base::filepath::Dir(dir);
    if (parent == dir) return base::Fail("path escapes session");
    dir = std::move(parent);
  }
  remember(std::nullopt);
  return joined;
}

base::Result<std::string> resolvePath(const std::string& root, const std::string& rel, bool entry) {
  oskel::remote::SplitLocation r = oskel::remote::Split(root);
  if (!r.remote) {
    std::string phys_root = TRY(physicalpath::Resolve(root));
    return resolveLocal(root, phys_root, rel, nullptr);
  }
  std::string candidate = TRY(RemoteCandidate(root, rel));
  if (entry) return oskel::vfs::ResolveLeafUnder(root, candidate);
  return oskel::vfs::ResolveUnder(root, candidate, true);
}

}  // namespace

base::Result<std::string> RemoteCandidate(const std::string& root, const std::string& rel) {
  oskel::remote::SplitLocation r = oskel::remote::Split(root);
  if (rel.empty() || rel.starts_with("/") || rel.find_first_of("\\:") != std::string::npos) {
    return base::Fail("unsafe remote path");
  }
  for (const auto& part : base::Split(rel, "/")) {
    if (part == "." || part == ".." || base::EqualFoldASCII(part, ".git"))
      return base::Fail("unsafe remote path");
  }
  return oskel::remote::Path(r.host, r.path + "/" + rel);
}

base::Result<std::string> ResolvePath(const std::string& root, const std::string& rel) {
  return resolvePath(root, rel, false);
}

base::Result<std::string> ResolveEntryPath(const std::string& root, const std::string& rel) {
  return resolvePath(root, rel, true);
}

PathResolver::PathResolver(std::string root) : root_(std::move(root)), remote_(oskel::remote::Is(root_)) {}

base::Result<std::string> PathResolver::Resolve(const std::string& rel) {
  if (remote_) return resolvePath(root_, rel, false);
  if (!physRoot_) {
    auto phys = physicalpath::Resolve(root_);
    if (!phys) return base::Fail(phys.error());
    physRoot_ = std::move(*phys);
  }
  if (!rootIdentity_) {
    auto st = base::Stat(root_);
    if (!st) return base::Fail(st.error());
    rootIdentity_ = st->identity;
  }
  if (auto answer = known(rel)) return std::move(*answer);
  return resolveLocal(root_, *physRoot_, rel, &seen_, &identities_);
}

std::optional<base::Result<std::string>> PathResolver::known(const std::string& rel) {
  // POSIX paths only, below an absolute root; any name out of the ordinary takes the whole check.
  if (kWindowsNames || rel.empty() || rel.find_first_of(":\\") != std::string::npos) return std::nullopt;
  if (!cleanRoot_) cleanRoot_ = base::filepath::Clean(root_);
  if (!base::filepath::IsAbs(*cleanRoot_)) return std::nullopt;
  for (size_t at = 0;;) {
    size_t end = std::min(rel.find('/', at), rel.size());
    std::string_view part(rel.data() + at, end - at);
    if (part.empty() || part == "." || part == ".." || base::EqualFoldASCII(part, ".git"))
      return std::nullopt;
    if (end == rel.size()) break;
    at = end + 1;
  }
  // What joining and cleaning give for such a name.
  const bool sep = cleanRoot_->back() != '/';
  std::string joined;
  joined.reserve(cleanRoot_->size() + 1 + rel.size());
  joined += *cleanRoot_;
  if (sep) joined += '/';
  joined += rel;
  size_t slash = rel.rfind('/');
  if (slash == std::string::npos) return joined;  // directly in the root: no folder to check
  // Names come in order, many in a row from one folder: the last folder's verdict is at hand.
  std::string_view folder(rel.data(), slash);
  if (!lastVerdict_ || lastFolder_ != folder) {
    auto it = seen_.find(joined.substr(0, joined.size() - (rel.size() - slash)));
    if (it == seen_.end()) return std::nullopt;
    lastVerdict_ = it->second;
    lastFolder_.assign(folder);
  }
  if (*lastVerdict_) return base::Fail(**lastVerdict_);
  return joined;
}

base::Result<std::string> PathResolver::Recheck(const std::string& rel) {
  if (remote_) return resolvePath(root_, rel, false);
  std::string joined = TRY(Resolve(rel));  // the checks of the name; folders come from memory
  std::string root = base::filepath::Clean(root_);
  for (std::string dir = base::filepath::Dir(joined); !base::filepath::Equal(dir, root);
       dir = base::filepath::Dir(dir)) {
    auto st = base::Lstat(dir);
    auto known = identities_.find(dir);
    if (!st) {
      if (!base::Is(st.error(), base::kNotExist)) return base::Fail(st.error());
      if (known != identities_.end()) return base::Fail("redirected parent refused");
      continue;
    }
    if (st->type == base::FileType::kSymlink) return base::Fail("symlink parent refused");
    if (known == identities_.end()) {
      // Made since it was first looked at: the whole check, from the root's physical path.
      return resolveLocal(root_, *physRoot_, rel, nullptr);
    }
    if (!st->IsDir() || !(st->identity == known->second)) return base::Fail("redirected parent refused");
  }
  auto st = base::Stat(root_);
  if (!st) return base::Fail(st.error());
  if (!(st->identity == *rootIdentity_)) return base::Fail("redirected parent refused");
  return joined;
}

}  // namespace workspace
