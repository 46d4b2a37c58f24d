// The terminal object on real processes and on a byte stream: lazy start, exit lines, Close
// before and during the start, the ordered input queue, resizes and the program's clipboard.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/file.h"
#include "base/strings.h"
#include "fixture.h"
#include "navo/plugins/terminal/internal/library/library.h"
#include "navo/plugins/terminal/internal/tasks/tasks.h"
#include "support/temp_dir.h"

namespace navo::plugins::terminal {
extern const char kNativeLibraries[];
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::Shows;

// A stream over two pipes: the test writes what the "program" prints and reads what the
// terminal sends.
class PipeStream : public Stream {
 public:
  PipeStream() {
    EXPECT_EQ(::pipe2(toTerm_, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(fromTerm_, O_CLOEXEC), 0);
  }
  ~PipeStream() override {
    for (int fd : {toTerm_[0], toTerm_[1], fromTerm_[0], fromTerm_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  base::Result<size_t> Read(std::span<char> b) override {
    ssize_t n = ::read(toTerm_[0], b.data(), b.size());
    return n < 0 ? size_t{0} : static_cast<size_t>(n);
  }
  base::Status Write(std::string_view d) override {
    std::lock_guard lock(mu_);
    written_.append(d);
    return base::Ok();
  }
  // Closing the stream ends its reads, as the program's side ending would.
  base::Status Close() override {
    End();
    return base::Ok();
  }

  // The program's side.
  void Print(std::string_view s) {
    ASSERT_EQ(::write(toTerm_[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  void End() {
    std::lock_guard lock(mu_);
    if (toTerm_[1] >= 0) ::close(toTerm_[1]);
    toTerm_[1] = -1;
  }
  std::string Written() {
    std::lock_guard lock(mu_);
    return written_;
  }

 private:
  int toTerm_[2] = {-1, -1};
  int fromTerm_[2] = {-1, -1};
  std::mutex mu_;
  std::string written_;
};

class TerminalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::UseBuiltLibrary();
    auto st = Load();
    ASSERT_TRUE(st) << st.error().Message();
  }
};

std::shared_ptr<Terminal> MustNew(Options o) {
  auto t = Terminal::New(std::move(o));
  EXPECT_TRUE(t) << (t ? "" : t.error().Message());
  return t ? *t : nullptr;
}

TEST_F(TerminalTest, ConnEndsWithDisconnected) {
  auto s = std::make_shared<PipeStream>();
  std::atomic<int> exits{0};
  std::atomic<int64_t> code{99};
  Options o;
  o.Conn = s;
  o.OnExit = [&](int64_t c) {
    code = c;
    ++exits;
  };
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  s->Print("hello\r\nworld");
  ASSERT_TRUE(Eventually([&] { return Shows(*t, "world"); }));
  s->End();
  ASSERT_TRUE(t->WaitDone(20s));
  EXPECT_TRUE(Shows(*t, "world\n[Disconnected]")) << t->Text();
  ASSERT_TRUE(Eventually([&] { return exits == 1; }));  // OnExit follows the completion signal
  EXPECT_EQ(code, 0);
  EXPECT_EQ(exits, 1);
  t->Send("dropped");
  EXPECT_TRUE(t->Close());
  EXPECT_EQ(t->Text(), "");
  EXPECT_EQ(exits, 1);
}

size_t Threads() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Every task of a terminal (read loop, input writer, process waiter, start timer, grace period)
// runs on a thread the plug-in owns and joins: finished terminals leave no thread behind.
TEST_F(TerminalTest, FinishedTerminalsLeaveNoThreadBehind) {
  ASSERT_TRUE(Eventually([&] { return tasks::Live() == 0; })) << tasks::Live();
  size_t before = Threads();
  for (int i = 0; i < 10; ++i) {
    auto s = std::make_shared<PipeStream>();
    Options o;
    o.Conn = s;
    auto conn = MustNew(o);
    ASSERT_TRUE(conn);
    conn->Send("x");
    s->End();
    ASSERT_TRUE(conn->WaitDone(20s));
    conn->Close();
    Options p;
    p.Command = {"sh", "-c", "exit 3"};
    auto proc = MustNew(p);
    ASSERT_TRUE(proc);
    proc->ResizeGrid(80, 24, 8, 16);
    ASSERT_TRUE(proc->WaitDone(20s));
    EXPECT_EQ(proc->ExitCode(), 3);
    proc->Close();
  }
  ASSERT_TRUE(Eventually([&] { return tasks::Live() == 0 && Threads() == before; }))
      << tasks::Live() << " tasks, " << Threads() << " threads, " << before << " before";
}

TEST_F(TerminalTest, InputQueueKeepsOrder) {
  auto s = std::make_shared<PipeStream>();
  Options o;
  o.Conn = s;
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  std::string want;
  for (int i = 0; i < 2000; ++i) {
    std::string chunk = std::to_string(i) + ",";
    want += chunk;
    t->Send(chunk);
  }
  ASSERT_TRUE(Eventually([&] { return s->Written().size() >= want.size(); }));
  EXPECT_EQ(s->Written(), want);
  t->Close();
}

// Input written straight to the pty while nothing waits in the queue keeps its order with input
// that waits: a program that reads nothing until told fills the pty's input buffer with a large
// first write, so the later keys wait behind it; once the program reads, keys sent while the
// queue drains and after it is empty follow, and the program reads every byte once, in order.
TEST_F(TerminalTest, InputKeepsItsOrderThroughAFullPty) {
  support::TempDir dir;
  std::string go = dir.Join("go"), out = dir.Join("out");
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  Options o;
  o.Command = {"/bin/sh", "-c", "stty raw -echo; printf READY; read -r _ < \"$GO\"; exec cat > \"$OUT\""};
  o.Env = {"GO=" + go, "OUT=" + out};
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  t->ResizeGrid(80, 24, 8, 16);
  ASSERT_TRUE(Eventually([&] { return Shows(*t, "READY"); })) << t->Text();

  std::string want;
  auto send = [&](const std::string& s) {
    want += s;
    t->Send(s);
  };
  std::string big;
  for (int i = 0; big.size() < (1u << 20); ++i) big += "<" + std::to_string(i) + ">";
  send(big);  // more than the pty holds: the writer waits for the program
  for (int i = 0; i < 500; ++i) send("k" + std::to_string(i) + ",");
  {
    int fd = ::open(go.c_str(), O_WRONLY);  // the program waits on its end
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
  }
  // Keys while the queue drains, then once the program has read everything sent so far.
  for (int i = 0; i < 500; ++i) send("d" + std::to_string(i) + ",");
  ASSERT_TRUE(Eventually([&] { return base::ReadFile(out).value_or("").size() >= want.size(); }));
  for (int i = 0; i < 500; ++i) send("e" + std::to_string(i) + ",");
  std::string got;
  ASSERT_TRUE(Eventually([&] {
    got = base::ReadFile(out).value_or("");
    return got.size() >= want.size();
  }));
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "the first difference at byte "
                           << std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first -
                                  got.begin();
  t->Close();
}

TEST_F(TerminalTest, NeverShownStartsAt80x24AndEndsWithTheExitLine) {
  std::atomic<int64_t> code{99};
  Options o;
  o.Command = {"sh", "-c", "stty size; printf 'term=%s\\n' \"$TERM\"; exit 3"};
  o.OnExit = [&](int64_t c) { code = c; };
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->WaitDone(20s));
  ASSERT_TRUE(Eventually([&] { return code != 99; }));
  std::string text = t->Text();
  EXPECT_NE(text.find("24 80"), std::string::npos) << text;
  EXPECT_NE(text.find("term=xterm-256color"), std::string::npos) << text;
  EXPECT_NE(text.find("[Process exited with code 3]"), std::string::npos) << text;
  EXPECT_EQ(code, 3);
  EXPECT_EQ(t->ExitCode(), 3);
  t->Close();
}

// The pty is drained by one thread and parsed by another (read-ahead): a program's long output
// still reaches the emulator whole and in order, and the exit line follows its last line.
TEST_F(TerminalTest, LongOutputArrivesInOrderBeforeTheExitLine) {
  Options o;
  o.Command = {"seq", "1", "200000"};
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->WaitDone(60s));
  std::string text = t->Text();
  size_t last = text.rfind("\n200000");
  ASSERT_NE(last, std::string::npos) << text.substr(text.size() > 300 ? text.size() - 300 : 0);
  size_t exit = text.find("[Process exited]", last);
  EXPECT_NE(exit, std::string::npos) << "the exit line follows the last line of output";
  // The lines before it are all there, in order (the scroll-back holds the last few thousand).
  std::string expect;
  for (int i = 199000; i < 200000; ++i) expect += std::to_string(i) + "\n";
  size_t from = text.find("\n199000\n");
  ASSERT_NE(from, std::string::npos);
  std::string got = text.substr(from + 1, last + 1 - (from + 1));
  std::erase(got, '\r');
  EXPECT_EQ(got, expect);
  t->Close();
}

// A stream that hands out a whole text as fast as it is asked, each read as large as the buffer
// the terminal gives, then the end; it counts the reads and keeps the largest buffer.
class BurstStream : public Stream {
 public:
  explicit BurstStream(std::string text) : text_(std::move(text)) {}
  base::Result<size_t> Read(std::span<char> b) override {
    std::lock_guard lock(mu_);
    largest_ = std::max(largest_, b.size());
    size_t n = std::min(b.size(), text_.size() - at_);
    std::copy_n(text_.data() + at_, n, b.data());
    at_ += n;
    if (n > 0) ++reads_;
    return n;
  }
  base::Status Write(std::string_view) override { return base::Ok(); }
  base::Status Close() override { return base::Ok(); }
  std::pair<int, size_t> Reads() {
    std::lock_guard lock(mu_);
    return {reads_, largest_};
  }

 private:
  std::mutex mu_;
  std::string text_;
  size_t at_ = 0, largest_ = 0;
  int reads_ = 0;
};

// A stream far faster than the parser fills every block of the read-ahead again and again: each
// block is parsed whole and in order before it is read into again, and the stream is read in
// blocks of 64 KiB (4 MB here, 64 reads or so).
TEST_F(TerminalTest, OutputFasterThanTheParserArrivesWholeAndInOrder) {
  std::string text;
  for (int i = 0; text.size() < (4u << 20); ++i)
    text += "line " + std::to_string(i) + " " + std::string(i % 50 + 1, 'x') + "\r\n";
  auto s = std::make_shared<BurstStream>(text);
  Options o;
  o.Conn = s;
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->WaitDone(60s));
  auto [reads, largest] = s->Reads();
  EXPECT_EQ(largest, size_t{65536});
  EXPECT_EQ(static_cast<size_t>(reads), (text.size() + 65535) / 65536);
  // The last 2000 lines, as they were printed, then the end line.
  size_t from = text.size();
  for (int k = 0; k < 2000; ++k) from = text.rfind("\r\n", from - 1);
  std::string expect = text.substr(from + 2);
  std::erase(expect, '\r');
  std::string got = t->Text();
  size_t end = got.rfind("[Disconnected]");
  ASSERT_NE(end, std::string::npos) << got.substr(got.size() > 300 ? got.size() - 300 : 0);
  ASSERT_GE(end, expect.size());
  EXPECT_EQ(got.substr(end - expect.size(), expect.size()), expect);
  t->Close();
}

// A key's binding is looked up while the state lock is held elsewhere (output being parsed
// holds it slice after slice): the lookup does not wait for it.
TEST_F(TerminalTest, KeyBindingsAreFoundWhileTheStateLockIsHeld) {
  auto s = std::make_shared<PipeStream>();
  Options o;
  o.Conn = s;
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  std::optional<Bound> bound;
  std::atomic<bool> found{false};
  {
    std::unique_lock held(t->stateLock());
    std::jthread key([&] {
      bound = t->binding(ui::Modifiers::kShift, ui::Key::kHome);
      found = true;
    });
    // Waits for the lookup (on the old path it waited for this lock, released after 10 s).
    EXPECT_TRUE(Eventually([&] { return found.load(); }, 10s)) << "the lookup waited for the state lock";
    held.unlock();
  }
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->Action, ActionScrollTop);
  t->Close();
}

TEST_F(TerminalTest, FirstLayoutStartsAtItsSize) {
  Options o;
  o.Command = {"sh", "-c", "stty size"};
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  t->ResizeGrid(100, 30, 9, 18);
  t->ResizeGrid(100, 30, 9, 18);  // a second paint starts nothing more
  ASSERT_TRUE(t->WaitDone(20s));
  EXPECT_TRUE(Shows(*t, "30 100")) << t->Text();
  EXPECT_TRUE(Shows(*t, "[Process exited]")) << t->Text();
  EXPECT_EQ(t->Size(), (std::pair{100, 30}));
  t->Close();
}

TEST_F(TerminalTest, DeathBySignalAndStartFailure) {
  Options o;
  o.Command = {"sh", "-c", "kill -9 $$"};
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->WaitDone(20s));
  EXPECT_EQ(t->ExitCode(), 137);
  EXPECT_TRUE(Shows(*t, "[Process exited with code 137]")) << t->Text();
  t->Close();

  Options bad;
  bad.Command = {"sh"};
  bad.Dir = "/nonexistent/folder";
  t = MustNew(bad);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->WaitDone(20s));
  EXPECT_EQ(t->ExitCode(), -1);
  EXPECT_TRUE(Shows(*t, "pty: starting ")) << t->Text();
  t->Close();

