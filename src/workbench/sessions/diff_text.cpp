#include "workbench/sessions/diff_text.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace pelko {

DiffText& DiffText::operator=(std::string text) {
  plain_ = std::move(text);
  size_ = plain_.size();
  plain_held_ = true;
  std::string().swap(packed_);
  return *this;
}

const std::string& DiffText::str() const {
  if (!packed()) return plain_;
  std::string out(size_, '\0');
  uLongf n = static_cast<uLongf>(out.size());
  const int rc =
      uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(packed_.data()),
                 static_cast<uLong>(packed_.size()));
  if (rc != Z_OK || n != out.size()) {
    // The bytes were deflated here from a text of this size: anything else is memory gone bad.
    std::fprintf(stderr, "diff text: inflating the kept text failed (%d)\n", rc);
    std::abort();
  }
  plain_ = std::move(out);
  plain_held_ = true;
  return plain_;
}

void DiffText::pack() {
  if (size_ < kPackBytes || packed()) return;
  if (packed_.empty()) {
    std::string out(compressBound(static_cast<uLong>(size_)), '\0');
    uLongf n = static_cast<uLongf>(out.size());
    // Level 3: as fast as the fastest on a diff's repeats (about 15 ms for 2 MiB), and about a
    // third smaller, as it finds longer matches; the levels above double the time for little.
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(plain_.data()),
                  static_cast<uLong>(size_), 3) != Z_OK)
      return;  // kept plain: nothing is lost
    out.resize(n);
    out.shrink_to_fit();
    packed_ = std::move(out);
  }
  std::string().swap(plain_);
  plain_held_ = false;
}

size_t DiffText::memoryBytes() const { return plain_.capacity() + packed_.capacity(); }

}  // namespace pelko
