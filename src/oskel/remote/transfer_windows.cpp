// The archive transfers are not built into the Windows program yet.
#include "oskel/remote/transfer.h"
#include "oskel/remote/transfer_archive.h"

namespace oskel::remote {

base::Result<Uploaded> Conn::Upload(const std::vector<std::string>&, const std::string&, Progress*) {
  return base::Fail(base::kNotSupported);
}

base::Result<Downloaded> Conn::Download(const std::string&, const std::string&, Progress*) {
  return base::Fail(base::kNotSupported);
}

base::Status renameNoReplace(const std::string&, const std::string&) { return base::Fail(base::kNotSupported); }

void forceRenameFallbackForTests(bool) {}

base::Result<int64_t> treeSize(const std::string&) { return base::Fail(base::kNotSupported); }

base::Result<int64_t> writeTar(const std::vector<std::string>&, const WriteChunk&, const std::function<bool()>&) {
  return base::Fail(base::kNotSupported);
}

base::Result<int64_t> readTar(const ReadChunk&, std::string_view, const std::string&) {
  return base::Fail(base::kNotSupported);
}

}  // namespace oskel::remote