  Options missing;
  missing.Command = {"no-such-program-anywhere"};
  EXPECT_FALSE(Terminal::New(missing));
}

// A terminal whose program cannot start is done by the time its reason shows: a caller that
// sees the reason (the first output) never takes it for a running program.
TEST_F(TerminalTest, AStartFailureIsDoneWhenItsReasonShows) {
  Options bad;
  bad.Command = {"sh"};
  bad.Dir = "/nonexistent/folder";
  auto t = MustNew(bad);
  ASSERT_TRUE(t);
  std::atomic<int> shown{0}, doneWhenShown{0};
  std::weak_ptr<Terminal> weak = t;
  // The start waits for the first size, so the hook is in place before any output.
  t->SetRedraw([&, weak] {
    auto self = weak.lock();
    if (!self || self->Text().find("pty: starting ") == std::string::npos) return;
    shown.fetch_add(1);
    if (self->Done()) doneWhenShown.fetch_add(1);
  });
  t->Resize(80, 24);
  ASSERT_TRUE(t->WaitDone(20s));
  EXPECT_EQ(t->ExitCode(), -1);
  EXPECT_GE(shown.load(), 1) << t->Text();
  EXPECT_EQ(doneWhenShown.load(), shown.load());
  t->SetRedraw(nullptr);
  t->Close();
}

TEST_F(TerminalTest, CloseBeforeTheStart) {
  std::atomic<int64_t> code{99};
  support::TempDir tmp;
  std::string marker = tmp.Join("started");
  Options o;
  o.Command = {"sh", "-c", "touch " + marker};
  o.OnExit = [&](int64_t c) { code = c; };
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->Close());
  EXPECT_TRUE(t->Done());
  EXPECT_EQ(code, -1);
  EXPECT_EQ(t->ExitCode(), -1);
  std::this_thread::sleep_for(700ms);  // past the start timer
  EXPECT_FALSE(base::Exists(marker));
  EXPECT_TRUE(t->Close());
}

