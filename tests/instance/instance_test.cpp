#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "base/process.h"
#include "base/userdirs.h"
#include "instance/instance.h"
#include "instance/net.h"
#include "instance/wire.h"
#include "support/temp_dir.h"

namespace instance {
namespace {

using wire::Endpoint;
using wire::Envelope;

std::string Abs(const support::TempDir& tmp, std::string_view rel) { return tmp.Join(rel); }

// ---- a real start: the helper program --------------------------------------------------------

std::string HelperPath() {
  auto exe = base::ExecutablePath();
  EXPECT_TRUE(exe) << exe.error().Message();
#ifdef _WIN32
  return base::filepath::Join(base::filepath::Dir(*exe), "instance_launch_helper.exe");
#else
  return base::filepath::Join(base::filepath::Dir(*exe), "instance_launch_helper");
#endif
}

class Start {
 public:
  Start(const std::string& dir, std::vector<std::string> paths, int line = 0, int column = 0) {
    base::Command cmd;
    cmd.argv = {HelperPath(), dir};
    if (line != 0)
      cmd.argv.insert(cmd.argv.end(), {"--line", std::to_string(line), "--column", std::to_string(column)});
    cmd.argv.insert(cmd.argv.end(), paths.begin(), paths.end());
    auto child = base::Start(cmd);
    EXPECT_TRUE(child) << child.error().Message();
    if (child) child_ = std::move(*child);
  }
  ~Start() {
    if (child_) {
      child_->CloseStdin();
      (void)child_->Wait();
    }
  }
  // The next line of the program's output, without its line feed; empty at the end.
  std::string Line() {
    for (;;) {
      if (size_t nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows text-mode output
        return line;
      }
      auto more = child_->ReadOut(4096);
      if (!more || more->empty()) {
        std::string rest = std::move(buf_);
        buf_.clear();
        return rest;
      }
      buf_ += *more;
    }
  }
  base::Child& Child() { return *child_; }

