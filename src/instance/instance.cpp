#include "instance/instance.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "instance/net.h"
#include "instance/wire.h"
#include "physicalpath/physicalpath.h"

namespace instance {

namespace {
constexpr size_t kQueueRoom = 32;
constexpr int kMaxHandlers = 16;
// Handlers beyond kMaxHandlers that may run while connections they displaced wind down.
constexpr int kDisplacing = 16;
constexpr auto kForwardFor = std::chrono::seconds(3);
constexpr auto kRetryPause = std::chrono::milliseconds(25);
}  // namespace

// Shared by the server object and its worker threads (which may outlive Close; the server's
// destructor joins them).
// Lock order: mu only; no other lock is taken while it is held.
//
// Serving runs on worker threads that take turns at accepting: the thread that accepts a
// connection answers it itself, so a launch reaches the queue without passing between threads,
// and another worker is started first when no other one is left waiting in accept. A busy worker
// counts as one running handler. At 16 a new connection displaces the oldest one still waiting for
// its request line (which is cut and closed unanswered), so idle connections held open by another
// local user cannot keep a start from being forwarded; only while 16 more displaced handlers are
// still winding down is a new connection closed unanswered at once. Idle workers beyond a few end.
struct Server::State {
  std::string root;
  std::string endpoint_path;
  wire::Endpoint endpoint;
  net::LockFile lock;
  net::Socket listener;           // declared after the lock: a failed start closes it first
  intptr_t listener_handle = -1;  // read by workers without the lock: set before they start