TEST_F(TerminalTest, CloseWhileRunningEndsTheProcess) {
  std::atomic<int> exits{0};
  Options o;
  o.Command = {"sh", "-c", "trap '' HUP; echo ready; while :; do sleep 1; done"};
  o.OnExit = [&](int64_t) { ++exits; };
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  t->ResizeGrid(80, 24, 8, 16);
  ASSERT_TRUE(Eventually([&] { return Shows(*t, "ready"); }));
  EXPECT_TRUE(t->Close());
  ASSERT_TRUE(t->WaitDone(20s));
  ASSERT_TRUE(Eventually([&] { return exits == 1; }));
  EXPECT_EQ(t->Text(), "");
}

TEST_F(TerminalTest, ResizeClampsAndReachesTheProcess) {
  Options o;
  o.Command = {"sh", "-c", "echo go; read x; stty size; read y"};
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  t->ResizeGrid(80, 24, 8, 16);
  ASSERT_TRUE(Eventually([&] { return Shows(*t, "go"); }));
  t->Resize(0, 0);
  EXPECT_EQ(t->Size(), (std::pair{1, 1}));
  t->Resize(50, 10);
  t->Send("\r");
  ASSERT_TRUE(Eventually([&] { return Shows(*t, "10 50"); })) << t->Text();
  t->Close();
}

