// Cross-host copy: the choice of transfer per source, free names, and the local copy.
#include "oskel/filecopy/filecopy.h"

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "oskel/remote/location.h"
#include "physicalpath/physicalpath.h"

namespace oskel::filecopy {
namespace {

namespace fp = base::filepath;

// A name's stem and extension: a folder has no extension; a file's runs from its last "." unless
// that would make the whole name the extension or there is no ".".
std::pair<std::string, std::string> splitName(std::string_view name, bool dir) {
  if (dir) return {std::string(name), ""};
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

bool taken(const std::string& path) { return static_cast<bool>(base::Lstat(path)); }

base::Status copyTree(const std::string& source, const std::string& target, bool& created) {
  auto st = base::Lstat(source);
  if (!st) return base::Fail(st.error());
  switch (st->type) {
    case base::FileType::kSymlink: {
      std::string link = TRY(base::ReadLink(source));
      TRY(base::Symlink(link, target));
      created = true;
      return base::Ok();
    }
    case base::FileType::kDirectory: {
      TRY(base::MakeDir(target, st->mode & 0777));
      created = true;
      // The folder's own bits apply to the new folder, whatever the process's umask.
      TRY(base::Chmod(target, st->mode & 07777));
      auto entries = TRY(base::ReadDir(source));
      for (const auto& e : entries) {
        bool child_created = false;
        TRY(copyTree(fp::Join(source, e.name), fp::Join(target, e.name), child_created));
      }
      return base::Ok();
    }
    case base::FileType::kRegular:
      // A file that copyFile created and could not fill, it removes itself.
      TRY(copyFile(source, target, st->mode & 0777));
      created = true;
      return base::Ok();
    default:
      return base::Fail("only files, folders and symbolic links can be copied");
  }
}

std::string randomDigits() {
  std::string bytes = base::RandomBytes(8);
  std::string digits;
  for (unsigned char b : bytes) digits += std::to_string(b % 100);
  return digits;
}

// A new folder `parent`/`prefix` + random digits.
base::Result<std::string> makeTemp(const std::string& parent, std::string_view prefix) {
  for (int attempt = 0;; ++attempt) {
    std::string path = fp::Join(parent, std::string(prefix) + randomDigits());
    auto made = base::MakeDir(path, 0700);
    if (made) return path;
    if (!base::Is(made.error(), base::kExist) || attempt > 100) return base::Fail(made.error());
  }
}

// Brings a remote source into a local folder: downloaded into a hidden folder inside the
// destination first, then renamed to its free name, so a partly downloaded entry never shows.
base::Result<std::string> fetchInto(const remote::Located& source, const std::string& destination,
                                    remote::Progress* progress, int64_t& skipped) {
  std::string temp = TRY(makeTemp(destination, ".pelko-paste-"));
  struct Remove {
    std::string path;
    ~Remove() { (void)base::RemoveAll(path); }
  } removed{temp};
  std::string name = base::posixpath::Base(source.path);
  std::string fetched = fp::Join(temp, name);
  remote::Downloaded got = TRY(source.conn->Download(source.path, fetched, progress));
  skipped += got.skipped;
  auto st = TRY(base::Lstat(fetched));
  while (true) {
    std::string target = freeName(destination, name, st.IsDir());
    auto moved = remote::renameNoReplace(fetched, target);
    if (moved) return target;
    // Someone took the name meanwhile: the next free one.
    if (!base::Is(moved.error(), base::kExist)) return base::Fail(moved.error());
  }
}

// Copies a local source into a local folder.
base::Result<std::string> copyInto(const std::string& source, const std::string& destination) {
  auto st = TRY(base::Lstat(source));
  if (st.IsDir()) {
    std::string src = fp::Clean(source);
    std::string dst = fp::Clean(destination);
    std::string prefix = src.ends_with(fp::kSeparator) ? src : src + fp::kSeparator;
    if (dst == src || dst.starts_with(prefix)) return base::Fail("a folder cannot be pasted into itself");
    std::string real_src = TRY(physicalpath::Resolve(source));
    std::string real_dst = TRY(physicalpath::Resolve(destination));
    if (auto rel = fp::Rel(real_src, real_dst)) {
      std::string up = std::string("..") + fp::kSeparator;
      if (*rel == "." || (*rel != ".." && !rel->starts_with(up))) {
        return base::Fail("a folder cannot be pasted into itself through an alias");
      }
    }
  }
  while (true) {
    std::string target = freeName(destination, fp::Base(source), st.IsDir());
    auto copied = copyEntry(source, target);
    if (copied) return target;
    // A name taken by someone else between the choice and the copy: the next free one.
    if (!base::Is(copied.error(), base::kExist) || !taken(target)) return base::Fail(copied.error());
  }
}

base::Result<std::string> bringInto(const std::string& source, const std::string& destination,
                                    remote::Progress* progress, int64_t& skipped) {
  if (auto located = remote::Lookup(source)) return fetchInto(*located, destination, progress, skipped);
  return copyInto(source, destination);
}

remote::Created toHost(const std::vector<std::string>& sources, const remote::Located& dest,
                       remote::Progress* progress) {
  std::vector<std::string> slots(sources.size());
  std::vector<std::pair<std::string, size_t>> on_host, to_upload;
  std::string temp;
  struct Remove {
    std::string* path;
    ~Remove() {
      if (!path->empty()) (void)base::RemoveAll(*path);
    }
  } removed{&temp};
  remote::Created out;
  auto finish = [&](std::optional<base::Error> err) {
    for (const auto& s : slots) {
      if (!s.empty()) out.paths.push_back(remote::Path(dest.conn->Host(), s));
    }
    out.error = std::move(err);
    return out;
  };
  auto failed = [&](const base::Error& err) {
    remote::Created none;
    none.error = err;
    none.skipped = out.skipped;
    return none;
  };
  for (size_t i = 0; i < sources.size(); ++i) {
    auto located = remote::Lookup(sources[i]);
    if (located && located->conn == dest.conn) {
      on_host.emplace_back(located->path, i);
    } else if (located) {
      if (temp.empty()) {
        auto made = makeTemp(base::TempDir(), "pelko-paste-");
        if (!made) return failed(made.error());
        temp = *made;
      }
      auto fetched = fetchInto(*located, temp, progress, out.skipped);
      if (!fetched) return failed(fetched.error());
      to_upload.emplace_back(*fetched, i);
    } else {
      to_upload.emplace_back(sources[i], i);
    }
  }
  if (!on_host.empty()) {
    std::vector<std::string> paths;
    for (const auto& [p, i] : on_host) paths.push_back(p);
    remote::Created copied = dest.conn->CopyOnHost(paths, dest.path, progress);
    out.skipped += copied.skipped;
    for (size_t k = 0; k < copied.paths.size() && k < on_host.size(); ++k) slots[on_host[k].second] = copied.paths[k];
    if (copied.error) return finish(copied.error);
  }
  if (!to_upload.empty()) {
    std::vector<std::string> paths;
    for (const auto& [p, i] : to_upload) paths.push_back(p);
    auto uploaded = dest.conn->Upload(paths, dest.path, progress);
    if (!uploaded) return finish(uploaded.error());
    out.skipped += uploaded->skipped;
    for (size_t k = 0; k < uploaded->paths.size() && k < to_upload.size(); ++k) {
      slots[to_upload[k].second] = uploaded->paths[k];
    }
  }
  return finish(std::nullopt);
}

}  // namespace

std::string freeName(const std::string& folder, std::string_view name, bool dir) {
  std::string path = fp::Join(folder, name);
  if (!taken(path)) return path;
  auto [stem, ext] = splitName(name, dir);
  for (int k = 1;; ++k) {
    std::string candidate = stem + (k == 1 ? std::string(" copy") : fmt::format(" copy {}", k)) + ext;
    path = fp::Join(folder, candidate);
    if (!taken(path)) return path;
  }
}

base::Status copyEntry(const std::string& source, const std::string& target) {
  bool created = false;
  auto copied = copyTree(source, target, created);
  // Everything at the target was made by this copy (the top entry exclusively), so it all goes.
  if (!copied && created) (void)base::RemoveAll(target);
  return copied;
}

remote::Created Into(const std::vector<std::string>& sources, const std::string& destination,
                     remote::Progress* progress) {
  if (auto dest = remote::Lookup(destination)) return toHost(sources, *dest, progress);
  remote::Created out;
  for (const auto& source : sources) {
    auto made = bringInto(source, destination, progress, out.skipped);
    if (!made) {
      out.error = made.error();
      return out;
    }
    out.paths.push_back(*made);
  }
  return out;
}

}  // namespace oskel::filecopy
