/*
 * Checks running child processes against real programs such as sh, cat and sleep. Run feeds a
 * Command its input and returns the collected output and status, while Start hands back a Child
 * whose streams the test works itself before calling Wait. A child that exits or dies by a signal
 * of its own yields a result, whatever its status; a timeout, a stop request or a failed start
 * yields an error. Several tests depend on real delays, so the gaps between their times must stay
 * wide enough for a slow machine.
 */
#include "base/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "base/file.h"
#include "base/path.h"

namespace base {
namespace {

using namespace std::chrono_literals;

// Sets nothing but the arguments; tests fill in input, limits, timeout or stop token on the
// returned value.
Command Argv(std::vector<std::string> argv) {
  Command c;
  c.argv = std::move(argv);
  return c;
}

// The script travels as one argument, and the shell started here is what interprets it.
Command Sh(std::string script) { return Argv({"/bin/sh", "-c", std::move(script)}); }

TEST(Env, SetUnsetGet) {
  Env env = {"A=1", "B=2", "A=3", "PATHX=no"};
  EXPECT_EQ(EnvGet(env, "A"), "3");  // the last entry wins
  // The key occurs twice: the first entry is replaced in place and the later one removed. A key
  // ends at the first "=", so the value may hold more of them.
  EnvSet(env, "A", "x=y");
  EXPECT_EQ(env, (Env{"A=x=y", "B=2", "PATHX=no"}));
  EXPECT_EQ(EnvGet(env, "A"), "x=y");
  EnvSet(env, "C", "");
  // An empty value still counts as set, unlike the nullopt of a missing key.
  EXPECT_EQ(EnvGet(env, "C"), "");
  EnvUnset(env, "B");
  EXPECT_EQ(EnvGet(env, "B"), std::nullopt);
  // "PATHX=no" is there for this check: a key must match in full, not as a prefix.
  EXPECT_EQ(EnvGet(env, "PATH"), std::nullopt);
  EXPECT_EQ(EnvGet(env, "a"), std::nullopt);  // keys are case-sensitive on POSIX
  EXPECT_EQ(env, (Env{"A=x=y", "PATHX=no", "C="}));

  ::setenv("BASE_PROCESS_TEST", "here", 1);
  EXPECT_EQ(EnvGet(Environ(), "BASE_PROCESS_TEST"), "here");
  ::unsetenv("BASE_PROCESS_TEST");
}

TEST(Process, ArgvIsNotAShellString) {
  // printf repeats its format for each remaining argument, so the bars show where one argument
  // ends and the next begins.
  auto r = base::Run(Argv({"printf", "%s|", "a b", "$HOME", "'q'", "; echo no"}));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->Success());
  EXPECT_EQ(r->out, "a b|$HOME|'q'|; echo no|");
  EXPECT_EQ(r->err, "");
}

TEST(Process, StdinEnvDirAndExitStatus) {
  auto dir = MakeTempDir("", "base-proc-*");
  ASSERT_TRUE(dir.has_value());
  // One script covers all the channels: cat for stdin, echo for the environment, pwd for the
  // folder, then stderr and a nonzero status.
  Command c = Sh("cat; echo \"[$BASE_V]\"; pwd; echo oops >&2; exit 3");
  c.stdin_data = "input\n";
  Env env = Environ();
  EnvSet(env, "BASE_V", "value");
  c.env = env;
  c.dir = *dir;
  auto r = base::Run(c);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->signal, 0);
  EXPECT_FALSE(r->Success());
  // pwd may print the real path of the folder.
  std::string real(PATH_MAX, '\0');
  ASSERT_NE(::realpath(dir->c_str(), real.data()), nullptr);
  // realpath leaves a shorter text and a zero byte in the PATH_MAX buffer. Without the cut, the
  // unused rest would take part in the comparison below.
  real.resize(std::char_traits<char>::length(real.c_str()));
  EXPECT_EQ(r->out, "input\n[value]\n" + real + "\n");
  EXPECT_EQ(r->err, "oops\n");

