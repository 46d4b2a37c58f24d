// File helpers shared by every platform.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <type_traits>

#include "base/crypto.h"
#include "base/file.h"
#include "base/file_internal.h"
#include "base/path.h"

namespace base {

Status WriteFileAtomic(const std::string& path, std::string_view data, const AtomicWriteOptions& options) {
  return WriteFileAtomicWith(
      path, [&](const ChunkWriter& write) { return write(data); }, options);
}

bool FileLook::Settled() const {
  // A look is exact about absence. Without a change time a look proves nothing: the
  // modification time alone can be set back.
  if (!Exists) return true;
  if (Stat.ctime_ns == 0) return false;
  const int64_t changed = std::max(Stat.mtime_ns, Stat.ctime_ns);
  // Strictly before the file system's own reading: a change in the same tick as the reading
  // could be stamped with it, so an equal stamp settles nothing.
  if (ClockNs != 0 && changed < ClockNs) return true;
  return changed + kRacyNs < SeenNs;
}

bool FileLook::Vouches(const FileLook& now) const {
  if (Exists != now.Exists || !Settled()) return false;
  // A path missing at both looks.
  if (!Exists) return true;
  const FileStat& a = Stat;
  const FileStat& b = now.Stat;
  return a.type == b.type && a.size == b.size && a.mode == b.mode && a.mtime_ns == b.mtime_ns &&
         a.ctime_ns == b.ctime_ns && a.identity == b.identity;
}

namespace internal {

int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Result<FileLook> LookFrom(int64_t seenNs, Result<FileStat> info, const FileClock* clock) {
  FileLook look;
  look.SeenNs = seenNs;
  if (info) {
    look.Exists = true;
    look.Stat = *info;
    if (clock != nullptr && clock->Ns != 0 && clock->Device == info->identity.device)
      look.ClockNs = clock->Ns;
  } else if (!Is(info.error(), kNotExist)) {
    return Fail(info.error());
  }
  return look;
}

}  // namespace internal

Result<FileLook> LookAt(const std::string& path, bool follow, const FileClock* clock) {
  // The clock is read first: a change during the stat leaves the look older than the file.
  const int64_t seen = internal::WallNs();
  return internal::LookFrom(seen, follow ? Stat(path) : Lstat(path), clock);
}

Status MakeDirAll(const std::string& path, uint32_t mode) {
  if (auto st = Stat(path); st) {
    if (st->IsDir()) return Ok();
    return Fail(internal::NotDirectoryError("mkdir", path));
  }
  // Make the parent first, skipping trailing separators and the last element; never try to make
  // a volume ("C:", "\\host\share" on Windows; there are none elsewhere).
  const size_t volume = filepath::VolumeName(path).size();
  size_t i = path.size();
  while (i > volume && filepath::IsSeparator(path[i - 1])) --i;
  size_t j = i;
  while (j > volume && !filepath::IsSeparator(path[j - 1])) --j;
  if (j > volume + 1) TRY(MakeDirAll(path.substr(0, j - 1), mode));
  if (Status made = MakeDir(path, mode); !made) {
    // Someone else may have made it meanwhile.
    if (auto st = Lstat(path); st && st->IsDir()) return Ok();
    return made;
  }
  return Ok();
}

Status CheckOverwritable(const std::string& path, std::string_view name,
                         const std::function<Status(std::string_view)>& parses) {
  auto content = ReadFile(path);
  Error problem("");
  if (!content) {
    if (Is(content.error(), kNotExist)) return Ok();
    // A file that exists but cannot be read cannot be loaded either.
    problem = content.error();
  } else {
    Status ok = parses(*content);
    if (ok) return Ok();
    problem = ok.error();
  }
  return Failw(problem,
               "cannot save {}: existing file cannot be loaded; repair it first (original "
               "preserved): {}",
               name, problem.Message());
}

Result<std::string> MakeTempDir(const std::string& parent, std::string_view pattern) {
  std::string dir = parent.empty() ? TempDir() : parent;
  std::string prefix, suffix;
  if (size_t star = pattern.rfind('*'); star != std::string_view::npos) {
    prefix = std::string(pattern.substr(0, star));
    suffix = std::string(pattern.substr(star + 1));
  } else {
    prefix = std::string(pattern);
  }
  if (prefix.find_first_of("/\\") != std::string::npos || suffix.find_first_of("/\\") != std::string::npos) {
    return Failf("mkdirtemp {}: pattern contains path separator", pattern);
  }
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string name = filepath::Join(dir, prefix + HexEncode(RandomBytes(5)) + suffix);
    auto made = MakeDir(name, 0700);
    if (made) return name;
    if (!Is(made.error(), kExist)) return Fail(made.error());
  }
  return Failf("mkdirtemp {}: too many attempts", filepath::Join(dir, pattern));
}

