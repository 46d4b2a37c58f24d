// File helpers on Windows: UTF-16 names through the wide Win32 API, handles shared for reading,
// writing and deleting (so another program's open file does not block a save), and errors with
// the system's own text.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/file.h"
#include "base/file_internal.h"
#include "base/path.h"
#include "base/strings.h"

namespace base {

// "<op> <path>: <system text>" with the identity of a Windows error code.
Error WinPathError(std::string_view op, std::string_view path, unsigned long code);

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The wide form of a UTF-8 path for the file system. Absolute paths of MAX_PATH or more get the
// "\\?\" prefix (cleaned first: that form takes names literally), so deep trees stay reachable.
std::wstring WidePath(std::string_view path) {
  std::string p(path);
  if (p.size() >= 248 && !p.starts_with("\\\\?\\") && !p.starts_with("//?/") && winpath::IsAbs(p)) {
    std::string clean = winpath::Clean(p);
    if (clean.size() >= 2 && winpath::IsSeparator(clean[0]) && winpath::IsSeparator(clean[1])) {
      p = "\\\\?\\UNC\\" + clean.substr(2);  // \\host\share\x -> \\?\UNC\host\share\x
    } else {
      p = "\\\\?\\" + clean;
    }
  }
  std::u16string u = ToUTF16(p);
  return std::wstring(reinterpret_cast<const wchar_t*>(u.data()), u.size());
}

std::string Narrow(std::wstring_view w) {
  return FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

// The system's English text of a Windows error ("The system cannot find the file specified."),
// as Go prints syscall.Errno on Windows.
std::string SystemText(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = ::FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n == 0) {
    n = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  }
  std::string text;
  if (n != 0 && buf != nullptr) {
    std::wstring_view w(buf, n);
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) w.remove_suffix(1);
    text = Narrow(w);
  }
  if (buf != nullptr) ::LocalFree(buf);
  if (text.empty()) text = fmt::format("winapi error #{}", code);
  return text;
}

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }
  void Adopt(HANDLE h) {
    Reset();
    h_ = h;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void Reset() {
    if (valid()) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }
  // Closes now and reports the result.
  bool Close() {
    bool ok = ::CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

Status WriteAll(HANDLE h, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 30));
    DWORD wrote = 0;
    if (!::WriteFile(h, data.data(), chunk, &wrote, nullptr)) {
      return Fail(WinPathError("write", path, ::GetLastError()));
    }
    data.remove_prefix(wrote);
  }
  return Ok();
}

// Reads until end of file, or until more than max bytes (max < 0: no bound).
Status ReadAll(HANDLE h, std::string& out, int64_t max, const std::string& path) {
  return internal::ReadUntilEnd(out, max, [&](char* buf, size_t want) -> Result<size_t> {
    DWORD got = 0;
    if (!::ReadFile(h, buf, static_cast<DWORD>(want), &got, nullptr)) {
      DWORD code = ::GetLastError();
      // The writer of a pipe went away: the end of what it wrote.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return size_t{0};
      return Fail(WinPathError("read", path, code));
    }
    return static_cast<size_t>(got);
  });
}

constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;  // 1970-01-01 as a FILETIME

int64_t UnixNanos(FILETIME ft) {
  // FILETIME counts 100 ns from 1601 in 64 unsigned bits: split into seconds first, so times past
  // 2262 saturate rather than overflow.
  const uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const int64_t secs = static_cast<int64_t>(t / 10000000) - kUnixEpochIn100ns / 10000000;
  const int64_t rest = static_cast<int64_t>(t % 10000000) * 100;
  return SaturatingNanos(secs, rest);
}

// Go's mode bits for Windows: 0444 for read-only files, 0666 otherwise, and 0111 more for folders.
uint32_t ModeOf(DWORD attributes) {
  uint32_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) mode |= 0111;
  return mode;
}

bool IsLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

FileType TypeOf(DWORD attributes, DWORD reparse_tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(reparse_tag)) return FileType::kSymlink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileType::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileType::kOther;
  return FileType::kRegular;
}

