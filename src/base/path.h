// Path rules. `posixpath` and `winpath` are pure functions with Go's exact rules (path and
// path/filepath on each system), testable anywhere. `filepath` is the running platform's rules:
// Windows rules on Windows, POSIX rules elsewhere. Local code uses `filepath`.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace base::posixpath {

// Go's path.Clean: the shortest equivalent path by lexical processing; "" becomes ".".
std::string Clean(std::string_view p);
// Whether Clean(p) == p: not empty, no empty, "." or ".." element and no trailing "/" (but "/"
// itself), except a relative path's leading ".." elements. One scan and no allocation.
bool IsClean(std::string_view p);
// Joins non-empty elements with "/" and cleans; all empty gives "".
std::string Join(std::initializer_list<std::string_view> elems);
std::string Join(std::string_view a, std::string_view b);
// Go's path.Split: dir keeps its trailing "/", dir + file == p.
std::pair<std::string, std::string> Split(std::string_view p);
// Last element; "" gives "."; only slashes give "/".
std::string Base(std::string_view p);
// All but the last element, cleaned; "" gives ".".
std::string Dir(std::string_view p);
bool IsAbs(std::string_view p);
std::string Ext(std::string_view p);
// Go's filepath.Rel with "/" rules: a relative path that joined to base gives targ, or an error
// "Rel: can't make <targ> relative to <base>".
Result<std::string> Rel(std::string_view base, std::string_view targ);

}  // namespace base::posixpath

namespace base::winpath {

// Go's path/filepath on Windows: both separators accepted, "\" written.
bool IsSeparator(char c);
// The leading volume name: "C:", "\\host\share", "\\?\C:" forms... as Go's filepath.VolumeName.
std::string VolumeName(std::string_view p);
std::string Clean(std::string_view p);
std::string Join(std::initializer_list<std::string_view> elems);
std::string Join(std::string_view a, std::string_view b);
std::pair<std::string, std::string> Split(std::string_view p);
std::string Base(std::string_view p);
std::string Dir(std::string_view p);
bool IsAbs(std::string_view p);
std::string Ext(std::string_view p);
Result<std::string> Rel(std::string_view base, std::string_view targ);
std::string ToSlash(std::string_view p);
std::string FromSlash(std::string_view p);
// Case-insensitive comparison of two paths the way the Windows file system compares names
// (simple Unicode case folding is approximated by ASCII folding plus the UTF-8 lower-case map of
// the Latin-1 and Latin Extended-A blocks).
bool EqualFold(std::string_view a, std::string_view b);
// Whether the last element names a reserved device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also
// with an extension or trailing spaces/dots, case-insensitive; COM¹²³ and LPT¹²³ count too).
bool IsReservedName(std::string_view name);

}  // namespace base::winpath

namespace base::filepath {

inline constexpr char kSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

bool IsSeparator(char c);
std::string Clean(std::string_view p);
std::string Join(std::initializer_list<std::string_view> elems);
std::string Join(std::string_view a, std::string_view b);
std::pair<std::string, std::string> Split(std::string_view p);
std::string Base(std::string_view p);
std::string Dir(std::string_view p);
bool IsAbs(std::string_view p);
std::string Ext(std::string_view p);
Result<std::string> Rel(std::string_view base, std::string_view targ);
std::string ToSlash(std::string_view p);
std::string FromSlash(std::string_view p);
std::string VolumeName(std::string_view p);
// Absolute and cleaned, relative to the process's working directory.
Result<std::string> Abs(std::string_view p);
// Whether two local paths name the same place by the platform's comparison rules (POSIX:
// byte equality after Clean; Windows: EqualFold after Clean).
bool Equal(std::string_view a, std::string_view b);
// Whether p is root or lies below root by the platform's rules (lexical; both cleaned first).
bool Within(std::string_view root, std::string_view p);

}  // namespace base::filepath