 private:
  std::unique_ptr<base::Child> child_;
  std::string buf_;
};

std::string RequestLine(const Request& r) { return "request " + wire::EncodeEnvelope({"", r}); }

// Starts `n` programs at once, each with its own paths and position; exactly one owns the folder,
// and every other launch arrives whole in its queue.
void BurstOfStarts(int n) {
  support::TempDir tmp;
  std::string state = Abs(tmp, "state");
  std::vector<std::unique_ptr<Start>> starts;
  std::vector<Request> sent;
  for (int i = 0; i < n; i++) {
    Request r;
    r.Paths = {Abs(tmp, "proj " + std::to_string(i) + "/main.go"), Abs(tmp, "other/ü " + std::to_string(i))};
    r.Position = Position{r.Paths[0], 10 + i, 3 + i};
    sent.push_back(r);
    starts.push_back(std::make_unique<Start>(state, r.Paths, r.Position->Line, r.Position->Column));
  }
  std::vector<std::string> first(n);
  std::vector<std::thread> readers;
  for (int i = 0; i < n; i++) readers.emplace_back([&, i] { first[i] = starts[i]->Line(); });
  for (auto& t : readers) t.join();
  int owner = -1;
  for (int i = 0; i < n; i++) {
    if (first[i].rfind("owner 127.0.0.1:", 0) == 0) {
      EXPECT_EQ(owner, -1) << "two owners";
      owner = i;
    } else {
      EXPECT_EQ(first[i], "forwarded") << "start " << i;
    }
  }
  ASSERT_NE(owner, -1);
  std::vector<std::string> want, got;
  for (int i = 0; i < n; i++) {
    if (i == owner) continue;
    want.push_back(RequestLine(sent[i]));
    got.push_back(starts[owner]->Line());
  }
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

TEST(InstanceProcesses, TwoStartsAtOnce) { BurstOfStarts(2); }

TEST(InstanceProcesses, EightStartsInABurst) { BurstOfStarts(8); }

TEST(InstanceProcesses, KilledOwnerIsReplaced) {
  support::TempDir tmp;
  std::string state = Abs(tmp, "state");
  std::string endpoint = base::filepath::Join(state, "launch.json");
  auto first = std::make_unique<Start>(state, std::vector<std::string>{});
  ASSERT_EQ(first->Line().rfind("owner ", 0), 0u);
  auto stale = base::ReadFile(endpoint);
  ASSERT_TRUE(stale);
  first->Child().Kill();
  first.reset();
  ASSERT_TRUE(base::Exists(endpoint)) << "a killed owner leaves its launch.json";

  Start second(state, {Abs(tmp, "a.txt")});
  std::string line = second.Line();
  ASSERT_EQ(line.rfind("owner ", 0), 0u) << line;
  auto fresh = base::ReadFile(endpoint);
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, *stale);
  auto e = wire::DecodeEndpoint(*fresh);
  ASSERT_TRUE(e);
  EXPECT_EQ("owner " + e->Address, line);

  Start third(state, {Abs(tmp, "b.txt")});
  EXPECT_EQ(third.Line(), "forwarded");
  EXPECT_EQ(second.Line(), RequestLine(Request{{Abs(tmp, "b.txt")}, std::nullopt}));
}

// ---- one process ---------------------------------------------------------------------------

TEST(Instance, SecondAcquireInTheOwnersProcessForwards) {
  support::TempDir tmp;
  std::string state = Abs(tmp, "state");
  auto owner = Acquire(state, {}, std::nullopt);
  ASSERT_TRUE(owner) << owner.error().Message();
  ASSERT_TRUE(owner->server);
  EXPECT_FALSE(owner->forwarded);
  EXPECT_EQ(owner->server->Root(), support::RealPath(state));

  Request r{{Abs(tmp, "x.txt")}, Position{Abs(tmp, "x.txt"), 4, 2}};
  auto second = Acquire(state, r.Paths, r.Position);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_FALSE(second->server);
  EXPECT_TRUE(second->forwarded);
  auto got = owner->server->Next();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, r);
}

// The early hand-off of a start that has loaded nothing else: it sends only to a live owner, and
// otherwise leaves the folder as it found it (no folder, no lock file made) for the full start.
TEST(Instance, ForwardToOwnerSendsOnlyToALiveOwner) {
  support::TempDir tmp;
  std::string state = Abs(tmp, "state");
  Request r{{Abs(tmp, "x.txt")}, Position{Abs(tmp, "x.txt"), 7, 3}};
  auto none = ForwardToOwner(state, r.Paths, r.Position);
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_FALSE(*none);
  EXPECT_FALSE(base::Exists(state)) << "the state folder was made";
  ASSERT_TRUE(base::MakeDirAll(state, 0700));
  auto empty = ForwardToOwner(state, r.Paths, r.Position);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_FALSE(*empty);
  EXPECT_FALSE(base::Exists(base::filepath::Join(state, "launch.lock"))) << "a lock file was made";

  auto owner = Acquire(state, {}, std::nullopt);
  ASSERT_TRUE(owner) << owner.error().Message();
  ASSERT_TRUE(owner->server);
  auto sent = ForwardToOwner(state, r.Paths, r.Position);
  ASSERT_TRUE(sent) << sent.error().Message();
  EXPECT_TRUE(*sent);
  auto got = owner->server->Next();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, r);
  // An invalid launch is not sent: the full start reports it.
  auto relative = ForwardToOwner(state, {"x.txt"}, std::nullopt);
  ASSERT_TRUE(relative) << relative.error().Message();
  EXPECT_FALSE(*relative);

  // Once the owner has ended, its lock file is free: nothing is sent, and the lock is not kept,
  // so the next full start becomes the owner.
  owner->server->Close();
  auto after = ForwardToOwner(state, r.Paths, r.Position);
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_FALSE(*after);
  auto next = Acquire(state, {}, std::nullopt);
  ASSERT_TRUE(next) << next.error().Message();
  EXPECT_TRUE(next->server);
}