Result<FileStat> StatAt(const std::string& op, const std::string& path, bool follow) {
  if (path.empty()) return Fail(WinPathError(op, path, ERROR_PATH_NOT_FOUND));
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // folders open only with this flag
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  Handle h(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         flags, nullptr));
  if (!h.valid()) {
    DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION) {
      // A file some program holds exclusively (a page file, a locked database): its attributes
      // are still listed in its folder.
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) {
        FileStat st;
        st.type = TypeOf(data.dwFileAttributes, 0);
        st.size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        st.mode = ModeOf(data.dwFileAttributes);
        st.mtime_ns = UnixNanos(data.ftLastWriteTime);
        return st;
      }
    }
    return Fail(WinPathError(op, path, code));
  }
  FileStat st;
  DWORD type = ::GetFileType(h.get());
  if (type != FILE_TYPE_DISK) {
    // Devices (NUL, CON) and pipes have no file information.
    st.type = FileType::kOther;
    st.mode = 0666;
    return st;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h.get(), &info)) return Fail(WinPathError(op, path, ::GetLastError()));
  DWORD tag = 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO ti;
    if (::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &ti, sizeof ti)) tag = ti.ReparseTag;
  }
  st.type = TypeOf(info.dwFileAttributes, tag);
  st.size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  st.mode = ModeOf(info.dwFileAttributes);
  st.mtime_ns = UnixNanos(info.ftLastWriteTime);
  // NTFS keeps a change time beside the write time (the last write of the file's record: a
  // rename, a permission or a time set), which the settled-look rule needs: without it no look
  // would ever count as settled here.
  FILE_BASIC_INFO basic;
  if (::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic) &&
      basic.ChangeTime.QuadPart > 0) {
    FILETIME change;
    change.dwLowDateTime = static_cast<DWORD>(basic.ChangeTime.QuadPart & 0xffffffffu);
    change.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(basic.ChangeTime.QuadPart) >> 32);
    st.ctime_ns = UnixNanos(change);
  }
  st.identity.device = info.dwVolumeSerialNumber;
  st.identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return st;
}

// Sets or clears the read-only attribute the way Go's Chmod does on Windows: the owner's write
// bit (0200) decides.
bool ApplyReadOnly(const std::wstring& wpath, bool read_only) {
  DWORD a = ::GetFileAttributesW(wpath.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  DWORD want = read_only ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (want == a) return true;
  return ::SetFileAttributesW(wpath.c_str(), want) != 0;
}

}  // namespace

// WidePath for the other Windows files of base.
std::wstring WideFilePath(std::string_view path) { return WidePath(path); }

Error PathError(std::string_view op, std::string_view path, int code) {
  return WinPathError(op, path, static_cast<unsigned long>(code));
}

Error WinPathError(std::string_view op, std::string_view path, unsigned long code) {
  std::string message = fmt::format("{} {}: {}", op, path, SystemText(code));
  const int c = static_cast<int>(code);
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return Error(std::move(message), kNotExist).WithCode(c);
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
      return Error(std::move(message), kExist).WithCode(c);
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return Error(std::move(message), kPermission).WithCode(c);
    default:
      return Error(std::move(message)).WithCode(c);
  }
}

