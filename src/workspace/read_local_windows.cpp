#include <malloc.h>

#include "base/file.h"
#include "workspace/read_local.h"

namespace workspace {

base::Result<std::string> readLocalLimit(const std::string& path, int64_t limit,
                                         std::optional<base::FileIdentity> expect) {
  base::Result<std::string> data = base::ReadFileLimit(path, limit);
  if (data && expect) {
    // No open-by-handle check here: the entry is looked at again after the read.
    auto now = base::Lstat(path);
    if (!now || !now->IsRegular() || now->identity != *expect) return base::Fail(std::string(kFileSwapped));
  }
  return data;
}

bool stampLocal(const std::string&, FileStamp&) { return false; }

bool readLocalQuick(const std::string&, int64_t, uint32_t&, std::string&, FileStamp*) { return false; }

LocalFolder::~LocalFolder() = default;

bool LocalFolder::Stamp(const std::string& path, const char*, FileStamp& stamp) {
  return stampLocal(path, stamp);
}

bool LocalFolder::ReadQuick(const std::string&, const char*, int64_t, uint32_t&, std::string&, FileStamp*) {
  return false;
}

WholeFile::WholeFile(WholeFile&& o) noexcept : read_(std::move(o.read_)) {}
WholeFile& WholeFile::operator=(WholeFile&& o) noexcept {
  read_ = std::move(o.read_);
  return *this;
}
WholeFile::~WholeFile() = default;
void WholeFile::Release(std::string_view) const {}
void WholeFile::ReleaseRead(std::string_view) const {}

base::Result<WholeFile> readWholeFile(const std::string& path, bool) {
  WholeFile f;
  f.read_ = TRY(base::ReadFile(path));
  return f;
}

std::shared_ptr<char> bulkBlock(size_t size) {
  return std::shared_ptr<char>(new char[size == 0 ? 1 : size], std::default_delete<char[]>());
}

// The C runtime's heap gives its free blocks back to the system.
void releaseFreedMemory() { (void)_heapmin(); }

// The C runtime's heap is shared by every thread: no arenas to bound.
void boundAllocatorArenas() {}

}  // namespace workspace
