// Go's path/filepath rules for Windows, as pure functions usable on every platform.
#include <string>

#include "base/path.h"
#include "base/path_internal.h"
#include "base/strings.h"

namespace base::winpath {

namespace {

char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether s begins with prefix ignoring case and treating both separators alike; when s is
// longer, the byte after the prefix must be a separator.
bool PathHasPrefixFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (IsSeparator(prefix[i])) {
      if (!IsSeparator(s[i])) return false;
    } else if (ToUpper(prefix[i]) != ToUpper(s[i])) {
      return false;
    }
  }
  if (s.size() > prefix.size() && !IsSeparator(s[prefix.size()])) return false;
  return true;
}

// Length of the volume of a UNC path whose host starts at prefix_len.
size_t UncLen(std::string_view p, size_t prefix_len) {
  int count = 0;
  for (size_t i = prefix_len; i < p.size(); ++i) {
    if (IsSeparator(p[i])) {
      if (++count == 2) return i;
    }
  }
  return p.size();
}

size_t VolumeNameLen(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':') return 2;  // drive letter
  if (p.empty() || !IsSeparator(p[0])) return 0;
  if (PathHasPrefixFold(p, "\\\\.\\UNC")) return UncLen(p, 8);
  if (PathHasPrefixFold(p, "\\\\.") || PathHasPrefixFold(p, "\\\\?") ||
      PathHasPrefixFold(p, "\\??")) {
    // Local device and root local device paths: the next element belongs to the volume.
    if (p.size() == 3) return 3;
    std::string_view rest = p.substr(4);
    for (size_t i = 0; i < rest.size(); ++i) {
      if (IsSeparator(rest[i])) return 4 + i;
    }
    return p.size();
  }
  if (p.size() >= 2 && IsSeparator(p[1])) return UncLen(p, 2);  // \\host\share
  return 0;
}

// Simple case folding: ASCII plus the Latin-1 Supplement and Latin Extended-A letters.
char32_t FoldRune(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + 32;
  if (r < 0x80) return r;
  if (r >= 0xC0 && r <= 0xDE && r != 0xD7) return r + 32;
  if (r == 0xB5) return 0x3BC;
  if (r == 0x178) return 0xFF;
  if (r == 0x17F) return 's';
  if (r >= 0x100 && r <= 0x137 && r != 0x130) return r | 1;
  if (r >= 0x139 && r <= 0x148) return (r & 1) ? r + 1 : r;
  if (r >= 0x14A && r <= 0x177) return r | 1;
  if (r >= 0x179 && r <= 0x17E) return (r & 1) ? r + 1 : r;
  return r;
}

bool IsReservedBaseName(std::string_view name) {
  if (name.size() == 3) {
    std::string up = ToUpperASCII(name);
    if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  }
  if (name.size() >= 4) {
    std::string up = ToUpperASCII(name.substr(0, 3));
    if (up == "COM" || up == "LPT") {
      if (name.size() == 4 && name[3] >= '1' && name[3] <= '9') return true;
      // Superscript one, two and three count as digits too.
      std::string_view digit = name.substr(3);
      return digit == "\u00b9" || digit == "\u00b2" || digit == "\u00b3";
    }
  }
  if (name.size() == 6 && EqualFoldASCII(name, "CONIN$")) return true;
  if (name.size() == 7 && EqualFoldASCII(name, "CONOUT$")) return true;
  return false;
}

bool SameWord(std::string_view a, std::string_view b) { return EqualFold(a, b); }

}  // namespace

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string VolumeName(std::string_view p) { return FromSlash(p.substr(0, VolumeNameLen(p))); }