Result<std::string> ReadFile(const std::string& path) {
  Handle h(::CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return Fail(WinPathError("open", path, ::GetLastError()));
  std::string out;
  LARGE_INTEGER size;
  if (::GetFileType(h.get()) == FILE_TYPE_DISK && ::GetFileSizeEx(h.get(), &size) && size.QuadPart > 0) {
    out.reserve(static_cast<size_t>(size.QuadPart));
  }
  TRY(ReadAll(h.get(), out, -1, path));
  return out;
}

Result<std::string> ReadFileLimit(const std::string& path, int64_t limit, TextScan* scan) {
  // Opening never blocks on Windows (a busy pipe fails with ERROR_PIPE_BUSY); what is not a file
  // on disk (pipes, consoles, NUL and other devices) is refused before any read.
  Handle h(::CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return Fail(WinPathError("open", path, ::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return Failf("{}: not a regular file", path);
  }
  const int64_t size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  auto read = internal::ReadWithinLimit(
      path, size, limit, [&](std::string& out, int64_t max) { return ReadAll(h.get(), out, max, path); });
  if (read && scan != nullptr) *scan = ScanText(*read);
  return read;
}

Status WriteFileAtomicWith(const std::string& path, const std::function<Status(const ChunkWriter&)>& produce,
                           const AtomicWriteOptions& options) {
  const std::string dir = filepath::Dir(path);
  const std::string name = filepath::Base(path);
  const std::wstring wpath = WidePath(path);

  // Windows keeps one permission bit: read-only. A new file (or force_mode) gets it from the
  // owner's write bit; an existing target keeps its own attributes because the temporary file
  // is created plain, as the target was.
  const bool exists = ::GetFileAttributesW(wpath.c_str()) != INVALID_FILE_ATTRIBUTES;
  const bool make_read_only = (!exists || options.force_mode) && (options.mode & 0200) == 0;

  std::string temp;
  Handle h;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = internal::TempSibling(dir, name, options.temp_pattern);
    // A fixed name may be left over from an interrupted save: replace it. Random names are
    // created exclusively.
    DWORD disposition = options.temp_pattern.empty() ? CREATE_ALWAYS : CREATE_NEW;
    HANDLE f = ::CreateFileW(WidePath(temp).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      h.Adopt(f);
      break;
    }
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_EXISTS && !options.temp_pattern.empty()) continue;
    if (code == ERROR_ACCESS_DENIED && options.temp_pattern.empty()) {
      // A left-over read-only temporary file: make it writable and try again.
      if (ApplyReadOnly(WidePath(temp), false)) continue;
    }
    return Fail(WinPathError("open", temp, code));
  }
  if (!h.valid()) return Failf("open {}: too many attempts", temp);

  const std::wstring wtemp = WidePath(temp);
  auto cleanup = [&](Error err) -> Status {
    h.Reset();
    ApplyReadOnly(wtemp, false);
    ::DeleteFileW(wtemp.c_str());
    return Fail(std::move(err));
  };
  const ChunkWriter write = [&](std::string_view piece) { return WriteAll(h.get(), piece, temp); };
  if (auto w = produce(write); !w) return cleanup(w.error());
  if (options.sync && !::FlushFileBuffers(h.get()))
    return cleanup(WinPathError("sync", temp, ::GetLastError()));
  if (!h.Close()) return cleanup(WinPathError("close", temp, ::GetLastError()));
  if (make_read_only && !ApplyReadOnly(wtemp, true))
    return cleanup(WinPathError("chmod", temp, ::GetLastError()));
  if (options.before_rename) {
    if (auto ok = options.before_rename(); !ok) return cleanup(ok.error());
  }
  DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (options.sync) flags |= MOVEFILE_WRITE_THROUGH;  // returns once the rename is on disk
  if (!::MoveFileExW(wtemp.c_str(), wpath.c_str(), flags)) {
    return cleanup(WinPathError("rename", fmt::format("{} {}", temp, path), ::GetLastError()));
  }
  return Ok();
}

Status CreateExclusive(const std::string& path, std::string_view data, uint32_t mode) {
  const std::wstring wpath = WidePath(path);
  Handle h(::CreateFileW(wpath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return Fail(WinPathError("open", path, ::GetLastError()));
  Status written = WriteAll(h.get(), data, path);
  if (written && !h.Close()) written = Fail(WinPathError("close", path, ::GetLastError()));
  if (!written) {
    h.Reset();
    ::DeleteFileW(wpath.c_str());
    return written;
  }
  if ((mode & 0200) == 0 && !ApplyReadOnly(wpath, true))
    return Fail(WinPathError("chmod", path, ::GetLastError()));
  return Ok();
}

Status WriteFile(const std::string& path, std::string_view data, uint32_t mode) {
  const std::wstring wpath = WidePath(path);
  Handle h(::CreateFileW(wpath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return Fail(WinPathError("open", path, ::GetLastError()));
  // CREATE_ALWAYS reports ERROR_ALREADY_EXISTS on success when it truncated an existing file.
  const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
  TRY(WriteAll(h.get(), data, path));
  if (!h.Close()) return Fail(WinPathError("close", path, ::GetLastError()));
  // As with open(2)'s mode, the bits apply to a file this call created.
  if (created && (mode & 0200) == 0 && !ApplyReadOnly(wpath, true)) {
    return Fail(WinPathError("chmod", path, ::GetLastError()));
  }
  return Ok();
}

Result<FileStat> Stat(const std::string& path) { return StatAt("stat", path, true); }

FolderLooker::~FolderLooker() = default;

// No folder handles are kept here: each path is looked at whole.
Result<FileLook> FolderLooker::Look(const std::string& path, const FileClock* clock) {
  return LookAt(path, false, clock);
}

Result<std::string> FolderLooker::ReadLimit(const std::string& path, int64_t limit) {
  return ReadFileLimit(path, limit);
}

size_t FolderLooker::enter(const std::string&) { return 0; }

// No unnamed files here: looks keep to the wall clock window.
Result<FileClock> ReadFileClock(const std::string&) { return Fail(Error(kNotSupported)); }

Result<FileStat> Lstat(const std::string& path) { return StatAt("lstat", path, false); }

Result<FileIdentity> IdentityOf(const std::string& path) {
  FileStat st = TRY(Stat(path));
  return st.identity;
}

bool Exists(const std::string& path) { return Stat(path).has_value(); }

Result<std::vector<DirEntry>> ReadDir(const std::string& path) {
  std::string pattern = path;
  if (pattern.empty()) return Fail(WinPathError("open", path, ERROR_PATH_NOT_FOUND));
  if (!winpath::IsSeparator(pattern.back()) && !(pattern.size() == 2 && pattern[1] == ':')) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW fd;
  HANDLE find = ::FindFirstFileExW(WidePath(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    // A file where a folder was expected reports ERROR_DIRECTORY or a missing path; say which.
    if (code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY || code == ERROR_INVALID_NAME) {
      DWORD a = ::GetFileAttributesW(WidePath(path).c_str());
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0) code = ERROR_DIRECTORY;
    }
    return Fail(WinPathError("open", path, code));
  }
  std::vector<DirEntry> out;
  while (true) {
    std::wstring_view wname(fd.cFileName);
    if (wname != L"." && wname != L"..") {
      DirEntry e;
      e.name = Narrow(wname);
      e.type = TypeOf(fd.dwFileAttributes, fd.dwReserved0);
      out.push_back(std::move(e));
    }
    if (!::FindNextFileW(find, &fd)) {
      DWORD code = ::GetLastError();
      ::FindClose(find);
      if (code != ERROR_NO_MORE_FILES) return Fail(WinPathError("readdir", path, code));
      break;
    }
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Error internal::NotDirectoryError(std::string_view op, const std::string& path) {
  return WinPathError(op, path, ERROR_DIRECTORY);
}

Status MakeDir(const std::string& path, uint32_t) {
  if (!::CreateDirectoryW(WidePath(path).c_str(), nullptr))
    return Fail(WinPathError("mkdir", path, ::GetLastError()));
  return Ok();
}

Status Remove(const std::string& path) {
  const std::wstring w = WidePath(path);
  if (::DeleteFileW(w.c_str())) return Ok();
  DWORD e = ::GetLastError();
  if (::RemoveDirectoryW(w.c_str())) return Ok();
  DWORD e1 = ::GetLastError();
  // Both failed: report the more telling error, as Go does. A read-only file is removed anyway,
  // as unlink(2) would (the bit guards contents, not the name).
  if (e1 != e) {
    DWORD a = ::GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
      e = ::GetLastError();
    } else if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      e = e1;
    } else if ((a & FILE_ATTRIBUTE_READONLY) != 0) {
      if (::SetFileAttributesW(w.c_str(), a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
        if (::DeleteFileW(w.c_str())) return Ok();
        e = ::GetLastError();
        ::SetFileAttributesW(w.c_str(), a);
      }
    }
  }
  return Fail(WinPathError("remove", path, e));
}

namespace {

Status RemoveTree(const std::string& path) {
  auto st = Lstat(path);
  if (!st) {
    if (Is(st.error(), kNotExist)) return Ok();
    return Fail(st.error());
  }
  // Links (symbolic links and junctions, also to folders) are removed themselves, never followed.
  if (st->type == FileType::kDirectory) {
    auto entries = ReadDir(path);
    if (!entries) {
      if (Is(entries.error(), kNotExist)) return Ok();
      return Fail(entries.error());
    }
    Status result = Ok();
    for (const DirEntry& e : *entries) {
      auto r = RemoveTree(filepath::Join(path, e.name));
      if (!r && result) result = r;
    }
    if (!result) return result;
  }
  auto r = Remove(path);
  if (!r && !Is(r.error(), kNotExist)) return r;
  return Ok();
}

}  // namespace

Status RemoveAll(const std::string& path) {
  if (path.empty()) return Ok();
  TRY(internal::CheckRemovable(path, filepath::Clean(path)));
  return RemoveTree(path);
}

Status Rename(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Fail(WinPathError("rename", fmt::format("{} {}", from, to), ::GetLastError()));
  }
  return Ok();
}

Status Chmod(const std::string& path, uint32_t mode) {
  const std::wstring w = WidePath(path);
  if (!ApplyReadOnly(w, (mode & 0200) == 0)) return Fail(WinPathError("chmod", path, ::GetLastError()));
  return Ok();
}

Status HardLink(const std::string& existing, const std::string& link) {
  if (!::CreateHardLinkW(WidePath(link).c_str(), WidePath(existing).c_str(), nullptr)) {
    return Fail(WinPathError("link", fmt::format("{} {}", existing, link), ::GetLastError()));
  }
  return Ok();
}

Status Symlink(const std::string& target, const std::string& link) {
  // "/" does not work inside a link's target. A link to a folder must say so when it is made;
  // a relative target is resolved against the link's folder to find out.
  std::string t = winpath::FromSlash(target);
  std::string resolved = winpath::IsAbs(t) ? t : filepath::Join(filepath::Dir(link), t);
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (auto st = Stat(resolved); st && st->IsDir()) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  const std::wstring wlink = WidePath(link);
  const std::wstring wtarget = WidePath(t);
  if (!::CreateSymbolicLinkW(wlink.c_str(), wtarget.c_str(), flags)) {
    DWORD code = ::GetLastError();
    if (code == ERROR_INVALID_PARAMETER) {
      // Before Windows 10 1703 the unprivileged flag is unknown.
      flags &= ~static_cast<DWORD>(SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
      if (::CreateSymbolicLinkW(wlink.c_str(), wtarget.c_str(), flags)) return Ok();
      code = ::GetLastError();
    }
    return Fail(WinPathError("symlink", fmt::format("{} {}", target, link), code));
  }
  return Ok();
}

namespace {

// The reparse data of symbolic links and junctions (REPARSE_DATA_BUFFER of the driver kit).
struct ReparseData {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};
constexpr ULONG kSymlinkFlagRelative = 1;

// "\??\C:\x" -> "C:\x", "\??\UNC\host\share" -> "\\host\share", as Go's os.Readlink does.
std::string NormalizeSubstitute(std::string s) {
  if (s.starts_with("\\??\\")) {
    s = s.substr(4);
    if (s.size() >= 4 && EqualFoldASCII(s.substr(0, 4), "UNC\\")) return "\\\\" + s.substr(4);
  }
  return s;
}

}  // namespace

Result<std::string> ReadLink(const std::string& path) {
  Handle h(::CreateFileW(WidePath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return Fail(WinPathError("readlink", path, ::GetLastError()));
  std::string buf(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
  DWORD got = 0;
  if (!::DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(),
                         static_cast<DWORD>(buf.size()), &got, nullptr)) {
    return Fail(WinPathError("readlink", path, ::GetLastError()));
  }
  ReparseData rd;
  if (got < sizeof rd) return Fail(WinPathError("readlink", path, ERROR_NOT_A_REPARSE_POINT));
  std::memcpy(&rd, buf.data(), sizeof rd);
  size_t path_buffer = sizeof rd;
  ULONG link_flags = 0;
  if (rd.tag == IO_REPARSE_TAG_SYMLINK) {
    if (got < sizeof rd + sizeof(ULONG))
      return Fail(WinPathError("readlink", path, ERROR_NOT_A_REPARSE_POINT));
    std::memcpy(&link_flags, buf.data() + sizeof rd, sizeof link_flags);
    path_buffer += sizeof(ULONG);
  } else if (rd.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return Fail(WinPathError("readlink", path, ERROR_NOT_A_REPARSE_POINT));
  }
  auto piece = [&](USHORT offset, USHORT length) -> std::string {
    size_t from = path_buffer + offset;
    if (from + length > got) return {};
    std::wstring w(length / sizeof(wchar_t), L'\0');
    std::memcpy(w.data(), buf.data() + from, w.size() * sizeof(wchar_t));
    return Narrow(w);
  };
  std::string substitute = piece(rd.substitute_offset, rd.substitute_length);
  if ((link_flags & kSymlinkFlagRelative) != 0) return substitute;
  return NormalizeSubstitute(substitute);
}

std::string TempDir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  std::string dir =
      n == 0 || n > MAX_PATH + 1 ? std::string("C:\\Windows\\Temp") : Narrow(std::wstring_view(buf, n));
  // Without the trailing separator, unless that would leave a bare volume ("C:\").
  if (dir.size() > 3 && winpath::IsSeparator(dir.back())) dir.pop_back();
  return dir;
}

Result<std::string> WorkingDir() {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  while (true) {
    if (n == 0) return Fail(WinPathError("getwd", ".", ::GetLastError()));
    std::wstring buf(n, L'\0');
    DWORD m = ::GetCurrentDirectoryW(n, buf.data());
    if (m == 0) return Fail(WinPathError("getwd", ".", ::GetLastError()));
    if (m < n) {
      buf.resize(m);
      return Narrow(buf);
    }
    n = m;  // it grew meanwhile
  }
}

Result<std::string> HomeDir() {
  auto h = GetEnv("USERPROFILE");
  if (h && !h->empty()) return *h;
  return Fail("%userprofile% is not defined");
}

std::optional<std::string> GetEnv(const std::string& name) {
  // The wide environment, not the C runtime's copy in the ANSI code page.
  std::u16string u = ToUTF16(name);
  const auto* wname = reinterpret_cast<const wchar_t*>(u.c_str());
  std::wstring buf(128, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(wname, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buf.size()) {
      buf.resize(n);
      return Narrow(buf);
    }
    buf.resize(n);
  }
}

}  // namespace base
