// The remote half of the facade: every operation on a remote location goes to the Conn of its
// host, by the file operations of oskel/remote or by a fixed script of this file. Results are keyed
// by the remote location built from the host and the host path.
#include "oskel/vfs/remote_ops.h"

#include "base/strings.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"

namespace oskel::vfs::detail {
namespace {

FileKind kindOf(remote::FileKind k) {
  switch (k) {
    case remote::FileKind::kRegular:
      return FileKind::kRegular;
    case remote::FileKind::kDir:
      return FileKind::kDir;
    case remote::FileKind::kSymlink:
      return FileKind::kSymlink;
    case remote::FileKind::kNamedPipe:
      return FileKind::kNamedPipe;
    case remote::FileKind::kDevice:
      return FileKind::kDevice;
    case remote::FileKind::kCharDevice:
      return FileKind::kCharDevice;
    case remote::FileKind::kSocket:
      return FileKind::kSocket;
  }
  return FileKind::kOther;
}

FileInfo convert(const remote::FileInfo& r) {
  FileInfo info;
  info.name = r.name;
  info.size = r.size;
  info.perm = r.perm;
  info.kind = kindOf(r.kind);
  info.mtime_ns = r.mtime_ns;
  info.stamp = r.stamp;
  return info;
}

std::vector<Entry> convert(const std::vector<remote::DirEntry>& list) {
  std::vector<Entry> out;
  out.reserve(list.size());
  for (const auto& e : list) out.push_back(Entry{e.name, e.dir});
  return out;
}

// Every location of `paths` (all remote) grouped by host, in the order of first appearance.
struct Group {
  remote::Conn* conn;
  std::vector<std::string> host_paths;
};
std::vector<Group> groupByHost(const std::vector<std::string>& paths) {
  std::vector<Group> groups;
  for (const auto& p : paths) {
    auto l = remote::Lookup(p);
    if (!l) continue;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.conn == l->conn; });
    if (it == groups.end()) {
      groups.push_back(Group{l->conn, {}});
      it = groups.end() - 1;
    }
    it->host_paths.push_back(std::move(l->path));
  }
  return groups;
}

base::Result<remote::Located> locate(const std::string& path) {
  auto l = remote::Lookup(path);
  if (!l) return base::Failf("{}: not a remote location", path);
  return std::move(*l);
}

}  // namespace

base::Result<FileInfo> RemoteStat(const std::string& path, bool follow) {
  remote::Located l = TRY(locate(path));
  remote::FileInfo info = follow ? TRY(l.conn->Stat(l.path)) : TRY(l.conn->Lstat(l.path));
  return convert(info);
}

StatManyResult RemoteStatMany(const std::vector<std::string>& paths) {
  StatManyResult result;
  for (const Group& g : groupByHost(paths)) {
    auto infos = g.conn->StatMany(g.host_paths);
    if (!infos) {
      result.err = infos.error();
      return result;
    }
    for (const auto& [p, info] : *infos) result.infos.emplace(remote::Path(g.conn->Host(), p), convert(info));
  }
  return result;
}

base::Result<std::string> RemoteReadFile(const std::string& path, int64_t limit) {
  remote::Located l = TRY(locate(path));
  return l.conn->ReadFile(l.path, limit);
}

base::Result<FileInfo> RemoteWriteFile(const std::string& path, std::string_view data) {
  remote::Located l = TRY(locate(path));
  remote::FileInfo info = TRY(l.conn->WriteFile(l.path, data));
  return convert(info);
}

base::Status RemoteCreate(const std::string& path) {
  remote::Located l = TRY(locate(path));
  return l.conn->Create(l.path);
}

base::Status RemoteMkdirAll(const std::string& path) {
  remote::Located l = TRY(locate(path));
  return l.conn->MkdirAll(l.path);
}

base::Status RemoteRename(const std::string& from, const std::string& to) {
  remote::Located a = TRY(locate(from));
  auto b = remote::Lookup(to);
  if (!b || b->conn != a.conn) return base::Failf("rename {}: invalid argument", to);
  return a.conn->Rename(a.path, b->path);
}

base::Status RemoteRemoveFile(const std::string& path) {
  remote::Located l = TRY(locate(path));
  TRY(l.conn->Run(std::nullopt, "test ! -d \"$1\" || exit 1\nexec rm -f -- \"$1\"\n", {l.path}));
  return base::Ok();
}

