// One process serves every window of a state folder. `Acquire` either makes this process the
// folder's owner (an exclusive lock on byte 0 of launch.lock, a loopback TCP endpoint published
// with a random token in launch.json, and a `Server` whose queue delivers later starts' launches)
// or hands this start's paths and position to the owner and reports the launch as forwarded.
//
// Safety: only 127.0.0.1 is ever contacted, and only an endpoint of version 1; a request is
// accepted only with the owner's token, compared in constant time; the owner reads at most 1 MiB
// per request, runs at most 16 handlers, and queues at most 32 launches. A crashed owner's lock is
// released by the system, so the next start becomes the owner and replaces its launch.json.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace instance {

// A place to open: an absolute path, a line and a column from 1.
struct Position {
  std::string Path;
  int Line = 0;
  int Column = 0;
  bool operator==(const Position&) const = default;
};

// One launch: the paths to open and an optional position among them.
struct Request {
  std::vector<std::string> Paths;
  std::optional<instance::Position> Position;
  bool operator==(const Request&) const = default;
};

// The owner's side: the queue of launches of later starts.
class Server {
 public:
  struct State;
  explicit Server(std::shared_ptr<State> state);
  ~Server();  // closes, and waits for running handlers to finish (each has a 2 s deadline)
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The next queued request; nullopt once Done is raised and nothing is queued, or on a stop
  // request.
  std::optional<Request> Next(std::stop_token stop = {});
  // Whether Close has run.
  bool Done() const;
  // Ends serving: raises Done, closes the listener, removes launch.json when it still holds this
  // server's token, and releases the lock. Acts once.
  void Close();

  // The resolved state folder and the published address ("127.0.0.1:<port>").
  const std::string& Root() const;
  const std::string& Address() const;

 private:
  std::shared_ptr<State> state_;
};

struct Acquired {
  std::unique_ptr<Server> server;  // set when this process owns the folder
  bool forwarded = false;          // true when another process took the launch
  bool ownedElsewhere = false;     // kOwnOnly: another process owns the folder; nothing was sent
};

// Whether a start that finds the folder owned hands its launch to the owner.
enum class Handover { kForward, kOwnOnly };

// Becomes the owner of `state_dir` or forwards the launch to its owner (retrying for 3 s). With
// kOwnOnly it never contacts an owner: it reports the folder as owned elsewhere instead.
base::Result<Acquired> Acquire(std::string_view state_dir, const std::vector<std::string>& paths,
                               const std::optional<Position>& position,
                               Handover handover = Handover::kForward);

// For a start that hands its launch over before it loads anything else: when another process
// holds the folder's lock, sends it the launch (retrying for 3 s, as Acquire does) and answers
// true. Answers false having sent nothing and taken nothing when nobody owns the folder, or when
// it cannot be told here (no such folder, no lock file, an invalid request, a lock that is not a
// regular file): the full start then becomes the owner or reports why. An error only when the
// owner did not take the launch.
base::Result<bool> ForwardToOwner(std::string_view state_dir, const std::vector<std::string>& paths,
                                  const std::optional<Position>& position);

}  // namespace instance
