// Helpers of the transfer and forward tests: a connected Conn on the sshd fixture, local trees,
// the ssh processes this test program started, and hand-made tar streams.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "oskel/remote/conn.h"
#include "support/loopback_server.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"
#include "tar_bytes.h"

namespace oskel::remote::testing {

using namespace std::chrono_literals;

inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

inline std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// Connects the Conn of a host entry of the fixture's server.
inline Conn* ConnectTo(std::string_view host) {
  support::SshServer& s = support::SshServer::Shared();
  if (!s.Running()) return nullptr;
  s.UseWrapperInProcess();
  support::ShutDownConnectionsAtEnd();
  Conn* c = &For(host);
  if (!c->Connected()) {
    c->Connect();
    WaitFor([&] { return c->State().first != State::kConnecting; });
  }
  return c->Connected() ? c : nullptr;
}

// Loopback sockets for the forward tests and the transfers benchmark.
using support::ListenLoopback;
inline int Dial(int port) { return support::DialLoopback(port); }

// This process's resident memory in KiB.
inline int64_t RssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::atoll(line.c_str() + 6);
  }
  return 0;
}

// A /proc file's text, or "" once the process is gone: reading the file of a process that exits
// meanwhile fails with ESRCH, which a stream would throw for.
inline std::string ProcText(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      text.clear();
      break;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Process ids of the ssh processes that are children of this test program.
inline std::set<int> SshChildren() {
  std::set<int> pids;
  DIR* d = ::opendir("/proc");
  if (!d) return pids;
  int self = ::getpid();
  while (dirent* e = ::readdir(d)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::string stat = ProcText(std::string("/proc/") + e->d_name + "/stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string comm = stat.substr(open + 1, close - open - 1);
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == self && comm == "ssh" && state != 'Z') pids.insert(pid);
  }
  ::closedir(d);
  return pids;
}

// The ssh children with `flag` among their arguments.
inline std::set<int> SshChildrenWith(std::string_view flag) {
  std::set<int> out;
  const std::string arg = std::string(1, '\0') + std::string(flag) + '\0';
  for (int pid : SshChildren()) {
    if (ProcText("/proc/" + std::to_string(pid) + "/cmdline").find(arg) != std::string::npos) out.insert(pid);
  }
  return out;
}
// The ssh children that carry one forwarded connection each (stdio forwarding, "-W").
inline std::set<int> Carriers() { return SshChildrenWith("-W"); }
// The sharing masters of forwards ("ControlMaster=yes").
inline std::set<int> Masters() { return SshChildrenWith("ControlMaster=yes"); }
// Whether a sharing master listens on its control socket (ssh makes it once it has logged in),
// so that the connections accepted from then on are handed to it.
inline bool MasterListening() {
  for (int pid : Masters()) {
    const std::string cmdline = ProcText("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string key = std::string(1, '\0') + "ControlPath=";
    size_t at = cmdline.find(key);
    if (at == std::string::npos) continue;
    at += key.size();
    struct stat st {};
    if (::stat(cmdline.substr(at, cmdline.find('\0', at) - at).c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
      return true;
  }
  return false;
}

inline bool ProcessAlive(int pid) {
  std::string stat = ProcText("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A description of a local tree: relative path → kind, mode, whole-second time, content or link
// target. Folder times are left out (the copy writes into them).
inline std::map<std::string, std::string> Describe(const std::string& root) {
  std::map<std::string, std::string> out;
  std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& path,
                                                                         const std::string& rel) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      out[rel] = "missing";
      return;
    }
    std::string mode = std::to_string(st.st_mode & 0777);
    if (S_ISLNK(st.st_mode)) {
      out[rel] = "link " + base::ReadLink(path).value_or("?");
    } else if (S_ISDIR(st.st_mode)) {
      out[rel] = "dir " + mode;
      for (const auto& e : base::ReadDir(path).value_or(std::vector<base::DirEntry>{})) {
        walk(path + "/" + e.name, rel + "/" + e.name);
      }
    } else {
      out[rel] = "file " + mode + " " + std::to_string(st.st_mtim.tv_sec) + " " + std::to_string(st.st_size) +
                 " " + base::ReadFile(path).value_or("?").substr(0, 64);
    }
  };
  walk(root, ".");
  return out;
}

// Names of a folder's entries.
inline std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : base::ReadDir(folder).value_or(std::vector<base::DirEntry>{})) names.push_back(e.name);
  return names;
}

}  // namespace oskel::remote::testing
