// The running platform's path rules on Windows: Go's path/filepath rules for Windows (both
// separators read, "\" written) and the file system's case-insensitive comparison of names.
#include <windows.h>

#include <string>

#include "base/path.h"
#include "base/strings.h"

namespace base {
// Defined in file_windows.cpp: "<op> <path>: <system text>" with the kind of a Windows error code.
Error WinPathError(std::string_view op, std::string_view path, unsigned long code);
}  // namespace base

namespace base::filepath {

bool IsSeparator(char c) { return winpath::IsSeparator(c); }
std::string Clean(std::string_view p) { return winpath::Clean(p); }
std::string Join(std::initializer_list<std::string_view> elems) { return winpath::Join(elems); }
std::string Join(std::string_view a, std::string_view b) { return winpath::Join(a, b); }
std::pair<std::string, std::string> Split(std::string_view p) { return winpath::Split(p); }
std::string Base(std::string_view p) { return winpath::Base(p); }
std::string Dir(std::string_view p) { return winpath::Dir(p); }
bool IsAbs(std::string_view p) { return winpath::IsAbs(p); }
std::string Ext(std::string_view p) { return winpath::Ext(p); }
Result<std::string> Rel(std::string_view base, std::string_view targ) { return winpath::Rel(base, targ); }
std::string ToSlash(std::string_view p) { return winpath::ToSlash(p); }
std::string FromSlash(std::string_view p) { return winpath::FromSlash(p); }
std::string VolumeName(std::string_view p) { return winpath::VolumeName(p); }

Result<std::string> Abs(std::string_view p) {
  if (IsAbs(p)) return Clean(p);
  // GetFullPathNameW also resolves drive-relative forms ("C:x", "\x") against the per-drive
  // working folders, which joining with the working folder cannot do.
  std::string in = p.empty() ? std::string(".") : std::string(p);
  if (in.find('\0') != std::string::npos) return Failf("Abs {}: invalid argument", in);
  std::u16string u = ToUTF16(in);
  const auto* wide = reinterpret_cast<const wchar_t*>(u.c_str());
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    DWORD n = ::GetFullPathNameW(wide, static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return Fail(WinPathError("Abs", in, ::GetLastError()));
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n);
  }
  return Clean(FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(buf.data()), buf.size())));
}

bool Equal(std::string_view a, std::string_view b) { return winpath::EqualFold(Clean(a), Clean(b)); }

bool Within(std::string_view root, std::string_view p) {
  const std::string r = Clean(root);
  const std::string q = Clean(p);
  if (winpath::EqualFold(q, r)) return true;
  if (r == ".") {
    // Every relative path without a volume that does not climb out lies below the working folder.
    return !IsAbs(q) && VolumeName(q).empty() && q != ".." && !q.starts_with("..\\") &&
           !(q.size() > 0 && IsSeparator(q[0]));
  }
  // q lies below r when one of its prefixes that ends before a separator folds equal to r. The
  // fold may change byte lengths, so every separator position is tried rather than r.size().
  const bool root_ends_in_separator = IsSeparator(r.back());
  for (size_t i = 1; i < q.size(); ++i) {
    if (!IsSeparator(q[i])) continue;
    std::string_view head = root_ends_in_separator ? std::string_view(q).substr(0, i + 1)
                                                   : std::string_view(q).substr(0, i);
    if (winpath::EqualFold(head, r)) return i + 1 < q.size() || !root_ends_in_separator;
  }
  return false;
}

}  // namespace base::filepath
