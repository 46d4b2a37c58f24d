/*
 * Opens addresses, files and folders with xdg-open and moves items to the user's trash folder. The
 * opening methods share Launch, which blocks the caller until the opener returns or its time runs
 * out. TrashItem finds the folder with UserTrashDir and leaves the work to MoveToTrash, which
 * writes an item's record before moving the item and removes that record again if the move fails.
 */
#include "navo/internal/sdl/shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"

namespace navo::sdl {

namespace {

// Starts the opener with the argument and waits for it (xdg-open returns once the handler runs).
base::Status Launch(std::string_view what, std::string_view arg) {
  auto exe = base::LookPath("xdg-open");
  if (!exe) return base::Failf("navo: cannot open {}: xdg-open not found", arg);
  base::Command cmd;
  cmd.argv = {*exe, std::string(arg)};
  cmd.timeout = std::chrono::seconds(30);
  auto r = base::Run(cmd);
  // Two failures are told apart: the opener could not be run to its end, or it ran and returned a
  // failing exit code.
  if (!r) return base::Failw(r.error(), "navo: cannot open {}: {}", what, r.error().Message());
  if (!r->Success()) return base::Failf("navo: cannot open {}: xdg-open exited with {}", what, r->exit_code);
  return base::Ok();
}

// Percent-encodes a path for the Path= line of a .trashinfo file (RFC 2396 path characters kept).
std::string EncodePath(std::string_view p) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that c >> 4 stays within 0 to 15 and isalnum gets a valid argument. Each byte is
  // encoded alone: a space becomes %20 and é becomes %C3%A9.
  for (unsigned char c : p) {
    if (std::isalnum(c) || std::strchr("/-_.!~*'()", c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

}  // namespace

void Shell::Beep() {}  // no bell without a sound service

base::Status Shell::OpenApplication(std::string_view path) { return Launch(path, path); }

base::Status Shell::OpenExternal(std::string_view url) {
  // Checked first, so a refused address never reaches the opener.
  if (auto ok = platform::CheckExternalURL(url); !ok) return ok;
  return Launch(url, url);
}

base::Status Shell::OpenPath(std::string_view path) {
  // A leading slash also keeps xdg-open from taking the path for an option.
  if (path.empty() || path[0] != '/') return base::Failf("navo: cannot open {}: not an absolute path", path);
  return Launch(path, path);
}

void Shell::ShowItemInFolder(std::string_view path) {
  if (path.empty() || path[0] != '/') return;
  std::string dir(path);
  auto slash = dir.find_last_of('/');
  // /home/a.txt opens /home. For /a.txt the slash is at 0 and the cut would leave an empty string,
  // hence the separate case.
  dir = slash == 0 ? "/" : dir.substr(0, slash);
  (void)Launch(dir, dir);
}

base::Result<std::string> UserTrashDir() {
  // A relative XDG_DATA_HOME is ignored like an unset one, and the default under the home folder
  // is used.
  if (auto d = base::GetEnv("XDG_DATA_HOME"); d && !d->empty() && (*d)[0] == '/') return *d + "/Trash";
  auto home = TRY(base::HomeDir());
  return home + "/.local/share/Trash";
}

base::Status MoveToTrash(const std::string& path, const std::string& trash) {
  auto fail = [&](std::string why) { return base::Failf("navo: cannot move {} to the trash: {}", path, why); };
  if (path.empty() || path[0] != '/') return fail("not an absolute path");
  struct stat item{};
  // lstat looks at a symbolic link itself, so the link is trashed and not its target, even when
  // the target is missing.
  if (lstat(path.c_str(), &item) != 0) return fail(std::strerror(errno));
  std::string files = trash + "/files", info = trash + "/info";
  if (auto s = base::MakeDirAll(files, 0700); !s) return fail(s.error().Message());
  if (auto s = base::MakeDirAll(info, 0700); !s) return fail(s.error().Message());
  struct stat dir{};
  // stat follows links here, because the rename lands wherever the files folder really is.
  if (stat(files.c_str(), &dir) != 0) return fail(std::strerror(errno));
  // A rename moves nothing across file systems; copying and deleting is not what a trash does.
  if (dir.st_dev != item.st_dev) return fail("the item is on another file system than the trash");

  std::string base = path.substr(path.find_last_of('/') + 1);
  // A path ending in a slash has an empty last part and is refused here.
  if (base.empty() || base == "." || base == "..") return fail("no file name");
  std::string record = "[Trash Info]\nPath=" + EncodePath(path) + "\nDeletionDate=" + Now() + "\n";
  // Tries a.txt, then a.txt.2, a.txt.3 and so on. Only a name already taken moves on to the next
  // number; other errors end the attempt.
  for (int n = 1; n < 10000; ++n) {
    std::string name = n == 1 ? base : base + "." + std::to_string(n);
    std::string infoPath = info + "/" + name + ".trashinfo";
    // The record is made exclusively first: it reserves the name.
    int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(std::strerror(errno));
    }
    bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    bool closed = ::close(fd) == 0;
    // A short write or a failed close may leave an incomplete record, so it is removed and the
    // item stays where it was.
    if (!written || !closed) {
      ::unlink(infoPath.c_str());
      return fail("cannot write the trash record");
    }
    std::string target = files + "/" + name;
    // rename would silently replace a file of that name, so the new record is withdrawn and the
    // next number tried.
    if (::access(target.c_str(), F_OK) == 0) {  // a leftover without its record
      ::unlink(infoPath.c_str());
      continue;
    }
    if (::rename(path.c_str(), target.c_str()) != 0) {
      // Saved first, since unlink may change errno.
      int e = errno;
      ::unlink(infoPath.c_str());
      return fail(std::strerror(e));
    }
    return base::Ok();
  }
  return fail("no free name in the trash");
}

base::Status Shell::TrashItem(std::string_view path) {
  auto trash = UserTrashDir();
  if (!trash) return base::Failf("navo: cannot move {} to the trash: {}", path, trash.error().Message());
  return MoveToTrash(std::string(path), *trash);
}

}  // namespace navo::sdl