namespace {

bool lowerHex(std::string_view s, size_t n) {
  return s.size() == n && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string OperationTempPattern(const std::string& path, std::string_view op) {
  return "." + filepath::Base(path) + ".pelko-" + std::string(op) + "-*";
}

void RemoveOperationTemps(const std::map<std::string, std::set<std::string>>& folders, std::string_view op) {
  if (op.empty()) return;
  // A name is ".<name>.pelko-<op>-<12 hex digits>": the listed name is what lies between the
  // leading dot and the fixed middle part.
  const std::string middle = ".pelko-" + std::string(op) + "-";
  constexpr size_t kRandom = 12;
  for (const auto& [dir, names] : folders) {
    auto entries = ReadDir(dir);
    if (!entries) continue;
    for (const DirEntry& e : *entries) {
      std::string_view n = e.name;
      if (e.type != FileType::kRegular || n.size() < 1 + middle.size() + kRandom || n[0] != '.' ||
          !lowerHex(n.substr(n.size() - kRandom), kRandom) ||
          n.substr(n.size() - kRandom - middle.size(), middle.size()) != middle ||
          !names.contains(std::string(n.substr(1, n.size() - 1 - middle.size() - kRandom)))) {
        continue;
      }
      // Looked at again without following a link: only a plain file is removed.
      std::string temp = filepath::Join(dir, e.name);
      if (auto st = Lstat(temp); st && st->IsRegular()) (void)Remove(temp);
    }
  }
}
}  // namespace base

namespace base::internal {

Status CheckRemovable(const std::string& path, const std::string& clean) {
  if (clean == "." || clean == "..") return Failf("RemoveAll {}: invalid argument", path);
  std::string_view rest = std::string_view(clean).substr(filepath::VolumeName(clean).size());
  if (rest.empty() || (rest.size() == 1 && filepath::IsSeparator(rest[0]))) {
    return Failf("RemoveAll {}: refusing to remove the root", path);
  }
  return Ok();
}

Result<std::string> ReadWithinLimit(const std::string& path, int64_t size, int64_t limit,
                                    const std::function<Status(std::string& out, int64_t max)>& read_all) {
  auto too_large = [&] {
    return Fail(Error(fmt::format("{}: file is too large to open (limit {} bytes)", path, limit), kTooLarge));
  };
  if (limit > 0 && size > limit) return too_large();
  std::string out;
  if (size > 0) out.reserve(static_cast<size_t>(size));
  TRY(read_all(out, limit > 0 ? limit : -1));
  if (limit > 0 && static_cast<int64_t>(out.size()) > limit) return too_large();
  return out;
}

std::string TempSibling(const std::string& dir, const std::string& name, const std::string& pattern) {
  if (pattern.empty()) return filepath::Join(dir, name + ".tmp");
  std::string random = HexEncode(RandomBytes(6));
  std::string base = pattern;
  if (size_t star = base.rfind('*'); star != std::string::npos) {
    base.replace(star, 1, random);
  } else {
    base += random;
  }
  return filepath::Join(dir, base);
}

}  // namespace base::internal