  // Without stdin data the child reads /dev/null.
  auto empty = base::Run(Argv({"cat"}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->out, "");
  EXPECT_EQ(empty->exit_code, 0);

  Command bad = Argv({"true"});
  bad.dir = *dir + "/missing";
  auto bad_dir = base::Run(bad);
  ASSERT_FALSE(bad_dir.has_value());
  // The message names the folder change as the step that failed, not the program.
  EXPECT_EQ(bad_dir.error().Message(), "chdir " + *dir + "/missing: no such file or directory");
  ASSERT_TRUE(RemoveAll(*dir).has_value());
}

TEST(Process, LargeOutputsBothWaysDoNotDeadlock) {
  std::string big(10 << 20, '\0');
  // A repeating alphabet makes lost or reordered bytes show up, which the size alone would not.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  // The child echoes stdin to stdout and writes as much to stderr before reading everything:
  // only concurrent writing and reading gets through.
  Command c = Sh("head -c 5000000 /dev/zero >&2; cat");
  c.stdin_data = big;
  auto r = base::Run(c);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out.size(), big.size());
  // Compared inside EXPECT_TRUE, so that a mismatch doesn't print two strings of 10 MiB.
  EXPECT_TRUE(r->out == big);
  EXPECT_EQ(r->err.size(), 5000000u);
}

TEST(Process, OutputLimitTruncates) {
  Command c = Sh("head -c 100000 /dev/zero; echo done >&2");
  c.output_limit = 1000;
  auto r = base::Run(c);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out.size(), 1000u);
  // Only the kept output is cut. The child still runs to its end, as "done" and the zero status
  // show.
  EXPECT_TRUE(r->out_truncated);
  EXPECT_EQ(r->err, "done\n");
  EXPECT_EQ(r->exit_code, 0);
}

TEST(Process, OutputReserveIsOnlyAHint) {
  // The expected size, exact, short of the output or beyond it, never changes what is read; a
  // reserve beyond the output limit keeps the limit.
  for (size_t reserve : {size_t{0}, size_t{3} << 20, size_t{1} << 20, size_t{8} << 20}) {
    // 3145728 is 3 << 20, so the four reserves are none, the exact size, 2 MiB too little and 5
    // MiB too much.
    Command c = Sh("head -c 3145728 /dev/zero | tr '\\0' x");
    c.output_reserve = reserve;
    auto r = base::Run(c);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->out, std::string(size_t{3} << 20, 'x')) << reserve;
    EXPECT_FALSE(r->out_truncated);
  }
  Command c = Sh("head -c 100000 /dev/zero");
  c.output_limit = 1000;
  c.output_reserve = 100000;
  auto r = base::Run(c);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out.size(), 1000u);
  EXPECT_TRUE(r->out_truncated);
}

TEST(Process, OnOutputSeesEveryReadAsItComes) {
  // Each call is given all that was read so far: a longer prefix of the output each time, the
  // last one the whole of it (within the output limit).
  for (int64_t limit : {int64_t{0}, int64_t{100000}}) {
    Command c = Sh("head -c 3145728 /dev/zero | tr '\\0' x; echo done >&2");
    c.output_limit = limit;
    std::vector<size_t> sizes;
    bool prefixes = true;
    // The output is nothing but x, so checking for other bytes, together with the growing sizes
    // below, is enough to prove each call got a prefix.
    c.on_output = [&](std::string_view out) {
      prefixes = prefixes && out.find_first_not_of('x') == std::string_view::npos;
      sizes.push_back(out.size());
    };
    auto r = base::Run(c);
    ASSERT_TRUE(r.has_value());
    // A limit of 0 means no limit, so the full 3 MiB is expected in that round.
    const size_t want = limit > 0 ? size_t(limit) : size_t{3} << 20;
    ASSERT_EQ(r->out.size(), want);
    EXPECT_EQ(r->err, "done\n");
    ASSERT_FALSE(sizes.empty());
    EXPECT_TRUE(prefixes);
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    EXPECT_EQ(std::adjacent_find(sizes.begin(), sizes.end()), sizes.end()) << "a call without new bytes";
    EXPECT_EQ(sizes.back(), want);
  }
}

TEST(Process, ChildStdinClosedEarlyIsNotAnError) {
  Command c = Sh("exit 0");
  // 1 MiB is more than a pipe normally holds, so the writer is still busy when the child exits and
  // meets a closed pipe. That must neither fail the run nor end this process by SIGPIPE.
  c.stdin_data = std::string(1 << 20, 'x');
  auto r = base::Run(c);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->exit_code, 0);
}

TEST(Process, Signals) {
  auto r = base::Run(Sh("kill -TERM $$"));
  ASSERT_TRUE(r.has_value());
  // A child ended by a signal has no exit status; -1 stands in for it and signal holds the number.
  EXPECT_EQ(r->exit_code, -1);
  EXPECT_EQ(r->signal, SIGTERM);
  EXPECT_FALSE(r->Success());
}