TEST_F(TerminalTest, ZoomAndFont) {
  Options o;
  o.Conn = std::make_shared<PipeStream>();
  o.Font.Size = 2;
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  t->zoom({-5, false});
  EXPECT_EQ(t->font().Size, 1.0f);
  t->zoom({3, false});
  EXPECT_EQ(t->font().Size, 4.0f);
  Font seven;
  seven.Size = 7;
  t->SetFont(seven);
  EXPECT_EQ(t->font().Size, 7.0f);
  t->zoom({0, true});
  EXPECT_EQ(t->font().Size, 7.0f);
  t->Close();
}

TEST_F(TerminalTest, ProgramClipboardWritesAreCollectedByPolicy) {
  struct Case {
    std::string seq;
    bool noWrite;
    std::vector<std::string> want;
  } cases[] = {
      {"\x1b]52;c;" + base::Base64Encode("copied") + "\x07", false, {"copied"}},
      {"\x1b]52;c;" + base::Base64Encode("copied") + "\x07", true, {}},
      {"\x1b]52;p;" + base::Base64Encode("primary") + "\x07", false, {}},
  };
  for (const Case& c : cases) {
    auto s = std::make_shared<PipeStream>();
    Options o;
    o.Conn = s;
    o.NoClipboardWrite = c.noWrite;
    auto t = MustNew(o);
    ASSERT_TRUE(t);
    t->Feed(c.seq);
    EXPECT_EQ(t->takeClipboard().first, c.want) << c.seq;
    t->Close();
  }
}

