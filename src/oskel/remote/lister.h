// A shell kept running on a host for folder listings, so that a listing costs no ssh process, no
// login and no session: the remote folder picker lists a folder at every keystroke that changes
// the folder. The shell is started through the connection's command channel (its script travels
// on standard input, as every script does) and then reads one framed request at a time: a tag
// fresh for each request, the number of script lines, the lines. It runs each script in a
// subshell and ends its answer with the tag and the script's exit status; an answer is accepted
// only when that trailer follows the listing exactly, once.
//
// Locks: a Lister's mutex is a leaf held for the whole of one request (requests take turns).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/process.h"
#include "oskel/remote/conn.h"

namespace oskel::remote {

// What the bytes a Lister's shell printed for one request amount to.
struct ListerReply {
  enum class Kind {
    kPartial,    // the trailer has not arrived yet
    kDone,       // the listing (out) and its exit status
    kMalformed,  // a trailer that is not "<tag> <status>\n", or bytes after it
  };
  Kind kind = Kind::kPartial;
  std::string out;
  int exit_status = 0;
};
// Judges what was read so far for the request tagged `tag` (found from byte `from` on, where the
// caller has not looked yet).
ListerReply parseListerReply(std::string_view read, std::string_view tag, size_t from = 0);

class Lister {
 public:
  explicit Lister(Conn& conn);
  // Close().
  ~Lister();
  Lister(const Lister&) = delete;
  Lister& operator=(const Lister&) = delete;

  // The entries of a host folder (absolute, clean), as Conn::ReadDir gives them. Through the kept
  // shell, started on first use; when it cannot start or its answer does not arrive (it went with
  // the host), the listing runs as a process of its own, which judges the connection as every
  // operation does. A malformed answer is refused, and the next listing starts a new shell.
  base::Result<std::vector<DirEntry>> ReadDir(const std::string& folder);
  // Ends the shell, also one in the middle of a listing; that listing and every later one fail
  // with base::kCanceled. An idle shell has ended when this returns; a busy one once its listing
  // has returned.
  void Close();

 private:
  enum class Asked { kAnswered, kUnanswered, kMalformed };
  Asked ask(const std::string& script, std::string& out);
  bool start();
  void drop();

  Conn& c_;
  std::mutex mu_;  // guards shell_ and release_; held through a request
  std::stop_source closed_;
  std::unique_ptr<base::Child> shell_;
  std::function<void()> release_;
};

}  // namespace oskel::remote