TEST(Process, TimeoutKillsTheGroup) {
  auto dir = MakeTempDir("", "base-proc-*");
  ASSERT_TRUE(dir.has_value());
  const std::string marker = *dir + "/grandchild";
  // The grandchild would write the marker after its sleep if it survived the kill.
  Command c = Sh("(sleep 1; echo alive > " + marker + ") & sleep 30");
  c.timeout = 200ms;
  auto r = base::Run(c);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), kTimeout)) << r.error().Message();
  // The kill comes at about 0.2 s and this wait lasts until about 1.7 s, well past the 1 s at
  // which the grandchild would write.
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(Exists(marker));
  ASSERT_TRUE(RemoveAll(*dir).has_value());
}

TEST(Process, TimeoutAfterClosingStreams) {
  // The child closes its streams and keeps running: the timeout still ends it.
  Command c = Sh("exec >/dev/null 2>&1; sleep 30");
  c.timeout = 200ms;
  auto r = base::Run(c);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), kTimeout));
}

// A child that closes its streams and runs on is waited for until it exits, with its status, or
// until a stop comes.
TEST(Process, WaitAfterClosingStreams) {
  Command exits = Sh("exec >/dev/null 2>&1; sleep 0.2; exit 3");
  auto r = base::Run(exits);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->exit_code, 3);

  std::stop_source stop;
  Command runs = Sh("exec >/dev/null 2>&1; sleep 30");
  runs.stop = stop.get_token();
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  auto canceled = base::Run(runs);
  canceller.join();
  ASSERT_FALSE(canceled.has_value());
  EXPECT_TRUE(Is(canceled.error(), kCanceled)) << canceled.error().Message();
}

TEST(Process, StopTokenCancels) {
  std::stop_source stop;
  Command c = Argv({"sleep", "30"});
  c.stop = stop.get_token();
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  auto r = base::Run(c);
  canceller.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), kCanceled)) << r.error().Message();
  // Callers can tell the two apart: a stop is not reported as a timeout.
  EXPECT_FALSE(Is(r.error(), kTimeout));

  // Already stopped: nothing starts.
  auto again = base::Run(c);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(Is(again.error(), kCanceled));
}

TEST(Process, NotFound) {
  // A bare name is searched for in PATH and fails there. A name with a slash skips the search, so
  // its error comes from the attempt to start it.
  auto r = base::Run(Argv({"base-no-such-program-xyz"}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "exec: \"base-no-such-program-xyz\": executable file not found in $PATH");
  auto abs = base::Run(Argv({"/no/such/program"}));
  ASSERT_FALSE(abs.has_value());
  EXPECT_EQ(abs.error().Message(), "fork/exec /no/such/program: no such file or directory");
  // A Command without arguments is an ordinary error.
  EXPECT_FALSE(base::Run(Command{}).has_value());
}

TEST(Process, LookPath) {
  auto dir = MakeTempDir("", "base-look-*");
  ASSERT_TRUE(dir.has_value());
  const std::string tool = *dir + "/tool";
  ASSERT_TRUE(WriteFile(tool, "#!/bin/sh\necho hi\n", 0755).has_value());
  ASSERT_TRUE(WriteFile(*dir + "/plain", "data", 0644).has_value());
  ASSERT_TRUE(MakeDir(*dir + "/folder").has_value());

  // The missing folder in front is passed over and the search goes on to the next entry.
  EXPECT_EQ(*LookPathIn("tool", "/nonexistent:" + *dir), tool);
  auto plain = LookPathIn("plain", *dir);
  // Not checked as root, for whom permission tests can answer differently.
  if (::geteuid() != 0) {
    EXPECT_FALSE(plain.has_value());
  }
  // Folders usually carry execute bits too, so a permission test alone would accept this one.
  auto folder = LookPathIn("folder", *dir);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().Message(), "exec: \"folder\": executable file not found in $PATH");
  // An empty PATH entry means the current folder; a program found there is refused, as Go does.
  auto wd = WorkingDir();
  ASSERT_TRUE(wd.has_value());
  ASSERT_EQ(::chdir(dir->c_str()), 0);
  auto dot = LookPathIn("tool", ":/nonexistent");
  // The working folder belongs to the whole process. It is restored before the next assertion,
  // because a failing ASSERT returns at once and would leave later tests in the temporary folder.
  ASSERT_EQ(::chdir(wd->c_str()), 0);
  ASSERT_FALSE(dot.has_value());
  EXPECT_EQ(dot.error().Message(),
            "exec: \"tool\": cannot run executable found relative to current directory");
  // A name with a separator is checked as it stands.
  EXPECT_EQ(*LookPathIn(tool, ""), tool);
  auto missing = LookPathIn(*dir + "/none", "");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(),
            "exec: \"" + *dir + "/none\": stat " + *dir + "/none: no such file or directory");
  // The error still matches kNotExist beneath the longer message, so callers needn't compare text.
  EXPECT_TRUE(Is(missing.error(), kNotExist));

  auto sh = LookPath("sh");
  ASSERT_TRUE(sh.has_value());
  EXPECT_TRUE(filepath::IsAbs(*sh));
  ASSERT_TRUE(RemoveAll(*dir).has_value());
}