std::string ToSlash(std::string_view p) {
  std::string out(p);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string FromSlash(std::string_view p) {
  std::string out(p);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string Clean(std::string_view original) {
  const size_t vol_len = VolumeNameLen(original);
  std::string_view p = original.substr(vol_len);
  if (p.empty()) {
    if (vol_len > 1 && IsSeparator(original[0]) && IsSeparator(original[1])) {
      return FromSlash(original);  // a UNC volume alone
    }
    return std::string(original) + ".";
  }
  const bool rooted = IsSeparator(p[0]);
  const size_t n = p.size();
  // Like Go's lazy buffer: `changed` records whether the output differs from the input so far,
  // which decides whether the relative-path guard below applies.
  std::string out;
  out.reserve(n + 2);
  bool changed = false;
  auto append = [&](char c) {
    if (!changed && (out.size() >= n || p[out.size()] != c)) changed = true;
    out.push_back(c);
  };
  auto truncate = [&](size_t w) { out.resize(w); };
  size_t r = 0, dotdot = 0;
  if (rooted) {
    append('\\');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (IsSeparator(p[r])) {
      ++r;
    } else if (p[r] == '.' && (r + 1 == n || IsSeparator(p[r + 1]))) {
      ++r;
    } else if (p[r] == '.' && p[r + 1] == '.' && (r + 2 == n || IsSeparator(p[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && !IsSeparator(out[w])) --w;
        truncate(w);
      } else if (!rooted) {
        if (!out.empty()) append('\\');
        append('.');
        append('.');
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) append('\\');
      for (; r < n && !IsSeparator(p[r]); ++r) append(p[r]);
    }
  }
  if (out.empty()) append('.');
  if (vol_len == 0 && changed) {
    // Never turn a relative path into one with a volume: "a/../c:" must not become "c:", and
    // "\a\..\??\c:\x" must not become the root local device path "\??\c:\x".
    bool guarded = false;
    for (char c : out) {
      if (IsSeparator(c)) break;
      if (c == ':') {
        out.insert(0, ".\\");
        guarded = true;
        break;
      }
    }
    if (!guarded && out.size() >= 3 && IsSeparator(out[0]) && out[1] == '?' && out[2] == '?') {
      out.insert(0, "\\.");
    }
  }
  std::string result(original.substr(0, vol_len));
  result += out;
  return FromSlash(result);
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string b;
  char last = 0;
  for (std::string_view e : elems) {
    if (b.empty()) {
      // The first non-empty element goes in unchanged.
    } else if (IsSeparator(last)) {
      // Strip leading separators so that elements never make a UNC path by accident.
      while (!e.empty() && IsSeparator(e[0])) e.remove_prefix(1);
      // "\" followed by "??" must not become the root local device prefix "\??\".
      if (b.size() == 1 && e.starts_with("??") && (e.size() == 2 || IsSeparator(e[2]))) {
        b += ".\\";
      }
    } else if (last == ':') {
      // "C:" + "f" stays relative to the drive's working folder: "C:f".
    } else {
      b.push_back('\\');
      last = '\\';
    }
    if (!e.empty()) {
      b.append(e);
      last = e.back();
    }
  }
  if (b.empty()) return "";
  return Clean(b);
}

std::string Join(std::string_view a, std::string_view b) { return Join({a, b}); }

std::pair<std::string, std::string> Split(std::string_view p) {
  const size_t vol = VolumeNameLen(p);
  size_t i = p.size();
  while (i > vol && !IsSeparator(p[i - 1])) --i;
  return {std::string(p.substr(0, i)), std::string(p.substr(i))};
}

std::string Base(std::string_view p) {
  if (p.empty()) return ".";
  while (!p.empty() && IsSeparator(p.back())) p.remove_suffix(1);
  p = p.substr(VolumeNameLen(p));
  size_t i = p.size();
  while (i > 0 && !IsSeparator(p[i - 1])) --i;
  p = p.substr(i);
  if (p.empty()) return "\\";
  return std::string(p);
}

std::string Dir(std::string_view p) {
  const size_t vol = VolumeNameLen(p);
  size_t i = p.size();
  while (i > vol && !IsSeparator(p[i - 1])) --i;
  std::string dir = Clean(p.substr(vol, i - vol));
  std::string vol_name = VolumeName(p);
  if (dir == "." && vol > 2) return vol_name;  // a UNC volume
  return vol_name + dir;
}

bool IsAbs(std::string_view p) {
  const size_t l = VolumeNameLen(p);
  if (l == 0) return false;
  if (IsSeparator(p[0]) && IsSeparator(p[1])) return true;
  p = p.substr(l);
  return !p.empty() && IsSeparator(p[0]);
}

std::string Ext(std::string_view p) {
  for (size_t i = p.size(); i > 0 && !IsSeparator(p[i - 1]); --i) {
    if (p[i - 1] == '.') return std::string(p.substr(i - 1));
  }
  return "";
}

Result<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  const std::string base_vol = VolumeName(basepath);
  const std::string targ_vol = VolumeName(targpath);
  std::string base = Clean(basepath);
  std::string targ = Clean(targpath);
  if (SameWord(targ, base)) return std::string(".");
  base = base.substr(base_vol.size());
  targ = targ.substr(targ_vol.size());
  if (base == ".") {
    base.clear();
  } else if (base.empty() && base_vol.size() > 2) {
    // Any target on the same \\host\share counts as absolute.
    base = "\\";
  }
  const bool base_slashed = !base.empty() && base[0] == '\\';
  const bool targ_slashed = !targ.empty() && targ[0] == '\\';
  auto fail = [&] {
    return Failf("Rel: can't make {} relative to {}", targpath, basepath);
  };
  if (base_slashed != targ_slashed || !SameWord(base_vol, targ_vol)) return fail();
  auto rel = internal::RelElements(base, targ, '\\', SameWord);
  if (!rel) return fail();
  return std::move(*rel);
}

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    Decoded da = DecodeRune(a, i);
    Decoded db = DecodeRune(b, j);
    const bool bad_a = da.rune == kRuneError && da.size == 1;
    const bool bad_b = db.rune == kRuneError && db.size == 1;
    if (bad_a || bad_b) {
      if (!(bad_a && bad_b && a[i] == b[j])) return false;
    } else if (FoldRune(da.rune) != FoldRune(db.rune)) {
      return false;
    }
    i += da.size;
    j += db.size;
  }
  return i == a.size() && j == b.size();
}

bool IsReservedName(std::string_view name) {
  // Only the last element counts.
  size_t slash = name.size();
  while (slash > 0 && !IsSeparator(name[slash - 1])) --slash;
  name = name.substr(slash);
  // A device name may be followed by anything after a dot or a colon, and by spaces.
  std::string_view base = name;
  for (size_t i = 0; i < base.size(); ++i) {
    if (base[i] == ':' || base[i] == '.') {
      base = base.substr(0, i);
      break;
    }
  }
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return IsReservedBaseName(base);
}

}  // namespace base::winpath
