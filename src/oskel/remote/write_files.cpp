// RewriteUnder: many guarded rewrites below a workspace root in one ssh process.
#include "base/strings.h"
#include "oskel/remote/answer.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/tar_stream.h"
#include "oskel/remote/under_check.h"

namespace oskel::remote {
namespace {

// "$1" the root, then the paths; standard input an archive holding, for the i-th path (from 0),
// "i/old" (the bytes it must still hold) and "i/new". For each path in order the answer is the
// path, NUL, and "ok" or the refusal, NUL. A file is written to a fresh temporary sibling that
// first takes the file's mode (cp -p) and then the new bytes, and renamed over it only once the
// file still passes the check and holds the old bytes, compared right before the rename; nothing
// else is written, and a temporary file that was not renamed goes.
constexpr std::string_view kRewrite =
    "root=$1; shift\n"
    "t=$(mktemp -d \"${TMPDIR:-/tmp}/oskel-rewrite.XXXXXX\") || exit 1\n"
    "trap 'rm -rf -- \"$t\"' EXIT\n"
    "trap 'exit 1' HUP INT TERM PIPE\n"
    "tar -x -o -f - -C \"$t\" || exit 1\n"
    "i=0\n"
    "for p do\n"
    "  under \"$p\" \"$root\"\n"
    "  if test -z \"$v\"; then\n"
    "    d=${p%/*}; test -n \"$d\" || d=/\n"
    "    if ! tmp=$(mktemp \"$d/.pelko-write.XXXXXX\" 2>\"$t/e\") ||\n"
    "       ! { cp -p -- \"$p\" \"$tmp\" && cp -- \"$t/$i/new\" \"$tmp\"; } 2>\"$t/e\"; then\n"
    "      v=$(tail -n 1 \"$t/e\"); v=${v:-the file could not be written}\n"
    "    else\n"
    "      under \"$p\" \"$root\"\n"
    "      if test -z \"$v\" && ! cmp -s -- \"$t/$i/old\" \"$p\"; then v=changed; fi\n"
    "      if test -z \"$v\" && ! mv -f -- \"$tmp\" \"$p\" 2>\"$t/e\"; then\n"
    "        v=$(tail -n 1 \"$t/e\"); v=${v:-the file could not be written}\n"
    "      fi\n"
    "    fi\n"
    "    if test -n \"$v\" && test -n \"$tmp\"; then rm -f -- \"$tmp\"; fi\n"
    "  fi\n"
    "  printf '%s\\0%s\\0' \"$p\" \"${v:-ok}\"\n"
    "  i=$((i+1)) tmp=\n"
    "done\n";

}  // namespace

std::vector<base::Status> Conn::RewriteUnder(const std::string& root, const std::vector<Rewrite>& files) {
  std::vector<base::Status> out(files.size(), base::Ok());
  if (files.empty()) return out;
  std::string archive;
  std::vector<std::string> args = {root};
  for (size_t i = 0; i < files.size(); ++i) {
    appendTarFile(archive, std::to_string(i) + "/old", files[i].expected);
    appendTarFile(archive, std::to_string(i) + "/new", files[i].data);
    args.push_back(files[i].path);
  }
  appendTarEnd(archive);
  ScriptResult r = RunScript(std::move(archive), std::string(kUnderShell) + std::string(kRewrite), args);
  // The answers of the files the host came to (all of them when it ran to the end).
  size_t answered = 0;
  Pieces answer(2 * files.size());
  std::string path;
  bool naming = true;
  bool fine = answer.Feed(r.out, [&](std::string_view piece) {
    if (naming) {
      path = std::string(piece);
      naming = false;
      return true;
    }
    naming = true;
    if (answered >= files.size() || path != files[answered].path) return false;
    if (piece == "changed") {
      out[answered] = base::Fail("the file changed on the host since it was read");
    } else if (piece == "-") {
      out[answered] = base::Fail(ScriptError("", 1));
    } else if (piece != "ok") {
      out[answered] = base::Fail(ScriptError(std::string(piece), 1));
    }
    ++answered;
    return true;
  });
  base::Error missing = r.error ? *r.error : base::Error(std::string(kBadAnswer));
  if (!fine) missing = base::Error(std::string(kBadAnswer));
  for (size_t i = answered; i < files.size(); ++i) out[i] = base::Fail(missing);
  return out;
}

}  // namespace oskel::remote