TEST(Process, StartStreams) {
  auto child = Start(Argv({"cat"}));
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  Child& c = **child;
  EXPECT_GT(c.Pid(), 0);
  ASSERT_TRUE(c.Write("hello\n").has_value());
  std::string got;
  // A read may return less than asked for, so this collects until the 6 bytes of "hello\n" are
  // there. Stdin is still open, which shows that both directions work while the child lives.
  while (got.size() < 6) {
    auto chunk = c.ReadOut(100);
    ASSERT_TRUE(chunk.has_value());
    ASSERT_FALSE(chunk->empty());
    got += *chunk;
  }
  EXPECT_EQ(got, "hello\n");
  ASSERT_TRUE(c.Write("more").has_value());
  // Gives cat its end of file. Without it cat would keep running and the loop below would wait for
  // more output forever.
  c.CloseStdin();
  std::string rest;
  while (true) {
    // Reads of at most 2 bytes force "more" to arrive in several pieces; an empty piece marks the
    // end of the stream.
    auto chunk = c.ReadOut(2);
    ASSERT_TRUE(chunk.has_value());
    if (chunk->empty()) break;
    rest += *chunk;
  }
  EXPECT_EQ(rest, "more");
  auto r = c.Wait();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, 0);
  c.Kill();  // harmless after exit
}

TEST(Process, StartReadsStderrAndDiscardsUnread) {
  // The 1000 bytes on stdout fit in the pipe, so the child gets as far as stderr although nobody
  // reads them.
  auto child = Start(Sh("head -c 1000 /dev/zero; echo err >&2; exit 4"));
  ASSERT_TRUE(child.has_value());
  std::string err;
  while (true) {
    auto chunk = (*child)->ReadErr(4096);
    ASSERT_TRUE(chunk.has_value());
    if (chunk->empty()) break;
    err += *chunk;
  }
  EXPECT_EQ(err, "err\n");
  auto r = (*child)->Wait();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, 4);
}

TEST(Process, StartWaitDrainsUnreadOutput) {
  // Nobody reads stdout: Wait must drain it or the child blocks on a full pipe.
  auto child = Start(Sh("head -c 2000000 /dev/zero; exit 0"));
  ASSERT_TRUE(child.has_value());
  auto r = (*child)->Wait();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, 0);
}

TEST(Process, StartKillAndCancel) {
  auto child = Start(Argv({"sleep", "30"}), StartOptions{false, true, true});
  ASSERT_TRUE(child.has_value());
  (*child)->Kill();
  auto r = (*child)->Wait();
  ASSERT_TRUE(r.has_value());
  // Kill is the caller's own act, so Wait returns a result that carries the signal. The stop and
  // the timeout below come back as errors instead.
  EXPECT_EQ(r->signal, SIGKILL);

  std::stop_source stop;
  Command c = Argv({"sleep", "30"});
  c.stop = stop.get_token();
  auto cancelled = Start(c);
  ASSERT_TRUE(cancelled.has_value());
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  auto w = (*cancelled)->Wait();
  canceller.join();
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(Is(w.error(), kCanceled));

  Command t = Argv({"sleep", "30"});
  t.timeout = 100ms;
  auto timed = Start(t);
  ASSERT_TRUE(timed.has_value());
  auto tw = (*timed)->Wait();
  ASSERT_FALSE(tw.has_value());
  EXPECT_TRUE(Is(tw.error(), kTimeout));

  // Destroying a running child ends it.
  auto dropped = Start(Argv({"sleep", "30"}));
  ASSERT_TRUE(dropped.has_value());
  // Read now, because the Child is gone after the reset.
  int pid = (*dropped)->Pid();
  dropped->reset();
  // Signal 0 delivers nothing and just tests whether the pid exists. An exited child that nobody
  // has waited for still exists, so this also shows that it was reaped.
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace base
