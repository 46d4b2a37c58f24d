// Git's index lock: the transaction that holds "index.lock" while a guarded change works on a
// temporary index "index.pelko-<token>" beside the real one. The local variant lives in the
// platform files; the variant for a repository on an ssh host runs one shell script per step.
#include "base/crypto.h"
#include "base/path.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "sourcecontrol/internal.h"

namespace sourcecontrol {
namespace remote = oskel::remote;
namespace {

// Arguments are the index path, the temporary path and the token. Under set -C the redirection
// fails if the lock file exists, so creating it is the exclusive step, and the token inside marks
// the owner. A missing index is accepted, a symlink is not. If the temporary path is taken, the
// lock is dropped again, but only while it still holds this token.
constexpr std::string_view kAcquireScript =
    "test ! -L \"$1\" || exit 1\n"
    "if test -e \"$1\"; then test -f \"$1\" || exit 1; fi\n"
    "(set -C; printf '%s' \"$3\" > \"$1.lock\") || exit 1\n"
    "if test -e \"$2\" || test -L \"$2\"; then test \"$(cat \"$1.lock\")\" != \"$3\" || rm -f -- "
    "\"$1.lock\"; exit 1; fi\n";

constexpr std::string_view kPrepareScript =
    "test \"$(cat \"$1.lock\" 2>/dev/null)\" = \"$3\" || exit 1\n"
    "(set -C; cat > \"$2\")\n";

// The image is streamed to a side file first, so a broken transfer leaves the index as it was. The
// token is compared again after the transfer, since the lock may have changed hands meanwhile, and
// mv then replaces the index by rename.
constexpr std::string_view kPublishScript =
    "test \"$(cat \"$1.lock\" 2>/dev/null)\" = \"$3\" || exit 1\n"
    "(set -C; cat > \"$2.publish\") && chmod \"$4\" \"$2.publish\" || exit 1\n"
    "test \"$(cat \"$1.lock\" 2>/dev/null)\" = \"$3\" && mv -f -- \"$2.publish\" \"$1\"\n";

// Here the second argument is the token, not the temporary path as in the other scripts.
constexpr std::string_view kPublishMissingScript =
    "test \"$(cat \"$1.lock\" 2>/dev/null)\" = \"$2\" && rm -f -- \"$1\"\n";

// Nothing is removed unless the lock still holds the token. The lock is the last operand, so it
// goes after the files it guards.
constexpr std::string_view kCloseScript =
    "test \"$(cat \"$1.lock\" 2>/dev/null)\" = \"$3\" || exit 1\n"
    "rm -f -- \"$2\" \"$2.lock\" \"$2.publish\" \"$1.lock\"\n";

class SshIndex final : public IndexTransaction {
 public:
  SshIndex(remote::Conn* c, std::string index, std::string tmp, std::string token, uint32_t mode)
      : c_(c), index_(std::move(index)), tmp_(std::move(tmp)), token_(std::move(token)),
        mode_(mode) {}

  // Needed after a publish too: publishing renames the side file, so the lock file stays until
  // this runs.
  base::Status close() override {
    auto r = c_->Run(std::nullopt, kCloseScript, {index_, tmp_, token_});
    if (!r) {
      return base::Failw(r.error(), "owned SSH index lock {} and temporary index {} need inspection: {}",
                         c_->Host() + ":" + index_ + ".lock", c_->Host() + ":" + tmp_,
                         r.error().Message());
    }
    return base::Ok();
  }

  // A missing index is represented by leaving the temporary path absent.
  base::Status prepare(const Image& image) override {
    if (!image.Exists) return base::Ok();
    TRY(c_->Run(image.Data, kPrepareScript, {index_, tmp_, token_}));
    return base::Ok();
  }

  base::Status publish(const Image& image) override {
    if (!image.Exists) {
      TRY(c_->Run(std::nullopt, kPublishMissingScript, {index_, token_}));
      return base::Ok();
    }
    // The mode travels as octal text for chmod: 0644 becomes "644".
    TRY(c_->Run(image.Data, kPublishScript, {index_, tmp_, token_, fmt::format("{:o}", mode_)}));
    return base::Ok();
  }

  std::string temp() const override { return remote::Path(c_->Host(), tmp_); }

 private:
  // Not owned; the connection must outlive the transaction.
  remote::Conn* c_;
  std::string index_;
  std::string tmp_;
  std::string token_;
  uint32_t mode_;
};

}  // namespace

base::Result<std::unique_ptr<IndexTransaction>> lockIndex(const oskel::git::Repo& repo,
                                                          uint32_t mode) {
  return lockIndexToken(repo, mode, base::ID());
}

base::Result<std::unique_ptr<IndexTransaction>> lockIndexToken(const oskel::git::Repo& repo,
                                                               uint32_t mode,
                                                               const std::string& token) {
  // Checked before anything is created, so a canceled call leaves no lock behind.
  if (repo.Context().stop_requested()) return base::Fail(base::Error(base::kCanceled));
  if (mode == 0) mode = 0644;
  if (auto located = remote::Lookup(repo.Dir)) {
    std::string index = base::posixpath::Join(located->path, "index");
    // With token "ab", ".git/index" gives ".git/index.pelko-ab".
    std::string tmp = index + ".pelko-" + token;
    auto r = located->conn->Run(std::nullopt, kAcquireScript, {index, tmp, token});
    if (!r) {
      return base::Failw(r.error(), "Git index busy or unavailable: {}", r.error().Message());
    }
    return std::unique_ptr<IndexTransaction>(
        new SshIndex(located->conn, index, tmp, token, mode));
  }
  return lockLocalIndex(base::filepath::Join(repo.Dir, "index"), token, mode);
}

}  // namespace sourcecontrol
