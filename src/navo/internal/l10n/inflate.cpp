// Inflating the compiled blocks (base::InflateInto: libdeflate where the system has it, two to
// three times faster than zlib, which matters for the first use of the dates block).
#include "base/inflate.h"
#include "base/large_pages.h"
#include "navo/internal/l10n/data.h"

namespace navo::l10n::data {

bool Inflate(const unsigned char* data, size_t size, size_t inflated, std::string& out, std::string& err) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // On first use, page faults one by one cost more than the inflating itself: the compressed
  // block in the program's read-only data and the fresh output are mapped in one call each. Only
  // hints; a system that refuses them loses nothing.
  (void)base::PopulateReadPages(data, size);
  base::Inflated r;
  // Every byte is written by the inflater; resize_and_overwrite skips zero-filling first.
  // Only the bytes asked for are written: libstdc++ 12 passes the grown capacity as the second
  // argument, not the size asked for.
  out.resize_and_overwrite(inflated, [&](char* p, size_t) {
    (void)base::PopulatePages(p, inflated);
    r = base::InflateInto(base::InflateFormat::kRaw, in, p, inflated);
    return r.status == base::InflateStatus::kOk ? r.written : size_t(0);
  });
  switch (r.status) {
    case base::InflateStatus::kOk:
      if (r.written == inflated) {
        err.clear();
        return true;
      }
      err = "unexpected length";
      return false;
    case base::InflateStatus::kNoSpace:
      err = "unexpected length";
      return false;
    case base::InflateStatus::kNoMemory:
      err = "cannot start the inflater";
      return false;
    case base::InflateStatus::kDamaged:
      break;
  }
  err = "damaged or cut deflate data";
  return false;
}

}  // namespace navo::l10n::data