// A start that must not hand its launch over (the self test) finds the folder owned and sends
// nothing: the owner's queue stays empty, and the owner still takes a later forwarded launch.
TEST(Instance, OwnOnlyNeverContactsTheOwner) {
  support::TempDir tmp;
  std::string state = Abs(tmp, "state");
  auto owner = Acquire(state, {}, std::nullopt);
  ASSERT_TRUE(owner) << owner.error().Message();
  ASSERT_TRUE(owner->server);
  auto own = Acquire(state, {Abs(tmp, "x.txt")}, std::nullopt, Handover::kOwnOnly);
  ASSERT_TRUE(own) << own.error().Message();
  EXPECT_FALSE(own->server);
  EXPECT_FALSE(own->forwarded);
  EXPECT_TRUE(own->ownedElsewhere);
  Request later{{Abs(tmp, "y.txt")}, std::nullopt};
  auto forwarded = Acquire(state, later.Paths, later.Position);
  ASSERT_TRUE(forwarded) << forwarded.error().Message();
  EXPECT_TRUE(forwarded->forwarded);
  auto got = owner->server->Next();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, later) << "the own-only start was queued";
  // Alone on a folder, an own-only start becomes its owner.
  auto alone = Acquire(Abs(tmp, "other"), {}, std::nullopt, Handover::kOwnOnly);
  ASSERT_TRUE(alone) << alone.error().Message();
  EXPECT_TRUE(alone->server);
  EXPECT_FALSE(alone->ownedElsewhere);
}

TEST(Instance, ValidRequestTable) {
  std::string a = base::filepath::FromSlash("/a");
#ifdef _WIN32
  a = "C:" + a;
#endif
  std::vector<std::string> many(129, a);
  std::string long_path = a + std::string(8192 - a.size(), 'x');
  struct Case {
    Request r;
    std::string err;
  };
  std::vector<Case> cases = {
      {{{a}, Position{a, 1, 1}}, ""},
      {{{}, std::nullopt}, ""},
      {{{a}, Position{a + "b", 1, 1}}, "invalid launch position"},
      {{{a}, Position{a, 0, 1}}, "invalid launch position"},
      {{{a}, Position{a, 1, 0}}, "invalid launch position"},
      {{{}, Position{a, 1, 1}}, "invalid launch position"},
      {{many, std::nullopt}, "too many launch paths"},
      {{std::vector<std::string>(128, a), std::nullopt}, ""},
      {{{"rel/x"}, std::nullopt}, "launch paths must be absolute local paths"},
      {{{long_path}, std::nullopt}, ""},
      {{{long_path + "y"}, std::nullopt}, "launch paths must be absolute local paths"},
      // The position is checked first.
      {{many, Position{a, 0, 0}}, "invalid launch position"},
  };
  support::TempDir tmp;
  for (size_t i = 0; i < cases.size(); i++) {
    auto st = wire::ValidRequest(cases[i].r);
    EXPECT_EQ(st ? "" : st.error().Message(), cases[i].err) << "case " << i;
    if (!cases[i].err.empty()) {
      // Acquire refuses before anything is made.
      std::string dir = tmp.Join("never" + std::to_string(i));
      auto got = Acquire(dir, cases[i].r.Paths, cases[i].r.Position);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), cases[i].err);
      EXPECT_FALSE(base::Exists(dir));
    }
  }
}

// ---- the raw exchange ----------------------------------------------------------------------

struct Owner {
  support::TempDir tmp;
  std::string state = tmp.Join("state");
  std::unique_ptr<Server> server;
  Endpoint endpoint;
  int port = 0;