Options ConnOptions(std::shared_ptr<Stream> s, ClipboardAccess access) {
  Options o;
  o.Conn = std::move(s);
  o.ClipboardRead = access;
  return o;
}

class FixedClipboard : public ClipboardSource {
 public:
  Data ReadClipboardData(const std::vector<std::string>&) override { return TextData("secret"); }
  std::vector<std::string> ClipboardFormats() override { return {"text/plain"}; }
};

TEST_F(TerminalTest, ProgramClipboardReadsFollowThePolicy) {
  const std::string read = "\x1b]52;c;?\x07";
  // Refused by default: the program sees the refusal at once.
  {
    auto s = std::make_shared<PipeStream>();
    auto t = MustNew(ConnOptions(s, ClipboardAccess::ClipboardDeny));
    ASSERT_TRUE(t);
    t->Feed(read);
    ASSERT_TRUE(Eventually([&] { return !s->Written().empty(); }));
    EXPECT_TRUE(s->Written().starts_with("\x1b]52;c;")) << base::Quote(s->Written());
    EXPECT_EQ(s->Written().find(base::Base64Encode("secret")), std::string::npos);
    EXPECT_TRUE(t->takeClipboard().second.empty());
    t->Close();
  }
  // Allowed: parked, then answered with the clipboard in the program's framing.
  {
    auto s = std::make_shared<PipeStream>();
    auto t = MustNew(ConnOptions(s, ClipboardAccess::ClipboardAllow));
    ASSERT_TRUE(t);
    t->Feed(read);
    auto reqs = t->takeClipboard().second;
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_FALSE(reqs[0]->ask);
    FixedClipboard clip;
    t->answerReads(reqs, clip, nullptr);
    EXPECT_TRUE(reqs.empty());
    ASSERT_TRUE(Eventually([&] { return !s->Written().empty(); }));
    EXPECT_EQ(s->Written(), "\x1b]52;c;" + base::Base64Encode("secret") + "\x07");
    t->Close();
  }
  // Ask: reads wait for the user in order. A second read while the first's prompt is open waits
  // behind it (no refusal, no second prompt), and is asked once the first was answered; past a
  // few waiting reads the rest are refused at once.
  {
    auto s = std::make_shared<PipeStream>();
    auto t = MustNew(ConnOptions(s, ClipboardAccess::ClipboardAsk));
    ASSERT_TRUE(t);
    t->Feed(read);
    t->Feed(read);
    auto reqs = t->takeClipboard().second;
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_TRUE(reqs[0]->ask);
    EXPECT_TRUE(reqs[1]->ask);
    FixedClipboard clip;
    std::vector<clipboardRequest*> prompted;
    std::optional<bool> decision;
    auto prompt = [&](clipboardRequest& r) {
      prompted.push_back(&r);
      EXPECT_EQ(Terminal::readMessage(r, "empty"), "secret");
      return std::exchange(decision, std::nullopt);  // one decision per prompt shown
    };
    clipboardRequest* first = reqs[0].get();
    clipboardRequest* second = reqs[1].get();
    t->answerReads(reqs, clip, prompt);
    t->answerReads(reqs, clip, prompt);
    EXPECT_EQ(reqs.size(), 2u);
    EXPECT_EQ(prompted, (std::vector<clipboardRequest*>{first, first})) << "only the first is asked";
    EXPECT_EQ(s->Written(), "") << "the second read is not refused";
    decision = true;  // allow the first
    t->answerReads(reqs, clip, prompt);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].get(), second);
    EXPECT_EQ(prompted.back(), second) << "the second is asked once the first was answered";
    ASSERT_TRUE(Eventually([&] {
      return s->Written() == "\x1b]52;c;" + base::Base64Encode("secret") + "\x07";
    })) << base::Quote(s->Written());
    decision = false;  // deny the second
    t->answerReads(reqs, clip, prompt);
    EXPECT_TRUE(reqs.empty());
    ASSERT_TRUE(Eventually([&] {
      return s->Written() == "\x1b]52;c;" + base::Base64Encode("secret") + "\x07\x1b]52;c;\x07";
    })) << base::Quote(s->Written());
    for (int i = 0; i < 1000; ++i) t->Feed(read);
    EXPECT_EQ(t->takeClipboard().second.size(), 16u) << "past 16 waiting reads the rest are refused";
    t->Close();
  }
  // Allow: reads wait for the view without asking anyone; past a few, the rest are refused.
  {
    auto s = std::make_shared<PipeStream>();
    auto t = MustNew(ConnOptions(s, ClipboardAccess::ClipboardAllow));
    ASSERT_TRUE(t);
    for (int i = 0; i < 1000; ++i) t->Feed(read);
    EXPECT_EQ(t->takeClipboard().second.size(), 16u);
    t->Close();
  }
}

