// The facade's operations: local paths are served here, remote locations by remote_ops.
#include <algorithm>

#include "base/file.h"
#include "base/path.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/remote_ops.h"
#include "oskel/vfs/vfs.h"

namespace oskel::vfs {
namespace {

FileKind KindOf(base::FileType t) {
  switch (t) {
    case base::FileType::kRegular:
      return FileKind::kRegular;
    case base::FileType::kDirectory:
      return FileKind::kDir;
    case base::FileType::kSymlink:
      return FileKind::kSymlink;
    case base::FileType::kOther:
      return FileKind::kOther;
  }
  return FileKind::kOther;
}

FileInfo InfoOf(const std::string& path, const base::FileStat& st) {
  FileInfo info;
  info.name = base::filepath::Base(path);
  info.size = st.size;
  info.perm = st.mode & 0777;
  info.kind = KindOf(st.type);
  info.mtime_ns = st.mtime_ns;
  return info;
}

}  // namespace

bool IsRemote(std::string_view path) { return remote::Is(path); }

base::Result<FileInfo> Stat(const std::string& path) {
  if (IsRemote(path)) return detail::RemoteStat(path, true);
  base::FileStat st = TRY(base::Stat(path));
  return InfoOf(path, st);
}

base::Result<FileInfo> Lstat(const std::string& path) {
  if (IsRemote(path)) return detail::RemoteStat(path, false);
  base::FileStat st = TRY(base::Lstat(path));
  return InfoOf(path, st);
}

StatManyResult StatMany(const std::vector<std::string>& paths) {
  StatManyResult result;
  std::vector<std::string> remote;
  for (const auto& p : paths) {
    if (IsRemote(p)) {
      remote.push_back(p);
      continue;
    }
    if (auto st = base::Stat(p)) result.infos.emplace(p, InfoOf(p, *st));
  }
  if (!remote.empty()) {
    StatManyResult r = detail::RemoteStatMany(remote);
    result.infos.merge(r.infos);
    result.err = std::move(r.err);
  }
  return result;
}

base::Result<std::string> ReadFileLimit(const std::string& path, int64_t limit, base::TextScan* scan) {
  if (IsRemote(path)) {
    auto read = detail::RemoteReadFile(path, limit);
    if (read && scan != nullptr) *scan = base::ScanText(*read);
    return read;
  }
  if (limit > 0) {
    base::FileStat st = TRY(base::Stat(path));
    if (st.IsRegular() && st.size > limit) return base::Fail(base::kTooLarge);
  }
  ReadLock lock(path);
  return base::ReadFileLimit(path, limit, scan);
}

base::Result<std::string> ReadFile(const std::string& path) { return ReadFileLimit(path, 0); }

base::Result<FileInfo> WriteFile(const std::string& path, std::string_view data, uint32_t perm,
                                 std::function<base::Status()> before_rename) {
  if (IsRemote(path)) return detail::RemoteWriteFile(path, data);
  WriteLock lock(path);
  if (auto st = base::Stat(path)) perm = st->mode & 0777;
  base::AtomicWriteOptions options;
  options.temp_pattern = "." + base::filepath::Base(path) + ".oskel-*";
  options.mode = perm;
  options.force_mode = true;
  options.before_rename = std::move(before_rename);
  // No fallback to writing the target in place: a failed write there would destroy the original.
  TRY(base::WriteFileAtomic(path, data, options));
  base::FileStat st = TRY(base::Stat(path));
  return InfoOf(path, st);
}

base::Status Create(const std::string& path) {
  if (IsRemote(path)) return detail::RemoteCreate(path);
  if (base::Lstat(path))
    return base::Fail(base::Error(fmt::format("create {}: file already exists", path), base::kExist));
  TRY(base::MakeDirAll(base::filepath::Dir(path)));
  // Exclusive creation: a file that appeared since the check is not truncated.
  return detail::CreateExclusive(path);
}

base::Status MkdirAll(const std::string& path) {
  if (IsRemote(path)) return detail::RemoteMkdirAll(path);
  return base::MakeDirAll(path, 0755);
}

base::Status Rename(const std::string& from, const std::string& to) {
  if (IsRemote(from)) {
    if (!IsRemote(to) || remote::HostOf(from) != remote::HostOf(to)) {
      return base::Fail(fmt::format("rename {}: invalid argument", to));
    }
    return detail::RemoteRename(from, to);
  }
  if (IsRemote(to)) return base::Fail(fmt::format("rename {}: invalid argument", to));
  WriteLock lock(from, to);
  if (from == to) return base::Rename(from, to);
  return detail::RenameNoReplace(from, to);
}

base::Status RemoveFile(const std::string& path) {
  if (IsRemote(path)) return detail::RemoteRemoveFile(path);
  WriteLock lock(path);
  return base::Remove(path);
}

base::Status RemoveAll(const std::string& path) {
  if (IsRemote(path)) return detail::RemoteRemoveAll(path);
  return base::RemoveAll(path);
}

base::Result<std::vector<Entry>> ReadDir(const std::string& folder) {
  if (IsRemote(folder)) return detail::RemoteReadDir(folder);
  std::vector<base::DirEntry> list = TRY(base::ReadDir(folder));
  std::vector<Entry> out;
  out.reserve(list.size());
  for (auto& e : list) {
    bool dir = e.type == base::FileType::kDirectory;
    if (e.type == base::FileType::kSymlink) {
      auto st = base::Stat(base::filepath::Join(folder, e.name));
      dir = st && st->IsDir();
    }
    out.push_back(Entry{std::move(e.name), dir});
  }
  return out;
}

DirsResult ReadDirs(const std::vector<std::string>& folders) {
  DirsResult result;
  std::vector<std::string> remote;
  for (const auto& f : folders) {
    if (IsRemote(f)) {
      remote.push_back(f);
      continue;
    }
    auto list = ReadDir(f);
    if (list) {
      result.entries[f] = std::move(*list);
    } else {
      result.errors.insert_or_assign(f, list.error());
    }
  }
  if (!remote.empty()) {
    DirsResult r = detail::RemoteReadDirs(remote);
    result.entries.merge(r.entries);
    result.errors.merge(r.errors);
    result.err = std::move(r.err);
  }
  return result;
}

LookResult Look(const std::vector<std::string>& folders, const std::vector<std::string>& paths) {
  if (detail::OneHost(folders, paths)) return detail::RemoteLook(folders, paths);
  LookResult result;
  DirsResult dirs = ReadDirs(folders);
  if (dirs.err) {
    result.err = std::move(dirs.err);
    return result;
  }
  result.entries = std::move(dirs.entries);
  result.errors = std::move(dirs.errors);
  StatManyResult stats = StatMany(paths);
  result.infos = std::move(stats.infos);
  result.err = std::move(stats.err);
  return result;
}

base::Result<std::string> ReadlinkContext(std::stop_token stop, const std::string& path) {
  if (stop.stop_requested()) return base::Fail(base::kCanceled);
  if (IsRemote(path)) return detail::RemoteReadlink(stop, path);
  return base::ReadLink(path);
}

base::Result<std::string> Readlink(const std::string& path) { return ReadlinkContext({}, path); }

}  // namespace oskel::vfs