  Owner() {
    auto got = Acquire(state, {}, std::nullopt);
    EXPECT_TRUE(got) << got.error().Message();
    if (!got) return;
    server = std::move(got->server);
    auto text = base::ReadFile(base::filepath::Join(state, "launch.json"));
    EXPECT_TRUE(text);
    endpoint = *wire::DecodeEndpoint(*text);
    port = std::stoi(endpoint.Address.substr(endpoint.Address.rfind(':') + 1));
  }
  std::string Path(std::string_view rel) const { return tmp.Join(rel); }
};

net::Deadline Soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(5); }

// Writes raw bytes on a fresh connection and returns what comes back before the server closes.
std::string Exchange(int port, std::string_view bytes) {
  auto s = net::Connect("127.0.0.1", port, std::chrono::seconds(1));
  EXPECT_TRUE(s) << s.error().Message();
  if (!s) return "";
  // An oversized request may be cut off by the server mid-write; the reply (none) tells.
  (void)net::WriteAll(*s, bytes, Soon());
  auto got = net::ReadLine(*s, 1 << 16, Soon());
  return got ? *got : "";
}

TEST(InstanceExchange, EndpointFileAndReplies) {
  Owner o;
  ASSERT_TRUE(o.server);
  auto text = base::ReadFile(base::filepath::Join(o.state, "launch.json"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->back(), '}');  // compact, no final newline
  EXPECT_EQ(o.endpoint.Version, 1);
  EXPECT_EQ(o.endpoint.Token.size(), 64u);
  EXPECT_EQ(o.endpoint.Token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(*text, wire::EncodeEndpoint(o.endpoint));
  EXPECT_EQ(text->rfind("{\"Address\":\"127.0.0.1:", 0), 0u);

  Request r{{o.Path("a.go")}, Position{o.Path("a.go"), 3, 4}};
  Request refused{{o.Path("refused.go")}, std::nullopt};
  struct Case {
    std::string bytes, reply;
  };
  std::vector<Case> cases = {
      {wire::EncodeEnvelope({std::string(64, '0'), refused}) + "\n",
       "{\"Error\":\"launch authentication failed\"}\n"},
      {wire::EncodeEnvelope({o.endpoint.Token.substr(1), refused}) + "\n",
       "{\"Error\":\"launch authentication failed\"}\n"},
      {wire::EncodeEnvelope({o.endpoint.Token + "0", refused}) + "\n",
       "{\"Error\":\"launch authentication failed\"}\n"},
      {wire::EncodeEnvelope({"", refused}) + "\n", "{\"Error\":\"launch authentication failed\"}\n"},
      {wire::EncodeEnvelope({o.endpoint.Token, {{"rel"}, std::nullopt}}) + "\n",
       "{\"Error\":\"launch paths must be absolute local paths\"}\n"},
      {"not json\n", ""},
      {"[1,2]\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Exchange(o.port, c.bytes), c.reply) << c.bytes;
  // Nothing was queued by the refused requests: the next queued one is the accepted one below.
  EXPECT_EQ(Exchange(o.port, wire::EncodeEnvelope({o.endpoint.Token, r}) + "\n"), "{\"Error\":\"\"}\n");
  auto got = o.server->Next();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, r);
  o.server->Close();
  EXPECT_FALSE(o.server->Next().has_value());
}

TEST(InstanceExchange, EnvelopeSizeLimit) {
  Owner o;
  ASSERT_TRUE(o.server);
  Request r{{o.Path("big")}, std::nullopt};
  std::string head = "{\"Token\":\"" + o.endpoint.Token + "\",";
  std::string tail = "\"Request\":" +
                     wire::EncodeEnvelope({"", r}).substr(std::string("{\"Token\":\"\",\"Request\":").size());
  // tail ends with the envelope's closing brace already.
  auto padded = [&](size_t total) {
    return head + std::string(total - head.size() - tail.size() - 1, ' ') + tail + "\n";
  };
  std::string fits = padded(wire::kMaxEnvelope);
  ASSERT_EQ(fits.size(), wire::kMaxEnvelope);
  EXPECT_EQ(Exchange(o.port, fits), "{\"Error\":\"\"}\n");
  auto got = o.server->Next();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, r);
  EXPECT_EQ(Exchange(o.port, padded(wire::kMaxEnvelope + 2)), "");  // closed unanswered
  EXPECT_EQ(Exchange(o.port, padded(wire::kMaxEnvelope + 1000)), "");
  o.server->Close();
  EXPECT_FALSE(o.server->Next().has_value()) << "an oversized envelope was queued";
}

TEST(InstanceExchange, FullQueueRefusesAndForwardingGivesUp) {
  Owner o;
  ASSERT_TRUE(o.server);
  for (int i = 0; i < 32; i++) {
    Request r{{o.Path("f" + std::to_string(i))}, std::nullopt};
    ASSERT_TRUE(wire::Send(o.endpoint, r)) << i;
  }
  Request extra{{o.Path("extra")}, std::nullopt};
  auto refused = wire::Send(o.endpoint, extra);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "PELKO launch queue is full");

  auto start = Acquire(o.state, extra.Paths, std::nullopt);
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error().Message(),
            "existing PELKO process did not accept launch: PELKO launch queue is full");

  // Once the queue is drained there is room again; after Close a full queue says "closing".
  for (int i = 0; i < 32; i++) EXPECT_EQ(o.server->Next()->Paths[0], o.Path("f" + std::to_string(i)));
  for (int i = 0; i < 32; i++) ASSERT_TRUE(wire::Send(o.endpoint, extra));
}