TEST_F(TerminalTest, ProgramClipboardWritesKeepOnlyTheLast) {
  auto s = std::make_shared<PipeStream>();
  Options o;
  o.Conn = s;
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  std::string big(1 << 20, 'x');
  for (int i = 0; i < 100; ++i) t->Feed("\x1b]52;c;" + base::Base64Encode(big + std::to_string(i)) + "\x07");
  EXPECT_EQ(t->takeClipboard().first, std::vector<std::string>{big + "99"});
  EXPECT_TRUE(t->takeClipboard().first.empty());
  t->Close();
}

// A stream whose program never reads its input: writes block until released.
class StuckStream : public Stream {
 public:
  base::Result<size_t> Read(std::span<char>) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return ended_; });
    return size_t{0};
  }
  base::Status Write(std::string_view d) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return released_ || ended_; });
    written_ += d.size();
    return base::Ok();
  }
  base::Status Close() override {
    End();
    return base::Ok();
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  void End() {
    std::lock_guard lock(mu_);
    ended_ = true;
    cv_.notify_all();
  }
  size_t Written() {
    std::lock_guard lock(mu_);
    return written_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false, ended_ = false;
  size_t written_ = 0;
};

TEST_F(TerminalTest, AnswersToAProgramThatNeverReadsAreCapped) {
  auto s = std::make_shared<StuckStream>();
  Options o;
  o.Conn = s;
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  // 4 MiB of colour queries ask for about 7 MiB of answers.
  const std::string query = "\x1b]4;1;?\x07";
  std::string queries;
  while (queries.size() < (4u << 20)) queries += query;
  t->Feed(queries);
  size_t asked = queries.size() / query.size();
  const size_t answer = std::string_view("\x1b]4;1;rgb:cccc/6666/6666\x07").size();
  uint64_t dropped = t->DroppedAnswers();
  EXPECT_GT(dropped, asked / 2);
  s->Release();
  ASSERT_TRUE(Eventually([&] { return s->Written() == (asked - dropped) * answer; })) << s->Written();
  EXPECT_LE(s->Written(), (1u << 20) + answer);
  // Once the program reads again, answers flow as before.
  t->Feed("\x1b]4;1;?\x07");
  ASSERT_TRUE(Eventually([&] { return s->Written() == (asked - dropped + 1) * answer; })) << s->Written();
  EXPECT_EQ(t->DroppedAnswers(), dropped);
  t->Close();
}

// Collects paste statuses.
struct Statuses {
  std::mutex mu;
  std::vector<PasteProgress> list;
  std::function<void(PasteProgress)> Hook() {
    return [this](PasteProgress p) {
      std::lock_guard lock(mu);
      list.push_back(p);
    };
  }
  std::vector<PasteProgress> Get() {
    std::lock_guard lock(mu);
    return list;
  }
};

TEST_F(TerminalTest, PastesPlainBracketedAndUnsupported) {
  Data image = transfer::New({transfer::NewItem({transfer::Bytes("image/png", "\x89PNG")})});
  for (bool bracketed : {false, true}) {
    auto s = std::make_shared<PipeStream>();
    Statuses st;
    Options o = ConnOptions(s, ClipboardAccess::ClipboardDeny);
    o.OnPasteStatus = st.Hook();
    auto t = MustNew(o);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->PasteDraft("draft"));  // bracketed paste off: the caller falls back
    if (bracketed) t->Feed("\x1b[?2004h");
    t->PasteData(image);
    t->Paste("");
    t->Send("|");
    ASSERT_TRUE(Eventually([&] { return s->Written().ends_with("|"); }));
    if (bracketed) {
      EXPECT_EQ(s->Written(), "\x1b[200~\x1b[201~|");
      EXPECT_TRUE(st.Get().empty());
      EXPECT_TRUE(t->PasteDraft("two\nlines"));
      t->Send("#");
      ASSERT_TRUE(Eventually([&] { return s->Written().ends_with("#"); }));
      EXPECT_EQ(s->Written(), "\x1b[200~\x1b[201~|\x1b[200~two\nlines\x1b[201~#");
    } else {
      EXPECT_EQ(s->Written(), "|");
      ASSERT_EQ(st.Get().size(), 1u);
      EXPECT_EQ(st.Get()[0].Status, PasteStatus::PasteUnsupported);
      t->Paste("a\nb");
      t->Send("|");
      ASSERT_TRUE(Eventually([&] { return s->Written() == "|a\rb|"; })) << base::Quote(s->Written());
    }
    t->Close();
  }
}

