// The stream of a transfer's ssh process on Windows (its standard input and output pipes), and
// renames that never replace.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "base/file.h"
#include "base/wide.h"
#include "oskel/remote/transfer.h"
#include "oskel/remote/transfer_stream.h"

namespace oskel::remote {
namespace {

// The pipes of the child: written through Child::Write, read through Child::ReadOut.
class PipeStream : public SshStream {
 public:
  explicit PipeStream(base::Child& child) : child_(child) {}

  base::Status Write(std::string_view data) override { return child_.Write(data); }

  void CloseWrite() override { child_.CloseStdin(); }

  base::Result<size_t> Read(char* buf, size_t n) override {
    std::string got = TRY(child_.ReadOut(n));
    std::memcpy(buf, got.data(), got.size());
    return got.size();
  }

 private:
  base::Child& child_;
};

}  // namespace

base::Result<std::unique_ptr<SshStream>> startStream(const base::Command& cmd, Running& run) {
  base::StartOptions options;  // pipes for all three
  run.child = TRY(base::Start(cmd, options));
  run.CollectErr();
  return std::unique_ptr<SshStream>(new PipeStream(*run.child));
}

// MoveFileExW without MOVEFILE_REPLACE_EXISTING never replaces an entry, files and folders alike,
// so no fallback is ever needed here.
void forceRenameFallbackForTests(bool) {}

base::Status renameNoReplace(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(base::Wide(from).c_str(), base::Wide(to).c_str(), 0)) {
    return base::Fail(base::PathError("rename", to, static_cast<int>(::GetLastError())));
  }
  return base::Ok();
}

}  // namespace oskel::remote