TEST(InstanceExchange, SeventeenthConnectionDisplacesTheOldestIdleOne) {
  Owner o;
  ASSERT_TRUE(o.server);
  std::vector<net::Socket> idle;
  for (int i = 0; i < 16; i++) {
    auto s = net::Connect("127.0.0.1", o.port, std::chrono::seconds(1));
    ASSERT_TRUE(s);
    idle.push_back(std::move(*s));
  }
  Request r{{o.Path("seventeen")}, std::nullopt};
  ASSERT_EQ(Exchange(o.port, wire::EncodeEnvelope({o.endpoint.Token, r}) + "\n"), "{\"Error\":\"\"}\n");
  auto got = o.server->Next();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, r);
  // Every idle connection is closed unanswered: the oldest cut for the newcomer, the others at
  // the request line's deadline.
  for (net::Socket& s : idle) {
    auto rest = net::ReadLine(s, 4096, Soon());
    EXPECT_FALSE(rest) << "an idle connection got " << *rest;
    if (!rest) {
      EXPECT_FALSE(base::Is(rest.error(), base::kTimeout)) << "an idle connection was kept open";
    }
  }
}

// Another local user holds 200 connections open without a word and opens a new one as soon as
// the server closes one; a start is still forwarded.
TEST(InstanceExchange, StartForwardedWhile200IdleConnectionsAreHeld) {
  Owner o;
  ASSERT_TRUE(o.server);
  std::vector<net::Socket> held;
  for (int i = 0; i < 200; i++) {
    auto s = net::Connect("127.0.0.1", o.port, std::chrono::seconds(1));
    ASSERT_TRUE(s) << s.error().Message();
    held.push_back(std::move(*s));
  }
  std::atomic<int64_t> reopened{0};
  std::jthread holder([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      bool any = false;
      for (net::Socket& s : held) {
        // A read that does not wait: a timeout means the connection is still open.
        auto r = net::ReadLine(s, 1, std::chrono::steady_clock::now());
        if (!r && base::Is(r.error(), base::kTimeout)) continue;
        auto again = net::Connect("127.0.0.1", o.port, std::chrono::seconds(1));
        if (again) s = std::move(*again);
        ++reopened;
        any = true;
      }
      if (!any) std::this_thread::yield();
    }
  });
  Request r{{o.Path("held.go")}, std::nullopt};
  auto start = Acquire(o.state, r.Paths, std::nullopt);
  holder.request_stop();
  holder.join();
  ASSERT_TRUE(start) << start.error().Message();
  EXPECT_TRUE(start->forwarded);
  auto got = o.server->Next();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, r);
  EXPECT_GT(reopened.load(), 0);  // the holder did keep taking the server's slots
}