TEST_F(TerminalTest, PasteEventsOfferedAndNotRead) {
  auto s = std::make_shared<PipeStream>();
  Statuses st;
  Options o = ConnOptions(s, ClipboardAccess::ClipboardDeny);
  o.OnPasteStatus = st.Hook();
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  t->Feed("\x1b[?5522h");
  EXPECT_TRUE(t->readsClipboard());
  Data files = transfer::New({transfer::NewItem(
      {transfer::Bytes(kFileListFormat, "file:///tmp/a\r\n"), transfer::Bytes("text/plain", "/tmp/a")})});
  t->PasteData(files);
  ASSERT_TRUE(Eventually([&] { return !st.Get().empty(); }));
  EXPECT_TRUE(s->Written().starts_with("\x1b]5522;type=read:status=OK")) << base::Quote(s->Written());
  EXPECT_NE(s->Written().find(base::Base64Encode("text/uri-list text/plain")), std::string::npos)
      << base::Quote(s->Written());
  EXPECT_EQ(st.Get()[0].Status, PasteStatus::PasteOffered);
  // A second paste within 5 s replaces the first: only the second reports "not read".
  t->Paste("second");
  ASSERT_TRUE(Eventually([&] { return st.Get().size() >= 3; }, std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::seconds(6));
  auto got = st.Get();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].Status, PasteStatus::PasteOffered);
  EXPECT_EQ(got[2].Status, PasteStatus::PasteNotRead);
  t->Close();
}

TEST_F(TerminalTest, LargeOfferedPasteReportsChunks) {
  auto s = std::make_shared<PipeStream>();
  Statuses st;
  Options o = ConnOptions(s, ClipboardAccess::ClipboardDeny);
  o.OnPasteStatus = st.Hook();
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  t->Feed("\x1b[?5522h");
  std::string big(150000, 'q');
  t->Paste(big);
  ASSERT_TRUE(Eventually([&] { return !st.Get().empty(); }));
  // The program reads what it was offered, with the offer's password.
  std::string offer = s->Written();
  size_t at = offer.find(":pw=");
  ASSERT_NE(at, std::string::npos) << base::Quote(offer);
  std::string pw = offer.substr(at + 4, offer.find_first_of(":\x1b\x07", at + 4) - at - 4);
  size_t before = offer.size();
  t->Feed("\x1b]5522;type=read:pw=" + pw + ";" + base::Base64Encode("text/plain") + "\x1b\\");
  ASSERT_TRUE(Eventually([&] {
    auto got = st.Get();
    return !got.empty() && got.back().Status == PasteStatus::PasteReceived;
  })) << base::Quote(s->Written().substr(before, 200));
  std::string reply = s->Written().substr(before);
  EXPECT_TRUE(reply.starts_with("\x1b]5522;type=read:status=OK")) << base::Quote(reply.substr(0, 80));
  EXPECT_NE(reply.find(base::Base64Encode(big.substr(0, 4096))), std::string::npos);
  // Offered, then Sending 0/T, every 64 KiB written, and Received T/T: T is the reply's size.
  auto got = st.Get();
  int64_t total = static_cast<int64_t>(reply.size());
  std::vector<std::pair<PasteStatus, int64_t>> want = {{PasteStatus::PasteOffered, 0},
                                                       {PasteStatus::PasteSending, 0}};
  for (int64_t sent = 65536; sent < total; sent += 65536) want.push_back({PasteStatus::PasteSending, sent});
  want.push_back({PasteStatus::PasteReceived, total});
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].Status, want[i].first) << i;
    EXPECT_EQ(got[i].Sent, want[i].second) << i;
    if (i > 0) {
      EXPECT_EQ(got[i].Total, total) << i;
    }
  }
  // The offer was read: no "not read" report follows.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  EXPECT_EQ(st.Get().size(), want.size());
  t->Close();
}