  std::mutex mu;
  std::condition_variable_any cv;  // a request queued, Done raised, or a handler finished
  std::deque<Request> queue;
  bool done = false;
  int handlers = 0;   // workers answering a connection
  int accepting = 0;  // workers waiting in accept
  int workers = 0;    // all worker threads
  // Connections whose request line is still awaited, oldest first; a handler removes its own
  // before it closes it, so every handle here is open.
  std::deque<intptr_t> reading;
  // The worker threads, owned here and joined: a worker that has left puts its id in `left`, and
  // the next worker started joins it; the server's destructor joins the rest.
  std::vector<std::jthread> threads;
  std::vector<std::thread::id> left;
  std::once_flag closed;
};

namespace {

void Receive(const std::shared_ptr<Server::State>& st, net::Socket conn) {
  auto text =
      net::ReadLine(conn, wire::kMaxEnvelope, std::chrono::steady_clock::now() + wire::kRequestLineDeadline);
  {
    std::lock_guard lock(st->mu);
    auto it = std::find(st->reading.begin(), st->reading.end(), conn.Handle());
    if (it == st->reading.end()) return;  // displaced by a newer connection: cut, unanswered
    st->reading.erase(it);
  }
  if (!text) return;
  net::Deadline deadline = std::chrono::steady_clock::now() + wire::kExchangeDeadline;
  auto env = wire::DecodeEnvelope(*text);
  if (!env) return;  // not an envelope: closed without a reply
  std::string refusal;
  if (!wire::SameToken(env->Token, st->endpoint.Token)) {
    refusal = "launch authentication failed";
  } else if (auto ok = wire::ValidRequest(env->Request); !ok) {
    refusal = ok.error().Message();
  } else {
    std::lock_guard lock(st->mu);
    if (st->queue.size() < kQueueRoom) {
      st->queue.push_back(std::move(env->Request));
      st->cv.notify_all();
    } else if (st->done) {
      refusal = "PELKO is closing";
    } else {
      refusal = "PELKO launch queue is full";
    }
  }
  (void)net::WriteAll(conn, wire::EncodeReply(refusal) + "\n", deadline);
}

constexpr int kIdleWorkers = 2;

void StartWorker(const std::shared_ptr<Server::State>& st);

void Work(const std::shared_ptr<Server::State>& st) {
  std::unique_lock lock(st->mu, std::defer_lock);
  for (;;) {
    auto conn = net::Accept(st->listener_handle);
    lock.lock();
    st->accepting--;
    if (!conn || st->done) break;
    if (st->handlers >= kMaxHandlers) {
      if (st->reading.empty() || st->handlers >= kMaxHandlers + kDisplacing) {
        st->accepting++;
        lock.unlock();
        conn->Close();  // closed at once, unanswered
        continue;
      }
      // The oldest connection still silent gives way; its handler sees the cut and leaves.
      net::Cut(st->reading.front());
      st->reading.pop_front();
    }
    st->handlers++;
    st->reading.push_back(conn->Handle());
    if (st->accepting == 0) StartWorker(st);  // someone must keep accepting
    lock.unlock();
    Receive(st, std::move(*conn));
    lock.lock();
    st->handlers--;
    if (st->done || st->accepting >= kIdleWorkers) break;
    st->accepting++;
    lock.unlock();
  }
  // Still holding mu: the thread leaves, and is joined by the next worker started or the server.
  st->workers--;
  st->left.push_back(std::this_thread::get_id());
  st->cv.notify_all();
}

// Called with mu held. Workers that have left hold mu no more, so joining them here is quick.
void StartWorker(const std::shared_ptr<Server::State>& st) {
  for (std::thread::id id : st->left) {
    auto it = std::find_if(st->threads.begin(), st->threads.end(),
                           [id](const std::jthread& t) { return t.get_id() == id; });
    if (it == st->threads.end()) continue;
    it->join();
    st->threads.erase(it);
  }
  st->left.clear();
  st->accepting++;
  st->workers++;
  st->threads.emplace_back([st] { Work(st); });
}

void StartServing(const std::shared_ptr<Server::State>& st) {
  std::lock_guard lock(st->mu);
  for (int i = 0; i < kIdleWorkers; i++) StartWorker(st);
}

base::Status ForwardLoop(const std::string& endpoint_path, const Request& req) {
  auto until = std::chrono::steady_clock::now() + kForwardFor;
  base::Error last("no attempt");
  for (;;) {
    auto attempt = [&]() -> base::Status {
      std::string text = TRY(base::ReadFileLimit(endpoint_path, 64 << 10));
      wire::Endpoint e = TRY(wire::DecodeEndpoint(text));
      return wire::Send(e, req);
    }();
    if (attempt) return base::Ok();
    last = attempt.error();
    if (std::chrono::steady_clock::now() + kRetryPause >= until) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  return base::Failw(last, "existing PELKO process did not accept launch: {}", last.Message());
}

}  // namespace

base::Result<Acquired> Acquire(std::string_view state_dir, const std::vector<std::string>& paths,
                               const std::optional<Position>& position, Handover handover) {
  Request req{paths, position};
  TRY(wire::ValidRequest(req));
  std::string abs = TRY(base::filepath::Abs(state_dir));
  TRY(base::MakeDirAll(abs, 0700));
  std::string root = TRY(physicalpath::Resolve(abs));

  std::string lock_path = base::filepath::Join(root, "launch.lock");
  if (auto st = base::Lstat(lock_path); st && !st->IsRegular()) {
    return base::Fail("launch lock must be a regular file");
  } else if (!st && !base::Is(st.error(), base::kNotExist)) {
    return base::Fail(st.error());
  }
  auto state = std::make_shared<Server::State>();
  state->root = root;
  state->endpoint_path = base::filepath::Join(root, "launch.json");
  bool owner = TRY(net::LockFile::TryLock(lock_path, state->lock));
  if (!owner) {
    if (handover == Handover::kOwnOnly) return Acquired{nullptr, false, true};
    TRY(ForwardLoop(state->endpoint_path, req));
    return Acquired{nullptr, true};
  }

  int port = 0;
  state->listener = TRY(net::Listen(port));  // on failure the state's lock file closes with it
  std::string random = base::RandomBytes(32);
  if (random.size() != 32) return base::Fail("launch token: secure random source failed");
  state->endpoint = {"127.0.0.1:" + std::to_string(port), base::HexEncode(random), 1};
  TRY(net::WriteEndpointFile(root, state->endpoint_path, wire::EncodeEndpoint(state->endpoint)));
  state->listener_handle = state->listener.Handle();
  StartServing(state);
  return Acquired{std::make_unique<Server>(state), false};
}

base::Result<bool> ForwardToOwner(std::string_view state_dir, const std::vector<std::string>& paths,
                                  const std::optional<Position>& position) {
  Request req{paths, position};
  if (!wire::ValidRequest(req)) return false;
  auto abs = base::filepath::Abs(state_dir);
  if (!abs) return false;
  auto root = physicalpath::Resolve(*abs);
  if (!root) return false;
  std::string lock_path = base::filepath::Join(*root, "launch.lock");
  // No lock file: no owner ever ran here; none is made, the folder stays as it was.
  if (auto st = base::Lstat(lock_path); !st || !st->IsRegular()) return false;
  {
    net::LockFile probe;
    auto free = net::LockFile::TryLock(lock_path, probe);
    if (!free || *free) return false;  // released as the probe closes
  }
  TRY(ForwardLoop(base::filepath::Join(*root, "launch.json"), req));
  return true;
}

Server::Server(std::shared_ptr<State> state) : state_(std::move(state)) {}

Server::~Server() {
  Close();
  std::vector<std::jthread> threads;
  {
    std::unique_lock lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->workers == 0; });
    threads = std::move(state_->threads);
    state_->left.clear();
  }
  for (std::jthread& t : threads) t.join();
}

std::optional<Request> Server::Next(std::stop_token stop) {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, stop, [&] { return !state_->queue.empty() || state_->done; });
  if (state_->queue.empty()) return std::nullopt;
  Request r = std::move(state_->queue.front());
  state_->queue.pop_front();
  return r;
}

bool Server::Done() const {
  std::lock_guard lock(state_->mu);
  return state_->done;
}

void Server::Close() {
  std::call_once(state_->closed, [&] {
    {
      std::lock_guard lock(state_->mu);
      state_->done = true;
      state_->cv.notify_all();
    }
    // Wakes every worker waiting in accept; a busy worker leaves once it has answered. The
    // listener's descriptor is released with the last reference to the state.
    net::Shutdown(state_->listener);
    if (auto text = base::ReadFileLimit(state_->endpoint_path, 64 << 10)) {
      auto e = wire::DecodeEndpoint(*text);
      if (e && wire::SameToken(e->Token, state_->endpoint.Token)) (void)base::Remove(state_->endpoint_path);
    }
    state_->lock.Close();
  });
}

const std::string& Server::Root() const { return state_->root; }
const std::string& Server::Address() const { return state_->endpoint.Address; }

}  // namespace instance
