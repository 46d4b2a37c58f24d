// The Windows halves of the archive code: local files through Win32 handles, names as UTF-16
// (libarchive keeps names in wide form on Windows and converts them to and from the archive's
// UTF-8), and extraction relative to opened folder handles (NtCreateFile with a root folder)
// that never steps through a reparse point.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/wide.h"
#include "oskel/remote/transfer_archive_local.h"

namespace oskel::remote::archive_local {
namespace {

constexpr size_t kCopyChunk = 256 * 1024;

// A Win32 handle, closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = std::exchange(other.h_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  ~Handle() { Reset(); }
  HANDLE Get() const { return h_; }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void Reset() {
    if (*this) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }
  HANDLE Release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Whether an archive name element can be a file name on Windows as it stands: none of the
// characters Windows refuses or reads as separators and streams (":" names a data stream), no
// trailing dot or space (Win32 drops them, so ".. " would reach ".."), no device name (CON,
// NUL, COM1, ... with any extension), which Win32 programs could not open as a file.
bool windowsName(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (unsigned char c : part) {
    if (c < 0x20 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  if (part.back() == '.' || part.back() == ' ') return false;
  std::string stem(part.substr(0, part.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN",    "AUX",
                                                               "NUL", "CONIN$", "CONOUT$"};
  if (std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) return false;
  if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
      stem[3] <= '9') {
    return false;
  }
  return true;
}

// `rel` split at its last "/": the folder part ("" at the top) and the last element.
std::pair<std::string_view, std::string_view> splitLast(std::string_view rel) {
  size_t at = rel.rfind('/');
  if (at == std::string_view::npos) return {std::string_view(), rel};
  return {rel.substr(0, at), rel.substr(at + 1)};
}

bool windowsRel(std::string_view rel) {
  for (const auto& part : base::Split(rel, "/")) {
    if (!windowsName(part)) return false;
  }
  return true;
}

bool isReparsePoint(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return true;  // unknown: not trusted as a folder
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The opened or created entry `name` of the folder `dir`, without following a reparse point at
// it (FILE_OPEN_REPARSE_POINT opens the point itself).
base::Result<Handle> openIn(HANDLE dir, std::string_view name, ACCESS_MASK access, ULONG disposition,
                            ULONG options, std::string_view op, const std::string& path) {
  std::wstring w = base::Wide(name);
  UNICODE_STRING u;
  u.Buffer = w.data();
  u.Length = static_cast<USHORT>(w.size() * sizeof(wchar_t));
  u.MaximumLength = u.Length;
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &u, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = INVALID_HANDLE_VALUE;
  NTSTATUS st = ::NtCreateFile(&h, access | SYNCHRONIZE, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                               options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (st < 0) return base::Fail(base::PathError(op, path, static_cast<int>(::RtlNtStatusToDosError(st))));
  return Handle(h);
}

constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES;

FILETIME fileTime(int64_t unix_seconds) {
  constexpr int64_t kEpoch = 11644473600LL;  // 1601 to 1970 in seconds
  uint64_t t = static_cast<uint64_t>(std::max<int64_t>(unix_seconds + kEpoch, 0)) * 10000000ULL;
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

base::Status writeAt(HANDLE h, const char* data, size_t size, int64_t offset, const std::string& path) {
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1 << 30));
    DWORD wrote = 0;
    if (!::WriteFile(h, data, want, &wrote, &at))
      return base::Fail(base::PathError("write", path, ::GetLastError()));
    data += wrote;
    size -= wrote;
    offset += wrote;
  }
  return base::Ok();
}

// The owner's write bit decides the read-only attribute, as the Windows build's chmod does.
base::Status setReadOnly(HANDLE h, bool read_only, const std::string& path) {
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) {
    return base::Fail(base::PathError("chmod", path, ::GetLastError()));
  }
  DWORD want = read_only ? (info.FileAttributes | FILE_ATTRIBUTE_READONLY)
                         : (info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (want == info.FileAttributes) return base::Ok();
  info.FileAttributes = want;
  if (!::SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) {
    return base::Fail(base::PathError("chmod", path, ::GetLastError()));
  }
  return base::Ok();
}

// Extraction relative to the opened folder that holds the target: every folder on an entry's way
// is opened by name inside the folder before it, and a reparse point (a symbolic link, a
// junction) at any step refuses the entry, whatever the names compare as. Names Windows cannot
// hold as they stand are left out. So are symbolic links: making one needs a privilege (or
// developer mode) that most users do not have, and a tree that holds none cannot lead out.
class WindowsTarget : public Target {
 public:
  WindowsTarget(Handle root, std::string target) : root_(std::move(root)), target_(std::move(target)) {}

  base::Result<Placed> File(archive* a, archive_entry* e, const std::string& rel,
                            const std::function<base::Status()>& failed) override {
    HANDLE dir = nullptr;
    if (!windowsRel(rel) || !TRY(Parent(rel, dir))) return Placed::kLeftOut;
    std::string path = Path(rel);
    Handle out = TRY(openIn(dir, splitLast(rel).second, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_CREATE,
                            FILE_NON_DIRECTORY_FILE, "open", path));
    int64_t end = 0;
    while (true) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int rr = archive_read_data_block(a, &block, &size, &offset);
      if (rr == ARCHIVE_EOF) break;
      if (rr < ARCHIVE_WARN) return base::Fail(failed().error());
      TRY(writeAt(out.Get(), static_cast<const char*>(block), size, offset, path));
      end = std::max<int64_t>(end, offset + static_cast<int64_t>(size));
    }
    if (end < archive_entry_size(e)) {
      FILE_END_OF_FILE_INFO eof{};
      eof.EndOfFile.QuadPart = archive_entry_size(e);
      if (!::SetFileInformationByHandle(out.Get(), FileEndOfFileInfo, &eof, sizeof eof)) {
        return base::Fail(base::PathError("truncate", path, ::GetLastError()));
      }
    }
    FILETIME t = fileTime(archive_entry_mtime(e));
    ::SetFileTime(out.Get(), nullptr, nullptr, &t);
    TRY(setReadOnly(out.Get(), (archive_entry_perm(e) & 0200) == 0, path));
    return Placed::kMade;
  }

  base::Result<Placed> HardLink(const std::string& rel, const std::string& source_rel) override {
    HANDLE dir = nullptr;
    if (!windowsRel(rel) || !TRY(Parent(rel, dir))) return Placed::kLeftOut;
    std::string path = Path(rel);
    auto in = Beneath(source_rel, GENERIC_READ, FILE_NON_DIRECTORY_FILE);
    if (!in) return base::Fail(in.error());
    if (!*in) return Placed::kLeftOut;
    Handle out = TRY(openIn(dir, splitLast(rel).second, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_CREATE,
                            FILE_NON_DIRECTORY_FILE, "open", path));
    std::string buf(kCopyChunk, '\0');
    int64_t at = 0;
    while (true) {
      DWORD got = 0;
      if (!::ReadFile(in->Get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
        return base::Fail(base::PathError("read", Path(source_rel), ::GetLastError()));
      }
      if (got == 0) break;
      TRY(writeAt(out.Get(), buf.data(), got, at, path));
      at += got;
    }
    // The same file under another name: its time and read-only attribute.
    FILETIME t{};
    if (::GetFileTime(in->Get(), nullptr, nullptr, &t)) ::SetFileTime(out.Get(), nullptr, nullptr, &t);
    BY_HANDLE_FILE_INFORMATION info;
    bool read_only =
        ::GetFileInformationByHandle(in->Get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    TRY(setReadOnly(out.Get(), read_only, path));
    return Placed::kMade;
  }

  base::Result<Placed> Symlink(const std::string&, const std::string&, int64_t) override {
    return Placed::kLeftOut;
  }

  base::Result<Placed> Folder(const std::string& rel, uint32_t, int64_t mtime) override {
    HANDLE dir = nullptr;
    if (!windowsRel(rel) || !TRY(Parent(rel, dir))) return Placed::kLeftOut;
    std::string path = Path(rel);
    Handle folder = TRY(
        openIn(dir, splitLast(rel).second, kFolderAccess, FILE_OPEN_IF, FILE_DIRECTORY_FILE, "mkdir", path));
    // An existing entry must be a real folder; a reparse point there is refused, not followed.
    if (isReparsePoint(folder.Get())) return base::Fail(base::PathError("mkdir", path, ERROR_DIRECTORY));
    folders_.emplace_back(rel, mtime);
    return Placed::kMade;
  }

  void Finish() override {
    parent_.Reset();
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      auto folder = Beneath(it->first, FILE_WRITE_ATTRIBUTES, FILE_DIRECTORY_FILE);
      if (!folder || !*folder) continue;
      FILETIME t = fileTime(it->second);
      ::SetFileTime(folder->Get(), nullptr, nullptr, &t);
    }
  }

 private:
  std::string Path(std::string_view rel) const {
    return base::filepath::Join(base::filepath::Dir(target_), std::string(rel));
  }

  // Opens the folder `rel` inside `from` step by step, making missing folders when `make`; an
  // empty handle when a step is a reparse point.
  base::Result<Handle> Walk(HANDLE from, std::string_view rel, bool make) {
    Handle cur;
    HANDLE at = from;
    for (const auto& part : base::Split(rel, "/")) {
      Handle next = TRY(openIn(at, part, kFolderAccess, make ? FILE_OPEN_IF : FILE_OPEN, FILE_DIRECTORY_FILE,
                               make ? "mkdir" : "open", Path(rel)));
      if (isReparsePoint(next.Get())) return Handle();
      cur = std::move(next);
      at = cur.Get();
    }
    return cur;
  }

  // Sets `dir` to the opened folder that holds `rel`, its missing folders made; false when a
  // folder on the way is a reparse point: the entry is then left out, nothing followed.
  base::Result<bool> Parent(std::string_view rel, HANDLE& dir) {
    std::string_view folder = splitLast(rel).first;
    if (folder.empty()) {
      dir = root_.Get();
      return true;
    }
    if (!parent_ || folder != parent_rel_) {
      parent_.Reset();
      parent_ = TRY(Walk(root_.Get(), folder, true));
      if (!parent_) return false;
      parent_rel_ = std::string(folder);
    }
    dir = parent_.Get();
    return true;
  }

  // The existing entry `rel` beneath the root, opened with `access`; an empty handle when a step
  // or the entry itself is a reparse point.
  base::Result<Handle> Beneath(const std::string& rel, ACCESS_MASK access, ULONG options) {
    auto [folder, leaf] = splitLast(rel);
    Handle dir;
    if (!folder.empty()) {
      dir = TRY(Walk(root_.Get(), folder, false));
      if (!dir) return Handle();
    }
    Handle h = TRY(openIn(folder.empty() ? root_.Get() : dir.Get(), leaf, access | FILE_READ_ATTRIBUTES,
                          FILE_OPEN, options, "open", Path(rel)));
    if (isReparsePoint(h.Get())) return Handle();
    return h;
  }

  Handle root_;                                           // the folder that holds the target
  std::string target_;                                    // the target's path, for messages
  std::vector<std::pair<std::string, int64_t>> folders_;  // rels, times set once their contents are in
  // The folder of the last entry, kept open: the entries of a folder come one after the other.
  std::string parent_rel_;
  Handle parent_;
};

std::optional<std::string> narrowed(const wchar_t* w) {
  if (w == nullptr) return std::nullopt;
  return base::Narrow(w);
}

}  // namespace

base::Result<SourceFile> SourceFile::Open(const std::string& path) {
  Handle h(::CreateFileW(base::Wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h) return base::Fail(base::PathError("open", path, ::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h.Get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return base::Fail(base::PathError("open", path, ERROR_INVALID_PARAMETER));
  }
  int64_t size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return SourceFile(reinterpret_cast<intptr_t>(h.Release()), size, path);
}

SourceFile::SourceFile(SourceFile&& other) noexcept
    : h_(std::exchange(other.h_, -1)), size_(other.size_), path_(std::move(other.path_)) {}

SourceFile::~SourceFile() {
  if (h_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(h_));
}

base::Result<size_t> SourceFile::Read(char* buf, size_t n) {
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(h_), buf, static_cast<DWORD>(std::min<size_t>(n, 1 << 30)), &got,
                  nullptr)) {
    return base::Fail(base::PathError("read", path_, ::GetLastError()));
  }
  return static_cast<size_t>(got);
}

void setPath(archive_entry* e, const std::string& name) {
  archive_entry_copy_pathname_w(e, base::Wide(name).c_str());
}

// A link's target travels with "/" between its elements, as a POSIX host reads it.
void setSymlink(archive_entry* e, const std::string& target) {
  std::string t = target;
  std::replace(t.begin(), t.end(), '\\', '/');
  archive_entry_copy_symlink_w(e, base::Wide(t).c_str());
}

std::optional<std::string> path(archive_entry* e) { return narrowed(archive_entry_pathname_w(e)); }
std::optional<std::string> hardlink(archive_entry* e) { return narrowed(archive_entry_hardlink_w(e)); }
std::optional<std::string> symlink(archive_entry* e) { return narrowed(archive_entry_symlink_w(e)); }

// Names in classic headers are the host's bytes, UTF-8 on the hosts this talks to; pax headers
// are UTF-8 by definition. Without this, libarchive would read the former in the ANSI code page.
void prepareReader(archive* a) { archive_read_set_format_option(a, "tar", "hdrcharset", "UTF-8"); }

base::Error nothingFor(std::string_view base) { return base::PathError("copy", base, ERROR_FILE_NOT_FOUND); }

base::Result<std::unique_ptr<Target>> Target::Open(const std::string& target) {
  std::string parent = base::filepath::Dir(target);
  Handle root(::CreateFileW(base::Wide(parent).c_str(),
                            FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!root) return base::Fail(base::PathError("open", parent, ::GetLastError()));
  return std::unique_ptr<Target>(new WindowsTarget(std::move(root), target));
}

}  // namespace oskel::remote::archive_local