TEST_F(TerminalTest, HooksDirectoryAndColourScheme) {
  auto s = std::make_shared<PipeStream>();
  std::mutex mu;
  std::vector<std::string> titles, notes;
  std::atomic<int> bells{0};
  Options o = ConnOptions(s, ClipboardAccess::ClipboardDeny);
  o.OnTitle = [&](const std::string& t) {
    std::lock_guard lock(mu);
    titles.push_back(t);
  };
  o.OnBell = [&] { ++bells; };
  o.OnNotify = [&](const std::string& t, const std::string& b) {
    std::lock_guard lock(mu);
    notes.push_back(t + "|" + b);
  };
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  t->Feed("\x1b]2;my title\x07\x07\x07\x1b]777;notify;Build;done\x07");
  EXPECT_EQ(titles, (std::vector<std::string>{"my title"}));
  EXPECT_EQ(bells, 2);
  EXPECT_EQ(notes, (std::vector<std::string>{"Build|done"}));
  EXPECT_EQ(t->Title(), "my title");

  struct Case {
    std::string url, want;
  } dirs[] = {{"file://some-other-machine/etc", ""},  // another machine's folder is none of ours
              {"file:///tmp/a%20b", "/tmp/a b"},
              {"file://localhost/srv", "/srv"},
              {"file://some-other-machine/etc", "/srv"}};
  for (const Case& c : dirs) {
    t->Feed("\x1b]7;" + c.url + "\x07");
    EXPECT_EQ(t->Dir(), c.want) << c.url;
  }

  // The colour-scheme query: dark until a light theme is applied.
  t->Feed("\x1b[?996n");
  ASSERT_TRUE(Eventually([&] { return s->Written().find("\x1b[?997;1n") != std::string::npos; }))
      << base::Quote(s->Written());
  t->ApplyTheme(LightTheme());
  t->Feed("\x1b[?996n");
  ASSERT_TRUE(Eventually([&] { return s->Written().find("\x1b[?997;2n") != std::string::npos; }))
      << base::Quote(s->Written());
  t->Close();
}

TEST(Library, EmbeddedManifestNamesTheBuiltLibrary) {
  auto bytes = base::ReadFile(NAVO_TEST_VTLIB);
  ASSERT_TRUE(bytes);
  auto f = library::library(kNativeLibraries, library::PlatformKey());
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->Name, "libghostty-vt.so");
  EXPECT_EQ(f->SHA256, base::Sha256Hex(*bytes));
}

TEST_F(TerminalTest, CloseWhileTheStartIsInFlight) {
  std::atomic<int> exits{0};
  std::atomic<int64_t> code{99};
  Options o;
  o.Command = {"sh", "-c", "trap '' HUP; while :; do sleep 1; done"};
  o.OnExit = [&](int64_t c) {
    code = c;
    ++exits;
  };
  auto t = MustNew(o);
  ASSERT_TRUE(t);
  t->ResizeGrid(80, 24, 8, 16);  // takes the launch; the process starts on a background task
  EXPECT_TRUE(t->Close());
  ASSERT_TRUE(t->WaitDone(20s));
  ASSERT_TRUE(Eventually([&] { return exits == 1; }));
  // Hung up before its trap was set (129), or killed after the grace (137): its own code either way.
  EXPECT_TRUE(code == 129 || code == 137) << code;
  EXPECT_EQ(t->Text(), "");
}

TEST_F(TerminalTest, OfferedFileListIsReadAsUriList) {
  auto s = std::make_shared<PipeStream>();
  auto t = MustNew(ConnOptions(s, ClipboardAccess::ClipboardDeny));
  ASSERT_TRUE(t);
  t->Feed("\x1b[?5522h");
  t->PasteData(transfer::New({transfer::NewItem({transfer::Bytes(kFileListFormat, "file:///tmp/a\r\n")})}));
  ASSERT_TRUE(Eventually([&] { return s->Written().find(":pw=") != std::string::npos; }));
  std::string offer = s->Written();
  size_t at = offer.find(":pw=");
  std::string pw = offer.substr(at + 4, offer.find_first_of(":\x1b\x07", at + 4) - at - 4);
  t->Feed("\x1b]5522;type=read:pw=" + pw + ";" + base::Base64Encode("text/uri-list") + "\x07");
  std::string want = ";" + base::Base64Encode("file:///tmp/a\r\n") + "\x07";
  ASSERT_TRUE(Eventually([&] { return s->Written().find(want) != std::string::npos; }))
      << base::Quote(s->Written());
  // The password is good once: a second read is refused.
  t->Feed("\x1b]5522;type=read:pw=" + pw + ";" + base::Base64Encode("text/uri-list") + "\x07");
  ASSERT_TRUE(Eventually([&] { return s->Written().find("status=EPERM") != std::string::npos; }));
  t->Close();
}

}  // namespace
}  // namespace navo::plugins::terminal
