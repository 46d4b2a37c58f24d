#include <fmt/format.h>

#include "base/file.h"
#include "oskel/imageview/imageview.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"

namespace oskel::imageview {

base::Result<std::string> ReadLimit(const std::string& path, int64_t limit) {
  if (limit <= 0) return base::Fail("invalid image read limit");
  if (remote::Split(path).remote) return vfs::ReadFileLimit(path, limit);
  int64_t mib = limit / (int64_t{1} << 20);
  // Stat follows links; only what they lead to counts. Special files are refused before they are
  // opened, so a pipe never blocks the reader.
  auto st = base::Stat(path);
  if (!st) return base::Fail(st.error());
  if (!st->IsRegular() || st->size > limit) {
    return base::Fail(fmt::format("image must be a regular file of at most {} MiB", mib));
  }
  // The reader stops after limit + 1 bytes and reports a file that grew past the limit.
  auto data = base::ReadFileLimit(path, limit);
  if (!data && base::Is(data.error(), base::kTooLarge))
    return base::Fail(fmt::format("image exceeds {} MiB", mib));
  return data;
}

}  // namespace oskel::imageview