base::Status RemoteRemoveAll(const std::string& path) {
  remote::Located l = TRY(locate(path));
  return l.conn->Remove(l.path);
}

base::Result<std::vector<Entry>> RemoteReadDir(const std::string& folder) {
  remote::Located l = TRY(locate(folder));
  auto list = TRY(l.conn->ReadDir(l.path));
  return convert(list);
}

DirsResult RemoteReadDirs(const std::vector<std::string>& folders) {
  DirsResult result;
  for (const Group& g : groupByHost(folders)) {
    auto dirs = g.conn->ReadDirs(g.host_paths);
    if (!dirs) {
      result.err = dirs.error();
      return result;
    }
    for (const auto& [f, list] : *dirs) {
      std::string key = remote::Path(g.conn->Host(), f);
      if (list.err) {
        result.errors.insert_or_assign(key, *list.err);
      } else {
        result.entries[key] = convert(list.entries);
      }
    }
  }
  return result;
}

bool OneHost(const std::vector<std::string>& folders, const std::vector<std::string>& paths) {
  remote::Conn* conn = nullptr;
  for (const auto* list : {&folders, &paths}) {
    for (const auto& p : *list) {
      auto l = remote::Lookup(p);
      if (!l) return false;
      if (conn != nullptr && l->conn != conn) return false;
      conn = l->conn;
    }
  }
  return conn != nullptr;
}

LookResult RemoteLook(const std::vector<std::string>& folders, const std::vector<std::string>& paths) {
  LookResult result;
  remote::Conn* conn = nullptr;
  std::vector<std::string> host_folders, host_paths;
  for (const auto& f : folders) {
    auto l = remote::Lookup(f);
    conn = l->conn;
    host_folders.push_back(std::move(l->path));
  }
  for (const auto& p : paths) {
    auto l = remote::Lookup(p);
    conn = l->conn;
    host_paths.push_back(std::move(l->path));
  }
  auto look = conn->Look(host_folders, host_paths);
  if (!look) {
    result.err = look.error();
    return result;
  }
  for (const auto& [f, list] : look->dirs) {
    std::string key = remote::Path(conn->Host(), f);
    if (list.err) {
      result.errors.insert_or_assign(key, *list.err);
    } else {
      result.entries[key] = convert(list.entries);
    }
  }
  for (const auto& [p, info] : look->infos)
    result.infos.emplace(remote::Path(conn->Host(), p), convert(info));
  return result;
}

base::Result<Process> RemoteCommand(std::stop_token stop, const std::string& folder,
                                    const std::vector<std::string>& extra_env,
                                    std::optional<std::string> input, const std::string& program,
                                    const std::vector<std::string>& args) {
  remote::Located l = TRY(locate(folder));
  // env would take a program name holding "=" for one more assignment.
  if (program.empty() || program.find('=') != std::string::npos) {
    return base::Failf("invalid program name {}", base::Quote(program));
  }
  std::string script;
  if (IsGitProgram(program)) {
    script += OSKEL_VFS_UNSET_GIT_LOCATION;
  }
  script += "cd -- \"$1\" || exit 1\nshift\nexec env -- \"$@\"\n";
  std::vector<std::string> argv{l.path};
  for (const auto& e : extra_env) {
    // An entry without "=" would be read by env as the program.
    if (e.find('=') == std::string::npos || e.front() == '=') continue;
    argv.push_back(e);
  }
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  Process p;
  if (stop.stop_possible()) {
    remote::PreparedCommand prepared = TRY(l.conn->CommandContext(stop, std::move(input), script, argv));
    p.command = std::move(prepared.command);
    p.cleanup = std::move(prepared.release);
  } else {
    p.command = TRY(l.conn->Command(std::move(input), script, argv));
    p.cleanup = [] {};
  }
  return p;
}

base::Result<std::string> RemoteReadlink(std::stop_token stop, const std::string& path) {
  remote::Located l = TRY(locate(path));
  remote::PreparedCommand p =
      TRY(l.conn->CommandContext(stop, std::nullopt, "exec readlink -n -- \"$1\"\n", {l.path}));
  auto r = base::Run(p.command);
  p.release();
  if (!r) return base::Fail(r.error());
  if (r->exit_code != 0)
    return base::Fail(remote::ScriptError(std::string(base::TrimSpace(r->err)), r->exit_code));
  if (r->out.empty()) return base::Fail("invalid remote readlink output");
  return std::move(r->out);
}

}  // namespace oskel::vfs::detail