TEST(InstanceExchange, EndpointsNeverContacted) {
  support::TempDir tmp;
  // A listener that counts on nobody calling.
  int port = 0;
  auto listener = net::Listen(port);
  ASSERT_TRUE(listener);
  {
    // The check below can see a connection: one made on purpose is pending.
    int probe_port = 0;
    auto probe = net::Listen(probe_port);
    ASSERT_TRUE(probe);
    auto c = net::Connect("127.0.0.1", probe_port, std::chrono::seconds(1));
    ASSERT_TRUE(c);
    for (int i = 0; i < 200 && !net::Pending(*probe); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(net::Pending(*probe));
  }
  std::string token(64, 'a');
  std::string addr = "127.0.0.1:" + std::to_string(port);
  Request r{{tmp.Join("x")}, std::nullopt};
  struct Case {
    Endpoint e;
    std::string err;
  };
  std::vector<Case> cases = {
      {{addr, token, 2}, "invalid launch endpoint"},
      {{addr, token, 0}, "invalid launch endpoint"},
      {{addr, token.substr(1), 1}, "invalid launch endpoint"},
      {{"localhost:" + std::to_string(port), token, 1}, "launch endpoint is not loopback"},
      {{"127.0.0.2:" + std::to_string(port), token, 1}, "launch endpoint is not loopback"},
      {{"[::1]:" + std::to_string(port), token, 1}, "launch endpoint is not loopback"},
      {{"10.1.2.3:" + std::to_string(port), token, 1}, "launch endpoint is not loopback"},
  };
  for (const Case& c : cases) {
    auto st = wire::Send(c.e, r);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.err) << c.e.Address;
  }
  // Through Acquire: another holder of the lock published a version 2 endpoint.
  std::string state = tmp.Join("state");
  ASSERT_TRUE(base::MakeDirAll(state, 0700));
  net::LockFile held;
  ASSERT_TRUE(*net::LockFile::TryLock(base::filepath::Join(state, "launch.lock"), held));
  ASSERT_TRUE(
      base::WriteFile(base::filepath::Join(state, "launch.json"), wire::EncodeEndpoint({addr, token, 2})));
  auto got = Acquire(state, r.Paths, std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "existing PELKO process did not accept launch: invalid launch endpoint");
  // Nobody connected to the listener.
  EXPECT_FALSE(net::Pending(*listener)) << "the listener was contacted";
}

TEST(InstanceExchange, CloseRemovesOnlyItsOwnEndpoint) {
  {
    Owner o;
    ASSERT_TRUE(o.server);
    std::string path = base::filepath::Join(o.state, "launch.json");
    o.server->Close();
    EXPECT_FALSE(base::Exists(path));
    EXPECT_TRUE(o.server->Done());
    o.server->Close();  // a second Close does nothing
  }
  {
    Owner o;
    ASSERT_TRUE(o.server);
    std::string path = base::filepath::Join(o.state, "launch.json");
    std::string other = wire::EncodeEndpoint({"127.0.0.1:1", std::string(64, 'b'), 1});
    ASSERT_TRUE(base::WriteFile(path, other));
    o.server->Close();
    auto kept = base::ReadFile(path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, other);
    // The lock is free again: the next Acquire owns.
    auto next = Acquire(o.state, {}, std::nullopt);
    ASSERT_TRUE(next) << next.error().Message();
    EXPECT_TRUE(next->server);
  }
}

TEST(Instance, LockMustBeARegularFile) {
  support::TempDir tmp;
  std::string state = tmp.Join("state");
  ASSERT_TRUE(base::MakeDirAll(base::filepath::Join(state, "launch.lock")));
  auto got = Acquire(state, {}, std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "launch lock must be a regular file");
}

}  // namespace
}  // namespace instance
